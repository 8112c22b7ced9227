#pragma once

#include "Error.h"

#include <QDateTime>
#include <QVariant>
#include <optional>

// "HH:mm" texts of a schedule entry as times of day and back ("00:00" for what is not a text or a time).
class TVXFMCScheduleEntryTimeValueTransformer {
public:
    static constexpr const char *Name = "TVXFMCScheduleEntryTimeValueTransformer";
    // A time, or none when the text does not read as "HH:mm".
    static std::optional<QTime> transformedValue(const QVariant &value);
    static QString reverseTransformedValue(const QVariant &value);
};

// Whether a Mobrix phone may be saved: a number, a delay (when it has one) of digits only, at least one schedule
// entry, and for each entry at least one week day and a begin strictly before its end. The first failing rule is the
// error (domain FMCPhoneValidator::Domain, codes 1 to 7); its description and recovery suggestion come from the
// domain's provider.
class TVXFMCPhoneValidator {
public:
    static const QString Domain; // "com.tolvanex.Tolvanex-Client.FMCPhoneValidator"
    enum Code { NoNumber = 1, NoSchedules = 2, NoWeekday = 3, NoBegin = 4, NoEnd = 5, BeginNotBeforeEnd = 6, BadDelay = 7 };

    // A missing record gives false without an error.
    static bool validateFMCPhone(const QVariant &phone, std::optional<Error> *error);
    static bool validateSchedules(const QVariant &schedules, std::optional<Error> *error);
    static bool validateSchedule(const QVariantMap &entry, std::optional<Error> *error);
    static void registerErrorTexts();
};

// The default schedule entry: every day, "00:00" to "23:59".
QVariantMap TVXFMCDefaultScheduleEntry();
