/*
 * Converts dates to and from text in one format, an invalid date being written as empty text.
 */
#include "TVXDateFormatter.h"

#include <QObject>

QString TVXDateFormatter::stringForObjectValue(const QVariant &value) const
{
    const QDateTime date = value.toDateTime();
    return date.isValid() ? date.toString(m_format) : QString();
}

bool TVXDateFormatter::getObjectValue(QVariant *value, const QString &string, QString *errorDescription) const
{
    // Outer spaces are dropped before parsing, so " 2024-01-02 03:04 " is read.
    const QDateTime date = QDateTime::fromString(string.trimmed(), m_format);
    if (date.isValid()) {
        *value = date;
        return true;
    }
    if (string.isEmpty()) {
        *value = QVariant();
        return true;
    }
    // The caller's value stays untouched on failure.
    if (errorDescription)
        *errorDescription = QObject::tr("“%1” is not a date like %2.").arg(string, m_format);
    return false;
}
