#pragma once

#include <QString>

// The helper tool and the two plug-ins that lie outside the program: checked for presence and version at
// launch, installed from the installer package that ships with the program, removed by its removal script
// (run directly, never through a shell).
namespace HelperFiles {

struct Locations {
    QString helperTool;       // the privileged helper tool (an executable)
    QString faxPlugin;        // TolvanexFax.bundle: a folder whose file "version" holds its dotted version
    QString dialerPlugin;     // TolvanexABDialer.bundle, likewise
    QString installerPackage; // the package of the three
    QString removalScript;    // the executable that removes the three
};

// The installed places below root ("/" for the system), the package and script beside the program.
Locations locations(const QString &root = QStringLiteral("/"));

// The plug-in's version; empty when the folder or its version file is missing.
QString bundleVersion(const QString &bundle);

// True when the tool is missing, a plug-in is missing, or a plug-in is older than appVersion.
bool needsInstall(const Locations &locations, const QString &appVersion);

// Runs the removal script and waits for it; false (logged) when it is missing or fails.
bool removeHelperFiles(const Locations &locations);

} // namespace HelperFiles
