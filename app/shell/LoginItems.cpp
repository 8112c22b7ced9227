#include "LoginItems.h"

#include "Log.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace LoginItems {
namespace {

QString base(QStandardPaths::StandardLocation location, const char *folder)
{
    const QString root = qEnvironmentVariable(Paths::HomeOverrideVariable);
    const QString dir = root.isEmpty() ? QStandardPaths::writableLocation(location) : root;
    return dir + QLatin1Char('/') + QLatin1String(folder) + QStringLiteral("/tolvanex.desktop");
}

bool writeFile(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).path());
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

QString desktopEntryPath()
{
    return base(QStandardPaths::GenericDataLocation, "applications");
}

QString desktopEntry(const QString &executable, bool autostart)
{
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

bool setupDesktopEntry(const QString &executable)
{
    const QString path = desktopEntryPath();
    const QString text = desktopEntry(executable, false);
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && QString::fromUtf8(current.readAll()) == text)
        return true;
    return writeFile(path, text);
}

} // namespace LoginItems
