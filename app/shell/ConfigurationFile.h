#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

class Settings;

// The administrator's configuration file: an XML property list whose top level is a dictionary with the
// account and softphone settings ("LoginID", "ServerName", "ServerPort", "SoftPhoneEnabled", "SoftPhoneNATType").
namespace ConfigurationFile {

struct ReadResult {
    std::optional<QVariantMap> dictionary; // none when the file was refused
    QString error;                         // why it was refused
};

// Reads and parses path with the bounded property-list reader (PropertyList.h). Refuses (with a reason) a file
// that cannot be read, is not a regular file, is empty, too large or too deeply nested, is not a well-formed XML
// property list (truncated, malformed, binary) or whose top level is not a dictionary.
ReadResult read(const QString &path);
// The same for the file's bytes.
ReadResult parse(const QByteArray &data);

// The five settings a dictionary gives, with the defaults for missing or mistyped entries:
// UserName, ServerName, ServerPort (5222 for missing or 0), SIPEnabled, SIPNATType.
QVariantMap settingsFromDictionary(const QVariantMap &dictionary);

// Stores settingsFromDictionary(dictionary) and writes the settings to disk at once.
void apply(const QVariantMap &dictionary, Settings *settings);

} // namespace ConfigurationFile
