#pragma once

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

// The MAC address of the interface that carries the default route ("aa:bb:cc:dd:ee:ff", lowercase), or none.
std::optional<QString> TVXPrimaryMACAddress();

} // namespace StreamLoginRules
