// The iCalendar reader of automatic away over a fixture file, and the calendar rule around a 10:00-11:00 event.
#include "ICalendarReader.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

QList<ICalendarReader::Event> fixture()
{
    QFile file(TestSupport::sourceDir() + QStringLiteral("/tests/app/chat/fixtures/meeting.ics"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return ICalendarReader::read(file.readAll());
}

TEST(ICalendar, ReadsEventsWithFoldsAlarmsAndDates)
{
    const auto events = fixture();
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0].start, QDateTime(QDate(2026, 12, 14), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(events[0].end, QDateTime(QDate(2026, 12, 14), QTime(11, 0), Qt::UTC));
    EXPECT_TRUE(events[0].status.isEmpty());
    EXPECT_EQ(events[1].status, QStringLiteral("TENTATIVE"));
    EXPECT_EQ(events[2].start.date(), QDate(2026, 12, 25));
    EXPECT_EQ(events[2].end, events[2].start.addDays(1));
}

// At each minute's check: the event's start inside the window makes it true, its end inside makes it false, the
// time between changes nothing; a tentative event alone is none.
TEST(ICalendar, EventStartsAndEndsAway)
{
    const auto events = fixture();
    struct Case {
        QTime at;
        std::optional<bool> state;
    };
    const Case cases[] = {
        {QTime(9, 58), false},         {QTime(9, 59, 31), true},   {QTime(10, 0), true},      {QTime(10, 0, 30), std::nullopt},
        {QTime(10, 30), std::nullopt}, {QTime(10, 59, 40), false}, {QTime(11, 0, 29), false}, {QTime(11, 5), false},
        {QTime(12, 30), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ICalendarReader::calendarEventState(events, QDateTime(QDate(2026, 12, 14), c.at, Qt::UTC)), c.state)
            << c.at.toString().toStdString();
}

TEST(ICalendar, BoundsAndBrokenInput)
{
    EXPECT_TRUE(ICalendarReader::read("BEGIN:VEVENT\nDTSTART:not-a-date\nEND:VEVENT\n").isEmpty());
    EXPECT_TRUE(ICalendarReader::read("BEGIN:VEVENT\nDTSTART:20261214T110000Z\nDTEND:20261214T100000Z\nEND:VEVENT\n").isEmpty());
    QByteArray many = "BEGIN:VCALENDAR\n";
    for (int i = 0; i < ICalendarReader::MaxEvents + 10; ++i)
        many += "BEGIN:VEVENT\nDTSTART:20261214T100000Z\nEND:VEVENT\n";
    EXPECT_EQ(ICalendarReader::read(many).size(), ICalendarReader::MaxEvents);
}

} // namespace
