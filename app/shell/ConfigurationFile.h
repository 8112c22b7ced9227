#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

// The administrator's configuration file: an XML property list whose top level is a dictionary with the
// account and softphone settings (ConfigurationDictionary reads them).
namespace ConfigurationFile {

struct ReadResult {
    std::optional<QVariantMap> dictionary; // none when the file was refused
    QString error;                         // why it was refused
    bool binary = false;                   // the file is in the binary property-list form, not XML
    bool notDictionary = false;            // the file parsed, but its top level is not a dictionary
};

// Reads and parses path with the bounded property-list reader (PropertyList.h). Refuses (with a reason) a file
// that cannot be read, is not a regular file, is empty, too large or too deeply nested, is not a well-formed XML
// property list (truncated, malformed) or whose top level is not a dictionary. A binary property list is read
// too, and marked as such.
ReadResult read(const QString &path);
// The same for the file's bytes.
ReadResult parse(const QByteArray &data);

// What the dictionary gives, and its storing, are ConfigurationDictionary's (shared with auto-provisioning).

} // namespace ConfigurationFile
