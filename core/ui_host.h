#pragma once
// What the program's logic asks of the user interface. The window program
// implements it with Qt; velmix-batch and tests use HeadlessUiHost.

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Message box type: the button set in the low four bits, the icon, the
// default button and the modality.
inline constexpr int kBoxOk = 0;
inline constexpr int kBoxOkCancel = 1;
inline constexpr int kBoxAbortRetryIgnore = 2;
inline constexpr int kBoxYesNoCancel = 3;
inline constexpr int kBoxYesNo = 4;
inline constexpr int kBoxRetryCancel = 5;
inline constexpr int kBoxButtonsMask = 0x000F;
inline constexpr int kBoxIconStop = 0x0010;
inline constexpr int kBoxIconQuestion = 0x0020;
inline constexpr int kBoxIconExclamation = 0x0030;
inline constexpr int kBoxIconInformation = 0x0040;
inline constexpr int kBoxIconMask = 0x00F0;
inline constexpr int kBoxDefaultSecond = 0x0100;
inline constexpr int kBoxDefaultThird = 0x0200;
inline constexpr int kBoxDefaultMask = 0x0F00;
inline constexpr int kBoxSystemModal = 0x1000;

// Message box flags.
inline constexpr int kBoxFlagHelp = 0x0001;           // a last "&Help" button
inline constexpr int kBoxFlagDefaultFourth = 0x0100;  // the fourth button is the default

// Button numbers, which are also the answers. 0: the box could not be shown.
inline constexpr int kAnswerNone = 0;
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerCancel = 2;
inline constexpr int kAnswerAbort = 3;
inline constexpr int kAnswerRetry = 4;
inline constexpr int kAnswerIgnore = 5;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;
inline constexpr int kAnswerHelp = 300;   // opens the help topic; the box stays

enum class BoxIcon { none, stop, question, exclamation, information };

// The speaker beep, or the sound of a box icon.
enum class BeepKind { plain, stop, question, exclamation, information };

struct BoxButton {
    int number = 0;
    std::string text;   // with its "&" mnemonic
    bool operator==(const BoxButton&) const = default;
};

// Everything a host needs to show one message box.
struct MessageBoxSpec {
    std::string caption;
    std::string text;
    std::vector<BoxButton> buttons;   // in order, Help last when present
    int defaultButton = kAnswerNone;  // number of the button with the focus
    BoxIcon icon = BoxIcon::none;
    int helpTopic = 0;                // what Help and F1 open while the box is up
    bool beep = false;                // beep before the box appears
    bool systemModal = false;
};

// What a dialog's check says of the values OK was pressed with. The default
// lets the dialog end; a refusal keeps it up.
struct DialogCheck {
    bool refused = false;
    std::string message;   // shown in the error box; empty: no box
    std::string focus;     // "c<id>": the control given the focus, its text selected
};

struct DialogRequest {
    std::string name;                           // dialog resource name, "EVTFILT"
    std::map<std::string, std::string> values;  // initial values by control name ("c702")
    // Called by a host that can keep the dialog up, with the values OK would
    // end it with; hosts that cannot leave it to the caller.
    std::function<DialogCheck(const std::map<std::string, std::string>& values)> check = {};
};

struct DialogResult {
    int result = 0;                             // 0 cancelled, else how the dialog ended
    std::map<std::string, std::string> values;  // values the dialog ended with
};

class UiHost {
public:
    virtual ~UiHost() = default;

    // Shows the box and waits; the number of the button pressed, 0 when the
    // box could not be shown (callers read 0 as Cancel or No).
    virtual int messageBox(const MessageBoxSpec& box) = 0;
    // The status line; an empty text clears it.
    virtual void setStatusText(std::string_view text) = 0;
    virtual void beep(BeepKind kind) = 0;
    // The wait cursor nests: each pop restores the cursor of before its push.
    virtual void pushWaitCursor() = 0;
    virtual void popWaitCursor() = 0;

    // One progress box at a time. open() false: none could be made.
    virtual bool openProgress(std::string_view caption, bool cancellable) = 0;
    virtual void drawProgress(int percent) = 0;
    // Lets the user act; true once Cancel was pressed.
    virtual bool progressCancelled() = 0;
    virtual void closeProgress() = 0;

    // One ongoing-process box at a time: a line of text, Cancel, and Done
    // when withDone. poll gives the button pressed, 0 while none.
    virtual bool openOngoing(std::string_view title, bool withDone) = 0;
    virtual void setOngoingText(std::string_view text) = 0;
    virtual int pollOngoing() = 0;
    virtual void closeOngoing() = 0;

    virtual DialogResult runDialog(const DialogRequest& request) = 0;

    // The main window caption.
    virtual void setTitle(std::string_view title) = 0;

    // The program's error box and the consistency-failure box, shown on this
    // host (the same boxes as the free functions of core/messages.h).
    void showError(std::string_view text);
    void showUnexpected(std::string_view text, std::string_view module, int line);
};

// The host of velmix-batch and the tests. Boxes are printed as
// "Caption: text"; with trace on, everything is printed as JSON lines:
//   {"box":{"caption":"Lumeno","text":"Save?","icon":"question",
//           "buttons":["yes","no","cancel","help"],"default":"yes","answer":"no"}}
//   {"status":"Auto-save in progress..."}   {"beep":"plain"}
//   {"progress":{"caption":"Transpose","cancellable":true}}  {"progress":42}
//   {"progress":null} (closed)   {"ongoing":{"title":…,"text":…}}
//   {"dialog":{"name":"EVTFILT","result":0}}
// Questions take their default button unless an answers script says
// otherwise; dialogs are cancelled unless scripted.
//
// Answers script, one entry a line; blank lines and lines starting with '#'
// are skipped; entries are used up in the order they come:
//   yes | no | cancel | ok | retry | ignore | abort
//       answers the next message box.
//   PATTERN=ANSWER
//       answers the next message box whose caption or text contains PATTERN
//       (case kept). A box takes the first entry, in order, that is either
//       a plain answer or a pattern it matches; the others wait.
//   dialog NAME RESULT [CONTROL=VALUE ...]
//       ends the next run of dialog NAME (compared without case) with RESULT
//       ("ok" 1, "cancel" 0, or a number) and these values; a value in double
//       quotes may hold blanks, \" and \\.
//   progress cancel PERCENT
//       presses Cancel in the next cancellable progress box once it has
//       drawn PERCENT or more.
//   ongoing done | cancel | wait
//       the next ongoing-process box: Done or Cancel is pressed at the first
//       poll, or nothing is pressed (the caller waits for its own event).
//       Done on a box without that button counts as Cancel. Unscripted,
//       Cancel is pressed so a batch run never hangs.
// An answer the box does not offer is used up and the default is taken.
class HeadlessUiHost : public UiHost {
public:
    struct ShownBox {
        MessageBoxSpec box;
        int answer = kAnswerNone;
    };

    explicit HeadlessUiHost(bool quiet = false) : quiet_(quiet) {}

    int messageBox(const MessageBoxSpec& box) override;
    void setStatusText(std::string_view text) override;
    void beep(BeepKind kind) override;
    void pushWaitCursor() override;
    void popWaitCursor() override;
    bool openProgress(std::string_view caption, bool cancellable) override;
    void drawProgress(int percent) override;
    bool progressCancelled() override;
    void closeProgress() override;
    bool openOngoing(std::string_view title, bool withDone) override;
    void setOngoingText(std::string_view text) override;
    int pollOngoing() override;
    void closeOngoing() override;
    DialogResult runDialog(const DialogRequest& request) override;
    void setTitle(std::string_view title) override;

    void setTrace(bool on) { trace_ = on; }
    // Where printed lines go (without their line break); stderr by default.
    void setOutput(std::function<void(const std::string&)> output);
    // Adds the entries of a script to the queue. False, with a message naming
    // the line, when a line cannot be read; nothing is added then.
    bool addAnswers(std::string_view script, std::string* error = nullptr);
    bool loadAnswers(const std::string& path, std::string* error = nullptr);
    size_t pendingAnswers() const { return answers_.size(); }

    // What was shown, for tests.
    const std::vector<ShownBox>& boxes() const { return boxes_; }
    const std::vector<std::string>& errors() const { return errors_; }   // texts of "Error" boxes
    const std::vector<std::string>& unexpected() const { return unexpected_; }
    const std::vector<std::string>& statusTexts() const { return statusTexts_; }
    const std::string& statusText() const { return status_; }
    const std::vector<BeepKind>& beeps() const { return beeps_; }
    const std::vector<int>& progressDrawn() const { return progressDrawn_; }
    bool progressOpen() const { return progressOpen_; }
    int progressOpenings() const { return progressOpenings_; }
    const std::string& progressCaption() const { return progressCaption_; }
    bool ongoingOpen() const { return ongoingOpen_; }
    const std::string& ongoingText() const { return ongoingText_; }
    const std::vector<DialogRequest>& dialogs() const { return dialogs_; }
    int waitDepth() const { return waitDepth_; }
    const std::string& title() const { return title_; }
    void clear();

    struct Answer {
        enum class Kind { box, dialog, progressCancel, ongoing };
        Kind kind = Kind::box;
        std::string pattern;   // box: empty for any box; dialog: its name
        int value = 0;         // button, dialog result, percent
        std::map<std::string, std::string> values;
    };

private:
    void print(const std::string& line) const;
    int answerFor(const MessageBoxSpec& box);
    void record(const MessageBoxSpec& box);

    bool quiet_;
    bool trace_ = false;
    std::function<void(const std::string&)> output_;
    std::deque<Answer> answers_;
    std::vector<ShownBox> boxes_;
    std::vector<std::string> errors_;
    std::vector<std::string> unexpected_;
    std::vector<std::string> statusTexts_;
    std::string status_;
    std::vector<BeepKind> beeps_;
    std::vector<int> progressDrawn_;
    bool progressOpen_ = false;
    bool progressCancellable_ = false;
    int progressOpenings_ = 0;
    int progressLast_ = -1;       // percent last drawn in the open box
    int progressCancelAt_ = -1;   // -1: not scripted
    std::string progressCaption_;
    bool ongoingOpen_ = false;
    int ongoingButton_ = kAnswerCancel;
    std::string ongoingText_;
    std::vector<DialogRequest> dialogs_;
    int waitDepth_ = 0;
    std::string title_;
};

// Quotes a text as a JSON string.
std::string jsonString(std::string_view text);
// "yes", "no", … for a button number; empty for an unknown one.
std::string_view answerName(int number);

// The host in use; a quiet headless host until one is installed.
UiHost& uiHost();
void setUiHost(UiHost* host);   // nullptr: back to the default
