/*
 * Feeds raw MIDI bytes to the engine and checks which keys a MidiPitchInput hands to its callback.
 * Notes are queued with engReceiveMidi and passed on together by engDeliverMidiInput, and such a
 * batch yields one key, that of its newest note on. One input can be open at a time, and none can
 * be opened while the transport runs. The last test calls newestNoteOnKey directly on a track
 * built by hand.
 */
#include "viewkit/midi_pitch_input.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/song_context.h"
#include "engine/engine.h"
#include "engine/transport.h"

namespace {

class MidiPitchInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        engOpen();
        songContext() = SongContext{};
        songContext().song = engNewSong(0);
    }
    void TearDown() override {
        engClose();
        songContext() = SongContext{};
    }

    static void play(const std::vector<uint8_t>& keys) {
        // All keys go down before the first is released, so they form a chord. Delivery waits
        // until the end, which makes the whole chord one batch.
        for (uint8_t key : keys) {
            const uint8_t on[] = {0x91, key, 80};
            engReceiveMidi(0, on, 3, 0);
        }
        for (uint8_t key : keys) {
            const uint8_t off[] = {0x81, key, 0};
            engReceiveMidi(0, off, 3, 0);
        }
        engDeliverMidiInput();
    }

    std::vector<int> keys;
};

TEST_F(MidiPitchInputTest, NewestNoteOfAChordReachesTheField) {
    MidiPitchInput input([this](int key) { keys.push_back(key); });
    ASSERT_TRUE(input.open());
    play({60, 64, 67});
    play({50});
    // 67 comes from the chord of three, and 50 from the next batch although it is lower: the
    // newest note counts, not the highest.
    EXPECT_EQ(keys, (std::vector<int>{67, 50}));
}

TEST_F(MidiPitchInputTest, OneInputAtATimeAndNoneWhileTheTransportRuns) {
    MidiPitchInput first([this](int key) { keys.push_back(key); });
    // The negated key tells which of the two inputs received a note.
    MidiPitchInput second([this](int key) { keys.push_back(-key); });
    ASSERT_TRUE(first.open());
    EXPECT_FALSE(second.open());
    first.close();
    EXPECT_FALSE(MidiPitchInput::anyOpen());
    play({61});   // nobody listens
    EXPECT_TRUE(keys.empty());

    songContext().playing = true;
    EXPECT_FALSE(second.open());
    songContext().playing = false;
    EXPECT_TRUE(second.open());
    play({62});
    EXPECT_EQ(keys, std::vector<int>{-62});
}

TEST_F(MidiPitchInputTest, InputClosesWithItsOwner) {
    {
        MidiPitchInput input([](int) {});
        ASSERT_TRUE(input.open());
        EXPECT_TRUE(MidiPitchInput::anyOpen());
    }
    EXPECT_FALSE(MidiPitchInput::anyOpen());
    EXPECT_EQ(engCloseMidiInput(), 0u);   // the engine's input is closed too
}

TEST_F(MidiPitchInputTest, NewestNoteOnIsReadFromTheBack) {
    const TrackHandle track = engNewTrack(songContext().song, 0);
    const EventRecord events[] = {makeEvent(0, 0x90, 60, 90, 10), makeEvent(0, 0xB0, 7, 100),
                                  makeEvent(0, 0x93, 72, 90, 10), makeEvent(0, 0xE0, 0, 64)};
    for (const EventRecord& e : events) {
        // Seeks to the end before inserting, so the events keep the order of the array.
        engSeek(track, 0, engGetEventCount(track));
        ASSERT_NE(engInsertEvent(track, &e), 0);
    }
    EXPECT_EQ(newestNoteOnKey(track, 4), 72);
    // The second argument limits the search to the first events of the track. Of the first two,
    // the controller at index 1 is skipped and key 60 is found; with four, the pitch bend is
    // skipped and key 72 found.
    EXPECT_EQ(newestNoteOnKey(track, 2), 60);
    EXPECT_EQ(newestNoteOnKey(track, 99), 72);   // no further than the track holds
    EXPECT_EQ(newestNoteOnKey(track, 0), -1);
}

}  // namespace
