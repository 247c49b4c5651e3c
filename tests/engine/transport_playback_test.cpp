// Playback through the transport core with the manual clock: what is sent,
// on which port, with which exact due time.

#include <chrono>
#include <thread>

#include "tests/engine/transport_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Clock values and due times are in microseconds, so 400 * kMs is 400 ms. With this fixture's
// tempo a tick is 4 * kMs, and dividing a due time by that turns it back into ticks.
constexpr int64_t kMs = 1000;

// 125.00 BPM at 120 ticks per quarter note: a tick lasts 4 ms exactly.
class Playback : public TransportTest {
protected:
    void SetUp() override {
        // The base set-up has to run first, because the tempo on the next line goes into the song
        // that the base fixture holds. Tempo is given in hundredths of a BPM: 60,000,000 us / 125
        // / 120 ticks = 4000 us a tick.
        TransportTest::SetUp();
        engSetTempoAt(song, 0, 12500);
    }
};

TEST_F(Playback, NotesPlayAtTheirTimesAndEndAfterTheirDurations) {
    // The arguments of makeEvent are time, status, two data bytes and duration. The first note
    // ends at tick 60, which is 240 ms; the second starts at tick 120 (480 ms) and ends at tick
    // 150 (600 ms).
    trackOf({makeEvent(0, 0x90, 60, 100, 60), makeEvent(120, 0x91, 62, 90, 30)});
    ASSERT_EQ(start(), 1);
    runTo(10'000 * kMs);
    EXPECT_EQ(sent(), (std::vector<Sent>{
                          {0, {0x90, 60, 100}, 0},
                          {0, {0x80, 60, 0}, 240 * kMs},
                          {0, {0x91, 62, 90}, 480 * kMs},
                          {0, {0x81, 62, 0}, 600 * kMs},
                      }));
    // The poll is what reports an automatic stop: it returns 1 a single time and 0 after that. The
    // order of these two checks matters, since the first one uses up the report.
    EXPECT_EQ(engPollTransport(), 1) << "the song end stops the transport";
    EXPECT_EQ(engPollTransport(), 0) << "reported once";
    EXPECT_FALSE(engTransportRunning());
    EXPECT_EQ(engGetNow(song), 150u) << "Now stands where the last note ended";
}

TEST_F(Playback, OnlyWhatIsDueIsSentAndNowMovesWithTheClock) {
    trackOf({makeEvent(0, 0x90, 60, 100, 10), makeEvent(100, 0x90, 64, 100, 10)});
    ASSERT_EQ(start(), 1);
    // At 399 ms the song stands at tick 99.75, which Now gives rounded down as 99. The two
    // messages are the first note and its end at 40 ms; the note at tick 100 goes out exactly at
    // 400 ms and not before.
    runTo(399 * kMs);
    EXPECT_EQ(sent().size(), 2u);
    EXPECT_EQ(engGetNow(song), 99u);
    EXPECT_EQ(engPollTransport(), 0);
    runTo(400 * kMs);
    EXPECT_EQ(sent().size(), 3u);
    EXPECT_EQ(engGetNow(song), 100u);
}

TEST_F(Playback, TimesFollowTheTempoMapAndTheTempoRatio) {
    engInsertTempo(song, 120, 25000);   // 2 ms a tick from 120
    engInsertTempo(song, 240, 10000);   // 5 ms a tick from 240
    trackOf({makeEvent(240, 0x90, 60, 100, 0), makeEvent(300, 0x90, 61, 100, 0)});
    ASSERT_EQ(start(), 1);
    runTo(100'000 * kMs);
    const auto at = sent();
    ASSERT_EQ(at.size(), 4u);
    // The times add up over the tempo sections: 120 ticks at 4 ms and 120 at 2 ms make 480 + 240 =
    // 720 ms. Tick 300 lies 60 ticks of 5 ms further on, at 1020 ms. Indexes 0 and 2 are the
    // onsets, with the note ends between and after them.
    EXPECT_EQ(at[0].due, 120 * 4 * kMs + 120 * 2 * kMs);
    EXPECT_EQ(at[2].due, 720 * kMs + 60 * 5 * kMs);
    EXPECT_EQ(at[1], (Sent{0, {0x80, 60, 0}, 720 * kMs})) << "a note of no length ends at once";

    // The second pass starts from a stopped transport, an empty output and Now at 0. The manual
    // clock is not turned back, so it starts at 100,000 ms, and that amount is taken off the due
    // time below.
    engStop();
    output->clear();
    engSetNow(song, 0);
    // A ratio is counted in 64ths, so 128 is 2.00 and 64 is the plain tempo. Setting slot 1 does
    // not choose it; the select call on the next line does.
    ASSERT_EQ(engSetTempoRatio(1, 128), 1);
    ASSERT_EQ(engSelectTempoRatio(1), 1);
    ASSERT_EQ(start(), 1);
    runTo(200'000 * kMs);
    ASSERT_FALSE(sent().empty());
    EXPECT_EQ(sent()[0].due - 100'000 * kMs, 360 * kMs) << "ratio 2.00 plays twice as fast";
}

// The 200 ms already played keep their old speed, and just the remaining ticks are stretched. Tick
// 100 is 50 ticks ahead, so it falls at 200 + 50 * 8 = 600 ms, and tick 200 at 200 + 150 * 8 =
// 1400 ms. Scaling the whole song from its start would give 800 and 1600 ms.
TEST_F(Playback, ARatioChangeWhilePlayingTakesEffectFromThen) {
    trackOf({makeEvent(100, 0x90, 60, 100, 0), makeEvent(200, 0x90, 61, 100, 0)});
    ASSERT_EQ(start(), 1);
    runTo(200 * kMs);   // tick 50
    engSetTempoRatio(2, 32);
    engSelectTempoRatio(2);   // half speed: 8 ms a tick from here
    runTo(10'000 * kMs);
    std::vector<int64_t> onsets;
    for (const Sent& m : sent())
        if (m.bytes[0] == 0x90) onsets.push_back(m.due);
    EXPECT_EQ(onsets, (std::vector<int64_t>{200 * kMs + 50 * 8 * kMs, 200 * kMs + 150 * 8 * kMs}));
    // The ratio call takes no song, so the value is not tied to this test's song. Slot 2 is
    // therefore not left at half speed.
    engSetTempoRatio(2, 128);
}

// Guards against rounding that builds up. If each tick were rounded to 4167 us, the error of a
// third of a microsecond would grow to about two thirds of a second over two million ticks. Each
// due time must instead come from the full tick count.
TEST_F(Playback, ALongSongAtAnUnevenTempoKeepsExactTimes) {
    engSetTempoAt(song, 0, 12000);   // 4166.67 us a tick
    std::initializer_list<EventRecord> none{};
    TrackHandle t = trackOf(none);
    // The step of 7919 is not a multiple of 3, so two of every three onsets fall on a fraction of
    // a microsecond and the rounding is really exercised.
    for (uint32_t tick = 0; tick < 2'000'000; tick += 7919) {
        EventRecord e = makeEvent(tick, 0x90, 60, 100, 1);
        // Seeking to the event count puts the position at the end of the track, so the rising
        // times are appended in order.
        engSeek(t, 0, engGetEventCount(t));
        engInsertEvent(t, &e);
    }
    ASSERT_EQ(start(), 1);
    // Three hours cover the song: its last onset, tick 1,995,588, falls at about 8315 s, or 2.3
    // hours.
    runTo(int64_t(3) * 3600 * 1000 * kMs);
    int checked = 0;
    for (const Sent& m : sent()) {
        if (m.bytes[0] != 0x90) continue;
        const int64_t tick = int64_t(checked++) * 7919;
        // The expected time is rounded down once, at the end: tick 7919 gives 98,987,500 / 3 =
        // 32,995,833 us. The multiplication is done in 64 bits because the product passes 32 bits
        // for later ticks.
        EXPECT_EQ(m.due, tick * 12500 / 3) << "tick " << tick;
    }
    // Makes sure that the loop above compared something. Ticks from 0 up to 252 * 7919 are below
    // two million, which makes 253 notes.
    EXPECT_EQ(checked, 253);
}

TEST_F(Playback, TrackParametersShapeTheOutput) {
    // Time+ 30 moves the note to tick 30 (120 ms) and its end to tick 40 (160 ms). Key 60 + 12 is
    // 72, velocity 100 + 50 is held at 127, and channel 5 counts from 0, giving status 0x95. The
    // key pressure event is transposed as well, but its value 5 is not changed by the velocity
    // setting.
    TrackHandle shaped = trackOf({makeEvent(0, 0x90, 60, 100, 10), makeEvent(10, 0xA0, 60, 5)});
    engSetTrackParam(shaped, kTrackKeyPlus, 12);
    engSetTrackParam(shaped, kTrackVelPlus, 50);
    engSetTrackParam(shaped, kTrackTimePlus, 30);
    engSetTrackParam(shaped, kTrackPort, 3);
    engSetTrackParam(shaped, kTrackChannel, 5);
    // Keys 70 and 71 occur nowhere in the expected list: a muted and an archived track both stay
    // silent.
    TrackHandle muted = trackOf({makeEvent(0, 0x90, 70, 100, 10)});
    engSetTrackParam(muted, kTrackMuted, 1);
    TrackHandle archived = trackOf({makeEvent(0, 0x90, 71, 100, 10)});
    engSetTrackParam(archived, kTrackArchived, 1);
    // Each sum falls below its range: time 10 - 20, velocity 1 - 10 and key 40 - 60. The velocity
    // stops at 1 and not at 0, because MIDI reads a note-on with velocity 0 as a note-off. The
    // duration of 5 ticks counts from the moved start, so the end falls at 20 ms.
    TrackHandle early = trackOf({makeEvent(10, 0x90, 40, 1, 5)});
    engSetTrackParam(early, kTrackTimePlus, -20);
    engSetTrackParam(early, kTrackVelPlus, -10);
    engSetTrackParam(early, kTrackKeyPlus, -60);
    ASSERT_EQ(start(), 1);
    runTo(10'000 * kMs);
    EXPECT_EQ(sent(), (std::vector<Sent>{
                          {0, {0x90, 0, 1}, 0},        // Time+ below 0 plays at 0; key and velocity clamped
                          {0, {0x80, 0, 0}, 20 * kMs},
                          {3, {0x95, 72, 127}, 120 * kMs},
                          {3, {0x85, 72, 0}, 160 * kMs},   // note-offs go first at one time
                          {3, {0xA5, 72, 5}, 160 * kMs},
                      }));
}

// The last note ends at tick 250, and the repeat length is rounded up from there to the full
// measure of 480 ticks. A loop value of 3 means three passes in all, not three repeats after the
// first.
TEST_F(Playback, ALoopedTrackRepeatsByWholeMeasures) {
    TrackHandle t = trackOf({makeEvent(0, 0x90, 60, 100, 10), makeEvent(240, 0x90, 62, 100, 10)});
    engSetTrackParam(t, kTrackLoop, 3);
    ASSERT_EQ(start(), 1);
    runTo(100'000 * kMs);
    std::vector<int64_t> onsets;
    for (const Sent& m : sent())
        if (m.bytes[0] == 0x90) onsets.push_back(m.due / (4 * kMs));
    EXPECT_EQ(onsets, (std::vector<int64_t>{0, 240, 480, 720, 960, 1200})) << "one 4/4 measure is 480 ticks";
    EXPECT_EQ(engPollTransport(), 1);
}

TEST_F(Playback, StartStateAndSearchBackBeforeAMidSongStart) {
    // The last argument of a patch event is its bank. Of the two patches before Now the one at
    // tick 10 counts, and of the two values for controller 1 the later one, 50.
    TrackHandle t = trackOf({makeEvent(0, 0xC0, 5, 0, 0xFFFF), makeEvent(10, 0xC0, 9, 0, 130),
                             makeEvent(20, 0xB0, 1, 40), makeEvent(30, 0xB0, 1, 50),
                             makeEvent(40, 0xE0, 0, 80), makeEvent(200, 0x90, 60, 100, 10)});
    engSetTrackParam(t, kTrackChannel, 2);
    engSetTrackParam(t, kTrackVolume, 90);
    engSetTrackParam(t, kTrackPan, 64);
    engSetTrackParam(t, kTrackPatch, 7);
    // A bank is sent as two controllers of seven bits each, ahead of the patch: 129 is 1 * 128 +
    // 1, so controllers 0 and 32 both carry 1. Bank 130 of the patch event becomes 1 and 2.
    engSetTrackParam(t, kTrackBank, 129);
    // Song parameter 1 turns the search back on. What it finds is sent after the track's own
    // volume, pan, bank and patch, so that the events in the song win over the track settings.
    engSetSongParam(song, 1, 1);
    engSetNow(song, 100);
    ASSERT_EQ(start(), 1);
    runTo(10'000 * kMs);
    EXPECT_EQ(sent(), (std::vector<Sent>{
                          {0, {0xB2, 7, 90}, 0},
                          {0, {0xB2, 10, 64}, 0},
                          {0, {0xB2, 0, 1}, 0},
                          {0, {0xB2, 32, 1}, 0},
                          {0, {0xC2, 7}, 0},
                          {0, {0xB2, 0, 1}, 0},    // the last patch before Now with its bank
                          {0, {0xB2, 32, 2}, 0},
                          {0, {0xC2, 9}, 0},
                          {0, {0xB2, 1, 50}, 0},   // the last value of each controller
                          {0, {0xE2, 0, 80}, 0},
                          {0, {0x92, 60, 100}, 400 * kMs},
                          {0, {0x82, 60, 0}, 440 * kMs},
                      }));
}

// The patch and the controller lie before Now and the search back has not been switched on, so
// just the note and its end go out. The note is 100 ticks after Now, hence 400 ms and not 800.
TEST_F(Playback, WithoutSearchBackNothingBeforeNowIsSent) {
    trackOf({makeEvent(0, 0xC0, 5), makeEvent(20, 0xB0, 1, 40), makeEvent(200, 0x90, 60, 100, 10)});
    engSetNow(song, 100);
    ASSERT_EQ(start(), 1);
    runTo(10'000 * kMs);
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[0], (Sent{0, {0x90, 60, 100}, 400 * kMs}));
}

TEST_F(Playback, StopAtEndsPlaybackAndSoundingNotesEnd) {
    trackOf({makeEvent(0, 0x90, 60, 100, 500), makeEvent(100, 0x90, 61, 100, 10), makeEvent(300, 0x90, 62, 100, 10)});
    // Parameter 23 switches Stop At on and 27 holds its time. The first note would last until tick
    // 500 but is ended at tick 100, and Now stays there too.
    engSetSongParam(song, 23, 1);
    engSetSongParam(song, 27, 100);
    ASSERT_EQ(start(), 1);
    runTo(399 * kMs);
    EXPECT_EQ(engPollTransport(), 0);
    runTo(400 * kMs);
    EXPECT_EQ(sent(), (std::vector<Sent>{{0, {0x90, 60, 100}, 0}, {0, {0x80, 60, 0}, 400 * kMs}}))
        << "the event at Stop At itself is not played";
    EXPECT_EQ(engPollTransport(), 1);
    EXPECT_EQ(engGetNow(song), 100u);
}

TEST_F(Playback, StopSendsNoteOffsAndZeroesControllersWhenAsked) {
    trackOf({makeEvent(0, 0x93, 60, 100, 500), makeEvent(400, 0x90, 61, 100, 10)});
    // Parameter 2 asks for the controllers to be zeroed. After the note-off come pitch bend
    // centred at 0x40, sustain (64) at 0 and reset all controllers (121). They go to channel 3,
    // where a note was played; channel 0 gets none, as its event at tick 400 was not reached.
    engSetSongParam(song, 2, 1);
    ASSERT_EQ(start(), 1);
    runTo(100 * kMs);
    EXPECT_EQ(engStop(), 1);
    EXPECT_EQ(sent(), (std::vector<Sent>{
                          {0, {0x93, 60, 100}, 0},
                          {0, {0x83, 60, 0}, 100 * kMs},
                          {0, {0xE3, 0, 0x40}, 100 * kMs},
                          {0, {0xB3, 64, 0}, 100 * kMs},
                          {0, {0xB3, 121, 0}, 100 * kMs},
                      }));
    EXPECT_EQ(engPollTransport(), 0) << "a stop asked for is not an automatic stop";
    EXPECT_EQ(engGetNow(song), 25u);
}

TEST_F(Playback, SettingNowWhilePlayingRelocates) {
    trackOf({makeEvent(0, 0x90, 60, 100, 400), makeEvent(100, 0x90, 61, 100, 10),
             makeEvent(1000, 0x90, 62, 100, 10)});
    ASSERT_EQ(start(), 1);
    runTo(200 * kMs);
    // The jump ties tick 990 to the current 200 ms, so tick 1000 comes 10 ticks later at 240 ms.
    // The event at tick 100 is passed over and is not sent late.
    engSetNow(song, 990);
    EXPECT_EQ(engGetNow(song), 990u);
    runTo(240 * kMs);
    EXPECT_EQ(engGetNow(song), 1000u);
    EXPECT_EQ(sent(), (std::vector<Sent>{
                          {0, {0x90, 60, 100}, 0},
                          {0, {0x80, 60, 0}, 200 * kMs},   // sounding notes end at the jump
                          {0, {0x90, 62, 100}, 240 * kMs},
                      }));
}

TEST_F(Playback, LiveMuteReachesPlaybackAtThePoll) {
    TrackHandle t = trackOf({makeEvent(0, 0x90, 60, 100, 10), makeEvent(100, 0x90, 61, 100, 10)});
    ASSERT_EQ(start(), 1);
    runTo(50 * kMs);
    // The first note has ended by 50 ms. The poll after this call carries the changed setting to
    // the running playback before the second note is due at 400 ms.
    engSetTrackParam(t, kTrackMuted, 1);
    engPollTransport();
    runTo(1000 * kMs);
    EXPECT_EQ(sent().size(), 2u) << "the second note is muted";
}

TEST_F(Playback, SysxEventsSendTheirBankOnItsPort) {
    // The bank holds two complete messages, each from 0xF0 to 0xF7. One event sends both, as
    // separate messages with the same due time, on the port set for the bank. The event names the
    // bank by its number, 3, in the first data byte.
    const uint8_t bank[] = {0xF0, 0x41, 0x10, 0xF7, 0xF0, 0x7E, 0xF7};
    BankHandle b = engNewSysxBank(song, 3, bank, sizeof bank);
    engSetSysxBankParam(b, kBankPort, 2);
    trackOf({makeEvent(10, 0xF0, 3), makeEvent(20, 0xF0, 4)});
    ASSERT_EQ(start(), 1);
    runTo(1000 * kMs);
    EXPECT_EQ(sent(), (std::vector<Sent>{{2, {0xF0, 0x41, 0x10, 0xF7}, 40 * kMs}, {2, {0xF0, 0x7E, 0xF7}, 40 * kMs}}))
        << "an empty bank sends nothing";
}

// The handler is a plain function that cannot capture anything, so it leaves its results in these
// variables. They outlive a test, which is why the test clears them before it starts.
int performed = 0;
std::vector<uint32_t> performedTimes;
// Counts just the perform operation. The handler may be called for other operations too, and those
// get the same answer of 1 without being counted.
int countingHandler(int operation, EventRecord* record, StreamHandle) {
    if (operation == kKindPerform) {
        ++performed;
        performedTimes.push_back(record->time());
    }
    return 1;
}

TEST_F(Playback, SpecialEventsArePerformedByThePollWhenDue) {
    const uint8_t kind = engRegisterSpecialKind("TransportTestKind", countingHandler, 0);
    ASSERT_NE(kind, 0);
    performed = 0;
    performedTimes.clear();
    trackOf({makeEvent(0, 0x90, 60, 100, 10), makeEvent(50, kind), makeEvent(100, kind)});
    ASSERT_EQ(start(), 1);
    // At 300 ms the song is at tick 75, past the event at tick 50, yet the handler runs only when
    // the program polls. The second poll must bring tick 100 alone, as an event already performed
    // is not repeated.
    runTo(300 * kMs);
    EXPECT_EQ(performed, 0) << "nothing is performed on the scheduler's side";
    engPollTransport();
    EXPECT_EQ(performedTimes, std::vector<uint32_t>{50});
    runTo(400 * kMs);
    engPollTransport();
    EXPECT_EQ(performedTimes, (std::vector<uint32_t>{50, 100}));
}

TEST_F(Playback, MidiClockStartAndStop) {
    trackOf({makeEvent(0, 0x90, 60, 100, 10)});
    // Parameter 6 turns the sending of MIDI clock on. Start goes out before the first clock, and
    // both before the first note at the same time. At 40 ms the song ends with its last note, so
    // Stop goes out there in place of another clock.
    engSetSongParam(song, 6, 1);
    ASSERT_EQ(start(), 1);
    runTo(20 * 4 * kMs);
    std::vector<Sent> port0;
    for (const Sent& m : sent(true))
        if (m.port == 0) port0.push_back(m);
    EXPECT_EQ(port0, (std::vector<Sent>{
                         {0, {0xFA}, 0},
                         {0, {0xF8}, 0},
                         {0, {0x90, 60, 100}, 0},
                         {0, {0xF8}, 20 * kMs},   // 24 clocks a quarter note: every 5 ticks
                         {0, {0x80, 60, 0}, 40 * kMs},
                         {0, {0xFC}, 40 * kMs},
                     }));
    size_t starts = 0;
    for (const Sent& m : sent(true)) starts += m.bytes == Bytes{0xFA};
    EXPECT_EQ(starts, 16u) << "clock goes to every port";
}

TEST_F(Playback, ContinueWithSongPositionFromTheMiddle) {
    trackOf({makeEvent(100, 0x90, 60, 100, 10)});
    engSetSongParam(song, 6, 1);
    engSetSongParam(song, 4, 1);
    engSetSongParam(song, 5, 1);
    // A locate delay of 3 comes out as 30 ms, so the value counts tens of milliseconds. The
    // position message goes out at once and Continue waits, which gives the receiver time to move.
    engSetSongParam(song, 29, 3);
    engSetNow(song, 95);
    ASSERT_EQ(start(), 1);
    runTo(1000 * kMs);
    // The note goes to port 0, so port 1 shows the sync messages alone.
    std::vector<Sent> port1;
    for (const Sent& m : sent(true))
        if (m.port == 1) port1.push_back(m);
    ASSERT_GE(port1.size(), 3u);
    // A sixteenth is 30 ticks and 95 / 30 is rounded down to 3. The position is sent with its low
    // seven bits first, hence 3 and then 0.
    EXPECT_EQ(port1[0], (Sent{1, {0xF2, 3, 0}, 0})) << "95 ticks is the third sixteenth";
    EXPECT_EQ(port1[1], (Sent{1, {0xFB}, 30 * kMs})) << "after the locate delay";
    EXPECT_EQ(port1[2], (Sent{1, {0xF8}, 30 * kMs}));
}

// Parameters 4 and 5 are left alone here, in contrast to the test before. Even from tick 50 the
// first message is then Start, with no position ahead of it.
TEST_F(Playback, UseStartNeverContinue) {
    trackOf({makeEvent(100, 0x90, 60, 100, 10)});
    engSetSongParam(song, 6, 1);
    engSetNow(song, 50);
    ASSERT_EQ(start(), 1);
    runTo(1000 * kMs);
    EXPECT_EQ(sent(true)[0].bytes, Bytes{0xFA});
}

TEST_F(Playback, MetronomeClicksOnEveryBeatWithTheFirstAccented) {
    // The lower number of the meter is a power of two: 3 stands for 8, so a beat in the second
    // measure is 60 ticks and not 120.
    engInsertMeter(song, 2, makeMeterWord(3, 3, 0));   // 3/8 from measure 2
    engSetSongParam(song, 13, 1);
    engSetSongParam(song, 17, 4);
    // The note starts at tick 670 to keep the song going just past the downbeat of the third
    // measure at 660. The next beat, at 720, lies after the song's end and gets no click.
    trackOf({makeEvent(480 + 3 * 60 + 10, 0x90, 60, 100, 1)});
    ASSERT_EQ(start(), 1);
    runTo(100'000 * kMs);
    std::vector<std::pair<int64_t, int>> clicks;
    for (const Sent& m : sent())
        if (m.port == 4 && m.bytes[0] == 0x99) clicks.push_back({m.due / (4 * kMs), m.bytes[2]});
    EXPECT_EQ(clicks, (std::vector<std::pair<int64_t, int>>{
                          {0, 125}, {120, 100}, {240, 100}, {360, 100}, {480, 125}, {540, 100}, {600, 100},
                          {660, 125}}));
    // The second message is the end of the first click, since the next click comes only at tick
    // 120. Two 24ths of 120 ticks are 10 ticks, or 40 ms.
    const Sent firstOff = sent()[1];
    EXPECT_EQ(firstOff, (Sent{4, {0x89, 37, 0}, 10 * 4 * kMs})) << "duration 2 is two 24ths of a quarter";
}

TEST_F(Playback, NoMetronomeWhenItIsOff) {
    trackOf({makeEvent(1000, 0x90, 60, 100, 1)});
    ASSERT_EQ(start(), 1);
    runTo(100'000 * kMs);
    EXPECT_EQ(sent().size(), 2u);
}

TEST_F(Playback, AHeldControllerIsLeftAlone) {
    TrackHandle t = trackOf({makeEvent(0, 0xB0, 7, 10), makeEvent(0, 0xB0, 1, 20), makeEvent(10, 0xB0, 7, 30)});
    // Both events for controller 7 are dropped while it is held, and controller 1 on the same
    // channel passes. The hold is released again at the end of the test.
    ASSERT_EQ(engHoldController(t, 0xB0, 7, 1), 1);
    ASSERT_EQ(start(), 1);
    runTo(1000 * kMs);
    EXPECT_EQ(sent(), (std::vector<Sent>{{0, {0xB0, 1, 20}, 0}}));
    engHoldController(t, 0xB0, 7, 0);
}

TEST_F(Playback, RewindGoesToTheRewindToTimeWhenItIsOn) {
    engSetNow(song, 500);
    // Rewinding without parameter 24 goes to 0. Once it is on, the time in parameter 26 is used.
    engRewindTransport();
    EXPECT_EQ(engGetNow(song), 0u);
    engSetSongParam(song, 24, 1);
    engSetSongParam(song, 26, 240);
    engSetNow(song, 500);
    engRewindTransport();
    EXPECT_EQ(engGetNow(song), 240u);
}

TEST_F(Playback, FreeingThePlayingSongEndsPlayback) {
    trackOf({makeEvent(1000, 0x90, 60, 100, 10)});
    ASSERT_EQ(start(), 1);
    runTo(10 * kMs);
    // The song is freed while it plays. The transport must let go of it and report the end through
    // the poll, just as it does when a song runs out.
    engFreeSong(song);
    EXPECT_EQ(engPollTransport(), 1);
    EXPECT_FALSE(engTransportRunning());
    song = engNewSong(0);   // for the fixture's tear-down
}

TEST_F(Playback, EmptySongStopsAtOnce) {
    ASSERT_EQ(start(), 1);
    runTo(0);
    EXPECT_EQ(engPollTransport(), 1);
    EXPECT_TRUE(sent().empty());
}

TEST_F(Playback, StartFailsWithoutASelectedSong) {
    engSelectSong(0);
    EXPECT_EQ(start(), 0);
    EXPECT_FALSE(engTransportRunning());
}

// A setter answers 1 when it takes a value and 0 when it refuses it. These settings belong to no
// song, so the clock source and parameter 12 are put back to 0 and -1 for the tests that follow.
TEST(TransportSettings, RangesAreChecked) {
    EXPECT_EQ(engSetClockSource(2), 0);
    EXPECT_EQ(engSetClockSource(3), 1);
    EXPECT_EQ(engGetClockSource(), 3);
    EXPECT_EQ(engSetClockSource(0), 1);
    EXPECT_EQ(engSetGlobalParam(12, 16), 0);
    EXPECT_EQ(engSetGlobalParam(12, 15), 1);
    EXPECT_EQ(engGetGlobalParam(12), 15);
    EXPECT_EQ(engSetGlobalParam(12, -1), 1);
    EXPECT_EQ(engSetGlobalParam(22, 2), 0);
    EXPECT_EQ(engSetGlobalParam(13, 0), 0);
    EXPECT_EQ(engSetTempoRatio(3, 64), 0);
    EXPECT_EQ(engSetTempoRatio(0, 0), 0);
    EXPECT_EQ(engSetTempoRatio(0, 256), 0);
    // The two refused values, 0 and 256, must leave the old ratio of 64 as it was.
    EXPECT_EQ(engGetTempoRatio(0), 64);
    EXPECT_EQ(engSelectTempoRatio(-1), 0);
    EXPECT_EQ(engSetRecordTarget(16, 0), 0);
    EXPECT_EQ(engSetRecordTarget(0, 16), 0);
    EXPECT_EQ(engHoldController(0, 0xB0, 7, 1), 0);
}

// The real-time thread against the monotonic clock: a short song plays
// through and ends by itself.
TEST(TransportThread, AShortSongPlaysAndEndsByItself) {
    SongHandle song = engNewSong(0);
    auto out = std::make_unique<VirtualMidiOutput>();
    // The engine takes over the output, so a plain pointer is kept for reading it. It must not be
    // used after the output is replaced further down.
    VirtualMidiOutput* output = out.get();
    engSetMidiOutput(std::move(out));
    engSetTempoAt(song, 0, 50000);   // 1 ms a tick
    TrackHandle t = engNewTrack(song, 0);
    for (uint32_t tick = 0; tick < 100; tick += 10) {
        EventRecord e = makeEvent(tick, 0x90, 60, 100, 5);
        engSeek(t, 0, engGetEventCount(t));
        engInsertEvent(t, &e);
    }
    engSelectSong(song);
    engTransportReset(0);
    ASSERT_EQ(engStartTransport(nullptr, {}), 1);
    // The song lasts about 95 ms, and the limit of 2000 polls of 5 ms keeps a transport that never
    // ends from hanging the test for good.
    int polls = 0;
    while (engPollTransport() != 1 && polls++ < 2000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(engTransportRunning());
    EXPECT_EQ(output->sent().size(), 20u);
    EXPECT_EQ(engGetNow(song), 95u);
    engSelectSong(0);
    engSetMidiOutput(nullptr);
    engFreeSong(song);
}

// The input path, the scheduler and the program's thread at once: input
// from another thread is recorded while the program polls and relocates.
TEST(TransportThread, RecordsInputFromAnotherThreadWhilePlaying) {
    SongHandle song = engNewSong(0);
    engSetMidiOutput(nullptr);
    engSetTempoAt(song, 0, 50000);
    TrackHandle t = engNewTrack(song, 0);
    for (uint32_t tick = 0; tick < 2000; tick += 3) {
        EventRecord e = makeEvent(tick, 0x90, 60, 100, 2);
        engSeek(t, 0, engGetEventCount(t));
        engInsertEvent(t, &e);
    }
    engSetSongParam(song, 7, 1);   // thru echoes from the input thread too
    engSelectSong(song);
    engTransportReset(0);
    engSetRecordArmed(1);
    RecordInfo info;
    ASSERT_EQ(engStartTransport(&info, {}), 1);
    std::thread player([] {
        for (int i = 0; i < 50; ++i) {
            // The input is stamped from the steady clock in microseconds, the same monotonic time
            // that the transport runs on here, so that the stamps fall inside the recording.
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            const int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
            // Each round uses its own key, from 40 to 89, so a note-off can only belong to the
            // note-on just before it. That makes 50 separate notes in the take.
            const uint8_t on[] = {0x90, uint8_t(40 + i), 90};
            const uint8_t off[] = {0x80, uint8_t(40 + i), 0};
            engReceiveMidi(0, on, 3, micros);
            engReceiveMidi(0, off, 3, micros + 100);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 40; ++i) {
        engPollTransport();
        (void)engGetNow(song);
        // Jumps while input is still arriving. The recording has to go on in the same take, as the
        // count of one take below shows.
        if (i == 20) engSetNow(song, 100);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The input thread must be finished before the stop; otherwise its last notes could arrive
    // after the recording has ended and the count of 50 would not hold.
    player.join();
    engStop();
    engSetRecordArmed(0);
    std::vector<TrackHandle> takes;
    engEnumRecordedTakes([&](TrackHandle take) { takes.push_back(take); });
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(engGetEventCount(takes[0]), 50u);
    engTransportReset(0);
    engSelectSong(0);
    engFreeSong(song);
}

}  // namespace
