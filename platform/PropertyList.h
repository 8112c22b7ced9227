#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

// The reader of property lists, in the XML and the binary (bplist00) form: configuration files, window setups and
// provisioning answers. XML is strict: every element must be closed and of a known kind (dict, array, string, integer, real,
// true, false, date, data). Bounded: input above Limits::maxBytes and values nested deeper than Limits::maxDepth are refused with
// a message, so no file can exhaust the stack or the memory of the program that reads it.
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

// Parses a whole property list. Refuses empty input, malformed or truncated XML, more than one top-level value, a
// binary list whose offsets, lengths or references leave its tables, whose references loop or whose shared
// references expand beyond a fixed count of values, and input beyond the limits.
ReadResult read(const QByteArray &data, const Limits &limits = {});

// Reads path and parses it. Only a regular file is read, and never more than limits.maxBytes of it: a device,
// a pipe or a folder is refused without blocking.
ReadResult readFile(const QString &path, const Limits &limits = {});

// Writes value as an XML property list that read() gives back: a QVariantMap as dict (keys sorted), a list as
// array, a string as string, a bool as true or false, a whole number as integer, a floating-point number as real,
// a QByteArray as data, a QDateTime as date (UTC, whole seconds). Answers none for a value of any other type, or
// one nested deeper than Limits::maxDepth, anywhere in it.
std::optional<QByteArray> write(const QVariant &value);

// Writes value to path whole or not at all (a temporary file renamed into place). False with a reason in error
// when the value cannot be written or the file cannot be saved.
bool writeFile(const QString &path, const QVariant &value, QString *error = nullptr);

} // namespace PropertyList
