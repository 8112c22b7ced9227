#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// The program's place in the desktop session, in its XDG forms: the login item is an autostart entry, and a
// desktop entry registers the program as the handler of tel: and callto: links. Below TOLVANEX_HOME when set.
namespace LoginItems {

// $XDG_CONFIG_HOME/autostart/tolvanex.desktop
QString autostartEntryPath();
// $XDG_DATA_HOME/applications/tolvanex.desktop (~/.local/share/applications)
QString desktopEntryPath();
// The desktop entry's text for executable.
QString desktopEntry(const QString &executable, bool autostart);

// Writes (or removes) the autostart entry; the last request wins.
bool addToLoginItems(const QString &executable);
void removeFromLoginItems();
// The login item follows AutoStart: added (replacing any) when on, removed when off.
void followAutoStart(bool autoStart, const QString &executable);
// Writes the desktop entry when it is missing or names another executable.
bool setupDesktopEntry(const QString &executable);
void removeDesktopEntry();

// The launch agent: a systemd user unit that starts the program on request.
// $XDG_CONFIG_HOME/systemd/user/com.tolvanex.Tolvanex-Client.service
QString launchAgentPath();
QString launchAgent(const QString &executable);
// Runs a program with arguments (no shell) and answers its exit code, -1 when it did not run.
using CommandRunner = std::function<int(const QString &program, const QStringList &arguments)>;
int runCommand(const QString &program, const QStringList &arguments);
// Writes the unit when it is missing, or points its ExecStart at executable when it names another one, then
// has the user's service manager reload (through run; by default systemctl, which is left alone while
// TOLVANEX_HOME keeps the files away from its folders). A current unit is left alone. Failures are logged.
void setupLaunchAgent(const QString &executable, const CommandRunner &run = {});
// Deletes the unit and has the service manager reload.
void removeLaunchAgent(const CommandRunner &run = {});

} // namespace LoginItems
