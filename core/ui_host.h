#pragma once
// What the program's logic asks of the user interface. The window program
// implements it with Qt; velmix-batch and tests use HeadlessUiHost.

#include <string>
#include <string_view>
#include <vector>

class UiHost {
public:
    virtual ~UiHost() = default;
    // The program's error box: a beep, then "Error" with the exclamation icon.
    virtual void showError(std::string_view text) = 0;
    // A consistency failure the program survives: "Unexpected situation",
    // "%s\n%s: %d" with the text, the source module and the line.
    virtual void showUnexpected(std::string_view text, std::string_view module, int line) = 0;
    // The main window caption.
    virtual void setTitle(std::string_view title) = 0;
};

// Prints boxes on stderr (unless quiet) and keeps them for tests.
class HeadlessUiHost : public UiHost {
public:
    explicit HeadlessUiHost(bool quiet = false) : quiet_(quiet) {}
    void showError(std::string_view text) override;
    void showUnexpected(std::string_view text, std::string_view module, int line) override;
    void setTitle(std::string_view title) override;

    const std::vector<std::string>& errors() const { return errors_; }
    const std::vector<std::string>& unexpected() const { return unexpected_; }
    const std::string& title() const { return title_; }
    void clear();

private:
    bool quiet_;
    std::vector<std::string> errors_;
    std::vector<std::string> unexpected_;
    std::string title_;
};

// The host in use; a quiet headless host until one is installed.
UiHost& uiHost();
void setUiHost(UiHost* host);   // nullptr: back to the default
