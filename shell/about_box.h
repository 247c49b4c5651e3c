#pragma once
// The About box and the splash window shown during start-up.

#include <memory>

class QWidget;

// The modal About box: product, version, engine version and the program icon.
void runAboutBox(QWidget* parent);

// The same contents without OK, always on top; the caller owns it and shows it.
std::unique_ptr<QWidget> createSplashWindow();
