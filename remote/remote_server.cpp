/*
 * Answers the three remote calls for the topic "System" without knowing how they arrive. request
 * looks an item up in kItems and computes its text at that moment, while execute runs MXL text and
 * leaves its return text in returnMessage_, where a later request for "ReturnMessage" reads it.
 * Topic and item names both go through sameName.
 */
#include "remote/remote_server.h"

#include "core/song_context.h"
#include "mxl/run.h"

namespace {

constexpr char kItemList[] = "Topics\tSysItems\tFormats\tTopicItemList\tPlaying\tReturnMessage\tStatus";

// Names of the service are ASCII; other bytes must match exactly.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Folds A to Z by hand and so does not depend on the locale: "STATUS" matches "Status".
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// A plain function pointer is enough because the lambdas capture nothing, which also lets the
// table be constexpr; the server comes in as an argument.
struct Item {
    std::string_view name;
    std::string (*answer)(const RemoteServer& server);
};

// Searched in this order; the first match answers.
constexpr Item kItems[] = {
    {"Status", [](const RemoteServer&) { return std::string(isMxlRunning() ? "Busy" : "Ready"); }},
    {"Playing", [](const RemoteServer&) { return std::string(songContext().playing ? "Yes" : "No"); }},
    {"ReturnMessage", [](const RemoteServer& s) { return std::string(s.returnMessage()); }},
    {"Topics", [](const RemoteServer&) { return std::string(kSystemTopic); }},
    {"SysItems", [](const RemoteServer&) { return std::string(kItemList); }},
    {"Formats", [](const RemoteServer&) { return std::string("TEXT"); }},
    {"TopicItemList", [](const RemoteServer&) { return std::string(kItemList); }},
};

}  // namespace

bool RemoteServer::connect(std::string_view topic) const { return sameName(topic, kSystemTopic); }

std::optional<std::string> RemoteServer::request(std::string_view topic, std::string_view item) const {
    if (!sameName(topic, kSystemTopic)) return std::nullopt;
    for (const Item& entry : kItems)
        if (sameName(item, entry.name)) return entry.answer(*this);
    // The caller must keep this apart from an empty text: "ReturnMessage" is a valid item even
    // when its answer is empty.
    return std::nullopt;
}

uint32_t RemoteServer::execute(std::string_view topic, std::string_view text) {
    if (!sameName(topic, kSystemTopic)) return kExecuteNotProcessed;
    // Zeroes the whole buffer, since returnMessage() reads up to the first zero. A wrong topic
    // returns earlier and leaves the last text alone.
    returnMessage_.fill('\0');
    if (isMxlRunning()) return kExecuteBusy;
    // A remote run: DLL is refused in it unless MxlAllowDLL is 1.
    const int ran = runMxlText(text, returnMessage_.data(), returnMessage_.size(), MxlOrigin::Remote);
    return ran ? kExecuteAcknowledged : kExecuteBusy;
}
