// List entries from server records, the two value transformers, the time ranges and the list window's names,
// without a server.
#include "ListsConstants.h"
#include "TVXJavaMillisValueTransformer.h"
#include "TVXListEntry.h"
#include "TVXListModel.h"
#include "TVXListViewController.h"
#include "TVXListWindowController.h"
#include "TVXTimeIntervalFormatter.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

// Feeds hand-made dictionaries, keyed as server records are, to the entry factories and checks
// what the entries derive from them: the other party's number, icon, name, file name and duration.
// The transformer, time range and window name tests call static functions directly and compare
// with fixed values, except that the last test also builds a real window around a widget. Most
// tests run a table of cases through one loop. They share just this constant and the record
// builder below, so they can run in any order.
const QDateTime Start(QDate(2026, 12, 1), QTime(9, 30), Qt::UTC);

// The two numbers are fixed and differ, so a test can tell from remoteNumber() which side of the
// call the entry picked. Only direction and result vary between cases.
QVariantMap callRecord(const QString &direction, const QString &result)
{
    return {{YXPCallListEntryKeyID, QStringLiteral("c1")},
            {YXPCallListEntryKeyCallerNumber, QStringLiteral("+4930111")},
            {YXPCallListEntryKeyCalledNumber, QStringLiteral("2001")},
            {YXPCallListEntryKeyCallDescription, QStringLiteral("Jordan Lee")},
            {YXPCallListEntryKeyStartTime, Start},
            {YXPCallListEntryKeyDuration, 61},
            {YXPCallListEntryKeyDirection, direction},
            {YXPCallListEntryKeyResult, result},
            {YXPCallListEntryKeyGroupID, QString()}};
}

} // namespace

// An inbound call takes the caller's number, and every other direction in the table takes the
// called one. The unknown direction "SIDEWAYS" therefore still yields 2001, but gets an empty icon
// name instead of a guessed one.
TEST(ListEntryTest, CallListEntriesTakeTheirNumberAndIconFromDirectionAndResult)
{
    const struct {
        QString direction;
        QString result;
        QString remote;
        QString icon;
    } cases[] = {
        {YXPCallListEntryDirectionInbound, YXPCallListEntryResultMissed, "+4930111", "icon_call_incoming_missed"},
        {YXPCallListEntryDirectionInbound, YXPCallListEntryResultAnswered, "+4930111", "icon_call_incoming"},
        {YXPCallListEntryDirectionOutbound, YXPCallListEntryResultMissed, "2001", "icon_call_outgoing_missed"},
        {YXPCallListEntryDirectionOutbound, YXPCallListEntryResultAnswered, "2001", "icon_call_outgoing"},
        {"SIDEWAYS", YXPCallListEntryResultAnswered, "2001", ""},
    };
    for (const auto &c : cases) {
        const auto entry = TVXCallListEntry::callListEntryWithDictionary(callRecord(c.direction, c.result));
        EXPECT_EQ(entry->remoteNumber(), c.remote) << c.direction.toStdString();
        EXPECT_EQ(entry->icon(), c.icon) << c.direction.toStdString() << c.result.toStdString();
        EXPECT_TRUE(entry->hasRemoteNumber());
        EXPECT_EQ(entry->ID(), "c1");
        EXPECT_EQ(entry->startTime(), Start);
        // Call durations pass through unchanged, unlike those of recordings, which are divided by
        // 1000.
        EXPECT_EQ(entry->duration(), 61);
        // No contact lookup before login: the server's description.
        EXPECT_EQ(entry->name(), "Jordan Lee");
        // The record does hold a group ID, but an empty one, and that has to read as no group.
        EXPECT_TRUE(entry->group().isEmpty());
    }
}

// A fax record carries no direction, so the folder decides: the sent folder gives the called
// number and an outgoing icon, the new and old folders give the caller's number and an incoming
// one. The partial flag changes only the icon, to its failed variant.
TEST(ListEntryTest, FaxEntriesByFolderAndPartial)
{
    const struct {
        QString folder;
        bool partial;
        QString remote;
        QString icon;
    } cases[] = {
        {YXPFaxListFolderSent, true, "2001", "icon_fax_outgoing_failed"},
        {YXPFaxListFolderNew, true, "+4930222", "icon_fax_incoming_failed"},
        {YXPFaxListFolderSent, false, "2001", "icon_fax_outgoing"},
        {YXPFaxListFolderOld, false, "+4930222", "icon_fax_incoming"},
    };
    for (const auto &c : cases) {
        const auto fax =
            TVXFaxListEntry::faxListEntryWithDictionary({{YXPFaxListEntryKeyID, QStringLiteral("f1")},
                                                         {YXPFaxListEntryKeyCallerNumber, QStringLiteral("+4930222")},
                                                         {YXPFaxListEntryKeyCalledNumber, QStringLiteral("2001")},
                                                         {YXPFaxListEntryKeyFolder, c.folder},
                                                         {YXPFaxListEntryKeyIsPartial, c.partial},
                                                         {YXPFaxListEntryKeyReceptionTime, Start}});
        EXPECT_EQ(fax->remoteNumber(), c.remote);
        EXPECT_EQ(fax->icon(), c.icon);
        EXPECT_EQ(fax->receptionTime(), Start);
        EXPECT_EQ(fax->isPartial(), c.partial);
        EXPECT_EQ(fax->previewItemTitle(), "Fax from " + c.remote);
    }
}

TEST(ListEntryTest, RecordingsAndVoicemails)
{
    const auto recording =
        TVXMonitorRecording::recordingWithDictionary({{YXPMonitorListEntryKeyID, QStringLiteral("m7")},
                                                      {YXPMonitorListEntryKeyCallbackNumber, QStringLiteral("+4930333")},
                                                      {YXPMonitorListEntryKeyCallerCallerID, QStringLiteral("2001")},
                                                      {YXPMonitorListEntryKeyCalledCallerID, QStringLiteral("2002")},
                                                      {YXPMonitorListEntryKeyMonitorTimeStart, Start},
                                                      {YXPMonitorListEntryKeyDuration, 61999}});
    // The record's duration is in milliseconds and is cut to whole seconds: 61999 gives 61, where
    // rounding would give 62.
    EXPECT_EQ(recording->duration(), 61);
    // The description is joined from the two caller IDs with a slash, and the name falls back on
    // it here.
    EXPECT_EQ(recording->callDescription(), "2001/2002");
    EXPECT_EQ(recording->calledNumber(), "");
    EXPECT_EQ(recording->name(), recording->callDescription());
    // The number to call back comes from its own key, not from either caller ID, which is why it
    // differs from both 2001 and 2002.
    EXPECT_EQ(recording->remoteNumber(), "+4930333");
    EXPECT_EQ(recording->icon(), "icon_voicemail");
    EXPECT_EQ(recording->fileName(), "recordm7.wav");

    const auto voicemail = TVXVoicemail::voicemailWithDictionary({{YXPVoicemailListEntryKeyID, QStringLiteral("v9")},
                                                                  {YXPVoicemailListEntryKeyCallerNumber, QString()},
                                                                  {YXPVoicemailListEntryKeyMailboxID, QStringLiteral("mb1")},
                                                                  {YXPVoicemailListEntryKeyMailboxName, QStringLiteral("Alex")},
                                                                  {YXPVoicemailListEntryKeyFolder, QStringLiteral("INBOX")},
                                                                  {YXPVoicemailListEntryKeyDuration, 12}});
    // An empty caller number counts as none, so code that dials or looks up must ask
    // hasRemoteNumber() first.
    EXPECT_FALSE(voicemail->hasRemoteNumber());
    EXPECT_EQ(voicemail->fileName(), "voicemailv9.wav");
    EXPECT_EQ(voicemail->mailboxName(), "Alex");
    EXPECT_EQ(voicemail->folder(), "INBOX");
    // The record has no start time; the entry then reports an invalid date, not the epoch or the
    // current time.
    EXPECT_FALSE(voicemail->startTime().isValid());

    // An id that is no plain file name names no file.
    for (const QString &hostile : {QStringLiteral("../x"), QStringLiteral("a/b"), QStringLiteral(".."), QString()}) {
        const auto bad = TVXVoicemail::voicemailWithDictionary({{YXPVoicemailListEntryKeyID, hostile}});
        EXPECT_TRUE(bad->fileName().isEmpty()) << hostile.toStdString();
        bool rejected = false;
        // Loading such an entry must end in an error, not stay pending. The wait also accepts a
        // rejection delivered after catchError() has returned.
        bad->load().catchError([&](const Error &) { rejected = true; });
        EXPECT_TRUE(TestSupport::waitUntil([&] { return rejected; })) << hostile.toStdString();
    }
}

// Fractions are dropped and hours appear from 3600 seconds on, with the minutes then padded to two
// digits: 3725.9 is cut to 3725 = 1 * 3600 + 2 * 60 + 5, so "1:02:05". Negative values show as
// "0:00". A string gives an invalid variant even when it reads as a number.
TEST(ListEntryTest, DurationTexts)
{
    const struct {
        QVariant value;
        QVariant text;
    } cases[] = {
        {59, "0:59"}, {61, "1:01"}, {3600, "1:00:00"}, {3725.9, "1:02:05"}, {-5, "0:00"}, {QStringLiteral("7"), QVariant()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TVXTimeIntervalFormatterValueTransformer::transformedValue(c.value), c.text)
            << c.value.toString().toStdString();
}

TEST(ListEntryTest, JavaMillisBothWays)
{
    const QVariant date = TVXJavaMillisValueTransformer::transformedValue(qint64(1764581400999));
    ASSERT_EQ(date.userType(), QMetaType::QDateTime);
    EXPECT_EQ(date.toDateTime().toMSecsSinceEpoch(), 1764581400999);
    EXPECT_EQ(date.toDateTime().time().msec(), 999);
    // The way back drops the milliseconds, so a round trip is not exact: 1764581400999 returns as
    // 1764581400000.
    EXPECT_EQ(TVXJavaMillisValueTransformer::reverseTransformedValue(date).toLongLong(), 1764581400000);
    // Zero is a real date, the epoch, and must not be treated as a missing value.
    EXPECT_EQ(TVXJavaMillisValueTransformer::transformedValue(0).toDateTime(), QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    EXPECT_EQ(TVXJavaMillisValueTransformer::transformedValue(1500.0).toDateTime().toMSecsSinceEpoch(), 1500);
    // Negative dates truncate toward zero.
    EXPECT_EQ(TVXJavaMillisValueTransformer::reverseTransformedValue(QDateTime::fromMSecsSinceEpoch(-1500, Qt::UTC)).toLongLong(),
              -1000);
    // Numeric text is refused although QVariant could convert it, and 1e300 because it lies far
    // beyond the range of a 64-bit integer.
    for (const QVariant &junk : {QVariant(), QVariant(QStringLiteral("12")), QVariant(QVariantList{1}), QVariant(1e300)})
        EXPECT_FALSE(TVXJavaMillisValueTransformer::transformedValue(junk).isValid());
    EXPECT_FALSE(TVXJavaMillisValueTransformer::reverseTransformedValue(42).isValid());
}

// Ranges start and end on local time. A tag of 86400 goes back that many seconds, to December 13
// at 10:30, and then to that day's midnight; the end lies one hour after now, at 11:30.
TEST(ListEntryTest, TimeRanges)
{
    const QDateTime now(QDate(2026, 12, 14), QTime(10, 30));
    QDateTime start, end;
    TVXListViewController::rangeForTag(86400, now, &start, &end);
    EXPECT_EQ(start, QDateTime(QDate(2026, 12, 13), QTime(0, 0)));
    EXPECT_EQ(end, QDateTime(QDate(2026, 12, 14), QTime(11, 30)));
    // Zero seconds back leaves today, so the range starts at today's midnight.
    TVXListViewController::rangeForTag(0, now, &start, &end);
    EXPECT_EQ(start, QDateTime(QDate(2026, 12, 14), QTime(0, 0)));
    // The tag -1 selects the old entries: practically no lower limit, and an end at the midnight
    // 30 days before now, which here is also one calendar month.
    TVXListViewController::rangeForTag(-1, now, &start, &end);
    EXPECT_LT(start.date().year(), 2);
    EXPECT_EQ(end, QDateTime(QDate(2026, 11, 14), QTime(0, 0)));
}

// A class name starting with "TVX" loses its first letter, other names stay whole, and "Window" is
// appended. The visibility key adds "Visible" to that identifier, so renaming a panel class also
// changes the keys derived from it.
TEST(ListWindowTest, IdentifierTitleAndKeysFollowThePanel)
{
    EXPECT_EQ(TVXListWindowController::identifierForClassName("TVXVoicemailListViewController"),
              "VXVoicemailListViewControllerWindow");
    EXPECT_EQ(TVXListWindowController::identifierForClassName("ConferencesPanel"), "ConferencesPanelWindow");
    EXPECT_EQ(TVXListWindowController::visibilityKeyForIdentifier("VXVoicemailListViewControllerWindow"),
              "VXVoicemailListViewControllerWindowVisible");

    // Any widget can serve as a panel: the identifier, autosave name and visibility key all come
    // from its class name, here QLabel.
    auto *panel = new QLabel;
    panel->setWindowTitle(QStringLiteral("Panel"));
    TVXListWindowController window(panel);
    EXPECT_EQ(window.identifier(), "QLabelWindow");
    EXPECT_EQ(window.frameAutosaveName(), "QLabelWindow");
    EXPECT_EQ(window.visibilityKey(), "QLabelWindowVisible");
    EXPECT_EQ(window.title(), "Panel");
    EXPECT_FALSE(window.hasTitlebarSeparator());
    EXPECT_EQ(window.contentView(), panel);
    // The title is followed after construction too, not just copied once when the window is made.
    panel->setWindowTitle(QStringLiteral("Renamed"));
    EXPECT_EQ(window.title(), "Renamed");
}
