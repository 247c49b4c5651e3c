#pragma once

// One QApplication for every shell test in the program. A test calls
// qtTestApp() before it makes a widget; the application lives until exit.
// Header only: the test program is built from the *_test.cpp files alone.

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

#include <cstdlib>

inline QApplication& qtTestApp()
{
    static int argc = 1;
    static char name[] = "shell_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at static destruction Qt's own globals are already
    // gone, and taking the application down then crashes.
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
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
