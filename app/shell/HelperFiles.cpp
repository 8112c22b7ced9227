/*
 * Locates the helper tool and plug-ins, decides from their presence and versions whether they need
 * installing, and runs the script that removes them. The checks and the removal work on the paths
 * in a Locations value, normally built by locations().
 */
#include "HelperFiles.h"

#include "Log.h"
#include "SoftwareUpdater.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace HelperFiles {

Locations locations(const QString &root)
{
    const QDir base(root);
    // The package and script follow the program's own folder, whatever root is.
    const QString share = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/tolvanex/");
    return {
        base.filePath(QStringLiteral("usr/libexec/tolvanex/com.tolvanex.Portreeve")),
        base.filePath(QStringLiteral("usr/lib/tolvanex/printers/Tolvanex/TolvanexFax.bundle")),
        base.filePath(QStringLiteral("usr/lib/tolvanex/addressbook/TolvanexABDialer.bundle")),
        QDir::cleanPath(share + QStringLiteral("HelperFiles.deb")),
        QDir::cleanPath(share + QStringLiteral("uninstall-helper-files")),
    };
}

QString bundleVersion(const QString &bundle)
{
    QFile file(bundle + QStringLiteral("/version"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Reads at most 64 bytes of the first line; an empty file gives the same result as a missing
    // one.
    return QString::fromUtf8(file.readLine(64)).trimmed();
}

bool needsInstall(const Locations &locations, const QString &appVersion)
{
    if (!QFileInfo(locations.helperTool).isFile())
        return true;
    for (const QString &plugin : {locations.faxPlugin, locations.dialerPlugin}) {
        const QString version = bundleVersion(plugin);
        // For program version 2.1, a plug-in at 2.0 asks for an install, while 2.1 or 2.2 does
        // not.
        if (version.isEmpty() || SoftwareUpdater::compareVersions(version, appVersion) < 0)
            return true;
    }
    return false;
}

bool removeHelperFiles(const Locations &locations)
{
    TVX_LOG_DEBUG("{}", __func__);
    QProcess script;
    script.setProgram(locations.removalScript);
    script.start();
    // Blocks the caller for up to 10 seconds to start and 120 to finish. A script still running
    // after that is killed when the QProcess is destroyed.
    const bool ok = script.waitForStarted(10000) && script.waitForFinished(120000) &&
                    script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
    // UnknownError is QProcess's value when no error occurred, so there the exit code explains the
    // failure.
    if (!ok)
        TVX_LOG_ERROR("Error executing uninstall script: {} {}", locations.removalScript,
                      script.error() == QProcess::UnknownError ? QStringLiteral("exit code %1").arg(script.exitCode())
                                                               : script.errorString());
    return ok;
}

} // namespace HelperFiles
