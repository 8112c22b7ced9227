/*
 * Turns a numeric variant or a plain double of seconds into clock text; the variant path checks
 * the type and leaves the rest to the other.
 */
#include "TVXTimeIntervalFormatter.h"

#include <cmath>

QVariant TVXTimeIntervalFormatterValueTransformer::transformedValue(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return stringForTimeInterval(value.toDouble());
    default:
        return {};
    }
}

QString TVXTimeIntervalFormatterValueTransformer::stringForTimeInterval(double seconds)
{
    if (!(seconds >= 0)) // negative, or not a number
        return QStringLiteral("0:00");
    // Capped before the cast, as converting infinity or too large a double to an integer is
    // undefined.
    const auto total = static_cast<unsigned long long>(std::floor(std::min(seconds, 1e15)));
    // 3725.9 is cut to 3725, giving "1:02:05".
    const unsigned long long hours = total / 3600, minutes = total / 60 % 60, rest = total % 60;
    if (hours == 0)
        return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(rest, 2, 10, QLatin1Char('0'));
}
