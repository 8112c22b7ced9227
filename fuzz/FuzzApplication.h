#pragma once

#include "Paths.h"

#include <QGuiApplication>
#include <QTemporaryDir>

// The application a fuzz target of view models runs in: offscreen, with a home of its own so nothing of the user's
// (settings, the avatar cache) is read or written. Kept to the end of the process: the offscreen platform loses its
// screen when the application is destroyed.
inline QGuiApplication *fuzzGuiApplication()
{
    static int argc = 1;
    static char name[] = "tolvanex_fuzz";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QTemporaryDir home;
    qputenv(Paths::HomeOverrideVariable, home.path().toUtf8());
    static QGuiApplication *app = new QGuiApplication(argc, argv);
    return app;
}
