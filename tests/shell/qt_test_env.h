#pragma once

// One QApplication for every shell test in the program. A test calls
// qtTestApp() before it makes a widget; the application lives until exit.
// Header only: the test program is built from the *_test.cpp files alone.

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

#include <cstdlib>
#include <memory>

inline QApplication& qtTestApp()
{
    static int argc = 1;
    static char name[] = "shell_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit Qt's own globals go before a static would.
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return std::make_unique<QApplication>(argc, argv).release();
    }();
    return *app;
}

// Runs what is pending (posted events, deferred deletes).
inline void processPendingEvents()
{
    qtTestApp();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
