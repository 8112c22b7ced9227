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
// folder) without waiting for it; answer gets its standard output when it ends, or none when it did not run or
// failed. A runner may answer at once.
using Answer = std::function<void(const std::optional<QString> &output)>;
using Runner = std::function<void(const QString &program, const QStringList &arguments, const Answer &answer)>;
void run(const QString &program, const QStringList &arguments, const Answer &answer);

// The applications folders in order of precedence: TOLVANEX_HOME's when set, $XDG_DATA_HOME, then each of
// $XDG_DATA_DIRS.
QStringList applicationFolders();
// Every application that handles scheme, once per desktop ID (the first folder wins), ordered by name; entries
// that are hidden or have no name are left out.
QList<Handler> handlers(const QString &scheme);
// Asks for the desktop ID of the default handler of scheme; answer gets it, empty when there is none.
void queryDefaultHandler(const QString &scheme, const std::function<void(const QString &desktopID)> &answer,
                         const Runner &runner = run);
// Makes desktopID the default handler of every scheme; false when desktopID is refused (nothing runs then).
// done, when given, learns whether the change was made.
bool setDefaultHandler(const QString &desktopID, const QStringList &schemes, const std::function<void(bool)> &done = {},
                       const Runner &runner = run);

} // namespace URLSchemeHandlers
