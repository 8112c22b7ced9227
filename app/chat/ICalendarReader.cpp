/*
 * Scans iCalendar text for events and decides from them whether the user counts as busy at a given
 * moment. read first joins folded lines, then walks them while tracking whether it is inside an
 * event and how deep in components nested there. calendarEventState works on the resulting list
 * alone and gets the time as an argument, so nothing is kept between calls.
 */
#include "ICalendarReader.h"

#include <QTimeZone>

namespace ICalendarReader {

namespace {

// "20261214T100000Z", "20261214T100000", "20261214" (with the property's parameters already split off).
QDateTime parseTime(const QByteArray &value, bool *dateOnly)
{
    *dateOnly = false;
    // The length picks the form: 8 characters are a date, 16 with a final Z are UTC, 15 are local
    // time. Anything else gives an invalid time.
    const QString text = QString::fromLatin1(value.trimmed());
    if (text.size() == 8) {
        const QDate date = QDate::fromString(text, QStringLiteral("yyyyMMdd"));
        *dateOnly = true;
        return date.isValid() ? QDateTime(date, QTime(0, 0), Qt::LocalTime) : QDateTime();
    }
    if (text.size() == 16 && text.endsWith(QLatin1Char('Z'))) {
        QDateTime t = QDateTime::fromString(text.left(15), QStringLiteral("yyyyMMdd'T'HHmmss"));
        if (!t.isValid())
            return {};
        // Relabels the parsed digits as UTC without converting them.
        t.setTimeSpec(Qt::UTC);
        return t;
    }
    if (text.size() == 15) {
        QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyyMMdd'T'HHmmss"));
        if (t.isValid())
            t.setTimeSpec(Qt::LocalTime);
        return t;
    }
    return {};
}

} // namespace

QList<Event> read(const QByteArray &input)
{
    QList<Event> events;
    const QByteArray data = input.left(MaxBytes);
    // Unfold: a line break followed by a blank or tab continues the line.
    QList<QByteArray> lines;
    for (const QByteArray &raw : data.split('\n')) {
        QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        if (!lines.isEmpty() && !line.isEmpty() && (line[0] == ' ' || line[0] == '\t')) {
            // A piece that would pass the limit is dropped whole, and the line keeps what it has
            // so far.
            if (lines.last().size() + line.size() <= MaxLineBytes)
                lines.last() += line.mid(1);
            continue;
        }
        lines.append(line.left(MaxLineBytes));
    }
    bool inEvent = false;
    int depth = 0;
    Event current;
    bool startDateOnly = false, endDateOnly = false;
    for (const QByteArray &line : lines) {
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray head = line.left(colon);
        const QByteArray value = line.mid(colon + 1);
        const QByteArray name = head.left(head.indexOf(';') < 0 ? head.size() : head.indexOf(';')).toUpper();
        if (name == "BEGIN") {
            // depth counts the components opened inside the event, so their properties do not
            // overwrite the event's own and their END does not close it.
            if (value.trimmed().toUpper() == "VEVENT" && !inEvent) {
                inEvent = true;
                depth = 0;
                current = Event();
                startDateOnly = endDateOnly = false;
            } else if (inEvent) {
                ++depth; // an alarm inside the event
            }
            continue;
        }
        if (name == "END") {
            if (inEvent && depth > 0) {
                --depth;
            } else if (inEvent && value.trimmed().toUpper() == "VEVENT") {
                inEvent = false;
                if (current.start.isValid()) {
                    // Without an end, the date 20261214 lasts until midnight of the 15th, while a
                    // timed event ends the moment it starts.
                    if (!current.end.isValid())
                        current.end = startDateOnly ? current.start.addDays(1) : current.start;
                    if (current.end >= current.start)
                        events.append(current);
                }
                if (events.size() >= MaxEvents)
                    break;
            }
            continue;
        }
        if (!inEvent || depth > 0)
            continue;
        if (name == "DTSTART")
            current.start = parseTime(value, &startDateOnly);
        else if (name == "DTEND")
            current.end = parseTime(value, &endDateOnly);
        else if (name == "STATUS")
            current.status = QString::fromLatin1(value.trimmed().toUpper().left(32));
    }
    return events;
}

std::optional<bool> calendarEventState(const QList<Event> &events, const QDateTime &now)
{
    // At 10:00:00 the window runs from 09:59:30 to 10:00:30.
    const QDateTime windowStart = now.addSecs(-30);
    const QDateTime windowEnd = windowStart.addSecs(60);
    QList<Event> kept;
    for (const Event &e : events)
        if ((e.status.isEmpty() || e.status == QLatin1String("CONFIRMED")) && e.start < windowEnd && e.end > windowStart)
            kept.append(e);
    if (kept.isEmpty())
        return false;
    // A start wins over an end: with meetings from 9 to 10 and from 10 to 11, the answer at 10:00
    // is true.
    for (const Event &e : kept)
        if (e.start > windowStart && e.start < windowEnd)
            return true;
    // Only the last end counts: with events from 9 to 10 and from 9:30 to 11, nothing changes at
    // 10:00.
    QDateTime latestEnd;
    for (const Event &e : kept)
        if (!latestEnd.isValid() || e.end > latestEnd)
            latestEnd = e.end;
    if (latestEnd > windowStart && latestEnd < windowEnd)
        return false;
    return std::nullopt;
}

} // namespace ICalendarReader
