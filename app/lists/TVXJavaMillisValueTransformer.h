#pragma once

#include <QDateTime>
#include <QVariant>

// The server's millisecond timestamps (milliseconds since 1970-01-01 UTC) as dates and back. Forward keeps the
// milliseconds; reverse cuts the date to whole seconds, so milliseconds below a second are lost on the way back.
// Anything that is not a number (forward) or a date (reverse) gives no value (an invalid QVariant).
class TVXJavaMillisValueTransformer {
public:
    static constexpr const char *Name = "TVXJavaMillisValueTransformer";

    static QVariant transformedValue(const QVariant &value);
    static QVariant reverseTransformedValue(const QVariant &value);
    // The date of a timestamp (UTC).
    static QDateTime dateFromMillis(qint64 millis);
};
