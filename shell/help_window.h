#pragma once
// The help window: the program's HTML help pages in one QTextBrowser window,
// one anchor per topic number (the command numbers are the topics).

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
