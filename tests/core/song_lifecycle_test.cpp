/*
 * Tests the operations that rearrange the song's track table or exchange the whole song: insert,
 * delete, kill, replace and install. Each test fills the shared context with real engine tracks,
 * runs one operation and checks handles, selection marks and the exact messages a listening view
 * received. Order matters as much as the result, because views must hear of a removal or a closing
 * song while the old handles still work. Refused operations are expected to leave the table and
 * song as they were.
 */
#include "core/song_lifecycle.h"

#include "core/texts.h"
#include "song_fixture.h"

namespace {

// A shift message packs two numbers: the slot in the low 16 bits and the direction in the high 16.
// Inserting at 3 gives 0x00010003.
constexpr int32_t kShiftUp = 1 << 16;
// The high half 0xFFFF is -1 as a signed 16-bit number, so deleting slot 5 gives 0xFFFF0005.
constexpr int32_t kShiftDown = static_cast<int32_t>(0xFFFF0000u);

class SongLifecycleTest : public SongFixture {
protected:
    void SetUp() override {
        SongFixture::SetUp();
        view = views.addChild();
    }

    std::vector<Received>& got() { return views.view(view).received; }
    // These are the track view's marks, even in a test that points ctx().selection elsewhere.
    auto& words() { return ctx().trackViewSelection.selected; }

    WindowId view = 0;
};

// ---- insert and delete ------------------------------------------------------------

TEST_F(SongLifecycleTest, InsertMovesTracksAndSelectionUpFromCurrent) {
    const TrackHandle t2 = addTrack(2), t3 = addTrack(3), t4 = addTrack(4);
    words()[2] = 1;
    words()[3] = 1;

    ASSERT_TRUE(insertTrack(3));

    EXPECT_EQ(ctx().tracks[2], t2);
    EXPECT_EQ(ctx().tracks[3], 0u);
    EXPECT_EQ(ctx().tracks[4], t3);
    EXPECT_EQ(ctx().tracks[5], t4);
    EXPECT_EQ(words()[2], 1);
    EXPECT_EQ(words()[3], 0);   // the new empty line is not selected
    EXPECT_EQ(words()[4], 1);
    EXPECT_EQ(words()[5], 0);
    // Sent at once, though PostRedraws is on: the value is relative.
    EXPECT_EQ(got(), std::vector<Received>{songChanged(CHG_TRACKS_SHIFTED, 3 | kShiftUp)});
    EXPECT_EQ(views.view(view).pendingCount(), 0u);
}

TEST_F(SongLifecycleTest, InsertShiftsTrackViewSelectionWhateverSelectionIsInUse) {
    TrackSelection pianoRoll;
    pianoRoll.selected[10] = 1;
    // An insert that followed this pointer would shift the piano roll's marks and leave the track
    // view's behind.
    ctx().selection = &pianoRoll;
    words()[10] = 1;

    ASSERT_TRUE(insertTrack(0));
    EXPECT_EQ(words()[11], 1);
    EXPECT_EQ(words()[10], 0);
    EXPECT_EQ(pianoRoll.selected[10], 1);
    EXPECT_EQ(pianoRoll.selected[11], 0);
}

TEST_F(SongLifecycleTest, InsertIsRefusedWhenLastTrackIsInUseOrTransportRuns) {
    // A track in the last slot has nowhere to move, so inserting would push it out of the table.
    const TrackHandle last = addTrack(255);
    const TrackHandle first = addTrack(0);
    EXPECT_FALSE(insertTrack(0));
    EXPECT_EQ(ctx().tracks[0], first);
    EXPECT_EQ(ctx().tracks[255], last);

    // Emptying the last slot removes the first reason for refusal, so the running transport alone
    // must cause the second.
    ctx().tracks[255] = 0;
    ctx().playing = true;
    EXPECT_FALSE(insertTrack(0));
    EXPECT_EQ(ctx().tracks[0], first);
    EXPECT_TRUE(got().empty());
    EXPECT_EQ(ctx().changeCount, 0);
}

TEST_F(SongLifecycleTest, DeleteAnnouncesRemovalWhileHandleIsValidThenShiftsDown) {
    addTrack(4);
    const TrackHandle doomed = addTrack(5);
    const TrackHandle t6 = addTrack(6);
    const TrackHandle last = addTrack(255);
    words()[6] = 1;
    words()[255] = 1;
    bool validWhenTold = false;
    views.view(view).onMessage = [&](const Received& r) {
        // Looks the handle up while the message is being delivered, as a real view might; freeing
        // or shifting before the announcement would make this false.
        if (r.code == CHG_TRACK_REMOVED) validWhenTold = engIsTrack(ctx().tracks[r.value]);
    };

    ASSERT_TRUE(deleteTrack(5));

    EXPECT_TRUE(validWhenTold);
    EXPECT_FALSE(engIsTrack(doomed));
    EXPECT_EQ(ctx().tracks[5], t6);
    // The last slot moves down to 254 and leaves 255 empty, and its selection mark goes along.
    EXPECT_EQ(ctx().tracks[254], last);
    EXPECT_EQ(ctx().tracks[255], 0u);
    EXPECT_EQ(words()[5], 1);
    EXPECT_EQ(words()[254], 1);
    EXPECT_EQ(words()[255], 0);
    // The removal must come first, since its slot number refers to the table before the shift.
    EXPECT_EQ(got(), (std::vector<Received>{songChanged(CHG_TRACK_REMOVED, 5),
                                            songChanged(CHG_TRACKS_SHIFTED, 5 | kShiftDown)}));
}

TEST_F(SongLifecycleTest, DeleteOfEmptySlotOnlyShifts) {
    const TrackHandle t8 = addTrack(8);
    ASSERT_TRUE(deleteTrack(7));
    EXPECT_EQ(ctx().tracks[7], t8);
    EXPECT_TRUE(engIsTrack(t8));
    // No track existed in slot 7, so no removal is announced, but the later slots still move down.
    EXPECT_EQ(got(), std::vector<Received>{songChanged(CHG_TRACKS_SHIFTED, 7 | kShiftDown)});
}

TEST_F(SongLifecycleTest, DeleteIsRefusedWhileTransportRuns) {
    const TrackHandle t = addTrack(0);
    ctx().playing = true;
    EXPECT_FALSE(deleteTrack(0));
    EXPECT_EQ(ctx().tracks[0], t);
    EXPECT_TRUE(engIsTrack(t));
    EXPECT_TRUE(got().empty());
}

// ---- kill -------------------------------------------------------------------------------

TEST_F(SongLifecycleTest, KillFreesTracksInScopeAscending) {
    const TrackHandle t1 = addTrack(1), t5 = addTrack(5), t9 = addTrack(9);
    // The scope is the current track together with the selected ones, here 1, 3 and 5; track 9
    // lies outside it.
    ctx().trackViewSelection.currentTrack = 5;
    words()[1] = 1;
    words()[3] = 1;   // empty slot in scope
    views.activate(view);   // sent, so the order shows

    ASSERT_TRUE(killTracks());

    EXPECT_FALSE(engIsTrack(t1));
    EXPECT_FALSE(engIsTrack(t5));
    EXPECT_TRUE(engIsTrack(t9));
    EXPECT_EQ(ctx().tracks[1], 0u);
    EXPECT_EQ(ctx().tracks[5], 0u);
    EXPECT_EQ(ctx().tracks[9], t9);
    EXPECT_EQ(words()[1], 0);
    EXPECT_EQ(words()[3], 0);
    // The empty slot 3 reports changed parameters instead of a removal, and the current track 5
    // takes its place in ascending order.
    EXPECT_EQ(got(), (std::vector<Received>{songChanged(CHG_TRACK_REMOVED, 1),
                                            songChanged(CHG_TRACK_PARAMS, 3),
                                            songChanged(CHG_TRACK_REMOVED, 5)}));
}

TEST_F(SongLifecycleTest, KillWithNoTrackInScopeDoesNothing) {
    const TrackHandle t9 = addTrack(9);
    // Slot 3 is selected but empty, so there is nothing to free, and its mark stays, whereas a
    // kill that goes ahead clears it.
    words()[3] = 1;
    EXPECT_FALSE(killTracks());
    EXPECT_EQ(words()[3], 1);
    EXPECT_TRUE(engIsTrack(t9));
    EXPECT_TRUE(got().empty());
}

// ---- replacing and installing the song ------------------------------------------------

TEST_F(SongLifecycleTest, ReplaceAnnouncesClosingWhileOldSongExistsThenStartsAfresh) {
    const SongHandle old = ctx().song;
    addTrack(0);
    ctx().sysxBanks[4] = engNewSysxBank(old, 4, "\xF0\xF7", 2);
    ctx().fromTime = 100;
    ctx().thruTime = 200;
    ctx().channelTableEnabled = true;
    ctx().channelTable[2] = 7;
    ctx().filePath = "/songs/a.wrk";
    ctx().fileTitle = "a.wrk";
    ctx().changeCount = 5;
    bool oldSongAliveWhenTold = false;
    views.view(view).onMessage = [&](const Received& r) {
        if (r.code == CHG_SONG_CLOSING) oldSongAliveWhenTold = engIsSong(ctx().song);
    };
    // The hook lambda captures nothing, so it can reach only static variables. They are set again
    // below because statics keep their values if the test is repeated in one process.
    static bool tracksAliveAtUnsolo;
    static TrackHandle soloed;
    soloed = ctx().tracks[0];
    tracksAliveAtUnsolo = false;
    // Unsoloing needs the old tracks, so the hook must run before the old song is freed.
    setUnsoloHook([] { tracksAliveAtUnsolo = engIsTrack(soloed); });

    ASSERT_TRUE(replaceSong());

    EXPECT_TRUE(oldSongAliveWhenTold);
    EXPECT_TRUE(tracksAliveAtUnsolo);
    EXPECT_FALSE(engIsSong(old));
    EXPECT_TRUE(engIsSong(ctx().song));
    EXPECT_NE(ctx().song, old);
    // The new song must also be the engine's selected one, not just the one in the context.
    EXPECT_EQ(engGetSelectedSong(), ctx().song);
    EXPECT_EQ(ctx().tracks, (std::array<TrackHandle, kTrackCount>{}));
    EXPECT_EQ(ctx().sysxBanks, (std::array<BankHandle, kSysxBankCount>{}));
    EXPECT_EQ(ctx().fromTime, 0u);
    EXPECT_EQ(ctx().thruTime, 0u);
    EXPECT_FALSE(ctx().channelTableEnabled);
    EXPECT_EQ(ctx().channelTable[2], 0);
    EXPECT_TRUE(ctx().filePath.empty());
    EXPECT_TRUE(ctx().fileTitle.empty());
    EXPECT_EQ(ctx().changeCount, 0);
    EXPECT_EQ(ui.title(), "Lumeno - (Untitled) ");
}

TEST_F(SongLifecycleTest, ReplaceKeepsOldSongWhenNewOneCannotBeCreated) {
    const SongHandle old = ctx().song;
    const TrackHandle t = addTrack(0);
    ctx().changeCount = 2;
    ctx().filePath = "/songs/a.wrk";

    // Makes the next engine allocation fail. The new song therefore has to be obtained before
    // anything is announced or freed, or the failure would cost the user the old one.
    engFailNthAllocation(1);
    EXPECT_FALSE(replaceSong());

    EXPECT_EQ(ui.errors(), std::vector<std::string>{kTextOutOfMemory});
    EXPECT_EQ(ctx().song, old);
    EXPECT_TRUE(engIsSong(old));
    EXPECT_EQ(ctx().tracks[0], t);
    EXPECT_TRUE(engIsTrack(t));
    EXPECT_EQ(ctx().changeCount, 2);
    EXPECT_EQ(ctx().filePath, "/songs/a.wrk");
    EXPECT_TRUE(got().empty());   // no view closed for nothing
}

TEST_F(SongLifecycleTest, InstallPlacesTracksByTheirNumberAndAnnouncesTheSong) {
    const SongHandle empty = ctx().song;
    const SongHandle loaded = engNewSong(0);
    ASSERT_NE(loaded, 0);
    auto track = [&](int32_t number) {
        const TrackHandle t = engNewTrack(loaded, 0);
        engSetTrackParam(t, kTrackNumber, number);
        return t;
    };
    // Two tracks claim slot 7; the one created first gets it.
    const TrackHandle first7 = track(7);
    const TrackHandle second7 = track(7);
    const TrackHandle t0 = track(0);
    const TrackHandle t255 = track(255);
    const BankHandle bank = engNewSysxBank(loaded, 9, "\xF0\x01\xF7", 3);
    ASSERT_NE(bank, 0u);

    // The values are the song, its path, From, Thru and a window to leave out of the announcement,
    // where 0 means none.
    ASSERT_TRUE(installSong({loaded, "/home/me/Songs/Night Drive.wrk", 480, 960, 0}));

    EXPECT_EQ(ctx().song, loaded);
    EXPECT_FALSE(engIsSong(empty));
    EXPECT_EQ(ctx().tracks[7], first7);
    EXPECT_EQ(ctx().tracks[0], t0);
    EXPECT_EQ(ctx().tracks[255], t255);
    EXPECT_TRUE(engIsTrack(second7));   // ignored, not freed
    EXPECT_EQ(std::count(ctx().tracks.begin(), ctx().tracks.end(), second7), 0);
    EXPECT_EQ(ctx().sysxBanks[9], bank);
    EXPECT_EQ(ctx().sysxBanks[8], 0u);
    EXPECT_EQ(ctx().filePath, "/home/me/Songs/Night Drive.wrk");
    EXPECT_EQ(ctx().fileTitle, "Night Drive.wrk");
    EXPECT_EQ(ctx().fromTime, 480u);
    EXPECT_EQ(ctx().thruTime, 960u);
    EXPECT_EQ(ctx().changeCount, 0);
    EXPECT_EQ(ui.title(), "Lumeno - Night Drive.wrk ");
    EXPECT_TRUE(ui.unexpected().empty());
    EXPECT_EQ(got(), std::vector<Received>{songChanged(CHG_SONG_LOADED, 0)});
}

TEST_F(SongLifecycleTest, InstallSkipsTrackNumbersOutsideTheTableWithABox) {
    const SongHandle loaded = engNewSong(0);
    // Valid numbers run from 0 to 255, so -1, 256 and 70000 each raise a box while 3 is placed;
    // one bad track does not stop the install.
    for (int32_t number : {-1, 256, 3, 70000}) {
        const TrackHandle t = engNewTrack(loaded, 0);
        engSetTrackParam(t, kTrackNumber, number);
    }

    ASSERT_TRUE(installSong({loaded, "", 0, 0, 0}));

    ASSERT_EQ(ui.unexpected().size(), 3u);
    // rfind with start position 0 returns 0 only if the text begins with the given string, so
    // whatever follows the prefix is not compared.
    EXPECT_EQ(ui.unexpected()[0].rfind(std::string(kTextBadTrackNumber) + "\nsong_lifecycle: ", 0),
              0u);
    EXPECT_NE(ctx().tracks[3], 0u);
    EXPECT_EQ(std::count(ctx().tracks.begin(), ctx().tracks.end(), 0u), kTrackCount - 1);
    EXPECT_EQ(ui.title(), "Lumeno - (Untitled) ");
}

TEST_F(SongLifecycleTest, InstallLeavesOutTheGivenWindowAndRefusesStaleSongs) {
    const WindowId loader = views.addChild();
    const SongHandle loaded = engNewSong(0);
    ASSERT_TRUE(installSong({loaded, "", 0, 0, loader}));
    EXPECT_TRUE(views.view(loader).received.empty());
    EXPECT_EQ(got().size(), 1u);

    // This handle was valid once but its song is freed. The install must notice that before
    // touching the context, so the song installed above stays.
    const SongHandle gone = engNewSong(0);
    engFreeSong(gone);
    EXPECT_FALSE(installSong({gone, "/x.wrk", 0, 0, 0}));
    EXPECT_EQ(ctx().song, loaded);
    EXPECT_TRUE(ctx().filePath.empty());
}

TEST_F(SongLifecycleTest, InstallKeepsFromNotAfterThru) {
    // From 900 lies after Thru 300 and is brought down to it; Thru is the value that holds.
    ASSERT_TRUE(installSong({engNewSong(0), "", 900, 300, 0}));
    EXPECT_EQ(ctx().fromTime, 300u);
    EXPECT_EQ(ctx().thruTime, 300u);
}

TEST_F(SongLifecycleTest, ReplaceThenInstallCountsNothingAsChanged) {
    ASSERT_TRUE(replaceSong());
    const SongHandle loaded = engNewSong(0);
    engSetTrackParam(engNewTrack(loaded, 0), kTrackNumber, 0);
    ASSERT_TRUE(installSong({loaded, "/s/b.wrk", 0, 0, 0}));
    EXPECT_EQ(ctx().changeCount, 0);
    // Installing over the empty song from replaceSong sends no second closing message, so views
    // hear one closing and one loading.
    EXPECT_EQ(got(), (std::vector<Received>{songChanged(CHG_SONG_CLOSING, 0),
                                            songChanged(CHG_SONG_LOADED, 0)}));
}

}  // namespace
