#pragma once

// Where a number handed to the normaliser comes from. The normaliser tells the values apart by two
// properties only: whether "*" and "#" are kept (every source but 0) and whether external numbers already
// carry the public access prefix (1, 3 and every value above 4).
enum TVXPhoneNumberSource : int {
    TVXPhoneNumberSourceExternalText = 0,
    TVXPhoneNumberSourceServer = 1,
    TVXPhoneNumberSourceVoicemailList = 2,
    TVXPhoneNumberSourceDialField = 3,
    TVXPhoneNumberSourceContact = 4,
    TVXPhoneNumberSourceDrop = 5,
    TVXPhoneNumberSourceScript = 6,
};

// The kind of number the parser recognised.
enum TVXPhoneNumberFormat : int {
    TVXPhoneNumberFormatNone = 0,
    TVXPhoneNumberFormatStarCode = 1,
    TVXPhoneNumberFormatLetterCode = 2,
    TVXPhoneNumberFormatInternationalPlus = 3,
    TVXPhoneNumberFormatUnrecognised = 4,
    TVXPhoneNumberFormatInternal = 5,
    TVXPhoneNumberFormatInternational = 6,
    TVXPhoneNumberFormatNational = 7,
    TVXPhoneNumberFormatLocal = 8,
    TVXPhoneNumberFormatService = 9,
};
