#include "shell/help_window.h"

void showHelpTopic(int) {}
void showHelpContents() {}
void showHelpSearch() {}
void showHelpOnHelp() {}
void closeHelpWindow() {}
void showReadme() {}
