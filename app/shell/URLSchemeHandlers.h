#pragma once

#include <QIcon>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The desktop's handlers of URL schemes (tel:, callto:): the applications whose desktop entries name
// x-scheme-handler/<scheme>, found in the XDG data folders, and the default one, read and set with xdg-mime (run
// with an argument list, never through a shell).
namespace URLSchemeHandlers {

struct Handler {
    QString desktopID; // "tolvanex.desktop", "kde-foo.desktop"
    QString name;
    QIcon icon;
};

// The keys of the [Desktop Entry] group of a desktop entry's text (other groups, comments and lines without a key
// are left out; the first of a repeated key counts).
QMap<QString, QString> parseDesktopEntry(const QByteArray &text);

// Runs a program with arguments (with TOLVANEX_HOME set, that is its XDG configuration home and its first data
// folder); answers its standard output, or none when it did not run or failed.
using Runner = std::function<std::optional<QString>(const QString &program, const QStringList &arguments)>;
std::optional<QString> run(const QString &program, const QStringList &arguments);

// The applications folders in order of precedence: TOLVANEX_HOME's when set, $XDG_DATA_HOME, then each of
// $XDG_DATA_DIRS.
QStringList applicationFolders();
// Every application that handles scheme, once per desktop ID (the first folder wins), ordered by name; entries
// that are hidden or have no name are left out.
QList<Handler> handlers(const QString &scheme);
// The desktop ID of the default handler of scheme; empty when there is none.
QString defaultHandler(const QString &scheme, const Runner &runner = run);
// Makes desktopID the default handler of every scheme.
bool setDefaultHandler(const QString &desktopID, const QStringList &schemes, const Runner &runner = run);

} // namespace URLSchemeHandlers
