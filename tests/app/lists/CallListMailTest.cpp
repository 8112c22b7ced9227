// The call list's e-mail about a call, its drag, its keys on the table and its controls in a narrow pane, without a
// server.
#include "TVXAlertWindow.h"
#include "TVXCallListViewController.h"
#include "TVXDesktopOpener.h"
#include "TVXDragAndDrop.h"
#include "TVXSegmentedControl.h"
#include "TVXTableView.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLayout>
#include <QMimeData>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// A local time, so the text does not depend on the machine's zone.
const QDateTime Start(QDate(2026, 12, 1), QTime(9, 30));
const QString UserNumber = QStringLiteral("2001");

std::shared_ptr<TVXCallListEntry> callEntry(const QString &direction, const QString &description, const QString &number,
                                            const QString &id = QStringLiteral("c1"), const QDateTime &start = Start)
{
    // The other party's number is the caller's of an inbound call and the called one's of an outbound call.
    const bool inbound = direction == YXPCallListEntryDirectionInbound;
    return TVXCallListEntry::callListEntryWithDictionary({{YXPCallListEntryKeyID, id},
                                                          {YXPCallListEntryKeyCallerNumber, inbound ? number : UserNumber},
                                                          {YXPCallListEntryKeyCalledNumber, inbound ? UserNumber : number},
                                                          {YXPCallListEntryKeyCallDescription, description},
                                                          {YXPCallListEntryKeyStartTime, start},
                                                          {YXPCallListEntryKeyDuration, 61},
                                                          {YXPCallListEntryKeyDirection, direction},
                                                          {YXPCallListEntryKeyResult, YXPCallListEntryResultAnswered}});
}

// The alerts shown now.
QList<TVXAlertWindow *> shownAlerts()
{
    QList<TVXAlertWindow *> alerts;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *alert = qobject_cast<TVXAlertWindow *>(top); alert && alert->isVisible())
            alerts.append(alert);
    return alerts;
}

// A call list of entries, in a window of its own; no connection manager, so it asks no server.
struct CallList {
    explicit CallList(const QVector<TVXListEntryPtr> &entries)
    {
        view.model()->setEntries(entries);
        view.setURLOpener([this](const QUrl &url, std::function<void()> failed) {
            opened.append(url);
            failures.append(std::move(failed));
        });
        view.resize(700, 300);
        view.show();
    }
    TVXCallListViewController view;
    QList<QUrl> opened;
    QList<std::function<void()>> failures;
};

} // namespace

// The text names the other party by name and number, by number alone when the name is "---" or empty, or as
// "Unknown" without either; the start is in the locale's medium date and short time.
TEST(CallListMail, TextByDirectionNameAndNumberInTheLocalesMediumDateAndShortTime)
{
    const QString in = YXPCallListEntryDirectionInbound, out = YXPCallListEntryDirectionOutbound;
    const struct {
        QString direction;
        QString name;
        QString number;
        QString text; // "%1" is the date
    } cases[] = {
        {in, "Jordan Lee", "+4930111", "Call from Jordan Lee, phone number +4930111 at %1"},
        {out, "Jordan Lee", "+4930111", "Call to Jordan Lee, phone number +4930111 at %1"},
        {in, "---", "+4930111", "Call from +4930111 at %1"},
        {out, "", "+4930111", "Call to +4930111 at %1"},
        {in, "---", "", "Call from Unknown at %1"},
        {out, "", "", "Call to Unknown at %1"},
        {in, "Jordan Lee", "", "Call from Jordan Lee at %1"},
    };
    const struct {
        const char *locale;
        QString date;
    } locales[] = {
        {"en_US", "Dec 1, 2026 9:30 AM"},
        {"en_GB", "1 Dec 2026 09:30"},
        {"de_DE", "1. Dez. 2026 09:30"},
        {"ja_JP", "2026年12月1日 9:30"},
    };
    for (const auto &l : locales)
        for (const auto &c : cases) {
            const auto entry = callEntry(c.direction, c.name, c.number);
            EXPECT_EQ(TVXCallListViewController::mailText(*entry, QLocale(QString::fromLatin1(l.locale))), c.text.arg(l.date))
                << l.locale << " " << c.direction.toStdString() << " '" << c.name.toStdString() << "' '" << c.number.toStdString()
                << "'";
        }
}

// The same text is subject and body, every character but ASCII letters and digits percent-encoded (the URL reads
// the escapes of "-", ".", "_" and "~" as those characters, which mean the same).
TEST(CallListMail, TheURLCarriesTheTextAsSubjectAndBodyWithOnlyLettersAndDigitsPlain)
{
    const auto entry = callEntry(YXPCallListEntryDirectionInbound, QStringLiteral("Zoë & Co"), QStringLiteral("+49 30-1"));
    const QString text = QStringLiteral(
        "Call%20from%20Zo%C3%AB%20%26%20Co%2C%20phone%20number%20%2B49%2030-1%20at%20Dec%201%2C%202026%209%3A30%20AM");
    EXPECT_EQ(TVXCallListViewController::mailURL(*entry, QLocale(QStringLiteral("en_US"))).toString(QUrl::FullyEncoded),
              QStringLiteral("mailto:?subject=%1&body=%1").arg(text));
}

// Send E-Mail opens the clicked or selected call's mail; when no mail program opened it, a sheet says so.
TEST(CallListMail, SendMailOpensTheChosenCallAndTellsWhenNoMailProgramOpenedIt)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    CallList list({callEntry(YXPCallListEntryDirectionInbound, QStringLiteral("---"), QString())});
    // Nothing chosen: nothing opened.
    list.view.sendMail();
    EXPECT_TRUE(list.opened.isEmpty());

    list.view.selectRow(0);
    list.view.sendMail();
    ASSERT_EQ(list.opened.size(), 1);
    EXPECT_EQ(list.opened.first(), TVXCallListViewController::mailURL(
                                       *std::static_pointer_cast<TVXCallListEntry>(list.view.entries().first()), QLocale()));
    EXPECT_EQ(QUrlQuery(list.opened.first()).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              "Call from Unknown at Dec 1, 2026 9:30 AM");
    EXPECT_TRUE(shownAlerts().isEmpty());

    list.failures.first()();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shownAlerts().size() == 1; }));
    TVXAlertWindow *alert = shownAlerts().first();
    EXPECT_EQ(alert->text(), TVXDesktopOpener::mailNotOpenedError().description());
    EXPECT_EQ(alert->informativeText(), TVXDesktopOpener::mailNotOpenedError().localizedRecoverySuggestion());
    alert->reject();
    QLocale::setDefault(before);
}

// A drag of several rows carries the first of them in the table's order, however they were selected.
TEST(CallListMail, ADragCarriesTheTopmostDraggedRow)
{
    CallList list({callEntry(YXPCallListEntryDirectionInbound, "Oldest", "+4930001", "c1", Start.addSecs(-7200)),
                   callEntry(YXPCallListEntryDirectionInbound, "Newest", "+4930003", "c3", Start),
                   callEntry(YXPCallListEntryDirectionInbound, "Middle", "+4930002", "c2", Start.addSecs(-3600))});
    QAbstractItemModel *arranged = list.view.tableView()->model();
    // Newest first: rows 0, 1 and 2 are c3, c2 and c1. The lowest row is chosen last.
    QItemSelectionModel *selection = list.view.tableView()->selectionModel();
    for (const int row : {2, 1, 0})
        selection->select(arranged->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    std::unique_ptr<QMimeData> data(arranged->mimeData(selection->selectedIndexes()));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), "+4930003");
    EXPECT_TRUE(data->hasFormat(QString::fromLatin1(TVXCallListEntryPasteboardType)));
}

// Copy on the table copies the chosen call's number, not the text of the cell that has the focus.
TEST(CallListMail, CopyOnTheTableCopiesTheNumber)
{
    CallList list({callEntry(YXPCallListEntryDirectionOutbound, "Jordan Lee", "+4930111")});
    TVXTableView *table = list.view.tableView();
    const QModelIndex name = table->model()->index(0, int(list.view.model()->columns().indexOf(TVXListModel::Column::Name)));
    table->setCurrentIndex(name);
    list.view.selectRow(0);
    table->setFocus();
    QApplication::clipboard()->clear();
    QTest::keySequence(table, QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), "+4930111");
}

// In a narrow pane (a docked list) the filter's segments get a row of their own, wide enough for every label, above
// the pop-ups; a wide window keeps them in one row. Squeezed into the one row, the labels ran into each other.
TEST(CallListMail, ANarrowListGivesItsFilterSegmentsARowOfTheirOwn)
{
    CallList list({});
    TVXSegmentedControl *segments = list.view.filterSegmentedControl();
    const auto frame = [&](QWidget *widget) { return QRect(widget->mapTo(&list.view, QPoint(0, 0)), widget->size()); };
    // Narrow: room for the segments at the width they ask for, not for the pop-ups beside them. Wide: room for all.
    const int narrow = segments->sizeHint().width() + 24;
    const int wide = segments->sizeHint().width() + list.view.groupPopUpButton()->sizeHint().width() +
                     list.view.timePopUpButton()->sizeHint().width() + 80;
    for (const int width : {narrow, wide, narrow}) {
        list.view.resize(width, 300);
        QCoreApplication::sendPostedEvents();
        list.view.layout()->activate();
        for (int i = 0; i < segments->segmentCount(); ++i)
            EXPECT_LE(segments->fontMetrics().horizontalAdvance(segments->labels().at(i)), segments->segmentFrame(i).width())
                << width << " " << segments->labels().at(i).toStdString();
        const QRect filter = frame(segments), group = frame(list.view.groupPopUpButton()),
                    time = frame(list.view.timePopUpButton());
        EXPECT_FALSE(filter.intersects(group)) << width;
        EXPECT_FALSE(filter.intersects(time)) << width;
        EXPECT_LE(filter.right(), width) << width;
        EXPECT_EQ(filter.top() == group.top(), width == wide) << width;
    }
}
