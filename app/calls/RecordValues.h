#pragma once

#include <QDateTime>
#include <QVariantMap>
#include <optional>

// Typed lookups in a server record: a missing key or a value of another type gives the neutral value.
namespace RecordValues {

QString string(const QVariantMap &record, const QString &key, const QString &neutral = {});
// Whether a value holds a number (an integer or floating-point type; text is none).
bool isNumber(const QVariant &value);
bool boolean(const QVariantMap &record, const QString &key);
// A list whose every element is a string; otherwise empty.
QStringList strings(const QVariantMap &record, const QString &key);
std::optional<QDateTime> date(const QVariantMap &record, const QString &key);
// The record as the logs write it: every key with its value.
QString describe(const QVariantMap &record);
// A list of records as the logs write it: "[" and each record described, comma-separated, and "]".
QString describeList(const QVariantList &records);
// Replaces the first record whose string member idKey equals the new record's (absent reads as empty) or
// appends it.
void replaceOrAppend(QList<QVariantMap> &records, const QVariantMap &record, const QString &idKey);

} // namespace RecordValues
