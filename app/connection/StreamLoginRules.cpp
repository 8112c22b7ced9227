#include "StreamLoginRules.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkInterface>
#include <QTextStream>

namespace StreamLoginRules {

QString filteredUserNameForUserName(const QString &userName)
{
    QString name = userName;
    const int at = name.indexOf(QLatin1Char('@'));
    if (at >= 0)
        name = name.left(at);
    const int backslash = name.lastIndexOf(QLatin1Char('\\'));
    if (backslash >= 0)
        name = name.mid(backslash + 1);
    return name;
}

bool shouldUseObscuredPassword(const QString &userPart, const QString &userNameSetting)
{
    for (const QChar c : userPart) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return userPart == userNameSetting;
}

static QByteArray sha512Hex(const QString &text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha512).toHex();
}

QString obscuredPassword(const QString &userPart, const QString &password)
{
    return QString::fromLatin1(sha512Hex(userPart + QLatin1Char('*') + QString::fromLatin1(sha512Hex(password))));
}

QString passwordForAuthentication(const QString &userPart, const QString &password, const QString &userNameSetting)
{
    return shouldUseObscuredPassword(userPart, userNameSetting) ? obscuredPassword(userPart, password) : password;
}

// The interface of the first default route in /proc/net/route.
static QString defaultRouteInterface()
{
    QFile routes(QStringLiteral("/proc/net/route"));
    if (!routes.open(QIODevice::ReadOnly))
        return {};
    QTextStream in(&routes);
    in.readLine(); // header
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split(QLatin1Char('\t'), Qt::SkipEmptyParts);
        if (fields.size() > 1 && fields.at(1).trimmed() == QLatin1String("00000000"))
            return fields.at(0).trimmed();
    }
    return {};
}

std::optional<QString> TVXPrimaryMACAddress()
{
    const QString name = defaultRouteInterface();
    QList<QNetworkInterface> candidates;
    if (!name.isEmpty())
        candidates.append(QNetworkInterface::interfaceFromName(name));
    // No default route: the first Ethernet interface that is up.
    for (const auto &i : QNetworkInterface::allInterfaces()) {
        if (i.type() == QNetworkInterface::Ethernet && (i.flags() & QNetworkInterface::IsUp))
            candidates.append(i);
    }
    for (const auto &i : candidates) {
        const QString mac = i.hardwareAddress().toLower();
        if (i.isValid() && mac.size() == 17 && mac != QLatin1String("00:00:00:00:00:00"))
            return mac;
    }
    return std::nullopt;
}

} // namespace StreamLoginRules
