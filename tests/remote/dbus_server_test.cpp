// The remote service's topic, items and Execute results, without a bus; and
// the server's start when there is no session bus.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "remote/dbus_server.h"
#include "remote/remote_server.h"
#include "tests/mxl/mxl_fixture.h"

namespace {

// Both SysItems and TopicItemList answer with this text, names parted by tabs, so a new item must
// be added here in the server's order.
constexpr char kItemList[] = "Topics\tSysItems\tFormats\tTopicItemList\tPlaying\tReturnMessage\tStatus";

class RemoteServerTest : public MxlTest {
protected:
    RemoteServer server;

    // A missing answer gets a text of its own, because an empty string is a valid answer, as from
    // ReturnMessage before any run.
    std::string item(std::string_view name) {
        return server.request("System", name).value_or("<no data>");
    }
};

// ---- Connect ----------------------------------------------------------------------

TEST_F(RemoteServerTest, ConnectAcceptsSystemInAnyCaseOnly) {
    // Only the letters' case is free: a shorter name, a longer one or one with a trailing space is
    // refused.
    const struct {
        std::string_view topic;
        bool accepted;
    } cases[] = {
        {"System", true}, {"SYSTEM", true},   {"system", true},    {"sYsTeM", true},
        {"", false},      {"Syst", false},    {"Systems", false},  {"System ", false},
        {"Other", false}, {"Topics", false},  {"Sys\0tem", false},
    };
    for (const auto& c : cases) EXPECT_EQ(server.connect(c.topic), c.accepted) << c.topic;
}

// ---- Request ----------------------------------------------------------------------

TEST_F(RemoteServerTest, ItemsAnswerTheirTextsInAnyCase) {
    const struct {
        std::string_view item;
        std::string_view answer;
    } cases[] = {
        {"Status", "Ready"},    {"status", "Ready"},      {"STATUS", "Ready"},
        {"Playing", "No"},      {"ReturnMessage", ""},    {"returnmessage", ""},
        {"Topics", "System"},   {"SysItems", kItemList},  {"sysitems", kItemList},
        {"Formats", "TEXT"},    {"TopicItemList", kItemList}, {"TOPICITEMLIST", kItemList},
    };
    for (const auto& c : cases) EXPECT_EQ(item(c.item), c.answer) << c.item;
}

TEST_F(RemoteServerTest, TopicOfARequestComparesWithoutCase) {
    EXPECT_EQ(server.request("SYSTEM", "Topics"), "System");
    EXPECT_EQ(server.request("system", "formats"), "TEXT");
}

// The answer follows the context's flag at each request, so a change shows without telling the
// server.
TEST_F(RemoteServerTest, PlayingFollowsTheTransport) {
    ctx().playing = true;
    EXPECT_EQ(item("Playing"), "Yes");
    ctx().playing = false;
    EXPECT_EQ(item("playing"), "No");
}

TEST_F(RemoteServerTest, UnknownItemOrOtherTopicGivesNoData) {
    for (std::string_view name : {"", "Stat", "Statuses", "Status ", "Now", "From", "Help"})
        EXPECT_EQ(server.request("System", name), std::nullopt) << name;
    for (std::string_view topic : {"", "Other", "Systems"})
        EXPECT_EQ(server.request(topic, "Status"), std::nullopt) << topic;
}

// ---- Execute ----------------------------------------------------------------------

TEST_F(RemoteServerTest, ExecuteRunsTheTextAndKeepsItsReturnText) {
    // A number is written with a space after it. In the three-part text the 0 in the middle leaves
    // nothing in the answer, so 5, 0 and (+ 3 4) give "5 7 ".
    EXPECT_EQ(server.execute("System", "(+ 1 2)"), kExecuteAcknowledged);
    EXPECT_EQ(item("ReturnMessage"), "3 ");
    EXPECT_EQ(server.execute("system", "5\n0\n(+ 3 4)\n"), kExecuteAcknowledged);
    EXPECT_EQ(item("ReturnMessage"), "5 7 ");
    EXPECT_EQ(boxes(), "");
}

TEST_F(RemoteServerTest, ExecuteChangesTheSong) {
    ctx().fromTime = 0;
    EXPECT_EQ(server.execute("System", "(= From 480)"), kExecuteAcknowledged);
    EXPECT_EQ(ctx().fromTime, 480u);
}

// Acknowledged means that the text was run, not that it went well, so a client learns of an error
// by asking for ReturnMessage.
TEST_F(RemoteServerTest, MxlErrorIsAcknowledgedAndToldByReturnMessage) {
    EXPECT_EQ(server.execute("System", "(nosuch)"), kExecuteAcknowledged);
    EXPECT_EQ(item("ReturnMessage"), "#ERROR#");
    EXPECT_EQ(boxes(), report(4, "Unknown procedure", "nosuch"));
}

// A part that does not fit is left out whole, not cut: 64 letters leave an empty answer. After 57
// letters the 5 fits, as 57 + 6 = 63, while after 58 it would need 64 and is dropped.
TEST_F(RemoteServerTest, ReturnMessageKeepsTo63Bytes) {
    const struct {
        std::string text;
        std::string kept;
    } cases[] = {
        {"\"" + std::string(63, 'y') + "\"", std::string(63, 'y')},
        {"\"" + std::string(64, 'y') + "\"", ""},
        // The word 5 of the third part needs room for 6 bytes.
        {"\"" + std::string(57, 'y') + "\"\n0\n5", std::string(57, 'y') + "5 "},
        {"\"" + std::string(58, 'y') + "\"\n0\n5", std::string(58, 'y')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(server.execute("System", c.text), kExecuteAcknowledged) << c.text;
        EXPECT_EQ(item("ReturnMessage"), c.kept) << c.text;
    }
}

TEST_F(RemoteServerTest, ExecuteOnAnotherTopicIsNotProcessed) {
    // Leaves "3 " behind, so that the last check can tell an untouched message from an emptied
    // one.
    ASSERT_EQ(server.execute("System", "(+ 1 2)"), kExecuteAcknowledged);
    ctx().fromTime = 0;
    EXPECT_EQ(server.execute("Other", "(= From 480)"), kExecuteNotProcessed);
    EXPECT_EQ(ctx().fromTime, 0u);
    EXPECT_EQ(item("ReturnMessage"), "3 ");   // only an Execute on System empties it
}

// The text has 70019 bytes. A length held in 16 bits would wrap to 4483 and cover spaces only, so
// the two results show that the whole text was read.
TEST_F(RemoteServerTest, TextOf64KbAndMoreRunsWhole) {
    const std::string text = std::string(70000, ' ') + "(+ 1 2)\n0\n(+ 20 22)";
    EXPECT_EQ(server.execute("System", text), kExecuteAcknowledged);
    EXPECT_EQ(item("ReturnMessage"), "3 42 ");
}

// The handlers below are lambdas without captures, so what they see inside a run comes out through
// globals.
MxlOrigin originInside = MxlOrigin::Local;

TEST_F(RemoteServerTest, ExecuteRunsAsARemoteRun) {
    ASSERT_TRUE(setCommandHandler("ResetFilter", [](int, uint16_t, MxlValue* result, MxlContext*, MxlList*) {
        originInside = mxlRunOrigin();
        return result;
    }));
    // Set to the other value first, so that Remote can only come from the handler during this run.
    originInside = MxlOrigin::Local;
    EXPECT_EQ(server.execute("System", "(ResetFilter 0 0)"), kExecuteAcknowledged);
    EXPECT_EQ(originInside, MxlOrigin::Remote);
}

TEST_F(RemoteServerTest, ExecuteMayNotLoadLibraries) {
    EXPECT_EQ(server.execute("System", "(DLL \"libc.so.6\" \"abs\" -3)"), kExecuteAcknowledged);
    EXPECT_EQ(item("ReturnMessage"), "#ERROR#");
    EXPECT_EQ(boxes(), report(18, "Miscellaneous error", "\"libc.so.6\""));
}

// Inside a run, a client's Execute and Status as the bus would deliver them.
RemoteServer* nestedServer = nullptr;
uint32_t nestedResult = 0;
std::string nestedStatus;
std::string nestedReturn;

TEST_F(RemoteServerTest, ExecuteDuringARunIsBusyAndEmptiesReturnMessage) {
    nestedServer = &server;
    ASSERT_TRUE(setCommandHandler("ResetFilter", [](int, uint16_t, MxlValue* result, MxlContext*, MxlList*) {
        nestedStatus = nestedServer->request("System", "Status").value_or("");
        nestedResult = nestedServer->execute("System", "(= From 960)");
        nestedReturn = nestedServer->request("System", "ReturnMessage").value_or("<no data>");
        return result;
    }));
    // Gives ReturnMessage a text, so that the empty answer inside the run proves that the refused
    // Execute cleared it.
    ASSERT_EQ(server.execute("System", "(+ 1 2)"), kExecuteAcknowledged);
    ctx().fromTime = 0;
    // This run is started beside the server, not by its execute, and still makes it answer Busy.
    EXPECT_EQ(runMxlText("(ResetFilter 0 0)"), 1);
    EXPECT_EQ(nestedStatus, "Busy");
    EXPECT_EQ(nestedResult, kExecuteBusy);
    EXPECT_EQ(nestedReturn, "");
    EXPECT_EQ(ctx().fromTime, 0u);   // the busy text did not run
    EXPECT_EQ(item("Status"), "Ready");
}

// The refused inner Execute empties the message, but the outer run stores its own answer
// afterwards: NIL from the handler's untouched result, then 3 from the last part.
TEST_F(RemoteServerTest, ReturnMessageOfTheOuterRunOutlivesABusyExecute) {
    nestedServer = &server;
    ASSERT_TRUE(setCommandHandler("ResetFilter", [](int, uint16_t, MxlValue* result, MxlContext*, MxlList*) {
        nestedResult = nestedServer->execute("System", "(+ 5 5)");
        return result;
    }));
    EXPECT_EQ(server.execute("System", "(ResetFilter 0 0)\n0\n(+ 1 2)"), kExecuteAcknowledged);
    EXPECT_EQ(nestedResult, kExecuteBusy);
    EXPECT_EQ(item("ReturnMessage"), "NIL3 ");
}

TEST_F(RemoteServerTest, RunThatCannotStartIsBusy) {
    ASSERT_EQ(server.execute("System", "(+ 1 2)"), kExecuteAcknowledged);
    // With the undo hook refusing, the run does not start; the client gets Busy, and the earlier
    // "3 " is cleared all the same.
    setMxlUndoHook([](uint16_t, int16_t, uint32_t, uint32_t) { return false; });
    EXPECT_EQ(server.execute("System", "(+ 5 5)"), kExecuteBusy);
    EXPECT_EQ(item("ReturnMessage"), "");
}

// ---- start without a bus ----------------------------------------------------------

TEST(DbusServerStart, WithoutSessionBusTheServiceIsOff) {
    // No socket is expected at this path, so the connection fails even on a machine with a running
    // session bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumeno-test-bus", 1);
    // QCoreApplication keeps references to argc and argv, so both must outlive it.
    int argc = 1;
    char name[] = "remote_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(startDbusServer());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("session bus is not available; the remote service is off"), std::string::npos) << err;
    stopDbusServer();   // nothing started: harmless
}

TEST(DbusServerStart, WithoutApplicationObjectTheServiceIsOff) {
    // Needs that no other test leaves an application object alive; the one in the test above is
    // destroyed at the end of its scope.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(startDbusServer());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("the remote service is off"), std::string::npos);
}

}  // namespace
