#pragma once

#include "TVXPhoneNumberTypes.h"

#include <QString>

// The result of parsing one number (internal to the library). Null strings stand for "none".
struct VXPhoneNumber {
    // The part the output forms are built from.
    QString cleanNumber;
    // Line-selection and private-call codes found at the start of the input, in input order.
    QString lineSelectionOrPrivateCallPrefix;
    TVXPhoneNumberSource source = TVXPhoneNumberSourceExternalText;
    TVXPhoneNumberFormat detectedFormat = TVXPhoneNumberFormatNone;
};
