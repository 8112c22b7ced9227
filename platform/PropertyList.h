#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

// The reader of the XML property-list form: configuration files, window setups and provisioning answers.
// Strict: every element must be closed and of a known kind (dict, array, string, integer, real, true, false,
// date, data). Bounded: input above Limits::maxBytes and values nested deeper than Limits::maxDepth are refused
// with a message, so no file can exhaust the stack or the memory of the program that reads it.
//
// dict gives a QVariantMap, array a QVariantList, integer a qlonglong, real a double, date a QDateTime, data a
// QByteArray. Pure functions: any thread.
namespace PropertyList {

struct Limits {
    qint64 maxBytes = 1 << 20;
    // The top-level value is at depth 1; each dict or array adds one for the values inside it.
    int maxDepth = 64;
};

struct ReadResult {
    std::optional<QVariant> value; // none when the input was refused
    QString error;                 // why it was refused
};

// Parses a whole property list. Refuses empty input, the binary form, malformed or truncated XML, more than one
// top-level value, and input beyond the limits.
ReadResult read(const QByteArray &data, const Limits &limits = {});

// Reads path and parses it. Only a regular file is read, and never more than limits.maxBytes of it: a device,
// a pipe or a folder is refused without blocking.
ReadResult readFile(const QString &path, const Limits &limits = {});

} // namespace PropertyList
