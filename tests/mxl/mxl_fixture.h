#pragma once
// A fresh song, a headless host that keeps every box, a fake view registry,
// and runs of MXL text that give back their return text.

#include <string>
#include <string_view>

#include "core/command_table.h"
#include "mxl/run.h"
#include "tests/core/song_fixture.h"

class MxlTest : public SongFixture {
protected:
    void SetUp() override {
        SongFixture::SetUp();
        views.activate(views.addChild());
        setMxlRandomState(1);
    }
    // Handlers a test registered go; the evaluator's come back at the next run.
    void TearDown() override {
        clearCommandHandlers();
        setMxlUndoHook(nullptr);
        setMxlBreakPoll(nullptr);
        SongFixture::TearDown();
    }

    // The return text of a run that took place.
    std::string run(std::string_view text) {
        std::string result;
        EXPECT_EQ(runMxlText(text, &result), 1) << text;
        return result;
    }

    // Texts of the error boxes shown so far, joined by "|".
    std::string boxes() const {
        std::string all;
        for (const std::string& e : ui.errors()) all += (all.empty() ? "" : "|") + e;
        return all;
    }

    std::vector<Received> songChanges(int16_t code) {
        std::vector<Received> found;
        deliverAllPending();
        for (const Received& r : views.view(views.activeView()).received)
            if (r.code == code) found.push_back(r);
        return found;
    }
};

// "MXL Error %03d:\n  text" with the detail on its own line when given.
inline std::string report(int code, std::string_view text, std::string_view detail = {}) {
    char head[32];
    std::snprintf(head, sizeof head, "MXL Error %03d:\n  ", code);
    std::string r = std::string(head) + std::string(text);
    if (!detail.empty()) r += "\n" + std::string(detail);
    return r;
}
