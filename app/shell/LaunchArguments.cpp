/*
 * Sorts command-line arguments into numbers to dial and files to open, and rewrites file arguments
 * so that another process can read them. actions() and forHandOver() share the same scheme and
 * path helpers, so both classify an argument alike.
 */
#include "LaunchArguments.h"

#include <QDir>
#include <QUrl>

namespace LaunchArguments {
namespace {

bool isDialScheme(const QString &scheme)
{
    return scheme.compare(QLatin1String("tel"), Qt::CaseInsensitive) == 0 ||
           scheme.compare(QLatin1String("callto"), Qt::CaseInsensitive) == 0;
}

QString schemeOf(const QString &argument)
{
    const int colon = argument.indexOf(QLatin1Char(':'));
    // "tel:100" gives "tel"; a leading colon or none gives an empty scheme.
    return colon > 0 ? argument.left(colon) : QString();
}

// The local path a file argument names: a file: URL's path (of this machine only), else the argument itself.
QString filePath(const QString &argument)
{
    if (schemeOf(argument).compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) {
        const QUrl url(argument);
        const bool here = url.host().isEmpty() || url.host() == QLatin1String("localhost");
        return url.isLocalFile() && here ? url.path(QUrl::FullyDecoded) : QString();
    }
    return argument;
}

} // namespace

std::optional<DialRequest> dialRequest(const QString &url)
{
    return DialURLs::dialRequest(url);
}

QList<Action> actions(const QStringList &arguments)
{
    QList<Action> list;
    for (const QString &argument : arguments) {
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-')))
            continue;
        if (isDialScheme(schemeOf(argument))) {
            if (const auto dial = dialRequest(argument))
                list.append({Action::Dial, dial->number, dial->immediate});
            // Also skips dial URLs without a usable number, so they are not taken for file names.
            continue;
        }
        const QString path = filePath(argument);
        if (!path.isEmpty())
            list.append({Action::OpenFile, path, false});
    }
    return list;
}

QStringList forHandOver(const QStringList &arguments, const QString &workingDirectory)
{
    QStringList out;
    out.reserve(arguments.size());
    const QDir base(workingDirectory);
    for (const QString &argument : arguments) {
        const bool file = !argument.isEmpty() && !argument.startsWith(QLatin1Char('-')) && !isDialScheme(schemeOf(argument));
        const QString path = file ? filePath(argument) : QString();
        // The receiver may have another working directory: "x/../a.cfg" given in "/home" becomes
        // "/home/a.cfg". Where filePath() finds no local path, the argument passes through
        // unchanged.
        out.append(path.isEmpty() ? argument : QDir::cleanPath(base.absoluteFilePath(path)));
    }
    return out;
}

} // namespace LaunchArguments
