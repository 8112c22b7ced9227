#pragma once

// The probe side of runX11Probe (tests/env/X11Probe.h): a probe program builds the themed application, checks its
// steps one by one, printing "ok" or "FAILED" with each, and exits 0 when all held.

#include "Settings.h"
#include "TVXTheme.h"
#include "TVXUIEnvironment.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>

namespace Probe {

inline int failures = 0;

inline void check(bool condition, const char *what)
{
    std::printf("%s %s\n", condition ? "ok" : "FAILED", what);
    std::fflush(stdout);
    if (!condition)
        ++failures;
}

// What main() returns: 0 when every check held.
inline int exitCode()
{
    return failures == 0 ? 0 : 1;
}

// The application with the program's theme, its settings in a folder of their own.
struct Application {
    Application(int &argc, char **argv) : app(argc, argv), settings(dir.filePath(QStringLiteral("settings.conf")))
    {
        TVXRegisterThemeImages();
        TVXApplyTheme();
        TVXUIEnvironment::shared()->setSettings(&settings);
    }

    QApplication app;
    QTemporaryDir dir;
    Settings settings;
};

} // namespace Probe
