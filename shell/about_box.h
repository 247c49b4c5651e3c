#pragma once
// The About box and the splash window shown during start-up.

#include <cstdint>
#include <memory>
#include <string>

#include <QIcon>

class QWidget;

// "Using sequencer engine version 4.00": the high and the low byte of the word.
std::string engineVersionLine(uint16_t versionWord);
// "Lumeno 3.01".
std::string productLine();

// The program's icon, drawn at the usual sizes.
QIcon programIcon();

// The modal About box: product, version, engine version, the program icon, OK.
void runAboutBox(QWidget* parent);

// The same contents without OK, always on top; the caller owns it and shows it.
std::unique_ptr<QWidget> createSplashWindow();
