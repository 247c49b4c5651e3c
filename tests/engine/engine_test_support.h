/*
 * Fixture that builds tracks from lists of times and reads the times back through the engine's own
 * cursor.
 */
#pragma once
// A fresh song for each test, freed afterwards.

#include <gtest/gtest.h>

#include <vector>

#include "engine/engine.h"

class SongTest : public testing::Test {
protected:
    void SetUp() override {
        song = engNewSong(0);
        ASSERT_NE(song, 0);
    }
    void TearDown() override {
        // Comes first, so a failure armed by a test cannot reach engFreeSong or a later test.
        engFailNthAllocation(0);
        engFreeSong(song);
    }

    TrackHandle trackWithTimes(std::initializer_list<uint32_t> times) {
        TrackHandle t = engNewTrack(song, 0);
        EXPECT_NE(t, 0u);
        uint8_t key = 60;
        for (uint32_t time : times) {
            EventRecord e = makeEvent(time, 0x90, key++, 100, 10);
            // An insert leaves the cursor on the new event, so without this seek the next one
            // would land in front of it.
            engSeek(t, 0, engGetEventCount(t));
            EXPECT_EQ(engInsertEvent(t, &e), 1);
        }
        return t;
    }

    // Leaves the track's cursor at the end.
    static std::vector<uint32_t> timesOf(TrackHandle t) {
        std::vector<uint32_t> out;
        engSeek(t, 0, 0);
        EventRecord e;
        while (engGetEvent(t, &e)) {
            out.push_back(e.time());
            engNext(t);
        }
        return out;
    }

    SongHandle song = 0;
};
