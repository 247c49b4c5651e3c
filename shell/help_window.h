#pragma once
// The help window: the program's HTML help pages in one QTextBrowser window,
// one anchor per topic number (the command numbers are the topics).

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <QUrl>

class QTextBrowser;

// Opens the window (or raises it) at the page holding the topic's anchor;
// an unknown topic shows the contents.
void showHelpTopic(int topic);
void showHelpContents();
// The index of topics, to find a topic by its name.
void showHelpSearch();
// "How to use help".
void showHelpOnHelp();
// Closes the window if it is open; nothing otherwise.
void closeHelpWindow();
// The README, from the installed share folder or the source tree, with the
// desktop's viewer for it. Messages 1097/1098 when it cannot be found or shown.
void showReadme();

struct HelpTopic {
    int number = 0;
    std::string title;
    std::string page;   // "edit.html"
};
// Every topic of the pages, in order of number.
const std::vector<HelpTopic>& helpTopics();
// qrc:/help/<page>#<topic>; empty for a topic no page holds.
QUrl helpTopicUrl(int topic);
QUrl helpContentsUrl();

// Where the README is looked for, in order, and the first that exists
// (empty when none does).
std::vector<std::filesystem::path> readmeCandidates();
std::filesystem::path findReadme(std::span<const std::filesystem::path> candidates);

// The window's browser; nullptr while the window is closed.
QTextBrowser* helpBrowser();
