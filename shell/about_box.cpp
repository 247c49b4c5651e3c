#include "shell/about_box.h"

#include <QWidget>

void runAboutBox(QWidget*) {}

std::unique_ptr<QWidget> createSplashWindow() { return std::make_unique<QWidget>(); }
