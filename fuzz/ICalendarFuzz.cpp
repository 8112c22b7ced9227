// libFuzzer target over the iCalendar reader of automatic away: any bytes as an .ics file. Checks the bounds on
// events and that every event read ends no earlier than it starts; the calendar rule runs over them.
#include "FuzzCheck.h"
#include "ICalendarReader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto events = ICalendarReader::read(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    fuzzCheck(events.size() <= ICalendarReader::MaxEvents, "more events than the bound");
    for (const auto &event : events) {
        fuzzCheck(event.start.isValid() && event.end.isValid() && event.end >= event.start, "an event ending before it starts");
        fuzzCheck(event.status.size() <= 32, "a status over its bound");
    }
    const QDateTime at(QDate(2026, 12, 14), QTime(10, 0), Qt::UTC);
    ICalendarReader::calendarEventState(events, at);
    return 0;
}
