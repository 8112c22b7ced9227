#pragma once

#include <QString>

// The program's place in the desktop session, in its XDG forms: the login item is an autostart entry, and a
// desktop entry registers the program as the handler of tel: and callto: links. Below TOLVANEX_HOME when set.
namespace LoginItems {

// $XDG_CONFIG_HOME/autostart/tolvanex.desktop
QString autostartEntryPath();
// $XDG_DATA_HOME/applications/tolvanex.desktop
QString desktopEntryPath();
// The desktop entry's text for executable.
QString desktopEntry(const QString &executable, bool autostart);

// Writes (or removes) the autostart entry; the last request wins.
bool addToLoginItems(const QString &executable);
void removeFromLoginItems();
// Writes the desktop entry when it is missing or names another executable.
bool setupDesktopEntry(const QString &executable);

} // namespace LoginItems
