/*
 * Finds the applications that can open a URL scheme by reading desktop entries, and asks or
 * changes the default one through an external command. Listing is synchronous and walks the
 * application folders in order of precedence, parsing each entry and filtering by MIME type. The
 * default is read and set through a Runner that reports by callback, so another runner can stand
 * in for the process. Both paths build the scheme's MIME type with the same helper.
 */
#include "URLSchemeHandlers.h"

#include "Log.h"
#include "LogSite.h"
#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace URLSchemeHandlers {

namespace {

const QString XdgMime = QStringLiteral("xdg-mime");
constexpr qint64 MaximumEntrySize = 1024 * 1024;

QString mimeType(const QString &scheme)
{
    return QStringLiteral("x-scheme-handler/") + scheme;
}

// The [Desktop Entry] group's keys of a desktop entry file.
QMap<QString, QString> desktopEntry(const QString &path)
{
    QFile file(path);
    // Desktop entries are small; a larger file is not one.
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaximumEntrySize)
        return {};
    return parseDesktopEntry(file.readAll());
}

// Tries the full locale, then the language, then the plain key. For de_AT and Name that is
// Name[de_AT], Name[de], Name; an empty translation counts as missing.
QString localized(const QMap<QString, QString> &entry, const QString &key)
{
    const QLocale locale;
    const QString language = locale.name().section(QLatin1Char('_'), 0, 0);
    for (const QString &variant : {locale.name(), language}) {
        const QString value = entry.value(key + QLatin1Char('[') + variant + QLatin1Char(']'));
        if (!value.isEmpty())
            return value;
    }
    return entry.value(key);
}

// An absolute path is loaded as a file and any other name is looked up in the icon theme. No name
// gives a null icon.
QIcon iconFor(const QString &name)
{
    if (name.isEmpty())
        return {};
    if (QFileInfo(name).isAbsolute())
        return QIcon(name);
    return QIcon::fromTheme(name);
}

} // namespace

QMap<QString, QString> parseDesktopEntry(const QByteArray &text)
{
    QMap<QString, QString> keys;
    bool inGroup = false;
    for (const QString &raw : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        // The split is at the first equals sign, so "Name[de] = A=B" gives the key "Name[de]" and
        // the value "A=B". A line with no equals sign, or one that starts with it, has no key.
        // Escape sequences in values stay as written.
        const int equals = line.indexOf(QLatin1Char('='));
        if (!inGroup || line.startsWith(QLatin1Char('#')) || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        if (!key.isEmpty() && !keys.contains(key)) // the first of a repeated key counts
            keys.insert(key, line.mid(equals + 1).trimmed());
    }
    return keys;
}

// Gives one answer per run, through either a failed start or the end of the process. The answer
// arrives later from the event loop or, for a failed start, possibly before this returns, so
// callers must be ready for both.
void run(const QString &program, const QStringList &arguments, const Answer &answer)
{
    // Owned by the application, so one still running at quit ends with it.
    auto *process = new QProcess(QCoreApplication::instance());
    // With TOLVANEX_HOME the choice of a handler is kept below it, and the program's desktop entry there is seen
    // beside the desktop's.
    const QString root = qEnvironmentVariable(Paths::HomeOverrideVariable);
    if (!root.isEmpty()) {
        // Starts from the full system environment so that everything but the two XDG variables is
        // passed on. With root /r and system folders /a and /b, XDG_DATA_DIRS becomes "/r:/a:/b".
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root);
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), (QStringList{root} + Paths::systemDataDirs()).join(QLatin1Char(':')));
        process->setProcessEnvironment(environment);
    }
    // The joined text is only for the log; the process gets the program and the argument list
    // separately.
    const QString command = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    const auto failed = [process, command, answer, site = TVX_LOG_SITE] {
        site.logInfo("{} failed: {}", command, process->errorString());
        process->deleteLater();
        answer(std::nullopt);
    };
    // A process that never started emits no finished signal, so it is answered here. A crash emits
    // both signals, and ignoring it here keeps the answer from being given twice.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, failed](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            failed();
    });
    QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
                     [process, failed, answer](int exitCode, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || exitCode != 0)
                             return failed();
                         // Deletion waits for the event loop, so the output can still be read on
                         // the next line. Empty output after a clean exit is a present, empty
                         // string, which differs from no value.
                         process->deleteLater();
                         answer(QString::fromUtf8(process->readAllStandardOutput()));
                     });
    process->start(program, arguments);
}

QStringList applicationFolders()
{
    QStringList folders;
    const QString root = qEnvironmentVariable(Paths::HomeOverrideVariable);
    if (!root.isEmpty())
        folders.append(root + QStringLiteral("/applications"));
    folders.append(Paths::userDataHome() + QStringLiteral("/applications"));
    for (const QString &dir : Paths::systemDataDirs())
        folders.append(dir + QStringLiteral("/applications"));
    return folders;
}

QList<Handler> handlers(const QString &scheme)
{
    const QString wanted = mimeType(scheme);
    QSet<QString> seen;
    QList<Handler> found;
    for (const QString &folder : applicationFolders()) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The desktop ID: the path below the folder with "/" as "-".
            const QString id = QDir(folder).relativeFilePath(path).replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id))
                continue;
            // Marked before the entry is read, so one that is then left out still counts:
            // Hidden=true in the user's folder also removes the system's entry with that ID.
            seen.insert(id); // an entry of a folder of higher precedence hides the same ID below
            const auto entry = desktopEntry(path);
            // An entry without a Type counts as an application.
            if (entry.value(QStringLiteral("Hidden")) == QLatin1String("true") ||
                entry.value(QStringLiteral("Type"), QStringLiteral("Application")) != QLatin1String("Application"))
                continue;
            // Whole list items are compared, so a handler of telnet is not taken for one of tel.
            // Skipping empty parts absorbs the usual closing semicolon.
            if (!entry.value(QStringLiteral("MimeType")).split(QLatin1Char(';'), Qt::SkipEmptyParts).contains(wanted))
                continue;
            const QString name = localized(entry, QStringLiteral("Name"));
            if (name.isEmpty())
                continue;
            found.append({id, name, iconFor(entry.value(QStringLiteral("Icon")))});
        }
    }
    // The stable sort keeps applications with equal names in the order of folder precedence.
    std::stable_sort(found.begin(), found.end(),
                     [](const Handler &a, const Handler &b) { return a.name.localeAwareCompare(b.name) < 0; });
    return found;
}

// A failed command and a missing default both arrive as an empty string. Trimming removes the line
// break that ends the command's output.
void queryDefaultHandler(const QString &scheme, const std::function<void(const QString &desktopID)> &answer, const Runner &runner)
{
    runner(XdgMime, {QStringLiteral("query"), QStringLiteral("default"), mimeType(scheme)},
           [answer](const std::optional<QString> &output) { answer(output ? output->trimmed() : QString()); });
}

// True means only that the command was handed to the runner; whether it worked is known through
// done, which is not called for a refused ID.
bool setDefaultHandler(const QString &desktopID, const QStringList &schemes, const std::function<void(bool)> &done,
                       const Runner &runner)
{
    // A desktop ID is a file name; anything else is refused before it reaches the command.
    static const QRegularExpression validID(QStringLiteral("^[A-Za-z0-9_.-]+\\.desktop$"));
    // The pattern allows a hyphen anywhere, so a leading one needs its own test: "-x.desktop"
    // could be read as an option.
    if (!validID.match(desktopID).hasMatch() || desktopID.startsWith(QLatin1Char('-')))
        return false;
    // One command covers all schemes: for tel and callto the arguments are "default", the ID,
    // "x-scheme-handler/tel" and "x-scheme-handler/callto".
    QStringList arguments{QStringLiteral("default"), desktopID};
    for (const QString &scheme : schemes)
        arguments.append(mimeType(scheme));
    // Success is the presence of output, even empty, as the runner gives no value for a failure.
    runner(XdgMime, arguments, [done](const std::optional<QString> &output) {
        if (done)
            done(output.has_value());
    });
    return true;
}

} // namespace URLSchemeHandlers
