// The History dialog's model: one row per state, newest first, and moving
// the history to the chosen one.

#include "editing/history_dialog.h"

#include <cstdio>
#include <ctime>

#include "core/messages.h"
#include "editing/undo.h"
#include "editing/undo_steps.h"

namespace {

constexpr char kStartRow[] = "<start>";
constexpr char kClearQuestion[] = "Clear the entire Undo History.";

int rowFromText(const std::string& text) {
    try {
        size_t used = 0;
        const int row = std::stoi(text, &used);
        return used == text.size() ? row : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace

std::string historyTimeText(int hour, int minute, int second) {
    const int shown = hour % 12 == 0 ? 12 : hour % 12;
    char text[32];
    std::snprintf(text, sizeof text, "%2u:%02u:%02u %s", unsigned(shown), unsigned(minute),
                  unsigned(second), hour < 12 ? "AM" : "PM");
    return text;
}

std::string historyRowText(int number, int64_t created, int nameId) {
    const std::time_t when = std::time_t(created);
    std::tm local{};
    localtime_r(&when, &local);
    return std::to_string(number) + " - " + historyTimeText(local.tm_hour, local.tm_min, local.tm_sec) +
           " - " + undoStepName(nameId);
}

std::vector<std::string> historyRows() {
    const std::vector<UndoStepInfo> steps = undoStepInfos();
    std::vector<std::string> rows;
    for (size_t i = steps.size(); i > 0; --i)
        rows.push_back(historyRowText(int(i), steps[i - 1].created, steps[i - 1].nameId));
    rows.push_back(kStartRow);
    return rows;
}

// Row i stands for the state after step count - i, whose node is the
// cursor when count - i steps lie before it.
int historyCurrentRow() { return undoStepCount() - undoCursorIndex(); }

bool goToHistoryRow(int row) {
    const int count = undoStepCount();
    if (row < 0 || row > count) return false;
    bool ok = true;
    while (ok && historyCurrentRow() > row) ok = redoNext();
    while (ok && historyCurrentRow() < row) ok = undoLast();
    uiHost().setStatusText("");
    return ok;
}

bool confirmHistoryClear() {
    uiHost().beep(BeepKind::plain);
    return askOkCancel(kClearQuestion) == kAnswerOk;
}

namespace {

constexpr char kHistoryClearButton[] = "c101";

DialogRequest historyRequest() {
    DialogRequest request;
    request.name = kHistoryDialogName;
    // One row a line, with no empty line after the last.
    std::string items;
    for (const std::string& row : historyRows()) items += (items.empty() ? "" : "\n") + row;
    request.values[kHistoryListItems] = items;
    request.values[kHistoryList] = std::to_string(historyCurrentRow());
    // A double-clicked row is OK; Clear ends with its own result.
    request.values[std::string(kHistoryList) + ".ends"] = "1";
    request.values[std::string(kHistoryClearButton) + ".ends"] = std::to_string(kHistoryClearResult);
    return request;
}

}  // namespace

int runHistoryDialog() {
    DialogRequest request = historyRequest();
    for (;;) {
        const DialogResult answer = uiHost().runDialog(request);
        if (answer.result == 0) return 0;
        const auto chosen = answer.values.find(kHistoryList);
        if (answer.result == kHistoryClearResult) {
            if (confirmHistoryClear()) {
                clearHistory();
                return 1;
            }
            // Not confirmed: the dialog again, with the row the user had chosen.
            if (chosen != answer.values.end()) request.values[kHistoryList] = chosen->second;
            continue;
        }
        if (chosen == answer.values.end()) return 0;
        return goToHistoryRow(rowFromText(chosen->second)) ? 1 : 0;
    }
}
