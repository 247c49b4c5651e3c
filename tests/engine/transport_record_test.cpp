// Recording, thru, sync and live input with scripted input through
// engReceiveMidi and the manual clock.

#include <set>

#include "tests/engine/transport_test_support.h"

namespace {

// Message times passed to send and due times read from sent are in microseconds from the start of
// the manual clock.
constexpr int64_t kMs = 1000;
constexpr int64_t kTick = 4 * kMs;   // 125.00 BPM at 120 ticks per quarter note

// Reads the track through its own position: it goes to the first event and steps on until no event
// is left, so an empty track gives an empty list. The position of the track is left at its end.
std::vector<EventRecord> eventsOf(TrackHandle t) {
    std::vector<EventRecord> out;
    engSeek(t, 0, 0);
    EventRecord e;
    while (engGetEvent(t, &e)) {
        out.push_back(e);
        engNext(t);
    }
    return out;
}

class Recording : public TransportTest {
protected:
    void SetUp() override {
        TransportTest::SetUp();
        engSetTempoAt(song, 0, 12500);
        engSetSongParam(song, 14, 0);   // no metronome while recording, unless a test asks
    }

    // Takes are handed over when they are enumerated, so a second call returns none of them again.
    // A test therefore calls this once after the stop and keeps the result.
    std::vector<TrackHandle> collect() {
        std::vector<TrackHandle> takes;
        engEnumRecordedTakes([&](TrackHandle t) { takes.push_back(t); });
        return takes;
    }
    // Moves the clock to `tick` ticks after the start and plays a message there.
    void play(std::initializer_list<uint8_t> bytes, int64_t tick) {
        // The clock moves first, so that playback has reached this tick, including any loop,
        // before the message arrives with the same time.
        runTo(tick * kTick);
        send(bytes, tick * kTick);
    }
    // Sends both messages at once with their own time stamps and leaves the clock where it is, so
    // the stamps may lie ahead of it. The note-off takes its channel from the low four bits of the
    // status: 0x93 gives 0x83.
    void note(uint8_t status, uint8_t key, int64_t onTick, int64_t offTick) {
        send({status, key, 100}, onTick * kTick);
        send({uint8_t(0x80 | (status & 0x0F)), key, 0}, offTick * kTick);
    }
};

// Input ticks count from the start while events carry song time, so with Now at 100 a message 10
// ticks in is stored at 110. The target channel 3 replaces the played channel 0 in each event,
// which turns 0x90 into 0x93.
TEST_F(Recording, InputIsStampedInTicksForTheTarget) {
    engSetNow(song, 100);
    engSetRecordArmed(1);
    engSetRecordTarget(2, 3);
    engSetRecordTargetTrack(5);
    RecordInfo info;
    ASSERT_EQ(start(&info), 1);
    EXPECT_EQ(info.startTime, 100u);
    // The take already exists when the start returns, so the program can set its parameters while
    // the recording runs.
    const TrackHandle take = engGetRecordTake();
    ASSERT_NE(take, 0u);
    EXPECT_EQ(engGetTrackParam(take, kTrackNumber), 5);
    engSetTrackParam(take, kTrackOverwrite, 1);
    note(0x90, 60, 10, 30);
    // The message comes 3 ms into a tick of 4 ms. Times are rounded down and not to the nearest
    // tick, so it is stored at 141 and not at 142.
    send({0xB0, 7, 99}, 41 * kTick + 3 * kMs);   // inside tick 141
    send({0xC0, 4}, 50 * kTick);
    send({0xE0, 0, 64}, 51 * kTick);
    send({0xD0, 33}, 52 * kTick);
    send({0xA0, 60, 9}, 53 * kTick);
    runTo(60 * kTick);
    EXPECT_EQ(engStop(), 1);
    const auto takes = collect();
    ASSERT_EQ(takes, std::vector<TrackHandle>{take});
    // A note becomes one event whose last value is its duration, 30 - 10 = 20 ticks. The patch
    // event gets 0xFFFF in that field, where a patch otherwise has its bank.
    EXPECT_EQ(eventsOf(take), (std::vector<EventRecord>{
                                  makeEvent(110, 0x93, 60, 100, 20),
                                  makeEvent(141, 0xB3, 7, 99),
                                  makeEvent(150, 0xC3, 4, 0, 0xFFFF),
                                  makeEvent(151, 0xE3, 0, 64),
                                  makeEvent(152, 0xD3, 33),
                                  makeEvent(153, 0xA3, 60, 9),
                              }));
    EXPECT_EQ(engGetTrackParam(take, kTrackOverwrite), 1) << "what the program set stays";
    EXPECT_EQ(collect().size(), 0u) << "each take is handed over once";
}

// No note-off arrives, so the stop at tick 25 closes the note that began at tick 10, with a
// duration of 15.
TEST_F(Recording, ANoteHeldAtTheStopEndsThere) {
    engSetRecordArmed(1);
    RecordInfo info;
    ASSERT_EQ(start(&info), 1);
    send({0x91, 64, 80}, 10 * kTick);
    runTo(25 * kTick);
    engStop();
    const auto takes = collect();
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(eventsOf(takes[0]), std::vector<EventRecord>{makeEvent(10, 0x91, 64, 80, 15)})
        << "no target channel: the played one is kept";
}

TEST_F(Recording, AnOverwriteEndsWhereTheRecordingEnded) {
    engSetSongParam(song, 23, 1);
    engSetSongParam(song, 27, 100);
    engSetRecordArmed(1);
    RecordInfo info;
    ASSERT_EQ(start(&info), 1);
    const TrackHandle take = engGetRecordTake();
    engSetTrackParam(take, kTrackOverwrite, 1);
    engSetTrackParam(take, kTrackOverwriteStart, 0);
    // The program leaves the overwrite range open to the end of time. When Stop At ends the
    // recording at 100 the engine must pull the end back, or the overwrite would reach music that
    // was never recorded over.
    engSetTrackParam(take, kTrackOverwriteEnd, int32_t(kMaxTime));
    runTo(100 * kTick);
    ASSERT_EQ(engPollTransport(), 1);
    // After the automatic stop the take can still be asked for until it has been collected. The
    // check for 0 must therefore come after the call to collect.
    EXPECT_EQ(engGetRecordTake(), take) << "the program still ends the recording on it";
    ASSERT_EQ(collect(), std::vector<TrackHandle>{take});
    EXPECT_EQ(engGetTrackParam(take, kTrackOverwriteEnd), 100) << "not an open end past Stop At";
    EXPECT_EQ(engGetRecordTake(), 0u);
}

TEST_F(Recording, PunchInAndOutWhilePlaying) {
    // Without recording a song stops at its last event, so a note far out at tick 1000 keeps
    // playback running through both punches.
    trackOf({makeEvent(1000, 0x90, 60, 100, 1)});
    ASSERT_EQ(start(), 1);
    send({0x90, 50, 100}, 10 * kTick);   // not armed: not recorded
    runTo(20 * kTick);
    // Arming while the song plays opens a take at once, and disarming closes it. Each punch gets a
    // take of its own, and the takes are later handed over in the order they were made.
    engSetRecordArmed(1);
    const TrackHandle first = engGetRecordTake();
    ASSERT_NE(first, 0u);
    note(0x90, 51, 30, 40);
    runTo(50 * kTick);
    engSetRecordArmed(0);
    EXPECT_EQ(engGetRecordTake(), 0u);
    note(0x90, 52, 60, 70);
    runTo(80 * kTick);
    engSetRecordArmed(1);
    const TrackHandle second = engGetRecordTake();
    note(0x90, 53, 90, 95);
    runTo(100 * kTick);
    EXPECT_TRUE(engTransportRunning()) << "punching in and out does not stop playback";
    engStop();
    const auto takes = collect();
    ASSERT_EQ(takes, (std::vector<TrackHandle>{first, second}));
    EXPECT_EQ(eventsOf(first), std::vector<EventRecord>{makeEvent(30, 0x90, 51, 100, 10)});
    EXPECT_EQ(eventsOf(second), std::vector<EventRecord>{makeEvent(90, 0x90, 53, 100, 5)});
}

TEST_F(Recording, AutoPunchRecordsOnlyBetweenThePunchTimes) {
    engSetRecordArmed(1);
    engSetPunch(1, 100, 200);
    RecordInfo info;
    ASSERT_EQ(start(&info), 1);
    // Both limits belong to the punch: 100 and 200 are recorded, while 99 and 201 are not. The
    // data byte is the tick divided by 4, so that even 300 fits in seven bits.
    for (int64_t tick : {50, 99, 100, 150, 200, 201, 300}) send({0xB0, 1, uint8_t(tick / 4)}, tick * kTick);
    note(0x90, 60, 190, 230);
    runTo(400 * kTick);
    engStop();
    const auto takes = collect();
    ASSERT_EQ(takes.size(), 1u);
    std::vector<uint32_t> times;
    for (const EventRecord& e : eventsOf(takes[0])) times.push_back(e.time());
    EXPECT_EQ(times, (std::vector<uint32_t>{100, 150, 190, 200}));
    // The note is sent after all the controllers, but it stands third because a take is ordered by
    // time. Its end at 230 lies outside the punch and still gives the full 230 - 190 = 40 ticks.
    EXPECT_EQ(eventsOf(takes[0])[2].data3, 40) << "a note begun inside the punch keeps its end";
}

// Each message kind has a bit in the filter: 1 and 2 for notes, then 4, 8, 16, 32 and 64 for the
// statuses 0xA0 to 0xE0. The mask has one bit for each channel, with bit 0 for the first. An event
// is recorded only if both let it through.
TEST_F(Recording, RecordFilterAndChannelMaskTable) {
    struct Case {
        int32_t filter;
        int32_t mask;
        std::vector<uint8_t> message;
        bool recorded;
    };
    const Case cases[] = {
        {127, 0xFFFF, {0x90, 60, 100}, true},
        {124, 0xFFFF, {0x90, 60, 100}, false},   // Note unchecked
        {1, 0xFFFF, {0x90, 60, 100}, true},      // either Note bit records notes
        {127 & ~4, 0xFFFF, {0xA0, 60, 1}, false},
        {127 & ~8, 0xFFFF, {0xB0, 1, 1}, false},
        {127 & ~16, 0xFFFF, {0xC0, 1}, false},
        {127 & ~32, 0xFFFF, {0xD0, 1}, false},
        {127 & ~64, 0xFFFF, {0xE0, 1, 1}, false},
        {64, 0xFFFF, {0xE0, 1, 1}, true},
        {127, 0xFFFF & ~(1 << 2), {0x92, 60, 100}, false},   // channel 3 not recorded
        {127, 1 << 2, {0x92, 60, 100}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "filter " << c.filter << " mask " << c.mask << " status "
                                        << int(c.message[0]));
        engSetSongParam(song, 28, c.filter);
        engSetSongParam(song, 32, c.mask);
        engTransportReset(0);
        engSetRecordArmed(1);
        RecordInfo info;
        ASSERT_EQ(start(&info), 1);
        engReceiveMidi(0, c.message.data(), uint32_t(c.message.size()), clock.nowMicros());
        engStop();
        engSetRecordArmed(0);
        const auto takes = collect();
        // A take is handed over even if the filter kept everything out; it is then empty, which is
        // why the event count is checked and not the number of takes.
        ASSERT_EQ(takes.size(), 1u);
        EXPECT_EQ(engGetEventCount(takes[0]), c.recorded ? 1u : 0u);
        // A collected take remains a track until it is freed, so each case removes its own before
        // the next one starts.
        engFreeTrack(takes[0]);
    }
}

TEST_F(Recording, ShortOrForeignMessagesAreIgnored) {
    engSetRecordArmed(1);
    RecordInfo info;
    ASSERT_EQ(start(&info), 1);
    // Four inputs that must leave no event: a note without its velocity, a null pointer with a
    // length, data bytes with no status in front, and a system exclusive message. The take still
    // exists but is empty.
    const uint8_t shortNote[] = {0x90, 60};
    engReceiveMidi(0, shortNote, 2, clock.nowMicros());
    engReceiveMidi(0, nullptr, 3, clock.nowMicros());
    const uint8_t dataOnly[] = {0x40, 0x40, 0x40};
    engReceiveMidi(0, dataOnly, 3, clock.nowMicros());
    const uint8_t sysex[] = {0xF0, 0x7E, 0xF7};
    engReceiveMidi(0, sysex, 3, clock.nowMicros());
    engStop();
    const auto takes = collect();
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(engGetEventCount(takes[0]), 0u);
}

TEST_F(Recording, LoopRecordingMakesATakePerPass) {
    // Parameters 23 and 27 set Stop At to 200, 24 and 26 set the rewind time to 100, and 25 asks
    // for the loop. A pass lasts 100 ticks, so clock tick 130 is song tick 130 in the second pass,
    // and clock tick 210 is song tick 110 in the third.
    engSetSongParam(song, 23, 1);
    engSetSongParam(song, 24, 1);
    engSetSongParam(song, 25, 1);
    engSetSongParam(song, 26, 100);
    engSetSongParam(song, 27, 200);
    engSetNow(song, 100);
    engSetRecordArmed(1);
    RecordInfo info;
    ASSERT_EQ(start(&info), 1);
    const TrackHandle first = engGetRecordTake();
    engSetTrackParam(first, kTrackOverwrite, 1);
    play({0x90, 60, 100}, 20);            // tick 120, held across the loop point
    runTo(100 * kTick);                   // Stop At: back to 100
    EXPECT_TRUE(engTransportRunning());
    EXPECT_EQ(engGetNow(song), 100u);
    // Going round the loop is not a stop, so the poll returns 0. The take of the new pass is read
    // after this poll.
    EXPECT_EQ(engPollTransport(), 0);
    const TrackHandle second = engGetRecordTake();
    ASSERT_NE(second, first);
    EXPECT_EQ(engGetTrackParam(second, kTrackOverwrite), 1) << "a new pass keeps the take's mode";
    play({0x90, 61, 100}, 130);           // tick 130 of the second pass
    play({0x80, 61, 0}, 140);
    play({0x80, 60, 0}, 150);             // the note of the first pass ended at Stop At
    runTo(200 * kTick);
    EXPECT_EQ(engGetNow(song), 100u);
    engPollTransport();
    play({0x90, 62, 100}, 210);           // third pass
    play({0x80, 62, 0}, 220);
    runTo(250 * kTick);
    // Called during the third pass, this removes the last finished pass and not the one being
    // recorded. The first and the third take are left.
    EXPECT_EQ(engRejectLoopTake(), 1) << "the second pass is zapped";
    engStop();
    const auto takes = collect();
    ASSERT_EQ(takes.size(), 2u);
    EXPECT_EQ(takes[0], first);
    // The note held across the loop point is closed at Stop At: 200 - 120 = 80 ticks. Its late
    // note-off, in the second pass, adds nothing to either take.
    EXPECT_EQ(eventsOf(takes[0]), std::vector<EventRecord>{makeEvent(120, 0x90, 60, 100, 80)});
    EXPECT_EQ(eventsOf(takes[1]), std::vector<EventRecord>{makeEvent(110, 0x90, 62, 100, 10)});
    // Both takes get the whole loop from 100 to 200 as their overwrite range, even the third pass,
    // which was stopped at tick 150.
    for (TrackHandle t : takes) {
        EXPECT_EQ(engGetTrackParam(t, kTrackOverwriteStart), 100);
        EXPECT_EQ(engGetTrackParam(t, kTrackOverwriteEnd), 200);
    }
    EXPECT_FALSE(engIsTrack(second));
    // With the transport stopped and the takes handed over, there is no pass left to reject.
    EXPECT_EQ(engRejectLoopTake(), 0);
}

// The same loop settings as in the test before, but started without a RecordInfo. The transport
// then stops at Stop At and leaves any repeat to the program.
TEST_F(Recording, PlaybackWithStopAtDoesNotLoop) {
    engSetSongParam(song, 23, 1);
    engSetSongParam(song, 24, 1);
    engSetSongParam(song, 25, 1);
    engSetSongParam(song, 27, 50);
    trackOf({makeEvent(10, 0x90, 60, 100, 1)});
    ASSERT_EQ(start(), 1);
    runTo(60 * kTick);
    EXPECT_EQ(engPollTransport(), 1) << "the restart is the program's";
}

// Port 5, key +2 and velocity -10 apply to each case. Notes are transposed; the patch number and
// controller keep their values. Velocity 5 - 10 is held at 1, since 0 would turn the note into a
// note-off, while a real note-off keeps 0. Channel -1 leaves the played channel. Just mode 2 looks
// at the local-on port and drops the echo when it equals the thru port. A time of -1 marks a
// message sent at once, without a due time.
TEST_F(Recording, ThruEchoesByTheThruSettings) {
    struct Case {
        int mode;
        int channel;
        int localOn;
        std::vector<uint8_t> in;
        std::vector<Sent> out;
    };
    const Case cases[] = {
        {0, 1, -1, {0x90, 60, 100}, {}},
        {1, 1, -1, {0x90, 60, 100}, {{5, {0x91, 62, 90}, -1}}},
        {1, -1, -1, {0x93, 60, 5}, {{5, {0x93, 62, 1}, -1}}},   // velocity stays above 0
        {1, 1, -1, {0x80, 60, 0}, {{5, {0x81, 62, 0}, -1}}},
        {1, 1, -1, {0xC0, 60}, {{5, {0xC1, 60}, -1}}},
        {2, 1, -1, {0xB0, 7, 1}, {{5, {0xB1, 7, 1}, -1}}},
        {2, 1, 5, {0xB0, 7, 1}, {}},                            // local on at the thru port
        {1, 1, 5, {0xB0, 7, 1}, {{5, {0xB1, 7, 1}, -1}}},
    };
    engSetSongParam(song, 8, 5);
    engSetSongParam(song, 10, 2);
    engSetSongParam(song, 11, -10);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " status " << int(c.in[0]));
        engSetSongParam(song, 7, c.mode);
        engSetSongParam(song, 9, c.channel);
        engSetGlobalParam(12, c.localOn);
        engDeliverMidiInput();   // the idle poll takes the settings
        output->clear();
        engReceiveMidi(0, c.in.data(), uint32_t(c.in.size()), clock.nowMicros());
        EXPECT_EQ(sent(), c.out);
    }
}

TEST_F(Recording, ThruIsMaskedByTheMidiInChannels) {
    engSetSongParam(song, 7, 1);
    engSetSongParam(song, 9, -1);
    // The mask that limits recording limits thru as well. 0xFFFE clears bit 0, so the first
    // channel is not echoed and the second one is.
    engSetSongParam(song, 32, 0xFFFE);
    engDeliverMidiInput();
    send({0x90, 60, 100}, 0);
    send({0x91, 60, 100}, 0);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].bytes[0], 0x91);
}

TEST_F(Recording, CountInClicksEachBeatAndRecordingWaitsForIt) {
    engSetSongParam(song, 16, 1);
    engSetSongParam(song, 17, 2);
    trackOf({makeEvent(0, 0x90, 60, 100, 10)});
    engSetRecordArmed(1);
    std::set<uint32_t> beats;
    RecordInfo info;
    // The start call does not return until the count-in is over and calls this function while it
    // waits. With a manual clock nobody else moves the time, so the function must advance it or
    // the wait would not end. Steps of 120 ms give four calls for each beat of 480 ms. Returning 0
    // means carry on.
    const int started = start(&info, [&](int kind, uint32_t, uint32_t b) {
        EXPECT_EQ(kind, 1);
        beats.insert(b);
        if (b == 1) send({0x90, 40, 100}, clock.nowMicros() - kClockStart);   // during the count-in
        clock.set(clock.nowMicros() + 120 * kMs);
        return 0;
    });
    ASSERT_EQ(started, 1);
    EXPECT_EQ(beats, (std::set<uint32_t>{0, 1, 2, 3}));
    runTo(2000 * kMs);
    std::vector<Sent> clicks;
    for (const Sent& m : sent())
        if (m.port == 2 && m.bytes[0] == 0x99) clicks.push_back(m);
    // One measure of four beats, the first accented, clicks even though the metronome for
    // recording is off in this fixture. The song's tick 0 then falls at 4 * 480 = 1920 ms.
    EXPECT_EQ(clicks, (std::vector<Sent>{{2, {0x99, 37, 125}, 0},
                                         {2, {0x99, 37, 100}, 480 * kMs},
                                         {2, {0x99, 37, 100}, 960 * kMs},
                                         {2, {0x99, 37, 100}, 1440 * kMs}}));
    const std::vector<Sent> all = sent();
    EXPECT_NE(std::find(all.begin(), all.end(), Sent{0, {0x90, 60, 100}, 1920 * kMs}), all.end())
        << "the song starts when the count-in ends";
    engStop();
    const auto takes = collect();
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(engGetEventCount(takes[0]), 0u) << "nothing played during the count-in is recorded";
}

// A result other than 0 from the waiting function cancels the start. The start then returns 0 and
// no take is left behind, although recording was armed.
TEST_F(Recording, CancellingTheCountInFailsTheStart) {
    engSetSongParam(song, 16, 2);
    engSetRecordArmed(1);
    RecordInfo info;
    EXPECT_EQ(start(&info, [&](int, uint32_t, uint32_t) { return 1; }), 0);
    EXPECT_FALSE(engTransportRunning());
    EXPECT_EQ(engGetRecordTake(), 0u);
    EXPECT_EQ(collect().size(), 0u);
}

TEST_F(Recording, MidiSyncWaitsForStartAndFollowsTheClock) {
    engSetClockSource(1);
    trackOf({makeEvent(0, 0x90, 60, 100, 20), makeEvent(7, 0x90, 61, 100, 1)});
    std::vector<int> kinds;
    // Kind 2 is reported while the transport waits for a MIDI Start. The message is sent from
    // inside the third call, so the wait ends with exactly three calls.
    const int started = start(nullptr, [&](int kind, uint32_t, uint32_t) {
        kinds.push_back(kind);
        if (kinds.size() == 3) send({0xFA}, 0);
        return 0;
    });
    ASSERT_EQ(started, 1);
    EXPECT_EQ(kinds, (std::vector<int>{2, 2, 2}));
    runTo(1000 * kMs);
    EXPECT_TRUE(sent().empty()) << "nothing moves without clock pulses";
    // The first pulse marks tick 0 and the second one tick 5. Their distance of 20 ms gives 4 ms a
    // tick, so tick 7 is placed 2 * 4 ms after the second pulse, at 1028 ms.
    send({0xF8}, 1000 * kMs);
    send({0xF8}, 1020 * kMs);   // five ticks a pulse at 120 ticks a quarter note
    runTo(1028 * kMs);
    EXPECT_EQ(sent(), (std::vector<Sent>{{0, {0x90, 60, 100}, 1000 * kMs}, {0, {0x90, 61, 100}, 1028 * kMs}}))
        << "between pulses events are placed by the last pulse interval";
    send({0xFC}, 1030 * kMs);
    EXPECT_EQ(engPollTransport(), 1) << "MIDI Stop ends playback";
}

// The position received replaces Now, which stood at 400. From tick 90 the first pulse marks 90
// and the second 95, so the note at 95 sounds with the second pulse at 10 ms. The event at tick 60
// lies before the position and is not played.
TEST_F(Recording, ContinueStartsAtTheSongPositionReceived) {
    engSetClockSource(1);
    engSetNow(song, 400);
    trackOf({makeEvent(60, 0x90, 60, 100, 1), makeEvent(95, 0x90, 61, 100, 1)});
    engSetRecordArmed(1);
    RecordInfo info;
    const int started = start(&info, [&](int, uint32_t, uint32_t) {
        send({0xF2, 3, 0}, 0);   // the third sixteenth: tick 90
        send({0xFB}, 0);
        return 0;
    });
    ASSERT_EQ(started, 1);
    EXPECT_EQ(info.startTime, 90u) << "the recording starts where sync put it";
    send({0xF8}, 0);
    send({0xF8}, 10 * kMs);
    runTo(10 * kMs);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0], (Sent{0, {0x90, 61, 100}, 10 * kMs}));
}

TEST_F(Recording, CancellingTheSyncWaitFailsTheStart) {
    engSetClockSource(1);
    int calls = 0;
    // The function returns true on its fifth call, which ends the wait and fails the start. The
    // MIDI Start that comes later must find nobody waiting.
    EXPECT_EQ(start(nullptr, [&](int, uint32_t, uint32_t) { return ++calls == 5; }), 0);
    EXPECT_FALSE(engTransportRunning());
    send({0xFA}, 0);
    EXPECT_FALSE(engTransportRunning()) << "a start after the cancel starts nothing";
}

TEST_F(Recording, MtcStartsAtTheTimeCode) {
    engSetClockSource(3);
    engSetSmpteFormat(song, 25);
    trackOf({makeEvent(300, 0x90, 60, 100, 1)});
    // 00:00:01:00 at 25 fps: frames 0, seconds 1; rate bits 01.
    const uint8_t pieces[8] = {0x00, 0x10, 0x21, 0x30, 0x40, 0x50, 0x60, 0x72};
    std::vector<int> kinds;
    uint32_t chaseA = 0;
    uint32_t chaseB = 0;
    const int started = start(nullptr, [&](int kind, uint32_t a, uint32_t b) {
        kinds.push_back(kind);
        // The time code arrives in eight parts, with the part number in the high four bits and the
        // value in the low four. Part 2 carries the seconds, hence 0x21. They come 10 ms apart, a
        // quarter of a 40 ms frame at 25 frames a second.
        if (kind == 3)
            for (int i = 0; i < 8; ++i) send({0xF1, pieces[i]}, i * 10 * kMs);
        // Kind 4 reports the time found. Its first number holds the seconds above the frames, so
        // 0x0100 is one second and no frames.
        if (kind == 4) {
            chaseA = a;
            chaseB = b;
        }
        return 0;
    });
    ASSERT_EQ(started, 1);
    EXPECT_EQ(kinds, (std::vector<int>{3, 4}));
    EXPECT_EQ(chaseA, 0x0100u) << "seconds 1, frames 0";
    EXPECT_EQ(chaseB, 0u);
    // At the seventh quarter frame (70 ms) the song stands at 1 s + 7/4 frame = 1.07 s,
    // so tick 300 (1.2 s) falls 130 ms later.
    runTo(1000 * kMs);
    ASSERT_EQ(sent().size(), 2u);
    // The due time counts from the start of the clock: 70 ms for the seventh part and 130 ms more
    // make 200 ms.
    EXPECT_EQ(sent()[0].due, 200 * kMs);
}

class Receiver : public MidiInputReceiver {
public:
    // Keeps each call so that a test can check how often input was delivered, how many events were
    // reported and for which track.
    void midiInput(uint32_t count, TrackHandle track) override { calls.push_back({count, track}); }
    std::vector<std::pair<uint32_t, TrackHandle>> calls;
};

TEST_F(Recording, LiveInputDeliversAChordWhenEveryKeyIsUp) {
    Receiver receiver;
    // The engine is given a pointer to the receiver, so the receiver has to live until the input
    // is closed below.
    const TrackHandle input = engOpenMidiInput(song, &receiver);
    ASSERT_NE(input, 0u);
    // Step recording fixes time and length: both notes are stored at tick 480 with a duration of
    // 120, whatever the time and length they were played with.
    engSetStepRecord(480, 120, 0);
    send({0x90, 60, 100}, 0);
    send({0x90, 64, 90}, 0);
    send({0x80, 60, 0}, 0);
    EXPECT_EQ(engDeliverMidiInput(), 0) << "a key is still down";
    EXPECT_TRUE(receiver.calls.empty());
    // A note-on with velocity 0 counts as a key release. It lifts the last key, and only then is
    // the whole chord delivered, in one call.
    send({0x90, 64, 0}, 0);
    EXPECT_EQ(engDeliverMidiInput(), 1);
    ASSERT_EQ(receiver.calls.size(), 1u);
    EXPECT_EQ(receiver.calls[0], (std::pair<uint32_t, TrackHandle>{2, input}));
    EXPECT_EQ(eventsOf(input), (std::vector<EventRecord>{makeEvent(480, 0x90, 60, 100, 120),
                                                         makeEvent(480, 0x90, 64, 90, 120)}));
    // One of the two events is acknowledged and 1 remains. The single note played next therefore
    // brings the reported count to 2, and the later call with 0 leaves none.
    EXPECT_EQ(engMidiInputAck(1), 1u);
    send({0x95, 67, 80}, 0);
    send({0x85, 67, 0}, 0);
    EXPECT_EQ(engPollTransport(), 0);   // the poll delivers too
    ASSERT_EQ(receiver.calls.size(), 2u);
    EXPECT_EQ(receiver.calls[1].first, 2u);
    EXPECT_EQ(engMidiInputAck(0), 0u);
    EXPECT_EQ(engCloseMidiInput(), 0u);
    send({0x90, 60, 100}, 0);
    send({0x80, 60, 0}, 0);
    EXPECT_EQ(engDeliverMidiInput(), 0) << "closed input collects nothing";
    EXPECT_TRUE(engIsTrack(input)) << "the input track stays for the caller";
    engFreeTrack(input);
}

// Arming alone does not record: the start needs a RecordInfo as well. Without one there is no
// take, neither during playback nor after the stop.
TEST_F(Recording, AStartWithoutRecordInfoOnlyPlays) {
    engSetRecordArmed(1);   // left over from an earlier recording
    ASSERT_EQ(start(), 1);
    EXPECT_EQ(engGetRecordTake(), 0u);
    send({0x90, 60, 100}, 0);
    engStop();
    EXPECT_EQ(collect().size(), 0u);
}

// The note is stored at tick 0 of a take in the playing song, but the scheduler leaves that take
// out. Otherwise players would hear their own input a second time.
TEST_F(Recording, ARecordingTakeIsNotPlayedBack) {
    engSetRecordArmed(1);
    RecordInfo info;
    ASSERT_EQ(start(&info), 1);
    send({0x90, 60, 100}, 0);
    runTo(10 * kTick);
    EXPECT_TRUE(sent().empty());
}

}  // namespace
