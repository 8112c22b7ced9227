/*
 * Decides whether a phone record may be saved, and supplies the default schedule entry and the
 * conversion between schedule times and texts. A record passes through nested checks: the phone,
 * its schedule list, then each entry; the first broken rule ends the run with one code. Failures
 * go through a common helper that also registers the error texts, so validating needs no setup
 * call. Begin and end are compared as times of day, through the same conversion the schedule
 * editor uses.
 */
#include "TVXFMCPhoneValidator.h"

#include "YXPConstants.h"

#include <QCoreApplication>
#include <algorithm>

const QString TVXFMCPhoneValidator::Domain = QStringLiteral("com.tolvanex.Tolvanex-Client.FMCPhoneValidator");

namespace {

const QString *weekdayKeys()
{
    static const QString keys[] = {YXPFMCScheduleEntryKeyMonday,   YXPFMCScheduleEntryKeyTuesday, YXPFMCScheduleEntryKeyWednesday,
                                   YXPFMCScheduleEntryKeyThursday, YXPFMCScheduleEntryKeyFriday,  YXPFMCScheduleEntryKeySaturday,
                                   YXPFMCScheduleEntryKeySunday};
    return keys;
}

QString tr(const char *text)
{
    return QCoreApplication::translate("TVXFMCPhoneValidator", text);
}

bool fail(std::optional<Error> *error, int code)
{
    // Registered before the error is made, so its description can be looked up at once. A caller
    // that passes no place for the error still gets false.
    TVXFMCPhoneValidator::registerErrorTexts();
    if (error)
        *error = Error(TVXFMCPhoneValidator::Domain, code);
    return false;
}

// A non-empty text of the digits 0 to 9 only.
bool isDigits(const QString &text)
{
    return !text.isEmpty() &&
           std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

QString trimmedText(const QVariant &value)
{
    // A value of another type counts as empty, so a phone number stored as an integer fails like a
    // missing one.
    return value.userType() == QMetaType::QString ? value.toString().trimmed() : QString();
}

} // namespace

QVariantMap TVXFMCDefaultScheduleEntry()
{
    QVariantMap entry;
    for (int day = 0; day < 7; ++day)
        entry.insert(weekdayKeys()[day], true);
    entry.insert(YXPFMCScheduleEntryKeyTimeBegin, QStringLiteral("00:00"));
    entry.insert(YXPFMCScheduleEntryKeyTimeEnd, QStringLiteral("23:59"));
    return entry;
}

std::optional<QTime> TVXFMCScheduleEntryTimeValueTransformer::transformedValue(const QVariant &value)
{
    // Only a value that is not a text falls back to midnight; an empty text or "24:00" does not
    // parse and gives none.
    const QString text = value.userType() == QMetaType::QString ? value.toString() : QStringLiteral("00:00");
    const QTime time = QTime::fromString(text, QStringLiteral("HH:mm"));
    if (!time.isValid())
        return std::nullopt;
    return time;
}

QString TVXFMCScheduleEntryTimeValueTransformer::reverseTransformedValue(const QVariant &value)
{
    if (value.userType() == QMetaType::QTime && value.toTime().isValid())
        return value.toTime().toString(QStringLiteral("HH:mm"));
    if (value.userType() == QMetaType::QDateTime && value.toDateTime().isValid())
        return value.toDateTime().time().toString(QStringLiteral("HH:mm"));
    return QStringLiteral("00:00");
}

void TVXFMCPhoneValidator::registerErrorTexts()
{
    // The initializer runs once, on the first call; the texts themselves are translated each time
    // one is asked for.
    static const bool registered = [] {
        Error::setUserInfoValueProvider(Domain, [](const Error &error, const QString &key) -> QVariant {
            const int code = error.code();
            // Codes 1, 2 and 7 give the first text and codes 3 to 6 the second; BadDelay needs its
            // own test because it is numbered after the schedule codes.
            if (key == Error::LocalizedDescriptionKey)
                return code <= NoSchedules || code == BadDelay ? tr("The Mobrix configuration could not be saved.")
                                                               : tr("The defined schedule is invalid.");
            if (key == Error::LocalizedRecoverySuggestionKey) {
                if (code == NoNumber)
                    return tr("Please enter a number.");
                if (code == BadDelay)
                    return tr("Please enter the delay in whole seconds.");
                if (code == NoWeekday)
                    return tr("Please select at least one day of the week for each entry.");
                if (code == BeginNotBeforeEnd)
                    return tr("The \u201cFrom\u201d value must be less than the \u201cTo\u201d value.");
            }
            return {};
        });
        return true;
    }();
    Q_UNUSED(registered);
}

bool TVXFMCPhoneValidator::validateFMCPhone(const QVariant &phone, std::optional<Error> *error)
{
    if (phone.userType() != QMetaType::QVariantMap)
        return false;
    const QVariantMap record = phone.toMap();
    if (trimmedText(record.value(YXPFMCPhoneKeyNumber)).isEmpty())
        return fail(error, NoNumber);
    // The server takes the delay as a count of seconds.
    if (record.contains(YXPFMCPhoneKeyDelay) && !isDigits(record.value(YXPFMCPhoneKeyDelay).toString()))
        return fail(error, BadDelay);
    return validateSchedules(record.value(YXPFMCPhoneKeySchedules), error);
}

bool TVXFMCPhoneValidator::validateSchedules(const QVariant &schedules, std::optional<Error> *error)
{
    if (schedules.userType() != QMetaType::QVariantList || schedules.toList().isEmpty())
        return fail(error, NoSchedules);
    // An entry that is not a record becomes an empty map here and fails as having no weekday.
    for (const QVariant &entry : schedules.toList())
        if (!validateSchedule(entry.toMap(), error))
            return false;
    return true;
}

bool TVXFMCPhoneValidator::validateSchedule(const QVariantMap &entry, std::optional<Error> *error)
{
    bool anyDay = false;
    for (int day = 0; day < 7; ++day)
        anyDay = anyDay || entry.value(weekdayKeys()[day]).toBool();
    if (!anyDay)
        return fail(error, NoWeekday);
    const QString begin = trimmedText(entry.value(YXPFMCScheduleEntryKeyTimeBegin));
    if (begin.isEmpty())
        return fail(error, NoBegin);
    const QString end = trimmedText(entry.value(YXPFMCScheduleEntryKeyTimeEnd));
    if (end.isEmpty())
        return fail(error, NoEnd);
    const std::optional<QTime> from = TVXFMCScheduleEntryTimeValueTransformer::transformedValue(begin);
    const std::optional<QTime> to = TVXFMCScheduleEntryTimeValueTransformer::transformedValue(end);
    // A text that does not parse, such as "25:00", also ends here. Equal times fail, and so does a
    // span over midnight: 22:00 to 06:00 has to be entered as 22:00 to 23:59 and 00:00 to 06:00.
    if (!from || !to || !(*from < *to))
        return fail(error, BeginNotBeforeEnd);
    return true;
}
