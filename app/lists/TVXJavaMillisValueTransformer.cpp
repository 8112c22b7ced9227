/*
 * Converts between millisecond numbers and UTC dates held in QVariants, giving an invalid QVariant
 * for input it cannot convert.
 */
#include "TVXJavaMillisValueTransformer.h"

#include "RecordValues.h"

#include <cmath>

QDateTime TVXJavaMillisValueTransformer::dateFromMillis(qint64 millis)
{
    return QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC);
}

QVariant TVXJavaMillisValueTransformer::transformedValue(const QVariant &value)
{
    if (!RecordValues::isNumber(value))
        return {};
    const double millis = value.toDouble();
    // Outside what a date holds (and NaN): no value.
    if (!std::isfinite(millis) || std::fabs(millis) > 8.64e15)
        return {};
    // The number is read as a double and rounded to the nearest millisecond, so 1500.6 becomes
    // 1501.
    return dateFromMillis(qint64(std::llround(millis)));
}

QVariant TVXJavaMillisValueTransformer::reverseTransformedValue(const QVariant &value)
{
    if (value.userType() != QMetaType::QDateTime)
        return {};
    const QDateTime date = value.toDateTime();
    if (!date.isValid())
        return {};
    // Seconds truncated toward zero, then milliseconds.
    const qint64 millis = date.toMSecsSinceEpoch();
    // Integer division drops the fraction on both sides of 1970: 1999 gives 1000 and -1500 gives
    // -1000, not -2000.
    const qint64 seconds = millis / 1000;
    return QVariant::fromValue<qint64>(seconds * 1000);
}
