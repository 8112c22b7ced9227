#pragma once

#include <QString>
#include <QStringList>

// Where the application keeps its files, following the XDG base directories:
//   config  $XDG_CONFIG_HOME/tolvanex   (~/.config/tolvanex)
//   data    $XDG_DATA_HOME/tolvanex     (~/.local/share/tolvanex)
//   cache   $XDG_CACHE_HOME/tolvanex    (~/.cache/tolvanex)
//   state   $XDG_STATE_HOME/tolvanex    (~/.local/state/tolvanex), logs below it in log/
// When TOLVANEX_HOME is set, all four lie below it instead (config/, data/, cache/, state/), so tests and
// demos never touch the user's real home. The folders are created on first use.
namespace Paths {

inline constexpr const char *HomeOverrideVariable = "TOLVANEX_HOME";

QString configDir();
QString dataDir();
QString cacheDir();
QString stateDir();
QString logDir();

// The desktop's shared data folders, not the application's own (TOLVANEX_HOME does not move them): the user's
// ($XDG_DATA_HOME, else ~/.local/share) and the system's ($XDG_DATA_DIRS, else /usr/local/share and /usr/share), in
// the order they are searched.
QString userDataHome();
QStringList systemDataDirs();

} // namespace Paths
