#pragma once

#include "TVXPhoneNumberTypes.h"

#include <QString>

// What the application needs of a number normaliser: the string to dial for a number.
class NumberNormaliserProtocol {
public:
    virtual ~NumberNormaliserProtocol() = default;
    // The string to send to the server as the number to call, or a null string when nothing dialable is left.
    virtual QString dialStringForPhoneNumber(const QString &number, TVXPhoneNumberSource source) const = 0;
};
