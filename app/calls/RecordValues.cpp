/*
 * Reads typed members from variant maps and merges records into lists. The readers demand the
 * exact stored type and do not let QVariant convert, so a mistyped member is treated like a
 * missing one. The functions keep no state between calls, and only replaceOrAppend() changes what
 * it is given.
 */
#include "RecordValues.h"

#include <QDebug>

namespace RecordValues {

QString string(const QVariantMap &record, const QString &key, const QString &neutral)
{
    const auto found = record.constFind(key);
    if (found == record.constEnd() || found->userType() != QMetaType::QString)
        return neutral;
    return found->toString();
}

bool isNumber(const QVariant &value)
{
    // Bool and numeric text are not numbers here, although QVariant could convert both.
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool boolean(const QVariantMap &record, const QString &key)
{
    const auto found = record.constFind(key);
    // The number 1 and the text "true" both read as false.
    return found != record.constEnd() && found->userType() == QMetaType::Bool && found->toBool();
}

QStringList strings(const QVariantMap &record, const QString &key)
{
    const auto found = record.constFind(key);
    if (found == record.constEnd())
        return {};
    if (found->userType() == QMetaType::QStringList)
        return found->toStringList();
    if (found->userType() != QMetaType::QVariantList)
        return {};
    QStringList out;
    for (const QVariant &element : found->toList()) {
        // One element that is not text voids the whole list: "Ann" followed by 5 gives an empty
        // list, not just "Ann".
        if (element.userType() != QMetaType::QString)
            return {};
        out.append(element.toString());
    }
    return out;
}

std::optional<QDateTime> date(const QVariantMap &record, const QString &key)
{
    const auto found = record.constFind(key);
    if (found == record.constEnd() || found->userType() != QMetaType::QDateTime)
        return std::nullopt;
    return found->toDateTime();
}

QString describe(const QVariantMap &record)
{
    QString text;
    // The temporary QDebug is destroyed at the end of this statement, so its output is complete in
    // text before the return.
    QDebug(&text).nospace() << record;
    return text;
}

QString describeList(const QVariantList &records)
{
    QStringList parts;
    for (const QVariant &record : records)
        parts.append(describe(record.toMap()));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

void replaceOrAppend(QList<QVariantMap> &records, const QVariantMap &record, const QString &idKey)
{
    // With IDs a and b stored, a new b takes over the second place and c is added third. Records
    // without a readable ID all compare as empty, so they share one entry.
    const QString id = string(record, idKey);
    for (QVariantMap &existing : records) {
        if (string(existing, idKey) == id) {
            existing = record;
            return;
        }
    }
    records.append(record);
}

} // namespace RecordValues
