#pragma once

#include "ConnectionSettingsKeys.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

class Settings;

// The account and softphone settings an administrator's dictionary gives: the configuration file the user opens
// and the auto-provisioning answer carry the same keys and become the same five settings. The two differ in one
// default: a file without "SoftPhoneEnabled" leaves the softphone off, a provisioning answer without it switches the
// softphone on. Outside input: every value is type-checked, strings are bounded; a value of the wrong type or out of
// bounds is skipped (its default is used) and logged by key, never by value. Pure apart from the log; any thread
// (apply() on the thread that owns the settings).
namespace ConfigurationDictionary {

// The dictionary's keys.
inline constexpr const char *LoginIDKey = "LoginID";
inline constexpr const char *ServerNameKey = "ServerName";
inline constexpr const char *ServerPortKey = "ServerPort";
inline constexpr const char *SoftPhoneEnabledKey = "SoftPhoneEnabled";
inline constexpr const char *SoftPhoneNATTypeKey = "SoftPhoneNATType";

// Where the dictionary comes from: it decides the default of "SoftPhoneEnabled".
enum class Source { ConfigurationFile, Provisioning };

// The defaults for a missing or skipped entry ("SoftPhoneNATType" also gives 0 for a string other than the
// server's three NAT types); a port of 0 also means the default.
using ConnectionSettingsKeys::DefaultServerPort;
inline constexpr bool FileDefaultSoftPhoneEnabled = false;
inline constexpr bool ProvisioningDefaultSoftPhoneEnabled = true;
inline constexpr int DefaultNATType = 0;
inline constexpr bool defaultSoftPhoneEnabled(Source source)
{
    return source == Source::Provisioning ? ProvisioningDefaultSoftPhoneEnabled : FileDefaultSoftPhoneEnabled;
}

// Longer strings are skipped: a host name has at most 253 characters, an XMPP user part 1023.
inline constexpr int MaxServerNameLength = 253;
inline constexpr int MaxLoginIDLength = 1023;

struct Setting {
    QString key; // the settings key (ConnectionSettingsKeys)
    QVariant value;
    bool operator==(const Setting &other) const { return key == other.key && value == other.value; }
};

// The five settings in the order they are written: UserName (string), ServerName (string), ServerPort (int,
// 1 to 65535), SIPEnabled (bool), SIPNATType (int: 0 "DEFAULT", 1 "YES", 2 "NO"). The keys of the entries that
// were present but skipped are added to skipped when given. Other keys of the dictionary are ignored.
QList<Setting> settings(const QVariantMap &dictionary, Source source, QStringList *skipped = nullptr);
// The same as a map from settings key to value.
QVariantMap settingsFromDictionary(const QVariantMap &dictionary, Source source);
// Writes settings(dictionary, source) in their order and writes the store to disk at once; answers what it wrote.
QVariantMap apply(const QVariantMap &dictionary, Source source, Settings *store);

} // namespace ConfigurationDictionary
