#pragma once

#include <QVariant>

// The busylight's light states, with the colour sent to the driver for each.
enum class TVXBusylightControllerState : quint64 {
    off = 0,          // "off"
    active = 1,       // "red"
    ringing = 2,      // "F59B00"
    queuePause = 3,   // "blue"
    doNotDisturb = 4, // "red"
};

// Reduces the server's user-state record to a light state: do-not-disturb on first, then the telephony state
// (compared exactly), else off. A value that is no record gives off.
class TVXBusylightStateValueTransformer {
public:
    static bool allowsReverseTransformation() { return false; }
    // The light state's raw value.
    QVariant transformedValue(const QVariant &value) const;
    static TVXBusylightControllerState stateOf(const QVariant &value);
};
