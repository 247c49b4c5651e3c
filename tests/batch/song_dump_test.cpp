/*
 * Pins the text form of a song dump by comparing whole strings, so field order, separators and
 * line ends all count. The fixture registers the program's event kinds, then opens a new song for
 * each test and frees it afterwards. Tests fill tracks through the engine, dump the song and
 * compare. The rows for quoted stand apart and need no song, but the dumps rely on the same
 * escaping for texts and marker names.
 */
#include "batch/song_dump.h"

#include <gtest/gtest.h>

#include "core/event.h"
#include "engine/engine.h"
#include "realtime/kind_handlers.h"

namespace {

TEST(Quoted, EscapesAsCDoes) {
    // The nul row passes its length because a plain literal would end at the zero byte. Control
    // bytes without a letter escape take three octal digits, so 0x1F becomes \037, while UTF-8
    // bytes pass through unchanged.
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"plain words", "\"plain words\""},
        {"", "\"\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"two\nlines\r\n", "\"two\\nlines\\r\\n\""},
        {"\t\a\b\f\v", "\"\\t\\a\\b\\f\\v\""},
        {std::string_view("nul\0x", 5), "\"nul\\000x\""},
        {"\x01\x1F\x7F", "\"\\001\\037\\177\""},
        {"caf\xC3\xA9 \xE2\x99\xAA", "\"caf\xC3\xA9 \xE2\x99\xAA\""},
    };
    for (const auto& [text, expected] : rows) EXPECT_EQ(quoted(text), expected) << text;
}

class SongDump : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(registerProgramKinds());
        song = engNewSong(0);
        ASSERT_NE(song, 0);
    }
    void TearDown() override { engFreeSong(song); }

    // Track numbers are stored from 0 and dumped from 1, so track(255) appears as 256.
    TrackHandle track(int number) {
        const TrackHandle t = engNewTrack(song, 0);
        engSetTrackParam(t, kTrackNumber, number);
        return t;
    }
    // Seeks to the event count first, so each event lands at the end. The dump keeps this order:
    // time 6 follows kMaxTime in the first event test.
    static void add(TrackHandle t, EventRecord e) {
        engSeek(t, 0, engGetEventCount(t));
        ASSERT_EQ(engInsertEvent(t, &e), 1);
    }
    static EventRecord special(uint32_t time, int code, uint32_t data) {
        EventRecord e = makeEvent(time, kindByte(code));
        e.setAttached(data);
        return e;
    }
    static std::string hex(uint8_t status) {
        char text[3];
        std::snprintf(text, sizeof text, "%02X", status);
        return text;
    }

    SongHandle song = 0;
};

TEST_F(SongDump, OneLinePerEventWithTrackNumberTimeStatusAndData) {
    const TrackHandle first = track(0);
    add(first, makeEvent(0, 0x90, 60, 100, 480));
    add(first, makeEvent(5, 0xB3, 7, 127));
    add(first, makeEvent(kMaxTime, 0xC0, 1, 0, 0xFFFF));
    add(first, makeEvent(6, 0xF0, 255));   // sysx names its bank in data 1
    add(first, makeEvent(7, 0x05, 1, 2, 3));
    const TrackHandle last = track(255);
    add(last, makeEvent(10, 0xE1, 0, 64));
    EXPECT_EQ(dumpEvents(song),
              "1 0 90 60 100 480\n"
              "1 5 B3 7 127 0\n"
              "1 16777215 C0 1 0 65535\n"
              "1 6 F0 255 0 0\n"
              "1 7 05 1 2 3\n"
              "256 10 E1 0 64 0\n");
}

TEST_F(SongDump, SpecialKindsShowTheirTextOrTheirSize) {
    const TrackHandle t = track(2);
    const uint8_t wave[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
    const uint32_t waveData = engMemAlloc(0, sizeof wave);
    engMemCopy(engMemLock(waveData), wave, sizeof wave);
    add(t, special(1, kCodeText, newTextData("a \"quoted\"\nline")));
    add(t, special(2, kCodeMci, newTextData("play chime.wav")));
    add(t, special(3, kCodeText, 0));
    add(t, special(4, kCodeWave, waveData));
    add(t, special(5, kCodeWave, 0));
    EXPECT_EQ(dumpEvents(song),
              "3 1 " + hex(kindByte(kCodeText)) + " text \"a \\\"quoted\\\"\\nline\"\n" +
              "3 2 " + hex(kindByte(kCodeMci)) + " text \"play chime.wav\"\n" +
              "3 3 " + hex(kindByte(kCodeText)) + " text \"\"\n" +
              "3 4 " + hex(kindByte(kCodeWave)) + " bytes 8\n" +
              "3 5 " + hex(kindByte(kCodeWave)) + " bytes 0\n");
}

TEST_F(SongDump, OtherKindsShowTheSizeOfTheDataTheyStoreInASongFile) {
    // The kind borrows the text handler but is not the text kind, so the dump gives its stored
    // size and not its text.
    const uint8_t other = engRegisterSpecialKind("DumpTestKind", textKindHandler, 0);
    ASSERT_NE(other, 0);
    EventRecord e = makeEvent(9, other);
    e.setAttached(newTextData("12345"));
    add(track(0), e);
    EXPECT_EQ(dumpEvents(song), "1 9 " + hex(other) + " bytes 9\n");   // a 32-bit length and five bytes
}

TEST_F(SongDump, MapsAndMarkers) {
    engInsertTempo(song, 480, 9050);
    // The second argument is the power of two of the lower number: 3 gives 8, so the line reads 6
    // 8 -2. The tempo 12000 and the 4 4 meter in the expected text come with a new song.
    engInsertMeter(song, 3, makeMeterWord(6, 3, -2));
    engInsertMeter(song, 5, makeMeterWord(2, 1, 7));
    engInsertMarker(song, "Verse \"1\"", 0, 0);
    engInsertMarker(song, "Hit", 960, kMarkerLocked);
    EXPECT_EQ(dumpMaps(song),
              "tempo 0 12000\n"
              "tempo 480 9050\n"
              "meter 1 4 4 0\n"
              "meter 3 6 8 -2\n"
              "meter 5 2 2 7\n"
              "marker 0 0 \"Verse \\\"1\\\"\"\n"
              "marker 960 1 \"Hit\"\n");
}

TEST_F(SongDump, AStaleSongGivesNothing) {
    SongHandle stale = engNewSong(0);
    engFreeSong(stale);
    EXPECT_EQ(dumpEvents(stale), "");
    EXPECT_EQ(dumpMaps(stale), "");
}

}  // namespace
