/*
 * Turns what the user typed at login into the name and password a stream sends, and picks a suffix
 * that tells this machine's resource apart. The password path first decides by the user part
 * whether the digest form applies and then hashes or passes the text through. The suffix path
 * reads the network interfaces, filters them down to one wired address, and falls back to the
 * machine's identity and then to a constant. The selection and hashing steps take their input as
 * arguments, so they can run on made-up data.
 */
#include "StreamLoginRules.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <utility>

namespace StreamLoginRules {

QString filteredUserNameForUserName(const QString &userName)
{
    QString name = userName;
    const int at = name.indexOf(QLatin1Char('@'));
    // The "@" is cut first, so a backslash in the host part has no say: "anna@host\x" becomes
    // "anna", while the reverse order would give "x".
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
        // Compares with ASCII digits on purpose of the rule: QChar::isDigit() would also accept
        // the digits of other scripts.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    // With "1001@host" typed, the user part "1001" is numeric but differs from the setting, so the
    // plain password is used; with "1001" typed, the digest is.
    return userPart == userNameSetting;
}

static QByteArray sha512Hex(const QString &text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha512).toHex();
}

QString obscuredPassword(const QString &userPart, const QString &password)
{
    // The inner hash enters as 128 hex characters, not as 64 raw bytes: for "1001" the outer hash
    // runs over 4 + 1 + 128 = 133 bytes.
    return QString::fromLatin1(sha512Hex(userPart + QLatin1Char('*') + QString::fromLatin1(sha512Hex(password))));
}

QString passwordForAuthentication(const QString &userPart, const QString &password, const QString &userNameSetting)
{
    return shouldUseObscuredPassword(userPart, userNameSetting) ? obscuredPassword(userPart, password) : password;
}

static QString readLine(const QString &path)
{
    QFile file(path);
    // A file that cannot be read gives an empty string. As a type that becomes 0 and as an address
    // it fails the MAC pattern, so such an interface drops out later without an error here.
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readLine(256)).trimmed() : QString();
}

QList<NetworkInterface> networkInterfaces(const QString &root)
{
    QList<NetworkInterface> interfaces;
    const QDir dir(root);
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        const QString path = dir.filePath(name);
        NetworkInterface i;
        i.name = name;
        i.type = readLine(path + QStringLiteral("/type")).toInt();
        // Only an interface on hardware has a device; a virtual one (bridge, veth, tun, loopback) has none.
        const QFileInfo device(path + QStringLiteral("/device"));
        if (device.exists())
            i.devicePath = device.canonicalFilePath();
        i.wireless =
            QFileInfo::exists(path + QStringLiteral("/wireless")) || QFileInfo::exists(path + QStringLiteral("/phy80211"));
        i.address = readLine(path + QStringLiteral("/address")).toLower();
        interfaces.append(i);
    }
    return interfaces;
}

std::optional<QString> primaryMACAddress(const QList<NetworkInterface> &interfaces)
{
    constexpr int EthernetType = 1; // ARPHRD_ETHER
    static const QRegularExpression macForm(QStringLiteral("^[0-9a-f]{2}(:[0-9a-f]{2}){5}$"));
    const NetworkInterface *primary = nullptr;
    for (const NetworkInterface &i : interfaces) {
        const QString mac = i.address.toLower();
        // The type alone does not exclude wireless interfaces, so they are tested separately. The
        // all-zero address fits the pattern and needs its own test.
        if (i.type != EthernetType || i.wireless || i.devicePath.isEmpty() || i.devicePath.contains(QLatin1String("/usb")) ||
            !macForm.match(mac).hasMatch() || mac == QLatin1String("00:00:00:00:00:00"))
            continue;
        // The first on the bus, whatever the interfaces are named.
        if (!primary || std::pair(i.devicePath, i.name) < std::pair(primary->devicePath, primary->name))
            primary = &i;
    }
    if (!primary)
        return std::nullopt;
    return primary->address.toLower();
}

std::optional<QString> TVXPrimaryMACAddress()
{
    return primaryMACAddress(networkInterfaces());
}

std::optional<QString> machineSuffix(const QByteArray &machineID)
{
    // Trimmed so that the file's trailing newline does not become part of the key and change the
    // result.
    const QByteArray id = machineID.trimmed();
    if (id.isEmpty())
        return std::nullopt;
    QByteArray bytes = QMessageAuthenticationCode::hash("com.tolvanex.Tolvanex-Client", id, QCryptographicHash::Sha256).left(6);
    // Sets bit 1 and clears bit 0 of the first byte: 0xa5 becomes 0xa7, then 0xa6.
    bytes[0] = char((quint8(bytes[0]) | 0x02) & ~0x01); // locally administered, unicast
    return QString::fromLatin1(bytes.toHex(':'));
}

QString resourceSuffix()
{
    if (const auto mac = TVXPrimaryMACAddress())
        return *mac;
    QFile machineID(QStringLiteral("/etc/machine-id"));
    // A file that does not open and one with an empty first line both fall through to the
    // constant.
    if (machineID.open(QIODevice::ReadOnly))
        if (const auto suffix = machineSuffix(machineID.readLine(256)))
            return *suffix;
    return QStringLiteral("00:00:00:00:00:00");
}

} // namespace StreamLoginRules
