/*
 * Turns the demo song into text and looks for a sample of each kind of line, then checks that a
 * freed song gives empty text.
 */
#include "core/song_dump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/demo_song.h"
#include "engine/engine.h"

using testing::HasSubstr;

TEST(SongDump, ListsMapsMarkersTracksAndEventsOfTheDemoSong) {
    SongHandle song = makeDemoSong();
    ASSERT_NE(song, 0);
    // The checks look for substrings of one text, so further lines or another order do not break
    // them.
    const std::string text = dumpSong(song);
    EXPECT_THAT(text, HasSubstr("timebase 120"));
    EXPECT_THAT(text, HasSubstr("tempo 120.00 at 1:1:0"));
    EXPECT_THAT(text, HasSubstr("tempo 90.00 at 2:1:0"));
    EXPECT_THAT(text, HasSubstr("meter 3/4 key 1 at measure 3"));
    EXPECT_THAT(text, HasSubstr("marker \"Bridge\" at 3:1:0"));
    EXPECT_THAT(text, HasSubstr("track 1 \"Melody\": 10 events"));
    EXPECT_THAT(text, HasSubstr("track 2 \"Bass\": 4 events"));
    EXPECT_THAT(text, HasSubstr("Note    ch 1  C 5 vel 96 dur 105"));
    EXPECT_THAT(text, HasSubstr("Patch   ch 1  patch 0 bank -1"));
    // The test owns the song from makeDemoSong.
    engFreeSong(song);
}

TEST(SongDump, AStaleSongGivesNothing) {
    SongHandle song = engNewSong(0);
    // The handle keeps its number after the free, so dumpSong has to recognise it as stale.
    engFreeSong(song);
    EXPECT_EQ(dumpSong(song), "");
}
