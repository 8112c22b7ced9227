/*
 * Works out folder locations from the environment. The four base folders share resolve(), where
 * the override root wins over the XDG variable, which wins over a path below the home directory;
 * logDir() builds on the state folder. Nothing is cached, so a changed variable takes effect on
 * the next call.
 */
#include "Paths.h"

#include <QDir>

namespace {

QString resolve(const char *xdgVariable, const char *homeRelative, const char *overrideSub)
{
    QString dir;
    const QString root = qEnvironmentVariable(Paths::HomeOverrideVariable);
    if (!root.isEmpty()) {
        dir = QDir(root).filePath(QString::fromLatin1(overrideSub));
    } else {
        QString base = qEnvironmentVariable(xdgVariable);
        // XDG: relative paths are invalid and must be ignored.
        if (base.isEmpty() || QDir::isRelativePath(base))
            base = QDir::home().filePath(QString::fromLatin1(homeRelative));
        // XDG_CONFIG_HOME=/x gives /x/tolvanex. The override branch adds no application folder:
        // root /t gives /t/config.
        dir = QDir(base).filePath(QStringLiteral("tolvanex"));
    }
    QDir().mkpath(dir);
    return dir;
}

} // namespace

namespace Paths {

QString configDir() { return resolve("XDG_CONFIG_HOME", ".config", "config"); }
QString dataDir() { return resolve("XDG_DATA_HOME", ".local/share", "data"); }
QString cacheDir() { return resolve("XDG_CACHE_HOME", ".cache", "cache"); }
QString stateDir() { return resolve("XDG_STATE_HOME", ".local/state", "state"); }

QString userDataHome()
{
    const QString base = qEnvironmentVariable("XDG_DATA_HOME");
    return base.isEmpty() || QDir::isRelativePath(base) ? QDir::home().filePath(QStringLiteral(".local/share")) : base;
}

QStringList systemDataDirs()
{
    QStringList dirs;
    // Relative entries are dropped one by one, and the defaults apply only when nothing is left:
    // "/a:rel:/b" yields /a and /b.
    for (const QString &dir : qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (!QDir::isRelativePath(dir))
            dirs.append(QDir::cleanPath(dir));
    return dirs.isEmpty() ? QStringList{QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")} : dirs;
}

QString logDir()
{
    const QString dir = QDir(stateDir()).filePath(QStringLiteral("log"));
    QDir().mkpath(dir);
    return dir;
}

} // namespace Paths
