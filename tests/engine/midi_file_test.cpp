#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/file_io.h"
#include "engine/midi_file.h"
#include "engine/registry.h"

using Bytes = std::vector<uint8_t>;

static void PrintTo(const EventRecord& e, std::ostream* os) {
    *os << "{t " << e.time() << " s " << std::hex << int(e.status()) << std::dec << " " << int(e.data1) << " "
        << int(e.data2) << " " << e.data3 << "}";
}

namespace {

// ---- building files --------------------------------------------------------------

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

Bytes chunk(const char* id, const Bytes& body) {
    return Bytes(id, id + 4) + be32(uint32_t(body.size())) + body;
}

Bytes header(int format, int tracks, uint16_t division) {
    return chunk("MThd", {0, uint8_t(format), uint8_t(tracks >> 8), uint8_t(tracks), uint8_t(division >> 8),
                          uint8_t(division)});
}

Bytes smf(int format, uint16_t division, const std::vector<Bytes>& bodies) {
    Bytes file = header(format, int(bodies.size()), division);
    for (const Bytes& b : bodies) file = file + chunk("MTrk", b);
    return file;
}

const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

Bytes varLen(uint32_t v) {
    Bytes b;
    for (int shift = 21; shift > 0; shift -= 7)
        if (v >> shift) b.push_back(uint8_t(0x80 | ((v >> shift) & 0x7F)));
    b.push_back(uint8_t(v & 0x7F));
    return b;
}

// A meta event with delta 0 and a text of fewer than 128 bytes.
Bytes meta(uint8_t type, const std::string& text) {
    Bytes b{0x00, 0xFF, type, uint8_t(text.size())};
    return b + Bytes(text.begin(), text.end());
}

// What the writer puts at the start of the first track of a song in 4/4 at 120.00.
const Bytes kDefaultConductor = {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,
                                 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};

// ---- looking at songs ---------------------------------------------------------------

std::vector<TrackHandle> tracksOf(SongHandle song) {
    std::vector<TrackHandle> out;
    engEnumTracks(
        song,
        [](TrackHandle t, void* user) {
            static_cast<std::vector<TrackHandle>*>(user)->push_back(t);
            return 1;
        },
        &out);
    return out;
}

std::vector<EventRecord> eventsOf(TrackHandle track) {
    std::vector<EventRecord> out;
    engSeek(track, 0, 0);
    EventRecord e;
    while (engGetEvent(track, &e)) {
        out.push_back(e);
        engNext(track);
    }
    return out;
}

std::vector<uint32_t> meterMap(SongHandle song) {   // measure, word, measure, word …
    std::vector<uint32_t> out;
    for (int i = 0; i < engGetMeterCount(song); ++i) {
        int measure = 0;
        const uint32_t word = engGetMeterByIndex(song, i, &measure);
        out.push_back(uint32_t(measure));
        out.push_back(word);
    }
    return out;
}

std::string blockText(const EventRecord& e) {
    const MemHandle block = e.attached();
    return std::string(reinterpret_cast<const char*>(engMemLock(block)), engMemSize(block));
}

int liveSongs() {
    int n = 0;
    for (const auto& s : engine_detail::registry().songs) n += s != nullptr;
    return n;
}

class MidiFile : public testing::Test {
protected:
    void TearDown() override {
        engFailNthAllocation(0);
        for (SongHandle s : songs_) engFreeSong(s);
    }

    SongHandle load(const Bytes& file) {
        const SongHandle s = engLoadMidiFromMemory(file.data(), uint32_t(file.size()));
        if (s) songs_.push_back(s);
        return s;
    }
    SongHandle newSong() {
        const SongHandle s = engNewSong(0);
        songs_.push_back(s);
        return s;
    }
    static Bytes save(SongHandle song) { return engSaveSongToMemory(song, kSongFileMidi); }

    // The file loaded and saved again must come back byte for byte.
    void expectRoundTrip(const Bytes& file) {
        const SongHandle s = load(file);
        ASSERT_NE(s, 0) << "error " << engGetLastFileError();
        EXPECT_EQ(save(s), file);
    }

    static void insert(TrackHandle t, EventRecord e) {
        engSeek(t, 0, engGetEventCount(t));
        ASSERT_EQ(engInsertEvent(t, &e), 1);
    }

    std::vector<SongHandle> songs_;
};

// ---- reading channel events -----------------------------------------------------------

TEST_F(MidiFile, RunningStatusAndVelocityZeroEndNotes) {
    // Note on, running-status note-on of velocity 0 (an off), running-status
    // note-on, explicit note-off; a controller by running status after a patch.
    const Bytes body = Bytes{0x00, 0x91, 60, 100, 0x78, 60, 0, 0x00, 64, 80, 0x78, 0x81, 64, 0,
                             0x00, 0xC1, 5, 0x00, 0xB1, 7, 90, 0x0A, 10, 64} +
                       kEnd;
    const SongHandle s = load(smf(0, 120, {body}));
    ASSERT_NE(s, 0);
    const auto tracks = tracksOf(s);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_THAT(eventsOf(tracks[0]),
                testing::ElementsAre(makeEvent(0, 0x91, 60, 100, 120), makeEvent(120, 0x91, 64, 80, 120),
                                     makeEvent(240, 0xC1, 5, 0, 0xFFFF), makeEvent(240, 0xB1, 7, 90),
                                     makeEvent(250, 0xB1, 10, 64)));
    EXPECT_EQ(engGetSongParam(s, 31), 0);
    EXPECT_EQ(engGetTrackParam(tracks[0], kTrackNumber), 0);
}

TEST_F(MidiFile, OverlappingNotesPairFirstInFirstOutPerKeyAndChannel) {
    const Bytes body = Bytes{0x00, 0x90, 60, 10,     // A on at 0
                             0x0A, 0x90, 60, 20,     // B on at 10, same key and channel
                             0x00, 0x91, 60, 30,     // C on at 10, other channel
                             0x0A, 0x80, 60, 0,      // off at 20: ends A, the first in
                             0x05, 0x91, 60, 0,      // off at 25 on channel 2: ends C
                             0x05, 0x90, 60, 0} +    // off at 30: ends B
                       kEnd;
    const SongHandle s = load(smf(0, 120, {body}));
    ASSERT_NE(s, 0);
    EXPECT_THAT(eventsOf(tracksOf(s)[0]),
                testing::ElementsAre(makeEvent(0, 0x90, 60, 10, 20), makeEvent(10, 0x90, 60, 20, 20),
                                     makeEvent(10, 0x91, 60, 30, 15)));
}

TEST_F(MidiFile, NotesStillSoundingEndAtTheirTracksEnd) {
    // Track 0 ends at 500, track 1 at 90; an off with no note is dropped.
    const Bytes first = Bytes{0x00, 0x90, 60, 100, 0x64, 0x90, 62, 100, 0x00, 0x80, 70, 0} +
                        Bytes{0x83, 0x10, 0xFF, 0x2F, 0x00};   // end of track at 100 + 400
    const Bytes second = Bytes{0x1E, 0x92, 40, 1, 0x3C, 0xFF, 0x2F, 0x00};
    const SongHandle s = load(smf(1, 120, {first, second}));
    ASSERT_NE(s, 0);
    const auto tracks = tracksOf(s);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_THAT(eventsOf(tracks[0]),
                testing::ElementsAre(makeEvent(0, 0x90, 60, 100, 500), makeEvent(100, 0x90, 62, 100, 400)));
    EXPECT_THAT(eventsOf(tracks[1]), testing::ElementsAre(makeEvent(30, 0x92, 40, 1, 60)));
    EXPECT_EQ(engGetTrackParam(tracks[1], kTrackNumber), 1);
    EXPECT_EQ(engGetSongParam(s, 31), 1);
}

TEST_F(MidiFile, DurationsAboveTheLimitAreCut) {
    struct Case {
        uint32_t length, expected;
    };
    for (const Case c : {Case{65535, 65535}, Case{65536, 65535}, Case{200000, 65535}, Case{1000, 1000}}) {
        const Bytes body = Bytes{0x00, 0x90, 60, 1} + varLen(c.length) + Bytes{0x80, 60, 0} + kEnd;
        const SongHandle s = load(smf(0, 120, {body}));
        ASSERT_NE(s, 0) << c.length;
        EXPECT_THAT(eventsOf(tracksOf(s)[0]), testing::ElementsAre(makeEvent(0, 0x90, 60, 1, uint16_t(c.expected))))
            << c.length;
    }
}

// ---- maps, markers and names ---------------------------------------------------------------

TEST_F(MidiFile, TempoMeterKeyMarkersAndNamesGoIntoTheSong) {
    const Bytes conductor = meta(0x03, "Song") + Bytes{0x00, 0xFF, 0x58, 4, 3, 2, 24, 8} +   // 3/4
                            Bytes{0x00, 0xFF, 0x59, 2, 0xFD, 0} +                            // three flats
                            Bytes{0x00, 0xFF, 0x51, 3, 0x06, 0x1A, 0x80} +                   // 400000 us: 150.00
                            Bytes{0x83, 0x60, 0xFF, 0x06, 5, 'V', 'e', 'r', 's', 'e'} +      // marker at 480
                            Bytes{0x00, 0xFF, 0x51, 3, 0x0F, 0x42, 0x40} +                   // 60.00 at 480
                            Bytes{0x81, 0x70, 0xFF, 0x58, 4, 6, 3, 36, 8} +                  // 6/8 at 720, measure 3
                            kEnd;
    const Bytes melody = meta(0x03, "Melody") + Bytes{0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0} + kEnd;
    const SongHandle s = load(smf(1, 120, {conductor, melody}));
    ASSERT_NE(s, 0);
    const auto tracks = tracksOf(s);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(engGetTrackName(tracks[0]), "Song");
    EXPECT_EQ(engGetTrackName(tracks[1]), "Melody");
    EXPECT_TRUE(eventsOf(tracks[0]).empty());

    ASSERT_EQ(engGetTempoCount(s), 2);
    uint32_t time = 1;
    EXPECT_EQ(engGetTempoByIndex(s, 0, &time), 15000);
    EXPECT_EQ(time, 0u);
    EXPECT_EQ(engGetTempoByIndex(s, 1, &time), 6000);
    EXPECT_EQ(time, 480u);

    EXPECT_THAT(meterMap(s), testing::ElementsAre(1, makeMeterWord(3, 2, -3), 3, makeMeterWord(6, 3, -3)));
    ASSERT_EQ(engGetMarkerCount(s), 1);
    uint16_t flags = 1;
    ASSERT_EQ(engGetMarker(s, 0, &time, &flags), 1);
    EXPECT_EQ(time, 480u);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(engGetMarkerName(s, 0), "Verse");
}

TEST_F(MidiFile, TimeSignatureInsideAMeasureEndsThatMeasure) {
    struct Case {
        uint32_t at;                  // ticks at 120 per quarter, after 4/4 from the start
        std::vector<uint32_t> map;    // measure, word, …
    };
    const Case cases[] = {
        {960, {1, makeMeterWord(4, 2, 0), 3, makeMeterWord(3, 2, 0)}},                               // on a barline
        {600, {1, makeMeterWord(4, 2, 0), 2, makeMeterWord(1, 2, 0), 3, makeMeterWord(3, 2, 0)}},    // a beat in
        {540, {1, makeMeterWord(4, 2, 0), 2, makeMeterWord(1, 3, 0), 3, makeMeterWord(3, 2, 0)}},    // an eighth in
        {481, {1, makeMeterWord(4, 2, 0), 3, makeMeterWord(3, 2, 0)}},    // no unit fits: the next barline
    };
    for (const Case& c : cases) {
        const Bytes body =
            Bytes{0x00, 0xFF, 0x58, 4, 4, 2, 24, 8} + varLen(c.at) + Bytes{0xFF, 0x58, 4, 3, 2, 24, 8} + kEnd;
        const SongHandle s = load(smf(0, 120, {body}));
        ASSERT_NE(s, 0);
        EXPECT_EQ(meterMap(s), c.map) << "at " << c.at;
    }
}

TEST_F(MidiFile, KeySignatureGoesToTheNearestBarline) {
    // 4/4 at 120 per quarter: measures start at 0, 480, 960.
    const Bytes body = Bytes{0x00, 0xFF, 0x59, 2, 2, 0} +         // D at 0
                       Bytes{0x81, 0x70, 0xFF, 0x59, 2, 1, 0} +   // G at 240: half way, the later barline
                       Bytes{0x83, 0x5F, 0xFF, 0x59, 2, 0xFF, 1} +  // F (minor) at 719: back to 480
                       kEnd;
    const SongHandle s = load(smf(0, 120, {body}));
    ASSERT_NE(s, 0);
    EXPECT_THAT(meterMap(s), testing::ElementsAre(1, makeMeterWord(4, 2, 2), 2, makeMeterWord(4, 2, -1)));
}

TEST_F(MidiFile, TimebaseIsKeptOrMovedToTheNearestOfTheTwelve) {
    struct Case {
        uint16_t division, timebase;
        uint32_t noteAt, offAt, time, duration;
    };
    const Case cases[] = {
        {96, 96, 96, 144, 96, 48},       // one of the twelve: kept
        {100, 96, 100, 150, 96, 48},     // nearest is 96
        {108, 120, 108, 162, 120, 60},   // half way between 96 and 120: the finer
        {1000, 480, 100, 101, 48, 0},    // above them all: 480, rounded
        {960, 480, 1, 3, 1, 1},          // 0.5 rounds up, 1.5 too: the end is kept
    };
    for (const Case& c : cases) {
        const Bytes body =
            varLen(c.noteAt) + Bytes{0x90, 60, 1} + varLen(c.offAt - c.noteAt) + Bytes{0x80, 60, 0} + kEnd;
        const SongHandle s = load(smf(0, c.division, {body}));
        ASSERT_NE(s, 0);
        EXPECT_EQ(engGetTimebase(s), c.timebase) << c.division;
        EXPECT_THAT(eventsOf(tracksOf(s)[0]),
                    testing::ElementsAre(makeEvent(c.time, 0x90, 60, 1, uint16_t(c.duration))))
            << c.division;
    }
}

TEST_F(MidiFile, SmpteDivisionKeepsRealTime) {
    struct Case {
        int fps, ticksPerFrame;
    };
    for (const Case c : {Case{24, 4}, Case{25, 40}, Case{29, 80}, Case{30, 80}, Case{30, 255}, Case{24, 1}}) {
        // Notes at frame 1, frame 250 and frame 9000 (five minutes at 30), each a frame long.
        const uint32_t frames[] = {1, 250, 9000};
        Bytes body;
        uint32_t last = 0;
        for (uint32_t f : frames) {
            const uint32_t tick = f * uint32_t(c.ticksPerFrame);
            body = body + varLen(tick - last) + Bytes{0x90, 60, 1} + varLen(uint32_t(c.ticksPerFrame)) +
                   Bytes{0x80, 60, 0};
            last = tick + uint32_t(c.ticksPerFrame);
        }
        const uint16_t division = uint16_t((uint8_t(-c.fps) << 8) | c.ticksPerFrame);
        const SongHandle s = load(smf(0, division, {body + kEnd}));
        ASSERT_NE(s, 0);
        EXPECT_TRUE(engIsValidTimebase(engGetTimebase(s)));
        EXPECT_EQ(engGetSmpteFormat(s), c.fps);
        const auto events = eventsOf(tracksOf(s)[0]);
        ASSERT_EQ(events.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            // The note starts in its frame and ends in the next one.
            EXPECT_EQ(engTicksToFrames(s, events[i].time()), int32_t(frames[i])) << c.fps << "/" << c.ticksPerFrame;
            EXPECT_EQ(engTicksToFrames(s, events[i].time() + events[i].data3), int32_t(frames[i] + 1))
                << c.fps << "/" << c.ticksPerFrame;
        }
    }
}

TEST_F(MidiFile, SmpteOffsetAtTheStartIsTheSongs) {
    // 25 frames, 01:02:03:04.
    const Bytes body = Bytes{0x00, 0xFF, 0x54, 5, 0x20 | 1, 2, 3, 4, 0} + kEnd;
    const SongHandle s = load(smf(0, 120, {body}));
    ASSERT_NE(s, 0);
    EXPECT_EQ(engGetSmpteFormat(s), 25);
    EXPECT_EQ(engGetSmpteOffset(s), ((1 * 60 + 2) * 60 + 3) * 25 + 4);
    // Written back first in the first track, before the meter and tempo.
    EXPECT_EQ(save(s), smf(0, 120, {Bytes(body.begin(), body.begin() + 9) + kDefaultConductor + kEnd}));
}

// ---- what the song cannot otherwise hold ---------------------------------------------------------

TEST_F(MidiFile, OtherMetasComeBackByteForByte) {
    const Bytes conductor = meta(0x03, "Song") + kDefaultConductor +
                            Bytes{0x00, 0xFF, 0x00, 2, 0, 7} +             // sequence number
                            meta(0x02, "(c) us") +                         // copyright
                            Bytes{0x00, 0xFF, 0x7F, 3, 0, 0, 0x41} +       // sequencer-specific
                            Bytes{0x00, 0xFF, 0x60, 0} +                   // unknown type, empty
                            Bytes{0x00, 0xFF, 0x58, 4, 3, 7, 24, 8} +      // a beat unit the song has not
                            Bytes{0x00, 0xFF, 0x59, 3, 1, 0, 0} +          // a key signature of odd length
                            Bytes{0x00, 0xFF, 0x03, 3, 'T', 'w', 'o'} +    // a second name
                            Bytes{0x40, 0xFF, 0x05, 2, 'l', 'a'} +         // lyric
                            Bytes{0x00, 0xFF, 0x07, 3, 'c', 'u', 'e'} +    // cue point
                            Bytes{0x00, 0xFF, 0x54, 5, 0x60, 0, 0, 0, 9} + // SMPTE offset with sub-frames, not at the start
                            kEnd;
    const Bytes bass = meta(0x03, "Bass") + Bytes{0x00, 0xFF, 0x21, 1, 1} +   // port
                       Bytes{0x00, 0xFF, 0x20, 1, 3} +                        // channel prefix
                       Bytes{0x00, 0xFF, 0x04, 4, 'B', 'a', 's', 's'} +       // instrument
                       Bytes{0x00, 0xC3, 33, 0x00, 0x93, 40, 90, 0x60, 40, 0} + kEnd;
    expectRoundTrip(smf(1, 120, {conductor, bass}));
    EXPECT_EQ(engGetLastFileError(), kFileErrorNone);
}

TEST_F(MidiFile, MetaEventsLiveInTheEnginesOwnKind) {
    const Bytes body = Bytes{0x10, 0xFF, 0x05, 2, 'l', 'a', 0x00, 0xFF, 0x07, 0} + kEnd;
    const uint32_t blocks = engMemBlockCount();
    const SongHandle s = load(smf(0, 120, {body}));
    ASSERT_NE(s, 0);
    const auto events = eventsOf(tracksOf(s)[0]);
    ASSERT_EQ(events.size(), 2u);
    const uint8_t kind = engine_detail::midiMetaKind();
    ASSERT_NE(kind, 0);
    EXPECT_EQ(engGetSpecialKindName(kind), "Meta");
    EXPECT_EQ(events[0].status(), kind);
    EXPECT_EQ(events[0].time(), 16u);
    EXPECT_EQ(blockText(events[0]), std::string("\x05la"));
    EXPECT_EQ(blockText(events[1]), std::string("\x07"));
    EXPECT_EQ(engMemBlockCount(), blocks + 2);

    // Copy, native song-file form and free, as other parts of the engine use them.
    EventRecord copy = events[0];
    ASSERT_EQ(engCallKind(kKindCopy, &copy, 0), 1);
    EXPECT_NE(copy.attached(), events[0].attached());
    EXPECT_EQ(blockText(copy), blockText(events[0]));
    const StreamHandle out = engStreamOpenWrite();
    ASSERT_EQ(engCallKind(kKindWriteSong, &copy, out), 1);
    const Bytes stored = engStreamTakeBytes(out);
    engStreamClose(out);
    EXPECT_EQ(stored, (Bytes{3, 0, 0, 0, 5, 'l', 'a'}));
    for (size_t cut = 0; cut <= stored.size(); ++cut) {
        const StreamHandle in = engStreamOpenRead(stored.data(), uint32_t(cut));
        EventRecord back = makeEvent(0, kind);
        const int ok = engCallKind(kKindReadSong, &back, in);
        engStreamClose(in);
        EXPECT_EQ(ok, cut == stored.size() ? 1 : 0) << cut;
        if (ok) {
            EXPECT_EQ(blockText(back), blockText(events[0]));
        }
        engCallKind(kKindFree, &back, 0);
    }
    ASSERT_EQ(engCallKind(kKindFree, &copy, 0), 1);
    engFreeSong(s);
    songs_.clear();
    EXPECT_EQ(engMemBlockCount(), blocks);
}

TEST_F(MidiFile, SysexWholeMessagesGoToBanksTheRestStaysRaw) {
    const Bytes gmOn = {0x00, 0xF0, 5, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    const Bytes body = kDefaultConductor + gmOn +
                       Bytes{0x10, 0xF0, 3, 0x43, 0x10, 0xF7} +      // a second message
                       gmOn +                                        // the first again: same bank
                       Bytes{0x10, 0xF0, 2, 0x41, 0x10} +            // a message split in packets
                       Bytes{0x10, 0xF7, 2, 0x42, 0xF7} +            // … and its continuation
                       Bytes{0x00, 0xF7, 2, 0xF3, 0x01} +            // an escape: song select
                       kEnd;
    const Bytes file = smf(0, 120, {body});
    const SongHandle s = load(file);
    ASSERT_NE(s, 0);
    const auto events = eventsOf(tracksOf(s)[0]);
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0], makeEvent(0, 0xF0, 0));
    EXPECT_EQ(events[1], makeEvent(16, 0xF0, 1));
    EXPECT_EQ(events[2], makeEvent(16, 0xF0, 0));
    EXPECT_EQ(engGetSysxBankData(engGetSysxBank(s, 0)), (Bytes{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
    EXPECT_EQ(engGetSysxBankData(engGetSysxBank(s, 1)), (Bytes{0xF0, 0x43, 0x10, 0xF7}));
    EXPECT_EQ(engGetSysxBank(s, 2), 0u);
    const uint8_t kind = engine_detail::midiMetaKind();
    EXPECT_EQ(blockText(events[3]), std::string("\xF0\x41\x10", 3));
    EXPECT_EQ(blockText(events[4]), std::string("\xF7\x42\xF7", 3));
    EXPECT_EQ(blockText(events[5]), std::string("\xF7\xF3\x01", 3));
    EXPECT_EQ(events[5].status(), kind);
    EXPECT_EQ(save(s), file);
}

TEST_F(MidiFile, SysexBeyondTheBanksIsKeptRaw) {
    Bytes body = kDefaultConductor;
    for (int i = 0; i < 258; ++i) body = body + Bytes{0x00, 0xF0, 3, uint8_t(i >> 7), uint8_t(i & 0x7F), 0xF7};
    const Bytes file = smf(0, 120, {body + kEnd});
    const SongHandle s = load(file);
    ASSERT_NE(s, 0);
    const auto events = eventsOf(tracksOf(s)[0]);
    ASSERT_EQ(events.size(), 258u);
    EXPECT_EQ(events[255], makeEvent(0, 0xF0, 255));
    EXPECT_EQ(events[256].status(), engine_detail::midiMetaKind());
    EXPECT_EQ(save(s), file);
}

// A "Text" kind as the program registers it: a zero-terminated text in a memory block.
int testTextHandler(int operation, EventRecord* record, StreamHandle stream) {
    switch (operation) {
        case kKindCopy: {
            const MemHandle from = record->attached();
            const MemHandle to = engMemAlloc(0, engMemSize(from));
            if (!to) return 0;
            std::memcpy(engMemLock(to), engMemLock(from), engMemSize(from));
            record->setAttached(to);
            return 1;
        }
        case kKindFree: engMemFree(record->attached()); return 1;
        case kKindReadMidi: {
            if (stream == kAskStream) return record->status() == 1;
            uint32_t length;
            if (!engStreamReadVarLen(stream, &length)) return 0;
            record->setAttached(0);
            if (!length) return 1;
            const MemHandle block = engMemAlloc(0, length + 1);
            if (!block) return 0;
            if (engStreamRead(stream, engMemLock(block), length) != length) {
                engMemFree(block);
                return 0;
            }
            record->setAttached(block);
            return 1;
        }
        case kKindWriteMidi: {
            const char* text = record->attached() ? reinterpret_cast<const char*>(engMemLock(record->attached())) : "";
            const uint32_t length = uint32_t(std::strlen(text));
            if (stream == kAskStream) return length > 0;
            const uint8_t lead[2] = {0xFF, 0x01};
            return engStreamWrite(stream, lead, 2) == 2 && engStreamWriteVarLen(stream, length) &&
                   engStreamWrite(stream, text, length) == length;
        }
        default: return 1;
    }
}

TEST_F(MidiFile, TextMetasGoThroughTheKindThatClaimsThem) {
    const uint8_t text = engRegisterSpecialKind("Text", testTextHandler, 1);
    ASSERT_NE(text, 0);
    ASSERT_NE(engine_detail::specialKindHandler(text), nullptr);
    const Bytes body = kDefaultConductor + meta(0x01, "hello") + Bytes{0x10, 0xFF, 0x05, 2, 'l', 'a'} + kEnd;
    const Bytes file = smf(0, 120, {body});
    const SongHandle s = load(file);
    ASSERT_NE(s, 0);
    const auto events = eventsOf(tracksOf(s)[0]);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].status(), text);
    EXPECT_STREQ(reinterpret_cast<const char*>(engMemLock(events[0].attached())), "hello");
    EXPECT_EQ(events[1].status(), engine_detail::midiMetaKind());   // a lyric is not the text kind's
    EXPECT_EQ(save(s), file);

    // An empty text is not written at all.
    const TrackHandle t = tracksOf(s)[0];
    insert(t, makeEvent(100, text));
    EXPECT_EQ(save(s), file);
}

// ---- refusing files ---------------------------------------------------------------

TEST_F(MidiFile, ForeignAndOtherFormatsAreRefusedWithTheirCode) {
    struct Case {
        const char* what;
        Bytes file;
        int code;
    };
    const Bytes track = chunk("MTrk", kEnd);
    const Case cases[] = {
        {"empty", {}, kFileErrorNotMidi},
        {"not a MIDI file", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0} + track, kFileErrorNotMidi},
        {"short header", chunk("MThd", {0, 0, 0, 1}) + track, kFileErrorNotMidi},
        {"division 0", header(0, 1, 0) + track, kFileErrorNotMidi},
        {"bad frame rate", header(0, 1, 0xE940) + track, kFileErrorNotMidi},
        {"format 2", header(2, 1, 96) + track, kFileErrorMidiFormat},
        {"format 3", header(3, 1, 96) + track, kFileErrorMidiFormat},
        {"missing track", header(1, 2, 96) + track, kFileErrorReadWrite},
        {"data byte without status", smf(0, 96, {Bytes{0x00, 0x3C, 0x40} + kEnd}), kFileErrorReadWrite},
        {"status inside a message", smf(0, 96, {Bytes{0x00, 0x90, 0x3C, 0x90} + kEnd}), kFileErrorReadWrite},
        {"system common in a track", smf(0, 96, {Bytes{0x00, 0xF2, 0, 0} + kEnd}), kFileErrorReadWrite},
        {"meta longer than its track", smf(0, 96, {Bytes{0x00, 0xFF, 0x01, 0x10, 'a'}}), kFileErrorReadWrite},
        {"five-byte delta", smf(0, 96, {Bytes{0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1} + kEnd}),
         kFileErrorReadWrite},
    };
    const int songs = liveSongs();
    for (const Case& c : cases) {
        engSetLastFileError(kFileErrorNone);
        EXPECT_EQ(load(c.file), 0) << c.what;
        EXPECT_EQ(engGetLastFileError(), c.code) << c.what;
    }
    EXPECT_EQ(liveSongs(), songs);
}

TEST_F(MidiFile, OtherChunksAreSkippedAndTheRmidWrapperOpened) {
    const Bytes body = Bytes{0x00, 0x90, 60, 1, 0x10, 0x80, 60, 0} + kEnd;
    const Bytes file = header(0, 1, 120) + chunk("XFIH", {1, 2, 3}) + chunk("MTrk", body);
    const SongHandle s = load(file);
    ASSERT_NE(s, 0);
    EXPECT_THAT(eventsOf(tracksOf(s)[0]), testing::ElementsAre(makeEvent(0, 0x90, 60, 1, 16)));

    const Bytes inner = smf(0, 120, {body});
    Bytes riff = Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a'};
    const uint32_t n = uint32_t(inner.size());
    riff = riff + Bytes{uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)} + inner;
    const SongHandle wrapped = load(riff);
    ASSERT_NE(wrapped, 0);
    EXPECT_THAT(eventsOf(tracksOf(wrapped)[0]), testing::ElementsAre(makeEvent(0, 0x90, 60, 1, 16)));
}

// A file with something of every kind, for the refusal and memory tests.
Bytes richFile() {
    const Bytes conductor = meta(0x03, "Song") + kDefaultConductor + meta(0x06, "Intro") +
                            Bytes{0x00, 0xFF, 0x05, 2, 'l', 'a'} + Bytes{0x00, 0xF0, 2, 0x7E, 0xF7} +
                            Bytes{0x00, 0xF7, 1, 0xF8} + kEnd;
    const Bytes notes = meta(0x03, "Keys") + meta(0x01, "text") +
                        Bytes{0x00, 0x90, 60, 100, 0x10, 62, 90, 0x10, 60, 0, 0x10, 0x80, 62, 0} +
                        Bytes{0x00, 0xB0, 7, 100, 0x00, 0xE0, 0, 64} + kEnd;
    return smf(1, 96, {conductor, notes});
}

TEST_F(MidiFile, ATruncatedFileIsRefusedAtEveryLength) {
    ASSERT_NE(engRegisterSpecialKind("Text", testTextHandler, 1), 0);
    const Bytes file = richFile();
    ASSERT_NE(load(file), 0);
    const uint32_t blocks = engMemBlockCount();
    const int songs = liveSongs();
    for (size_t length = 0; length < file.size(); ++length) {
        const Bytes cut(file.begin(), file.begin() + ptrdiff_t(length));
        EXPECT_EQ(load(cut), 0) << length;
        EXPECT_NE(engGetLastFileError(), kFileErrorNone) << length;
    }
    EXPECT_EQ(engMemBlockCount(), blocks);
    EXPECT_EQ(liveSongs(), songs);
}

TEST_F(MidiFile, OutOfMemoryWhileLoadingLeavesNothingBehind) {
    ASSERT_NE(engRegisterSpecialKind("Text", testTextHandler, 1), 0);
    const Bytes file = richFile();
    const uint32_t blocks = engMemBlockCount();
    const int songs = liveSongs();
    int n = 1;
    for (;; ++n) {
        engFailNthAllocation(n);
        const SongHandle s = load(file);
        engFailNthAllocation(0);
        if (s) break;
        EXPECT_EQ(engGetLastFileError(), kFileErrorNoMemory) << n;
        EXPECT_EQ(engMemBlockCount(), blocks) << n;
        EXPECT_EQ(liveSongs(), songs) << n;
        ASSERT_LT(n, 100);
    }
    EXPECT_GT(n, 5);   // the song, its tracks, banks and blocks were all asked for
}

// ---- writing -----------------------------------------------------------------------

TEST_F(MidiFile, WritingFormatOneGivesEachTrackItsChunk) {
    const SongHandle s = newSong();
    engSetSongParam(s, 31, 1);
    ASSERT_EQ(engSetTimebase(s, 96), 1);
    const TrackHandle second = engNewTrack(s, 0);   // made first, but slot 1
    const TrackHandle first = engNewTrack(s, 0);
    engSetTrackParam(second, kTrackNumber, 1);
    engSetTrackParam(first, kTrackNumber, 0);
    engSetTrackName(first, "Lead");
    // Key+, Vel+ and Time+ are not applied; the forced channel is.
    engSetTrackParam(first, kTrackKeyPlus, 12);
    engSetTrackParam(first, kTrackVelPlus, 10);
    engSetTrackParam(first, kTrackTimePlus, 5);
    engSetTrackParam(second, kTrackChannel, 9);
    insert(first, makeEvent(0, 0x90, 60, 100, 48));
    insert(first, makeEvent(48, 0x90, 60, 0, 0));        // a note of velocity 0 is written with 1
    insert(first, makeEvent(96, 0xC0, 5, 0, 0x0081));     // patch 5 in bank 129
    insert(second, makeEvent(10, 0x91, 36, 80, 20));
    insert(second, makeEvent(10, 0xE3, 0, 64));
    ASSERT_EQ(engInsertTempo(s, 96, 6000), 1);

    const Bytes conductor = {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
    const Bytes lead = meta(0x03, "Lead") + conductor +
                       Bytes{0x00, 0x90, 60, 100, 0x30, 60, 0, 0x00, 60, 1, 0x00, 60, 0} +
                       Bytes{0x30, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40} +
                       Bytes{0x00, 0xB0, 0, 1, 0x00, 32, 1, 0x00, 0xC0, 5} + kEnd;
    const Bytes drums = Bytes{0x0A, 0x99, 36, 80, 0x00, 0xE9, 0, 64, 0x14, 0x99, 36, 0} + kEnd;
    EXPECT_EQ(save(s), smf(1, 96, {lead, drums}));
}

TEST_F(MidiFile, WritingFormatZeroMergesTracksInSlotOrder) {
    const SongHandle s = newSong();
    const TrackHandle a = engNewTrack(s, 0);
    const TrackHandle b = engNewTrack(s, 0);
    engSetTrackParam(a, kTrackNumber, 3);
    engSetTrackParam(b, kTrackNumber, 2);
    engSetTrackName(a, "Upper");
    insert(a, makeEvent(0, 0x90, 72, 1, 100));
    insert(b, makeEvent(0, 0x90, 48, 2, 100));
    insert(b, makeEvent(100, 0x90, 48, 3, 0));   // struck again as the first ends: off before on
    ASSERT_EQ(engInsertMarker(s, "End", 200, 0), 1);
    const Bytes body = meta(0x03, "Upper") + kDefaultConductor +
                       Bytes{0x00, 0x90, 48, 2, 0x00, 72, 1, 0x64, 48, 0, 0x00, 72, 0, 0x00, 48, 3, 0x00, 48, 0} +
                       Bytes{0x64, 0xFF, 0x06, 3, 'E', 'n', 'd'} + kEnd;
    EXPECT_EQ(save(s), smf(0, 120, {body}));
}

TEST_F(MidiFile, WrittenMapsReadBackTheSame) {
    const SongHandle s = newSong();
    engSetSongParam(s, 31, 1);
    ASSERT_EQ(engSetTimebase(s, 480), 1);
    ASSERT_EQ(engInsertMeter(s, 1, makeMeterWord(3, 2, 0)), 1);
    ASSERT_EQ(engInsertMeter(s, 3, makeMeterWord(3, 2, 4)), 1);    // key only
    ASSERT_EQ(engInsertMeter(s, 5, makeMeterWord(7, 3, 4)), 1);    // meter only
    ASSERT_EQ(engInsertMeter(s, 6, makeMeterWord(2, 1, -6)), 1);   // both
    ASSERT_EQ(engInsertTempo(s, 0, 9999), 1);
    ASSERT_EQ(engInsertTempo(s, 1000, 14050), 1);
    ASSERT_EQ(engSetSmpteFormat(s, 29), 1);
    ASSERT_EQ(engSetSmpteOffset(s, engHmsfToFrames(s, 1, 0, 0, 2, 0)), 1);
    ASSERT_EQ(engInsertMarker(s, "A", 10, 0), 1);
    ASSERT_EQ(engInsertMarker(s, "B", 10, 0), 1);
    const TrackHandle t = engNewTrack(s, 0);
    engSetTrackName(t, "One");
    insert(t, makeEvent(5, 0x90, 1, 2, 3));
    const BankHandle bank = engNewSysxBank(s, 7, "\xF0\x01\xF7\xF0\x02\xF7", 6);   // two messages in one bank
    ASSERT_NE(bank, 0u);
    insert(t, makeEvent(20, 0xF0, 7));

    const SongHandle back = load(save(s));
    ASSERT_NE(back, 0);
    EXPECT_EQ(engGetTimebase(back), 480);
    EXPECT_EQ(engGetSongParam(back, 31), 1);
    EXPECT_EQ(meterMap(back), meterMap(s));
    ASSERT_EQ(engGetTempoCount(back), 2);
    uint32_t time;
    EXPECT_EQ(engGetTempoByIndex(back, 0, &time), 9999);
    EXPECT_EQ(engGetTempoByIndex(back, 1, &time), 14050);
    EXPECT_EQ(time, 1000u);
    EXPECT_EQ(engGetSmpteFormat(back), 29);
    EXPECT_EQ(engGetSmpteOffset(back), engGetSmpteOffset(s));
    ASSERT_EQ(engGetMarkerCount(back), 2);
    EXPECT_EQ(engGetMarkerName(back, 0), "A");
    EXPECT_EQ(engGetMarkerName(back, 1), "B");
    const auto tracks = tracksOf(back);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(engGetTrackName(tracks[0]), "One");
    EXPECT_THAT(eventsOf(tracks[0]), testing::ElementsAre(makeEvent(5, 0x90, 1, 2, 3), makeEvent(20, 0xF0, 0),
                                                          makeEvent(20, 0xF0, 1)));
    EXPECT_EQ(engGetSysxBankData(engGetSysxBank(back, 1)), (Bytes{0xF0, 0x02, 0xF7}));
}

TEST_F(MidiFile, AStaleSongIsNotWritten) {
    const SongHandle s = newSong();
    engFreeSong(s);
    songs_.clear();
    EXPECT_TRUE(save(s).empty());
    EXPECT_EQ(engGetLastFileError(), kFileErrorGeneral);
}

// ---- what an independent reader makes of our files ---------------------------------------------

std::vector<std::string> midicsvLines(const Bytes& file) {
    char path[] = "/tmp/lumeno-midi-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    FILE* f = fdopen(fd, "wb");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    std::vector<std::string> lines;
    const std::string command = std::string("midicsv ") + path + " 2>&1";
    if (FILE* p = popen(command.c_str(), "r")) {
        char line[1024];
        while (std::fgets(line, sizeof line, p)) {
            std::string s(line);
            while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
            lines.push_back(s);
        }
        pclose(p);
    }
    std::remove(path);
    return lines;
}

TEST_F(MidiFile, AnIndependentReaderAgreesWithWhatWeWrite) {
    if (std::system("command -v midicsv >/dev/null 2>&1") != 0) GTEST_SKIP() << "midicsv is not installed";
    const SongHandle s = newSong();
    engSetSongParam(s, 31, 1);
    ASSERT_EQ(engSetTimebase(s, 96), 1);
    ASSERT_EQ(engInsertMeter(s, 1, makeMeterWord(6, 3, -2)), 1);
    ASSERT_EQ(engInsertTempo(s, 0, 15000), 1);
    ASSERT_EQ(engInsertMarker(s, "Go", 288, 0), 1);
    const TrackHandle t = engNewTrack(s, 0);
    engSetTrackName(t, "Piano");
    engSetTrackParam(t, kTrackNumber, 0);
    insert(t, makeEvent(0, 0x90, 60, 100, 96));
    insert(t, makeEvent(48, 0x90, 64, 90, 96));
    insert(t, makeEvent(48, 0xB0, 64, 127));
    insert(t, makeEvent(200, 0xE0, 0, 0x40));
    insert(t, makeEvent(300, 0xD0, 33));
    engNewSysxBank(s, 0, "\xF0\x7E\x7F\x09\x01\xF7", 6);
    insert(t, makeEvent(300, 0xF0, 0));
    const TrackHandle u = engNewTrack(s, 0);
    engSetTrackParam(u, kTrackNumber, 1);
    insert(u, makeEvent(10, 0x99, 36, 1, 65535));

    EXPECT_THAT(midicsvLines(save(s)), testing::ElementsAre(
        "0, 0, Header, 1, 2, 96",
        "1, 0, Start_track",
        "1, 0, Title_t, \"Piano\"",
        "1, 0, Time_signature, 6, 3, 12, 8",
        "1, 0, Key_signature, -2, \"major\"",
        "1, 0, Tempo, 400000",
        "1, 0, Note_on_c, 0, 60, 100",
        "1, 48, Note_on_c, 0, 64, 90",
        "1, 48, Control_c, 0, 64, 127",
        "1, 96, Note_on_c, 0, 60, 0",
        "1, 144, Note_on_c, 0, 64, 0",
        "1, 200, Pitch_bend_c, 0, 8192",
        "1, 288, Marker_t, \"Go\"",
        "1, 300, Channel_aftertouch_c, 0, 33",
        "1, 300, System_exclusive, 5, 126, 127, 9, 1, 247",
        "1, 300, End_track",
        "2, 0, Start_track",
        "2, 10, Note_on_c, 9, 36, 1",
        "2, 65545, Note_on_c, 9, 36, 0",
        "2, 65545, End_track",
        "0, 0, End_of_file"));
}

}  // namespace

// Data only the engine's own kind can hold survives a native save and load.
TEST_F(MidiFile, KeptMetasSurviveTheNativeFormat) {
    const std::vector<uint8_t> file = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
        'M', 'T', 'r', 'k', 0, 0, 0, 11,
        0x00, 0xFF, 0x05, 0x03, 'l', 'a', 'h',   // a lyric
        0x00, 0xFF, 0x2F, 0x00};
    SongHandle song = engLoadMidiFromMemory(file.data(), uint32_t(file.size()));
    ASSERT_NE(song, 0);
    const std::vector<uint8_t> midiOnce = engSaveSongToMemory(song, kSongFileMidi);
    const std::vector<uint8_t> native = engSaveSongToMemory(song, kSongFileNative);
    engFreeSong(song);
    ASSERT_FALSE(native.empty());
    SongHandle again = engLoadSongFromMemory(native.data(), uint32_t(native.size()));
    ASSERT_NE(again, 0) << "the native reader knows the kind";
    EXPECT_EQ(engSaveSongToMemory(again, kSongFileMidi), midiOnce);
    engFreeSong(again);
}
