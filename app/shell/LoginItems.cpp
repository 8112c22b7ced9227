/*
 * Writes and removes the per-user files that tie the program to the desktop: an autostart entry,
 * an application entry that offers it for telephone links, and a systemd user unit. All paths come
 * from base(), so one environment variable moves the whole set to another folder. Text is
 * generated by separate functions and written through writeFile(); changes to the unit are
 * followed by a reload of the service manager.
 */
#include "LoginItems.h"

#include "Log.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace LoginItems {
namespace {

QString base(QStandardPaths::StandardLocation location, const char *folder, const char *file = "tolvanex.desktop")
{
    const QString root = qEnvironmentVariable(Paths::HomeOverrideVariable);
    // The override replaces the whole standard location: with "/tmp/t" the autostart entry is
    // "/tmp/t/autostart/tolvanex.desktop".
    const QString dir = root.isEmpty() ? QStandardPaths::writableLocation(location) : root;
    return dir + QLatin1Char('/') + QLatin1String(folder) + QLatin1Char('/') + QLatin1String(file);
}

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void reloadServiceManager(const CommandRunner &run)
{
    // A runner passed in is called even under the override; only the default command is held back.
    if (!run && !qEnvironmentVariableIsEmpty(Paths::HomeOverrideVariable))
        return; // the unit is not where the service manager looks
    const auto reload = run ? run : CommandRunner(runCommand);
    if (reload(QStringLiteral("systemctl"), {QStringLiteral("--user"), QStringLiteral("daemon-reload")}) != 0)
        TVX_LOG_ERROR("Error loading launch agent {}.", launchAgentPath());
}

bool writeFile(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).path());
    // QSaveFile writes to a temporary file and renames it on commit, so a failure leaves the
    // previous file intact. It does not create folders, hence the mkpath before it.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        TVX_LOG_ERROR("Error writing {}: {}", path, file.errorString());
        return false;
    }
    return true;
}

// Exec keys quote arguments with double quotes and escape ", `, $ and \ inside them.
QString quoted(const QString &executable)
{
    QString escaped;
    for (const QChar c : executable) {
        // A path /opt/a$b comes out as "/opt/a\$b", quotes included.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

QString autostartEntryPath()
{
    return base(QStandardPaths::GenericConfigLocation, "autostart");
}

// Where desktops look for applications; below TOLVANEX_HOME when set (the telephone-handler choice looks there too),
// so that a demo or a test never registers its build with the user's desktop.
QString desktopEntryPath()
{
    return base(QStandardPaths::GenericDataLocation, "applications");
}

QString desktopEntry(const QString &executable, bool autostart)
{
    // Both values go into a single arg() call, so a "%2" within the path is not mistaken for a
    // placeholder. Only the application entry takes a URL (%u) and lists the link types; the
    // autostart entry starts the program without arguments.
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Tolvanex BQC Client\n"
                                  "Comment=Business telephone client\nExec=%1%2\nTerminal=false\n"
                                  "Categories=Network;Telephony;\n")
                       .arg(quoted(executable), autostart ? QString() : QStringLiteral(" %u"));
    if (!autostart)
        text += QStringLiteral("MimeType=x-scheme-handler/tel;x-scheme-handler/callto;\n");
    return text;
}

bool addToLoginItems(const QString &executable)
{
    return writeFile(autostartEntryPath(), desktopEntry(executable, true));
}

void removeFromLoginItems()
{
    QFile::remove(autostartEntryPath());
}

void followAutoStart(bool autoStart, const QString &executable)
{
    if (autoStart)
        addToLoginItems(executable);
    else
        removeFromLoginItems();
}

bool setupDesktopEntry(const QString &executable)
{
    const QString path = desktopEntryPath();
    const QString text = desktopEntry(executable, false);
    // A missing file reads as empty and so differs from the entry, which gets it written; an
    // unchanged entry is not touched.
    if (readFile(path) == text)
        return true;
    return writeFile(path, text);
}

void removeDesktopEntry()
{
    QFile::remove(desktopEntryPath());
}

QString launchAgentPath()
{
    return base(QStandardPaths::GenericConfigLocation, "systemd/user", "com.tolvanex.Tolvanex-Client.service");
}

QString launchAgent(const QString &executable)
{
    return QStringLiteral("[Unit]\nDescription=Tolvanex BQC Client\n\n[Service]\nType=simple\nExecStart=%1\n")
        .arg(quoted(executable));
}

int runCommand(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // -1 stands for a command that did not start, ran out of time or crashed; callers treat it
    // like any other nonzero exit code.
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

// Keeps an existing unit and changes only its first ExecStart line, so other edits in it survive.
// A missing or empty file, or one without that line, is replaced by a fresh unit.
void setupLaunchAgent(const QString &executable, const CommandRunner &run)
{
    const QString path = launchAgentPath();
    if (!QDir().mkpath(QFileInfo(path).path())) {
        TVX_LOG_ERROR("Error creating the folder of {}", path);
        return;
    }
    const QString execStart = QStringLiteral("ExecStart=") + quoted(executable);
    QString agent = readFile(path);
    if (!agent.isEmpty()) {
        // The multiline option lets ^ and $ match at line ends; without it only a text consisting
        // of this single line could match.
        static const QRegularExpression execLine(QStringLiteral("^ExecStart=.*$"), QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = execLine.match(agent);
        // Nothing is written or reloaded when the line already names this executable.
        if (match.hasMatch() && match.captured() == execStart)
            return; // current
        if (match.hasMatch())
            agent.replace(match.capturedStart(), match.capturedLength(), execStart);
        else
            agent = launchAgent(executable);
    } else {
        agent = launchAgent(executable);
    }
    // The service manager is told only after the new unit is in place.
    if (writeFile(path, agent))
        reloadServiceManager(run);
}

void removeLaunchAgent(const CommandRunner &run)
{
    const QString path = launchAgentPath();
    if (!QFile::exists(path))
        return;
    if (!QFile::remove(path))
        TVX_LOG_ERROR("Error deleting {}", path);
    // Runs even when the deletion failed; only a unit that did not exist skips the reload.
    reloadServiceManager(run);
}

} // namespace LoginItems
