/*
 * Tests what a song holds besides its events: markers, named data items, system exclusive banks
 * and names, along with the selected song and the timebase. The tests change state through one eng
 * call and read it back through another, on the song handle used throughout. Refused calls are
 * checked by their result and, in several places, by the earlier value still being there.
 */
#include <gtest/gtest.h>

#include "engine/midi_out.h"
#include "tests/engine/engine_test_support.h"

using SongItems = SongTest;

TEST_F(SongItems, MarkersStayInTimeOrderAndFindGivesTheLastAtOrBefore) {
    ASSERT_EQ(engFindMarker(song, 0), kNoMarker) << "no markers: a defined none";
    // Inserted out of order on purpose. A2 shares tick 100 with A and lands after it, so equal
    // times keep their insertion order.
    engInsertMarker(song, "C", 300, 0);
    engInsertMarker(song, "A", 100, 0);
    engInsertMarker(song, "B", 200, kMarkerLocked);
    engInsertMarker(song, "A2", 100, 0);
    std::vector<std::string> names;
    for (int i = 0; i < engGetMarkerCount(song); ++i) names.push_back(engGetMarkerName(song, i));
    EXPECT_EQ(names, (std::vector<std::string>{"A", "A2", "B", "C"}));

    struct Row {
        uint32_t time;
        int index;
    };
    // Tick 99 lies before the first marker and finds none. Tick 100 gives index 1 because A2 is
    // the last of the two there, and 250 falls between B at 200 and C at 300.
    for (Row r : {Row{0, kNoMarker}, Row{99, kNoMarker}, Row{100, 1}, Row{250, 2}, Row{kMaxTime, 3}})
        EXPECT_EQ(engFindMarker(song, r.time), r.index) << r.time;

    // Moving the first marker past the others re-sorts the list.
    ASSERT_EQ(engSetMarkerTime(song, 0, 400, 0), 1);
    uint32_t t;
    uint16_t flags;
    // The list is now A2 100, B 200, C 300, A 400, so an index kept from before the move may name
    // another marker. Index 1 is B, recognised by its locked flag.
    ASSERT_EQ(engGetMarker(song, 3, &t, &flags), 1);
    EXPECT_EQ(t, 400u);
    EXPECT_EQ(engGetMarkerName(song, 3), "A");
    ASSERT_EQ(engGetMarker(song, 1, &t, &flags), 1);
    EXPECT_EQ(flags, kMarkerLocked);
    EXPECT_EQ(engGetMarker(song, 4, &t, &flags), 0) << "past the last";
    EXPECT_EQ(engDeleteMarker(song, 4), 0);
    EXPECT_EQ(engDeleteMarker(song, 0), 1);
    EXPECT_EQ(engGetMarkerCount(song), 3);
}

TEST_F(SongItems, NamedItemsByNameWithoutCase) {
    const char title[] = "Song Title";
    ASSERT_EQ(engSetNamedItem(song, "Title", title, sizeof title - 1), 1);
    std::vector<uint8_t> data;
    ASSERT_EQ(engGetNamedItem(song, "TITLE", &data), 1);
    EXPECT_EQ(std::string(data.begin(), data.end()), "Song Title");
    ASSERT_EQ(engSetNamedItem(song, "title", "X", 1), 1) << "setting again replaces";
    engGetNamedItem(song, "Title", &data);
    EXPECT_EQ(std::string(data.begin(), data.end()), "X");
    // Lookup ignores case, but the list keeps the first spelling even after the item was replaced
    // as "title".
    EXPECT_EQ(engGetNamedItemNames(song), (std::vector<std::string>{"Title"}));
    EXPECT_EQ(engGetNamedItem(song, "Author", &data), 0);
    EXPECT_EQ(engSetNamedItem(song, "", "X", 1), 0);
    EXPECT_EQ(engDeleteNamedItem(song, "TITLE"), 1);
    EXPECT_EQ(engGetNamedItem(song, "Title", &data), 0);
}

TEST_F(SongItems, SysxBanksHoldDataNameAndParameters) {
    const uint8_t bytes[] = {0xF0, 0x43, 0x10, 0xF7};
    BankHandle b = engNewSysxBank(song, 5, bytes, sizeof bytes);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(engGetSysxBank(song, 5), b);
    EXPECT_EQ(engGetSysxBankSize(b), 4u);
    EXPECT_EQ(engGetSysxBankData(b), std::vector<uint8_t>(bytes, bytes + 4));
    engSetSysxBankName(b, "Reverb");
    EXPECT_EQ(engGetSysxBankName(b), "Reverb");

    struct Row {
        int index;
        int32_t value;
        int ok;
    };
    // The rows run in order on one bank, so a refused value must leave the accepted one in place:
    // the port stays 15 after 16 and -1 are refused.
    for (Row r : {Row{kBankAutoSend, 1, 1}, Row{kBankAutoSend, 2, 0}, Row{kBankPort, 15, 1}, Row{kBankPort, 16, 0},
                  Row{kBankPort, -1, 0}, Row{kBankNumber, 256, 0}, Row{9, 1, 0}})
        EXPECT_EQ(engSetSysxBankParam(b, r.index, r.value), r.ok) << r.index << "=" << r.value;
    EXPECT_EQ(engGetSysxBankParam(b, kBankAutoSend), 1);
    EXPECT_EQ(engGetSysxBankParam(b, kBankPort), 15);

    BankHandle other = engNewSysxBank(song, 7, bytes, 2);
    // A number belongs to one bank at a time. Freeing the other bank releases 7, and moving b
    // there leaves 5 empty while the handle b stays valid.
    EXPECT_EQ(engSetSysxBankParam(b, kBankNumber, 7), 0) << "number 7 is taken";
    engFreeSysxBank(other);
    EXPECT_EQ(engGetSysxBank(song, 7), 0u);
    ASSERT_EQ(engSetSysxBankParam(b, kBankNumber, 7), 1);
    EXPECT_EQ(engGetSysxBank(song, 5), 0u);
    EXPECT_EQ(engGetSysxBank(song, 7), b);
    EXPECT_EQ(engGetSysxBankParam(b, kBankNumber), 7);
    EXPECT_EQ(engNewSysxBank(song, 256, bytes, 4), 0u);
    EXPECT_EQ(engGetSysxBank(song, -1), 0u);
}

TEST_F(SongItems, SendingABankSendsEachMessageOnItsPort) {
    auto out = std::make_unique<VirtualMidiOutput>();
    // Taken before the move, since out is null afterwards and the test still has to read what was
    // sent.
    VirtualMidiOutput* sent = out.get();
    engSetMidiOutput(std::move(out));
    const uint8_t bytes[] = {0xF0, 1, 2, 0xF7, 0xF0, 3, 0xF7};
    BankHandle b = engNewSysxBank(song, 0, bytes, sizeof bytes);
    engSetSysxBankParam(b, kBankPort, 2);
    std::vector<uint32_t> progress;
    // The callback gets the running total of bytes after a message: 4, then 4 + 3 = 7. Returning 0
    // lets the sending go on.
    ASSERT_EQ(engSendSysxBank(b, [](uint32_t n, void* u) {
        static_cast<std::vector<uint32_t>*>(u)->push_back(n);
        return 0;
    }, &progress), 1);
    EXPECT_EQ(progress, (std::vector<uint32_t>{4, 7}));
    ASSERT_EQ(sent->sent().size(), 2u);
    EXPECT_EQ(sent->sent()[0], (SentMidiMessage{2, {0xF0, 1, 2, 0xF7}}));
    EXPECT_EQ(sent->sent()[1], (SentMidiMessage{2, {0xF0, 3, 0xF7}}));

    sent->clear();
    // A non-zero answer cancels, and the result 2 tells that apart from 1 for done and 0 for a bad
    // handle.
    EXPECT_EQ(engSendSysxBank(b, [](uint32_t, void*) { return 1; }, nullptr), 2) << "cancelled";
    EXPECT_EQ(sent->sent().size(), 1u) << "cancelling stops after the message in progress";
    EXPECT_EQ(engSendSysxBank(0, nullptr, nullptr), 0);

    sent->clear();
    ASSERT_EQ(engSendSysxBytes(-1, bytes, 4, 0), 1);
    EXPECT_EQ(sent->sent().size(), size_t(kPortCount)) << "port -1 is every port";
    EXPECT_EQ(engSendSysxBytes(16, bytes, 4, 0), 0);
    // The output is set for the engine and not for the song, so it is taken out again here. The
    // pointer sent must not be used after this.
    engSetMidiOutput(nullptr);
}

TEST_F(SongItems, TimebaseChangeRescalesEventsTempoMarkersAndNow) {
    TrackHandle t = trackWithTimes({120, 240});
    engInsertMarker(song, "M", 480, 0);
    engInsertTempo(song, 240, 6000);
    engSetNow(song, 60);
    // A factor of four for whatever holds a tick: the marker at 480 moves to 1920, the tempo
    // change at 240 to 960 and the current position from 60 to 240.
    ASSERT_EQ(engSetTimebase(song, 480), 1);
    EXPECT_EQ(timesOf(t), (std::vector<uint32_t>{480, 960}));
    engSeek(t, 0, 0);
    EventRecord e;
    engGetEvent(t, &e);
    EXPECT_EQ(e.data3, 40) << "durations are rescaled too";
    uint32_t time;
    engGetMarker(song, 0, &time, nullptr);
    EXPECT_EQ(time, 1920u);
    engGetTempoByIndex(song, 1, &time);
    EXPECT_EQ(time, 960u);
    EXPECT_EQ(engGetNow(song), 240u);
    // kMaxTime stands for "no end" here, so scaling must pass it by; a quarter of it would be an
    // ordinary position.
    engSetTrackParam(t, kTrackOverwriteEnd, int32_t(kMaxTime));
    ASSERT_EQ(engSetTimebase(song, 120), 1);
    EXPECT_EQ(engGetTrackParam(t, kTrackOverwriteEnd), int32_t(kMaxTime)) << "\"to the end\" stays the end";
    EXPECT_EQ(engSetTimebase(song, 100), 0) << "not one of the twelve timebases";
    EXPECT_EQ(engGetTimebase(song), 120);
}

TEST_F(SongItems, SelectedSongForgetsAFreedSong) {
    SongHandle other = engNewSong(0);
    ASSERT_EQ(engSelectSong(other), 1);
    EXPECT_EQ(engGetSelectedSong(), other);
    engFreeSong(other);
    EXPECT_EQ(engGetSelectedSong(), 0);
    EXPECT_FALSE(engIsSong(other));
    EXPECT_EQ(engSelectSong(other), 0) << "a stale song handle is refused";
}

TEST_F(SongItems, NamesAreCutWithoutSplittingACharacter) {
    TrackHandle t = engNewTrack(song, 0);
    std::string name(254, 'a');
    name += "\xC3\xA9";   // a two-byte character across the 255-byte limit
    ASSERT_EQ(engSetTrackName(t, name), 1);
    // The name has 256 bytes. A plain cut at 255 would keep half of the last character, so the
    // whole character goes and 254 bytes remain.
    EXPECT_EQ(engGetTrackName(t), std::string(254, 'a'));
    engInsertMarker(song, name, 0, 0);
    EXPECT_EQ(engGetMarkerName(song, 0).size(), 254u);
}

TEST_F(SongItems, LockedMarkersKeepTheirRealTimeWhenATempoChanges) {
    engInsertMarker(song, "Hit", 480, kMarkerLocked);   // two seconds at 120.00
    engInsertMarker(song, "Bar", 480, 0);
    // At timebase 120 the song drops from 240 to 120 ticks a second. Two seconds are then 240
    // ticks, where the locked marker must go; the plain one keeps its tick.
    ASSERT_EQ(engSetTempoAt(song, 0, 6000), 1);          // 60.00: half as fast
    uint32_t locked = 0, plain = 0;
    for (int i = 0; i < 2; ++i) {
        uint32_t t;
        uint16_t flags;
        engGetMarker(song, i, &t, &flags);
        (flags & kMarkerLocked ? locked : plain) = t;
    }
    EXPECT_EQ(locked, 240u);
    EXPECT_EQ(plain, 480u);
    EXPECT_EQ(engGetMarkerName(song, 0), "Hit") << "the list is re-sorted";
}
