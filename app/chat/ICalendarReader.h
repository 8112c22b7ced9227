#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <optional>

// Reads the events of an iCalendar file (RFC 5545) as automatic away needs them: each VEVENT's start, end and
// status. Folded lines are unfolded; times in UTC ("...Z"), floating (local time) and with a TZID (taken as local
// time) are read, dates alone as whole local days. Bounded: at most MaxBytes of input, MaxEvents events, and
// lines of at most MaxLineBytes; what breaks a bound or does not parse is left out.
namespace ICalendarReader {

inline constexpr qsizetype MaxBytes = 4 * 1024 * 1024;
inline constexpr int MaxEvents = 20000;
inline constexpr qsizetype MaxLineBytes = 64 * 1024;

struct Event {
    QDateTime start;
    QDateTime end;
    QString status; // "", "CONFIRMED", "TENTATIVE", "CANCELLED"
};

QList<Event> read(const QByteArray &data);

// The calendar rule of automatic away at now: true when a kept event (no status or confirmed) starts within
// (now - 30 s, now + 30 s), false when none is kept or the latest end of the kept ones lies in that window, none
// (unchanged) otherwise.
std::optional<bool> calendarEventState(const QList<Event> &events, const QDateTime &now);

} // namespace ICalendarReader
