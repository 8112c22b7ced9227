#pragma once

#include <QString>
#include <QVariant>

// Durations as people read them on a call: "m:ss" below an hour, "h:mm:ss" from an hour on, whole seconds cut off.
class TVXTimeIntervalFormatterValueTransformer {
public:
    // A number of seconds as text ("0:00" when negative); none (an invalid value) for anything but a number.
    static QVariant transformedValue(const QVariant &value);
    static QString stringForTimeInterval(double seconds);
};
