/*
 * Implements the host that works without a screen: it answers message boxes, progress and dialogs
 * from a script and records what it was asked to show. Script lines are parsed into a queue of
 * answers; a request takes the first one of its own kind that fits, removes it, and falls back to
 * a default when none fits. With tracing on, the events are also printed as JSON objects, one per
 * line. The file also supplies the shared host: uiHost returns the installed one or a built-in
 * default.
 */
#include "core/ui_host.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

#include "core/messages.h"

void UiHost::showError(std::string_view text) { showBox(*this, errorBox(text)); }

void UiHost::showUnexpected(std::string_view text, std::string_view module, int line) {
    messageBox(unexpectedBox(text, module, line));
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Plain char may be signed; without the cast the bytes of UTF-8 characters could compare
        // below 0x20 and be escaped.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (byte < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                out += escape;
            } else {
                out += c;   // UTF-8 passes through as it is
            }
        }
    }
    return out + "\"";
}

namespace {

struct NamedAnswer {
    std::string_view name;
    int number;
};

// Read in both directions: answerNumber turns script words into numbers and answerName turns
// numbers into trace text. Help has to stay listed for the latter, since a box may carry a Help
// button.
constexpr NamedAnswer kAnswerNames[] = {
    {"ok", kAnswerOk},       {"cancel", kAnswerCancel}, {"abort", kAnswerAbort},
    {"retry", kAnswerRetry}, {"ignore", kAnswerIgnore}, {"yes", kAnswerYes},
    {"no", kAnswerNo},       {"help", kAnswerHelp},
};

// A script answer word; 0 for none. Help is not an answer: it closes nothing.
int answerNumber(std::string_view word) {
    for (const auto& answer : kAnswerNames) {
        if (answer.name == word && answer.number != kAnswerHelp) return answer.number;
    }
    return 0;
}

std::string_view iconName(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::stop: return "stop";
    case BoxIcon::question: return "question";
    case BoxIcon::exclamation: return "exclamation";
    case BoxIcon::information: return "information";
    case BoxIcon::none: break;
    }
    return "none";
}

std::string_view beepName(BeepKind kind) {
    switch (kind) {
    case BeepKind::stop: return "stop";
    case BeepKind::question: return "question";
    case BeepKind::exclamation: return "exclamation";
    case BeepKind::information: return "information";
    case BeepKind::plain: break;
    }
    return "plain";
}

bool offers(const MessageBoxSpec& box, int number) {
    return std::any_of(box.buttons.begin(), box.buttons.end(),
                       [number](const BoxButton& button) { return button.number == number; });
}

// The default button, or the first one when the default would be Help.
int defaultAnswer(const MessageBoxSpec& box) {
    if (box.defaultButton != kAnswerHelp && offers(box, box.defaultButton)) {
        return box.defaultButton;
    }
    for (const auto& button : box.buttons) {
        if (button.number != kAnswerHelp) return button.number;
    }
    return kAnswerNone;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    // std::tolower is undefined for negative values other than EOF, which a signed char gives for
    // bytes from 0x80 up.
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trimmed(std::string_view text) {
    // The carriage return counts as blank so that scripts with CR LF line ends read like the
    // others.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Splits at blanks; a double-quoted part may hold blanks, \" and \\.
bool splitWords(std::string_view line, std::vector<std::string>* words) {
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        // A word is stored even when empty, so "" is a word of its own. Quotes may also open
        // inside a word: name="a b" gives name=a b.
        std::string word;
        bool quoted = false;
        for (; i < line.size(); ++i) {
            const char c = line[i];
            if (!quoted && (c == ' ' || c == '\t')) break;
            if (c == '"') {
                quoted = !quoted;
            } else if (quoted && c == '\\' && i + 1 < line.size()) {
                // Drops the backslash and takes the next character as it stands, so an escaped
                // quote does not end the quoted part.
                word += line[++i];
            } else {
                word += c;
            }
        }
        if (quoted) return false;
        words->push_back(std::move(word));
    }
    return true;
}

bool readNumber(std::string_view text, int* value) {
    // Nine digits reach 999999999 at most, so the sum below cannot overflow a 32-bit int.
    if (text.empty() || text.size() > 9) return false;
    int number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    *value = number;
    return true;
}

// One line of an answers script; false when it cannot be read.
bool readAnswer(std::string_view line, HeadlessUiHost::Answer* answer) {
    using Kind = HeadlessUiHost::Answer::Kind;
    const std::string keyword = lowered(line.substr(0, line.find_first_of(" \t")));
    std::vector<std::string> words;
    // Only the three keyword forms are split into words. A line for a message box is taken as raw
    // text, so quotes in its pattern need not balance.
    if ((keyword == "dialog" || keyword == "progress" || keyword == "ongoing") &&
        !splitWords(line, &words)) {
        return false;
    }
    if (keyword == "dialog") {
        if (words.size() < 3) return false;
        answer->kind = Kind::dialog;
        answer->pattern = words[1];
        const std::string result = lowered(words[2]);
        if (result == "ok") {
            answer->value = 1;
        } else if (result == "cancel") {
            answer->value = 0;
        } else if (!readNumber(result, &answer->value)) {
            return false;
        }
        for (size_t i = 3; i < words.size(); ++i) {
            // Splitting at the first '=' leaves later ones in the value: a=b=c sets a to "b=c". A
            // control named twice keeps the last value.
            const size_t eq = words[i].find('=');
            if (eq == 0 || eq == std::string::npos) return false;
            answer->values[words[i].substr(0, eq)] = words[i].substr(eq + 1);
        }
        return true;
    }
    if (keyword == "progress") {
        answer->kind = Kind::progressCancel;
        // "progress cancel 50" is the full form; progressCancelled later compares the number with
        // the last percentage drawn.
        return words.size() == 3 && lowered(words[1]) == "cancel" &&
               readNumber(words[2], &answer->value) && answer->value <= 100;
    }
    if (keyword == "ongoing") {
        if (words.size() != 2) return false;
        answer->kind = Kind::ongoing;
        const std::string what = lowered(words[1]);
        // "wait" is stored as 0, the same as an unknown word, so the line below has to tell them
        // apart by the word itself.
        answer->value = what == "done" ? kAnswerOk : what == "cancel" ? kAnswerCancel : 0;
        return answer->value != 0 || what == "wait";
    }
    answer->kind = Kind::box;
    // The last '=' separates pattern and answer, so a pattern may contain one: a=b?=yes looks for
    // "a=b?". A bare word leaves the pattern empty, which answerFor accepts for any box, while
    // "=yes" is refused.
    const size_t eq = line.rfind('=');
    if (eq != std::string_view::npos) {
        answer->pattern = line.substr(0, eq);
        if (answer->pattern.empty()) return false;
    }
    const size_t wordStart = eq == std::string_view::npos ? 0 : eq + 1;
    answer->value = answerNumber(lowered(trimmed(line.substr(wordStart))));
    return answer->value != 0;
}

}  // namespace

std::string_view answerName(int number) {
    for (const auto& answer : kAnswerNames) {
        if (answer.number == number) return answer.name;
    }
    return {};
}

void HeadlessUiHost::setOutput(std::function<void(const std::string&)> output) {
    output_ = std::move(output);
}

void HeadlessUiHost::print(const std::string& line) const {
    if (quiet_) return;
    if (output_) {
        output_(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

bool HeadlessUiHost::addAnswers(std::string_view script, std::string* error) {
    // Answers are gathered apart and appended only once the whole script has been read, so a bad
    // line leaves the queue as it was.
    std::deque<Answer> added;
    int lineNumber = 0;
    while (!script.empty()) {
        const size_t end = std::min(script.find('\n'), script.size());
        const std::string_view line = trimmed(script.substr(0, end));
        script.remove_prefix(std::min(end + 1, script.size()));
        ++lineNumber;
        if (line.empty() || line.front() == '#') continue;
        Answer answer;
        if (!readAnswer(line, &answer)) {
            if (error) {
                *error = "line " + std::to_string(lineNumber) + ": cannot read \"" +
                         std::string(line) + "\"";
            }
            return false;
        }
        added.push_back(std::move(answer));
    }
    answers_.insert(answers_.end(), added.begin(), added.end());
    return true;
}

bool HeadlessUiHost::loadAnswers(const std::string& path, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (!addAnswers(text.str(), error)) {
        if (error) *error = path + ": " + *error;
        return false;
    }
    return true;
}

int HeadlessUiHost::answerFor(const MessageBoxSpec& box) {
    const int fallback = defaultAnswer(box);
    // The first fitting entry in script order is used. Its pattern may occur in the caption or in
    // the text, and case matters.
    for (auto it = answers_.begin(); it != answers_.end(); ++it) {
        if (it->kind != Answer::Kind::box) continue;
        if (!it->pattern.empty() && box.caption.find(it->pattern) == std::string::npos &&
            box.text.find(it->pattern) == std::string::npos) {
            continue;
        }
        // erase invalidates the iterator, so the value is taken first. The entry is used up even
        // when the box lacks that button, and the fallback is returned instead.
        const int answer = it->value;
        answers_.erase(it);
        return offers(box, answer) ? answer : fallback;
    }
    return fallback;
}

void HeadlessUiHost::record(const MessageBoxSpec& box) {
    if (box.caption == errorCaption()) errors_.push_back(box.text);
    if (box.caption == kUnexpectedCaption) unexpected_.push_back(box.text);
}

int HeadlessUiHost::messageBox(const MessageBoxSpec& box) {
    // A box without buttons is dropped entirely: no beep, no record, and no answer taken from the
    // script.
    if (box.buttons.empty()) return kAnswerNone;
    if (box.beep) beep(BeepKind::plain);
    const int answer = answerFor(box);
    boxes_.push_back({box, answer});
    record(box);
    if (!trace_) {
        print(box.caption + ": " + box.text);
        return answer;
    }
    std::string line = "{\"box\":{\"caption\":" + jsonString(box.caption) + ",\"text\":" +
                       jsonString(box.text) + ",\"icon\":\"" + std::string(iconName(box.icon)) +
                       "\",\"buttons\":[";
    for (size_t i = 0; i < box.buttons.size(); ++i) {
        if (i) line += ',';
        line += jsonString(answerName(box.buttons[i].number));
    }
    line += "],\"default\":" + jsonString(answerName(box.defaultButton));
    if (box.helpTopic) line += ",\"help\":" + std::to_string(box.helpTopic);
    line += ",\"answer\":" + jsonString(answerName(answer)) + "}}";
    print(line);
    return answer;
}

void HeadlessUiHost::setStatusText(std::string_view text) {
    status_ = text;
    statusTexts_.emplace_back(text);
    if (trace_) print("{\"status\":" + jsonString(text) + "}");
}

void HeadlessUiHost::beep(BeepKind kind) {
    beeps_.push_back(kind);
    if (trace_) print("{\"beep\":\"" + std::string(beepName(kind)) + "\"}");
}

void HeadlessUiHost::pushWaitCursor() { ++waitDepth_; }

void HeadlessUiHost::popWaitCursor() {
    // A pop without a push is ignored, so the depth cannot go negative and upset a later pair.
    if (waitDepth_ > 0) --waitDepth_;
}

bool HeadlessUiHost::openProgress(std::string_view caption, bool cancellable) {
    progressOpen_ = true;
    progressCancellable_ = cancellable;
    progressCaption_ = caption;
    ++progressOpenings_;
    // Here -1 means that nothing has been drawn yet, and below that no cancel is due.
    progressLast_ = -1;
    progressCancelAt_ = -1;
    // A progress box that cannot be cancelled leaves the scripted cancel in the queue for a later
    // one that can.
    if (cancellable) {
        for (auto it = answers_.begin(); it != answers_.end(); ++it) {
            if (it->kind != Answer::Kind::progressCancel) continue;
            progressCancelAt_ = it->value;
            answers_.erase(it);
            break;
        }
    }
    if (trace_) {
        print("{\"progress\":{\"caption\":" + jsonString(caption) +
              ",\"cancellable\":" + (cancellable ? "true" : "false") + "}}");
    }
    return true;
}

void HeadlessUiHost::drawProgress(int percent) {
    progressDrawn_.push_back(percent);
    progressLast_ = percent;
    if (trace_) print("{\"progress\":" + std::to_string(percent) + "}");
}

bool HeadlessUiHost::progressCancelled() {
    // With "progress cancel 50", a last drawn 40 gives false and 50 gives true. Even "progress
    // cancel 0" waits for a first drawing, since progressLast_ starts at -1.
    return progressOpen_ && progressCancellable_ && progressCancelAt_ >= 0 &&
           progressLast_ >= progressCancelAt_;
}

void HeadlessUiHost::closeProgress() {
    if (!progressOpen_) return;
    progressOpen_ = false;
    if (trace_) print("{\"progress\":null}");
}

bool HeadlessUiHost::openOngoing(std::string_view title, bool withDone) {
    ongoingOpen_ = true;
    ongoingText_.clear();
    // Without a scripted answer the first poll reports Cancel, so a caller polling for a button
    // gets one at once.
    ongoingButton_ = kAnswerCancel;
    for (auto it = answers_.begin(); it != answers_.end(); ++it) {
        if (it->kind != Answer::Kind::ongoing) continue;
        ongoingButton_ = it->value;
        answers_.erase(it);
        break;
    }
    // A scripted "done" cannot press a button that is not offered and becomes Cancel. "wait" was
    // stored as 0 and stays so.
    if (ongoingButton_ == kAnswerOk && !withDone) ongoingButton_ = kAnswerCancel;
    if (trace_) print("{\"ongoing\":{\"title\":" + jsonString(title) + "}}");
    return true;
}

void HeadlessUiHost::setOngoingText(std::string_view text) {
    ongoingText_ = text;
    if (trace_) print("{\"ongoing\":{\"text\":" + jsonString(text) + "}}");
}

int HeadlessUiHost::pollOngoing() { return ongoingOpen_ ? ongoingButton_ : kAnswerNone; }

void HeadlessUiHost::closeOngoing() {
    if (!ongoingOpen_) return;
    ongoingOpen_ = false;
    if (trace_) print("{\"ongoing\":null}");
}

DialogResult HeadlessUiHost::runDialog(const DialogRequest& request) {
    dialogs_.push_back(request);
    // With no fitting answer the result goes back as constructed, without the request's values.
    DialogResult result;
    const std::string name = lowered(request.name);
    for (auto it = answers_.begin(); it != answers_.end(); ++it) {
        if (it->kind != Answer::Kind::dialog || lowered(it->pattern) != name) continue;
        result.result = it->value;
        // The request's values come first and the scripted ones are laid over them, so controls
        // the script leaves out keep what they were given.
        result.values = request.values;
        for (const auto& [control, value] : it->values) result.values[control] = value;
        answers_.erase(it);
        break;
    }
    if (trace_) {
        print("{\"dialog\":{\"name\":" + jsonString(request.name) +
              ",\"result\":" + std::to_string(result.result) + "}}");
    }
    return result;
}

void HeadlessUiHost::setTitle(std::string_view title) { title_ = title; }

// Forgets what was recorded so far. Answers still queued, the wait depth and an open progress or
// ongoing box are left as they are.
void HeadlessUiHost::clear() {
    boxes_.clear();
    errors_.clear();
    unexpected_.clear();
    statusTexts_.clear();
    status_.clear();
    beeps_.clear();
    progressDrawn_.clear();
    progressOpenings_ = 0;
    dialogs_.clear();
    title_.clear();
}

namespace {
HeadlessUiHost defaultHost{true};
UiHost* currentHost = nullptr;
}  // namespace

UiHost& uiHost() { return currentHost ? *currentHost : defaultHost; }

// The pointer is kept without taking ownership, so the host must outlive its use. Passing null
// brings back the default host and has to happen before an installed one is destroyed.
void setUiHost(UiHost* host) { currentHost = host; }
