#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

// Reads and writes dates in one format, where an empty field is a valid value meaning no date.
class TVXDateFormatter {
public:
    explicit TVXDateFormatter(const QString &format = QStringLiteral("yyyy-MM-dd HH:mm")) : m_format(format) {}

    QString format() const { return m_format; }
    QString stringForObjectValue(const QVariant &value) const;
    // True with a date, or with no date (an invalid QVariant) for an empty string; false with a reason otherwise.
    bool getObjectValue(QVariant *value, const QString &string, QString *errorDescription = nullptr) const;

private:
    QString m_format;
};
