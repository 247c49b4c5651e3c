/*
 * Takes the three special event kinds, MCI commands, waves and texts, through the operations their
 * handlers answer: perform, copy, free, and reading and writing the song-file and MIDI-file forms.
 * Most calls go through engCallKind with a record whose attached value names an engine memory
 * block. Fakes for the wave player, MCI and the screen record what performing does, while streams
 * and block counts show what the other operations read, write, allocate and release. The fixture
 * frees the records it owns and then expects the block count it started with. The last test sends
 * the kinds through a saved and reloaded song.
 */
#include "realtime/kind_handlers.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/command_dispatch.h"
#include "core/event.h"
#include "core/song_context.h"
#include "core/ui_host.h"
#include "engine/engine.h"
#include "platform/mci.h"
#include "platform/wave_player.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Handler = int (*)(int, EventRecord*, StreamHandle);

// Copies the bytes, since the block they come from may be freed before the test compares them.
// played lists attempts: a call refused through works is in it as well.
class FakeWavePlayer : public WavePlayer {
public:
    bool playFromMemory(const uint8_t* data, uint32_t size) override {
        played.push_back(Bytes(data, data + size));
        return works;
    }
    void stop() override { ++stops; }
    std::vector<Bytes> played;
    int stops = 0;
    bool works = true;
};

// Answers with preset values whatever the command or code. The result text is set even when error
// is not 0, so a test can tell which of the two the handler goes by.
class FakeMci : public Mci {
public:
    uint32_t sendString(std::string_view command, std::string* returnText) override {
        sent.emplace_back(command);
        *returnText = result;
        return error;
    }
    bool errorText(uint32_t, std::string* text) override {
        *text = reason;
        return hasText;
    }
    std::vector<std::string> sent;
    std::string result = "result";
    uint32_t error = 0;
    std::string reason = "bad";
    bool hasText = true;
};

// An engine stream for the test's lifetime: a written one, or one to read bytes from.
class TestStream {
public:
    TestStream() : handle(engStreamOpenWrite()) {}
    explicit TestStream(const Bytes& bytes) : handle(engStreamOpenRead(bytes.data(), uint32_t(bytes.size()))) {}
    ~TestStream() { engStreamClose(handle); }
    // Taking the bytes also empties the stream: a second call returns only what was written since
    // the first, which the MIDI writing test relies on.
    Bytes written() { return engStreamTakeBytes(handle); }
    StreamHandle handle;
};

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

class SpecialKinds : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(registerProgramKinds());
        setWavePlayer(&player);
        setMci(&mciFake);
        // Counted after registration, so that a block which registering may keep is not taken for
        // a leak.
        blocksBefore = engMemBlockCount();
    }
    void TearDown() override {
        // Comes first so that a failure still armed by a test that ended early cannot hit the
        // cleanup.
        engFailNthAllocation(0);
        // Must run while the fakes are installed, because freeing a wave stops the player. Records
        // without data pass through as well.
        for (EventRecord& e : owned) engCallKind(kKindFree, &e, 0);
        setWavePlayer(nullptr);
        setMci(nullptr);
        // Finds any block a test or a handler left behind. A test that makes a block outside owned
        // must therefore free it or push its record there.
        EXPECT_EQ(engMemBlockCount(), blocksBefore);
    }

    // A record of the kind that owns the data (freed at the end of the test).
    EventRecord& event(int code, uint32_t data) {
        EventRecord e = makeEvent(10, kindByte(code));
        e.setAttached(data);
        owned.push_back(e);
        return owned.back();
    }
    EventRecord& text(int code, const std::string& s) { return event(code, newTextData(s)); }
    // The block is exactly as long as the bytes. Texts differ: their blocks carry an ending zero
    // that counts in the size.
    EventRecord& wave(const Bytes& bytes) {
        const uint32_t block = engMemAlloc(0, uint32_t(bytes.size()));
        engMemCopy(engMemLock(block), bytes.data(), uint32_t(bytes.size()));
        return event(kCodeWave, block);
    }
    // Returns the whole block, a text's ending zero included. A record without data gives empty
    // Bytes, which the tables below use to mean "no block".
    static Bytes dataOf(const EventRecord& e) {
        const uint8_t* p = engMemLock(e.attached());
        return p ? Bytes(p, p + engMemSize(e.attached())) : Bytes();
    }

    FakeWavePlayer player;
    FakeMci mciFake;
    std::deque<EventRecord> owned;   // references to its records stay valid
    uint32_t blocksBefore = 0;
};

const Bytes kWave = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};

// ---- registration ------------------------------------------------------------------

TEST_F(SpecialKinds, RegistersTheThreeKindsInOrderAndKeepsTheirBytes) {
    // The bytes are given out at registration, so the test compares them with each other and with
    // the engine's lookup, not with fixed numbers.
    const uint8_t mciByte = kindByte(kCodeMci), waveByte = kindByte(kCodeWave), textByte = kindByte(kCodeText);
    EXPECT_EQ(engFindSpecialKind("MCICmd"), mciByte);
    EXPECT_EQ(engFindSpecialKind("Wave"), waveByte);
    EXPECT_EQ(engFindSpecialKind("Text"), textByte);
    EXPECT_LT(mciByte, waveByte);
    EXPECT_LT(waveByte, textByte);
    EXPECT_EQ(engGetSpecialKindFlags(mciByte), 0);
    EXPECT_EQ(engGetSpecialKindFlags(waveByte), 0);
    EXPECT_EQ(engGetSpecialKindFlags(textByte), 1);
    // A code that is not among the registered kinds gives 0.
    EXPECT_EQ(kindByte(kCodeLyric), 0);
    ASSERT_TRUE(registerProgramKinds());   // again: the same bytes
    EXPECT_EQ(kindByte(kCodeMci), mciByte);
    EXPECT_EQ(kindByte(kCodeText), textByte);
}

TEST_F(SpecialKinds, OperationsOutsideOneToSevenAnswerOne) {
    for (Handler handler : {mciKindHandler, waveKindHandler, textKindHandler})
        for (int operation : {0, 8, -1, 1000}) {
            // With a null record the handler must decide on the operation before it touches the
            // record.
            EXPECT_EQ(handler(operation, nullptr, 0), 1) << operation;
            EXPECT_EQ(handler(operation, &text(kCodeText, "x"), 0), 1) << operation;
        }
}

// ---- 1 perform ----------------------------------------------------------------------

TEST_F(SpecialKinds, PerformSendsTheCommandPlaysTheWaveAndDoesNothingForText) {
    EXPECT_EQ(engCallKind(kKindPerform, &text(kCodeMci, "play chime"), 0), 1);
    EXPECT_EQ(engCallKind(kKindPerform, &event(kCodeMci, 0), 0), 1);
    EXPECT_EQ(engCallKind(kKindPerform, &text(kCodeMci, ""), 0), 1);
    mciFake.error = 5;   // a failing command does not fail the event
    EXPECT_EQ(engCallKind(kKindPerform, &text(kCodeMci, "open nothing"), 0), 1);
    // Four commands were performed but two sent: a record without data and an empty text do not
    // reach MCI, and the event still answers 1.
    EXPECT_EQ(mciFake.sent, (std::vector<std::string>{"play chime", "open nothing"}));

    EXPECT_EQ(engCallKind(kKindPerform, &wave(kWave), 0), 1);
    EXPECT_EQ(engCallKind(kKindPerform, &event(kCodeWave, 0), 0), 1);
    player.works = false;
    EXPECT_EQ(engCallKind(kKindPerform, &wave({1, 2}), 0), 1);
    // The refused wave is listed too: the handler passes the two bytes on without judging them and
    // answers 1 although the player said no. The wave without data did not reach the player.
    EXPECT_EQ(player.played, (std::vector<Bytes>{kWave, {1, 2}}));

    EXPECT_EQ(engCallKind(kKindPerform, &text(kCodeText, "lyrics"), 0), 1);
    EXPECT_EQ(mciFake.sent.size(), 2u);
    EXPECT_EQ(player.played.size(), 2u);
}

// What performing shows: the status line while the transport plays (with a
// beep for errors), the error box with no help topic while it is idle.
class PerformTexts : public SpecialKinds {
protected:
    void SetUp() override {
        SpecialKinds::SetUp();
        setUiHost(&host);
    }
    void TearDown() override {
        setUiHost(nullptr);
        // The song context is shared by the tests; left at true, it would send later errors to the
        // status line instead of the box.
        songContext().playing = false;
        SpecialKinds::TearDown();
    }
    HeadlessUiHost host{true};
};

TEST_F(PerformTexts, MciResultsAndErrorsGoToTheStatusLineOrTheErrorBox) {
    struct Case {
        bool playing;
        uint32_t error;
        const char* result;
        bool reasonKnown;
        const char* status;   // the status line afterwards
        const char* box;      // the error box's text, nullptr for none
        size_t beeps;         // besides the box's own
    };
    // A result goes to the status line whether or not the transport plays, and an empty one shows
    // nothing. An error shows only if MCI has a reason for it; without one there is no text, box
    // or beep. The percent signs prove that outside text is shown as it is: "42%d" must not be
    // taken as a format.
    const Case cases[] = {
        {false, 0, "42%d", true, "MCI Result: 42%d", nullptr, 0},
        {true, 0, "42%d", true, "MCI Result: 42%d", nullptr, 0},
        {false, 0, "", true, "", nullptr, 0},
        {true, 7, "", true, "MCI ERROR: 100% gone", nullptr, 1},
        {false, 7, "", true, "", "MCI ERROR: 100% gone", 0},
        {false, 7, "", false, "", nullptr, 0},
        {true, 7, "", false, "", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "playing " << c.playing << " error " << c.error << " known "
                                        << c.reasonKnown);
        host.clear();
        songContext().playing = c.playing;
        mciFake.error = c.error;
        mciFake.result = c.result;
        mciFake.reason = "100% gone";
        mciFake.hasText = c.reasonKnown;
        // The texts appear while command 204 runs, so the checks below can tell that the box has
        // help topic 0 rather than 204, and that the command is still current after the box.
        CurrentCommandScope running(204);
        EXPECT_EQ(engCallKind(kKindPerform, &text(kCodeMci, "status x"), 0), 1);
        EXPECT_EQ(host.statusText(), c.status);
        if (c.box) {
            // Has to be an ASSERT, because back() on an empty list of boxes is undefined.
            ASSERT_EQ(host.errors(), std::vector<std::string>{c.box});
            EXPECT_EQ(host.boxes().back().box.helpTopic, 0);
            EXPECT_EQ(currentCommand(), 204);
        } else {
            EXPECT_TRUE(host.boxes().empty());
        }
        // The box beeps once by itself, and that beep is taken off. Had it not beeped, the
        // unsigned subtraction would wrap to a huge number and the comparison would fail too.
        const size_t beeps = c.box ? host.beeps().size() - 1 : host.beeps().size();
        EXPECT_EQ(beeps, c.beeps);
    }
}

TEST_F(PerformTexts, LongMciTextsAreCutToWholeCharactersWithinTheirBuffer) {
    // A cut at 127 bytes would end on 0xC3, the first half of the two-byte character. The whole
    // character goes instead, leaving the 126 letters.
    std::string result(126, 'r');
    result += "\xC3\xA9tail";   // "é" would straddle byte 127
    mciFake.result = result;
    EXPECT_EQ(engCallKind(kKindPerform, &text(kCodeMci, "status x"), 0), 1);
    EXPECT_EQ(host.statusText(), "MCI Result: " + std::string(126, 'r'));
}

TEST_F(PerformTexts, AWaveThatCannotPlayIsReportedWithoutHoldingUpPlayback) {
    player.works = false;
    songContext().playing = true;
    EXPECT_EQ(engCallKind(kKindPerform, &wave(kWave), 0), 1);
    EXPECT_EQ(host.statusText(), "Cannot play wave event.");
    EXPECT_TRUE(host.boxes().empty());

    host.clear();
    // The same failure with the transport idle moves from the status line to the box, and the
    // status line stays empty.
    songContext().playing = false;
    CurrentCommandScope running(204);
    EXPECT_EQ(engCallKind(kKindPerform, &wave(kWave), 0), 1);
    EXPECT_EQ(host.errors(), std::vector<std::string>{"Cannot play wave event."});
    EXPECT_EQ(host.boxes().back().box.helpTopic, 0);
    EXPECT_EQ(host.statusText(), "");

    host.clear();
    player.works = true;
    EXPECT_EQ(engCallKind(kKindPerform, &wave(kWave), 0), 1);
    EXPECT_TRUE(host.boxes().empty());
}

// ---- 2 copy, 3 free -----------------------------------------------------------------

TEST_F(SpecialKinds, CopyGivesTheRecordItsOwnBlock) {
    struct Row {
        int code;
        Bytes data;
        Bytes copied;   // what the copy's block holds
    };
    // The counts take in the literal's ending zero: "play a" is 7 bytes, and "hi", a zero, "junk"
    // and the last zero make 8. The text's copy shrinks to 3 bytes, while the wave's copy takes
    // the whole block, as its data may hold zeros anywhere.
    const Row rows[] = {
        {kCodeMci, bytesOf(std::string("play a", 7)), bytesOf(std::string("play a", 7))},
        {kCodeText, bytesOf(std::string("hi\0junk", 8)), bytesOf(std::string("hi", 3))},   // up to its zero
        {kCodeWave, kWave, kWave},
    };
    for (const Row& row : rows) {
        const uint32_t block = engMemAlloc(0, uint32_t(row.data.size()));
        engMemCopy(engMemLock(block), row.data.data(), uint32_t(row.data.size()));
        // A plain copy of the record still names the same block as the one in owned; the copy
        // operation below is what gives it a block of its own.
        EventRecord copy = event(row.code, block);
        ASSERT_EQ(engCallKind(kKindCopy, &copy, 0), 1);
        // Hands the new block to TearDown, which frees it apart from the original.
        owned.push_back(copy);
        EXPECT_NE(copy.attached(), block);
        EXPECT_EQ(dataOf(copy), row.copied);
        EXPECT_EQ(engMemSize(block), row.data.size());   // the original is untouched
    }
}

TEST_F(SpecialKinds, CopyWithoutDataOrMemory) {
    for (int code : {kCodeMci, kCodeWave, kCodeText}) {
        EventRecord none = event(code, 0);
        EXPECT_EQ(engCallKind(kKindCopy, &none, 0), 1);
        EXPECT_EQ(none.attached(), 0u);
        EventRecord& e = code == kCodeWave ? wave(kWave) : text(code, "abc");
        const uint32_t before = e.attached();
        // Armed only now, since building the record needs an allocation too. Just the next one
        // fails; the following round can build its record again.
        engFailNthAllocation(1);
        EXPECT_EQ(engCallKind(kKindCopy, &e, 0), 0) << code;
        // A failed copy leaves the record naming the old block. e is the record in owned itself,
        // so that block is still freed once.
        EXPECT_EQ(e.attached(), before) << code;
    }
}

TEST_F(SpecialKinds, FreeReleasesTheBlockAndAWaveStopsTheSound) {
    for (int code : {kCodeMci, kCodeText}) {
        // Kept out of owned, as the test frees the record itself and counts the blocks around that
        // call.
        EventRecord e = makeEvent(0, kindByte(code));
        e.setAttached(newTextData("gone"));
        const uint32_t blocks = engMemBlockCount();
        EXPECT_EQ(engCallKind(kKindFree, &e, 0), 1);
        EXPECT_EQ(engMemBlockCount(), blocks - 1);
        EXPECT_EQ(e.attached(), 0u);
    }
    // Freeing the command and the text must not have silenced a wave that might be playing.
    EXPECT_EQ(player.stops, 0);
    EventRecord e = makeEvent(0, kindByte(kCodeWave));
    e.setAttached(engMemAlloc(0, 4));
    EXPECT_EQ(engCallKind(kKindFree, &e, 0), 1);
    EXPECT_EQ(player.stops, 1);
    EXPECT_EQ(e.attached(), 0u);
    // The free before this set the attached value to 0, so a second free finds no block and leaves
    // the player alone.
    EXPECT_EQ(waveKindHandler(kKindFree, &e, 0), 1);   // no data: nothing to stop
    EXPECT_EQ(player.stops, 1);
}

// ---- 4 read and 5 write the song-file item ---------------------------------------------

TEST_F(SpecialKinds, SongFileItemIsALengthThenTheBytes) {
    struct Row {
        const char* what;
        EventRecord* record;
        Bytes item;
    };
    // The length is 32 bits, low byte first, and leaves out a text's ending zero: "stop" gives 4,
    // not 5. An empty text and a missing one both become four zero bytes, so they cannot be told
    // apart after loading.
    const Row rows[] = {
        {"command", &text(kCodeMci, "stop"), {4, 0, 0, 0, 's', 't', 'o', 'p'}},
        {"text", &text(kCodeText, "abc"), {3, 0, 0, 0, 'a', 'b', 'c'}},
        {"empty text", &text(kCodeText, ""), {0, 0, 0, 0}},
        {"text without data", &event(kCodeText, 0), {0, 0, 0, 0}},
        {"command without data", &event(kCodeMci, 0), {0, 0, 0, 0}},
        {"wave", &wave({9, 8, 7}), {3, 0, 0, 0, 9, 8, 7}},
        {"wave without data", &event(kCodeWave, 0), {0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        TestStream out;
        EXPECT_EQ(engCallKind(kKindWriteSong, row.record, out.handle), 1) << row.what;
        EXPECT_EQ(out.written(), row.item) << row.what;
    }
}

TEST_F(SpecialKinds, SongFileItemsReadBack) {
    struct Row {
        int code;
        Bytes item;
        int result;
        Bytes data;   // the block read; empty: no data
    };
    // Reading adds the ending zero to commands and texts, so 3 stored bytes make a block of 4, but
    // not to waves. For a text, the length 0xFFFFFFFF plus that zero would wrap to 0 in 32 bits;
    // it must be refused, not turned into a tiny block.
    const Row rows[] = {
        {kCodeText, {3, 0, 0, 0, 'a', 'b', 'c'}, 1, {'a', 'b', 'c', 0}},
        {kCodeMci, {2, 0, 0, 0, 'o', 'k', 'x'}, 1, {'o', 'k', 0}},   // bytes after the item stay unread
        {kCodeText, {0, 0, 0, 0}, 1, {}},                            // length 0: no data
        {kCodeWave, {0, 0, 0, 0}, 1, {}},
        {kCodeWave, {2, 0, 0, 0, 'R', 'I'}, 1, {'R', 'I'}},
        {kCodeText, {5, 0, 0, 0, 'a', 'b'}, 0, {}},                  // short
        {kCodeWave, {5, 0, 0, 0, 'a', 'b'}, 0, {}},
        {kCodeText, {3, 0}, 0, {}},                                  // short length
        {kCodeMci, {}, 0, {}},
        {kCodeText, {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, 0, {}},           // far beyond the stream
        {kCodeWave, {0xFF, 0xFF, 0xFF, 0x7F, 'a'}, 0, {}},
    };
    for (const Row& row : rows) {
        EventRecord& e = event(row.code, 0);
        TestStream in(row.item);
        // Counted once the stream is open, so the difference is what the read itself kept: one
        // block on success with data, none after a failure or for length 0.
        const uint32_t blocks = engMemBlockCount();
        EXPECT_EQ(engCallKind(kKindReadSong, &e, in.handle), row.result) << row.item.size();
        EXPECT_EQ(dataOf(e), row.data) << row.item.size();
        EXPECT_EQ(engMemBlockCount(), blocks + (row.data.empty() ? 0 : 1)) << row.item.size();
    }
}

TEST_F(SpecialKinds, WritingToAFullStreamFails) {
    // A stream opened for reading takes no bytes, which gives the handlers a write that fails.
    TestStream readOnly(Bytes{});
    EXPECT_EQ(engCallKind(kKindWriteSong, &text(kCodeText, "abc"), readOnly.handle), 0);
    EXPECT_EQ(engCallKind(kKindWriteSong, &wave(kWave), readOnly.handle), 0);
    EXPECT_EQ(engCallKind(kKindWriteMidi, &text(kCodeText, "abc"), readOnly.handle), 0);
}

TEST_F(SpecialKinds, ReadingWithoutMemoryLeavesNoData) {
    for (int code : {kCodeMci, kCodeWave, kCodeText}) {
        EventRecord& e = event(code, 0);
        TestStream in(Bytes{2, 0, 0, 0, 'a', 'b'});
        // Armed after the stream is open, so that the failure hits the block for the data and not
        // the stream.
        engFailNthAllocation(1);
        EXPECT_EQ(engCallKind(kKindReadSong, &e, in.handle), 0) << code;
        EXPECT_EQ(e.attached(), 0u) << code;
    }
}

// ---- 6 read and 7 write the MIDI-file form ------------------------------------------

TEST_F(SpecialKinds, OnlyTextHasAMidiFileForm) {
    for (int code : {kCodeMci, kCodeWave}) {
        EventRecord& e = code == kCodeWave ? wave(kWave) : text(code, "play");
        // The bytes are a well-formed text event, length 1 and one character, so the refusal comes
        // from the kind and not from bad data.
        TestStream in(Bytes{1, 'x'}), out;
        // kAskStream asks whether the kind would take part without reading or writing; the real
        // stream after it must get the same 0.
        EXPECT_EQ(engCallKind(kKindReadMidi, &e, kAskStream), 0);
        EXPECT_EQ(engCallKind(kKindReadMidi, &e, in.handle), 0);
        EXPECT_EQ(engCallKind(kKindWriteMidi, &e, kAskStream), 0);
        EXPECT_EQ(engCallKind(kKindWriteMidi, &e, out.handle), 0);
        EXPECT_TRUE(out.written().empty());
    }
}

TEST_F(SpecialKinds, TextClaimsMetaEventsOfTypeOneOnly) {
    for (uint8_t type : {0, 1, 2, 3, 5, 6, 0x7F}) {
        EventRecord asked = makeEvent(0, type);   // the engine puts the meta type in the status byte
        // Calls the handler directly, because the status byte holds a meta type here and not the
        // byte of a registered kind.
        EXPECT_EQ(textKindHandler(kKindReadMidi, &asked, kAskStream), type == 1 ? 1 : 0) << int(type);
    }
}

TEST_F(SpecialKinds, TextReadsAVariableLengthThenTheBytes) {
    Bytes long128 = {0x81, 0x00};
    long128.insert(long128.end(), 128, 'z');
    struct Row {
        Bytes stream;
        int result;
        Bytes data;
    };
    // Each length byte gives 7 bits, and its top bit says that another follows: 0x81 0x00 is 1 *
    // 128 + 0 = 128. Four bytes are the most allowed, so 0xFF 0xFF 0xFF 0x7F is the largest
    // length, 268435455, and fails here because the stream holds a single byte more.
    const Row rows[] = {
        {{3, 'a', 'b', 'c'}, 1, {'a', 'b', 'c', 0}},
        {long128, 1, [] { Bytes b(128, 'z'); b.push_back(0); return b; }()},
        {{0}, 1, {}},                         // an event without data
        {{5, 'a', 'b'}, 0, {}},               // short
        {{0x80, 0x80, 0x80, 0x80, 1}, 0, {}}, // more than four bytes of length
        {{0xFF, 0xFF, 0xFF, 0x7F, 'a'}, 0, {}},
        {{}, 0, {}},
    };
    for (const Row& row : rows) {
        EventRecord& e = event(kCodeText, 0);
        TestStream in(row.stream);
        EXPECT_EQ(engCallKind(kKindReadMidi, &e, in.handle), row.result) << row.stream.size();
        EXPECT_EQ(dataOf(e), row.data) << row.stream.size();
    }
}

TEST_F(SpecialKinds, TextWritesAMetaEventWhenItHasText) {
    // When asked, the handler answers 1 only if there is text to write, so empty and missing texts
    // leave no meta event in the file.
    EXPECT_EQ(engCallKind(kKindWriteMidi, &text(kCodeText, "hi"), kAskStream), 1);
    EXPECT_EQ(engCallKind(kKindWriteMidi, &text(kCodeText, ""), kAskStream), 0);
    EXPECT_EQ(engCallKind(kKindWriteMidi, &event(kCodeText, 0), kAskStream), 0);

    TestStream out;
    ASSERT_EQ(engCallKind(kKindWriteMidi, &text(kCodeText, "hi"), out.handle), 1);
    EXPECT_EQ(out.written(), (Bytes{0xFF, 0x01, 2, 'h', 'i'}));
    const std::string long200(200, 'q');
    ASSERT_EQ(engCallKind(kKindWriteMidi, &text(kCodeText, long200), out.handle), 1);
    // 200 is 1 * 128 + 72, hence 0x81 and 0x48. The ending zero is neither counted nor written.
    Bytes expected = {0xFF, 0x01, 0x81, 0x48};
    expected.insert(expected.end(), long200.begin(), long200.end());
    EXPECT_EQ(out.written(), expected);
}

// ---- through a song file ------------------------------------------------------------

TEST_F(SpecialKinds, EventsOfTheThreeKindsSurviveASongFile) {
    const SongHandle song = engNewSong(0);
    const TrackHandle track = engNewTrack(song, 0);
    std::vector<EventRecord> events = {makeEvent(0, kindByte(kCodeText)), makeEvent(1, kindByte(kCodeMci)),
                                       makeEvent(2, kindByte(kCodeWave)), makeEvent(3, kindByte(kCodeText))};
    events[0].setAttached(newTextData("caf\xC3\xA9"));
    events[1].setAttached(newTextData("play chime.wav"));
    events[2].setAttached(engMemAlloc(0, uint32_t(kWave.size())));
    engMemCopy(engMemLock(events[2].attached()), kWave.data(), uint32_t(kWave.size()));
    for (EventRecord& e : events) {
        // Moves behind the events already there, so that the track keeps the order of the vector,
        // which the comparison at the end expects.
        engSeek(track, 0, engGetEventCount(track));
        // The track takes over the attached blocks: the test does not free them itself, and
        // TearDown would count any that engFreeSong left.
        ASSERT_EQ(engInsertEvent(track, &e), 1);
    }
    const Bytes saved = engSaveSongToMemory(song, kSongFileNative);
    engFreeSong(song);
    const SongHandle loaded = engLoadSongFromMemory(saved.data(), uint32_t(saved.size()));
    ASSERT_NE(loaded, 0);
    TrackHandle first = 0;
    engEnumTracks(loaded, [](TrackHandle t, void* user) {
        *static_cast<TrackHandle*>(user) = t;
        return 0;
    }, &first);
    EventRecord e;
    std::vector<std::pair<uint8_t, Bytes>> got;
    engSeek(first, 0, 0);
    while (engGetEvent(first, &e)) {
        // Copies the bytes out, as the blocks belong to the loaded song and go with it in
        // engFreeSong.
        got.emplace_back(e.status(), dataOf(e));
        engNext(first);
    }
    // The sizes count the ending zero: the accented letter takes two bytes, so the first text is 5
    // + 1 = 6, and the command is 14 + 1 = 15. The last text had no data and must come back
    // without a block.
    const std::vector<std::pair<uint8_t, Bytes>> expected = {
        {kindByte(kCodeText), bytesOf(std::string("caf\xC3\xA9", 6))},
        {kindByte(kCodeMci), bytesOf(std::string("play chime.wav", 15))},
        {kindByte(kCodeWave), kWave},
        {kindByte(kCodeText), {}},
    };
    EXPECT_EQ(got, expected);
    // Saving the loaded song again must give the same bytes, which also covers parts of the file
    // that the event loop does not look at.
    EXPECT_EQ(engSaveSongToMemory(loaded, kSongFileNative), saved);
    engFreeSong(loaded);
}

}  // namespace
