#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// Login rules shared by both XMPP streams: the typed login name reduced to the XMPP user name, the digest
// form of the password that the server expects for numeric logins, and the per-machine resource suffix.
namespace StreamLoginRules {

// "DOMAIN\\name@host" -> "name": the text before the first "@", then the text after the last backslash.
QString filteredUserNameForUserName(const QString &userName);

// Whether a stream whose user part is userPart authenticates with the digest form: only when the user part
// is all decimal digits (or empty) and equals the typed UserName setting exactly.
bool shouldUseObscuredPassword(const QString &userPart, const QString &userNameSetting);

// hex(sha512(userPart + "*" + hex(sha512(password)))), lowercase, 128 characters.
QString obscuredPassword(const QString &userPart, const QString &password);

// The password the stream sends: the digest form when shouldUseObscuredPassword, else the password itself.
QString passwordForAuthentication(const QString &userPart, const QString &password, const QString &userNameSetting);

// A network interface as the kernel describes it (/sys/class/net).
struct NetworkInterface {
    QString name;
    int type = 0;       // ARPHRD_*: 1 is Ethernet (wired and wireless alike)
    QString devicePath; // the hardware it sits on (the canonical path of its "device"); empty for a virtual one
    bool wireless = false;
    QString address; // "aa:bb:cc:dd:ee:ff"
};

// The interfaces under root (the kernel's list unless given), by name.
QList<NetworkInterface> networkInterfaces(const QString &root = QStringLiteral("/sys/class/net"));

// The primary wired interface's MAC address ("aa:bb:cc:dd:ee:ff", lowercase), or none: the built-in Ethernet
// interface first on its bus, whether its link is up or not. Wireless, virtual (bridges, containers, tunnels) and
// USB interfaces do not count, so the address stays the same while the network in use, the default route or a
// plugged adapter changes.
std::optional<QString> primaryMACAddress(const QList<NetworkInterface> &interfaces);
// The same for this machine.
std::optional<QString> TVXPrimaryMACAddress();

// The per-machine suffix of the RPC stream's resource: the primary MAC address; on a machine without a wired
// interface, a value of the same form derived from the machine's identity (machineSuffix of /etc/machine-id),
// and "00:00:00:00:00:00" when there is none either.
QString resourceSuffix();
// Six bytes of an HMAC-SHA256 of the program's name keyed with machineID, as a locally administered unicast MAC
// address: the same for a machine on every start, different between machines, and telling nothing of machineID.
// None for an empty machineID.
std::optional<QString> machineSuffix(const QByteArray &machineID);

} // namespace StreamLoginRules
