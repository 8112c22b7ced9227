/*
 * Shows the calls of a time range in a table and keeps it current. The filter segments and the
 * group pop-up yield three restrictions, which loadCallList sends with the query and
 * newCallListEntry applies again to each call reported later, so both paths must agree on their
 * meaning. Menu actions and the double click work on one entry: call back, mail, add to the
 * address book, delete. A deletion is only requested here; the row goes when
 * deletedCallListEntries reports it.
 */
#include "TVXCallListViewController.h"

#include "ClientContext.h"
#include "ConnectionManager.h"
#include "DispatchQueue.h"
#include "ListsConstants.h"
#include "Log.h"
#include "LogSite.h"
#include "PropertyList.h"
#include "Settings.h"
#include "TVXAddCallerToAddressBook.h"
#include "TVXAlertViewController.h"
#include "TVXDragAndDrop.h"
#include "TVXSegmentedControl.h"
#include "TVXTableView.h"
#include "XMPPYXPModule.h"
#include "XMPPYXPModulePromises.h"
#include "YXPConstants.h"

#include <QApplication>
#include <QLocale>
#include <QMimeData>
#include <QRegularExpression>

TVXCallListViewController::TVXCallListViewController(ConnectionManager *manager, Settings *settings, QWidget *parent)
    : TVXListViewController({TVXListModel::Column::Icon, TVXListModel::Column::Name, TVXListModel::Column::Number,
                             TVXListModel::Column::Group, TVXListModel::Column::Time, TVXListModel::Column::Duration},
                            manager, settings, parent),
      m_filterControl(new TVXSegmentedControl({tr("All"), tr("Inbound"), tr("Outbound"), tr("Missed"), tr("Answered")}, this)),
      m_groupPopUp(new QComboBox(this))
{
    setWindowTitle(tr("Call List"));
    setObjectName(QStringLiteral("callList"));
    // The order of the segments is a contract: directionRestriction and resultRestriction test the
    // index, with 0 for all, 1 inbound, 2 outbound, 3 missed and 4 answered.
    m_filterControl->setSelectedSegment(0);
    setFilterControl(m_filterControl);
    controlsLayout()->addWidget(m_groupPopUp);
    m_groupPopUp->addItem(tr("All"), QString());
    connect(m_filterControl, &TVXSegmentedControl::activated, this, [this] { reload(m_filterControl); });
    connect(m_groupPopUp, QOverload<int>::of(&QComboBox::activated), this, [this] { reload(m_groupPopUp); });
    connect(tableView(), &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (TVXListEntryPtr entry = arrangedModel()->entryAt(index.row()))
            call(entry->ID());
    });
    model()->setDragWriter(&TVXCallListViewController::writeRows);

    QAction *mail = new QAction(tr("Send E-Mail"), this);
    mail->setObjectName(QStringLiteral("sendMail"));
    connect(mail, &QAction::triggered, this, &TVXCallListViewController::sendMail);
    QAction *callBack = new QAction(tr("Call Back"), this);
    callBack->setObjectName(QStringLiteral("callBack"));
    connect(callBack, &QAction::triggered, this, [this] { call(); });
    // Both calls read the menu afresh. With items A and B, the first puts Call Back before A;
    // index 1 is then A, so the mail item lands between them. On an empty menu value gives null,
    // and insertAction then appends.
    tableMenu()->insertAction(tableMenu()->actions().value(0), callBack);
    tableMenu()->insertAction(tableMenu()->actions().value(1), mail);
    // The caller into the server's address book (item 309, after the local ones).
    QAction *addToAddressBook = tableMenu()->addAction(tr("Add to Address Book"));
    addToAddressBook->setObjectName(QStringLiteral("addToTolvanexAddressBook"));
    addToAddressBook->setProperty(ListsConstants::MenuTagProperty, ListsConstants::AddToAddressBookTag);
    connect(addToAddressBook, &QAction::triggered, this, &TVXCallListViewController::addToTolvanexAddressBook);

    if (connectionManager() && connectionManager()->YXPModule())
        connectionManager()->YXPModule()->addDelegate(this, DispatchQueue::main());
    followGroupSettings(m_groupPopUp);
    followConnection();
}

TVXCallListViewController::~TVXCallListViewController()
{
    if (connectionManager() && connectionManager()->YXPModule())
        connectionManager()->YXPModule()->removeDelegate(this);
}

// This and resultRestriction read the same m_filter, so at most one of them is set: 3 gives no
// direction and the missed result, 1 gives inbound and no result.
QString TVXCallListViewController::directionRestriction() const
{
    if (m_filter == 1)
        return YXPCallListEntryDirectionInbound;
    if (m_filter == 2)
        return YXPCallListEntryDirectionOutbound;
    return {};
}

QString TVXCallListViewController::resultRestriction() const
{
    if (m_filter == 3)
        return YXPCallListEntryResultMissed;
    if (m_filter == 4)
        return YXPCallListEntryResultAnswered;
    return {};
}

QString TVXCallListViewController::groupRestriction() const
{
    return m_groupPopUp->currentData().toString();
}

void TVXCallListViewController::loadCallList()
{
    // The restrictions are read when the lambda runs, not when it is made. The operation takes the
    // end before the start, the reverse of the lambda's parameters.
    startOperationInTimeRange([this](const QDateTime &start, const QDateTime &end) {
        return TVXGetListOperation::getCallListOperation(end, start, directionRestriction(), resultRestriction(),
                                                         groupRestriction(), connectionManager());
    });
}

void TVXCallListViewController::addToTolvanexAddressBook()
{
    const TVXListEntryPtr entry = clickedOrSelectedObject();
    if (!entry) {
        QApplication::beep();
        return;
    }
    auto *adder = ClientContext::program().service<TVXAddCallerToAddressBook>();
    if (!adder || entry->remoteNumber().isEmpty())
        return;
    // The popover beside the clicked row, else beside the selected row the entry came from (a menu opened below
    // the rows); the error sheet goes on the list's window either way.
    int row = clickedRow();
    // selectedRows promises no order, so the loop finds the topmost row: for 7, 3, 5 row goes from
    // -1 to 7, then 3, and stays 3. Scrolling comes before the rectangle is measured, since the
    // row may be out of view.
    if (row < 0 && tableView()->selectionModel()) {
        for (const QModelIndex &selected : tableView()->selectionModel()->selectedRows())
            row = row < 0 ? selected.row() : std::min(row, selected.row());
        if (row >= 0)
            tableView()->scrollTo(arrangedModel()->index(row, 0));
    }
    QRect rect;
    if (row >= 0) {
        const QModelIndex first = arrangedModel()->index(row, 0);
        const QModelIndex last = arrangedModel()->index(row, arrangedModel()->columnCount() - 1);
        rect = tableView()->visualRect(first).united(tableView()->visualRect(last));
    }
    adder->addToTolvanexAddressBook(entry->remoteNumber(), entry->name(), tableView()->viewport(), rect);
}

void TVXCallListViewController::reload(QObject *sender)
{
    reloadFromControl(sender, {m_filterControl, 0, &m_filter, [this] { emit filterChanged(); }, m_groupPopUp,
                               ListsConstants::CallListSelectedGroupKey});
}

void TVXCallListViewController::menuNeedsUpdate()
{
    if (!isConnected())
        return;
    fillRestrictionPopUp(m_groupPopUp, ListsConstants::CallListSelectedGroupKey, groupRestrictionItems());
}

void TVXCallListViewController::deleteEntry()
{
    const TVXListEntryPtr entry = clickedOrSelectedObject();
    if (!entry || !connectionManager())
        return;
    XMPPYXPModulePromises(connectionManager()->YXPModule())
        .deleteCallListEntry(entry->ID())
        .catchError([site = TVX_LOG_SITE](const Error &error) {
            site.logError("Error deleting call list entry: {}", error.description());
        });
}

// An empty entryID, as from the menu, means the clicked or selected entry; with no such entry, or
// when placeCall gives null, nothing happens.
void TVXCallListViewController::call(const QString &entryID)
{
    QString ID = entryID;
    if (ID.isEmpty())
        if (const TVXListEntryPtr entry = clickedOrSelectedObject())
            ID = entry->ID();
    if (ID.isEmpty() || !placeCall())
        return;
    TVX_LOG_INFO("Calling back call-list entry {}.", ID);
    placeCall()->PlaceCallbackCall(ID, std::nullopt);
}

// The weekday goes with its separators at the start or the end of the format; in the middle only
// the letters go. "dddd, MMMM d, yyyy" loses "dddd, " and becomes "MMM d, yyyy".
QString TVXCallListViewController::mediumDateFormat(const QLocale &locale)
{
    // The locale's long date without the weekday, the month's name abbreviated: "Dec 1, 2026", "1. Dez. 2026".
    static const QRegularExpression weekday(QStringLiteral("^dddd[\\s,\u060C]*|[\\s,\u060C]*dddd$|dddd"));
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(weekday);
    format.replace(QLatin1String("MMMM"), QLatin1String("MMM"));
    return format.trimmed();
}

// A name of "---" counts as none. Name Ann with number 200 gives "Call from Ann, phone number 200
// at ..."; without the name the number takes its place, "Call from 200 at ...", and without both
// it is "Unknown". Any direction but inbound is worded as a call to someone.
QString TVXCallListViewController::mailText(const TVXCallListEntry &entry, const QLocale &locale)
{
    QString name = entry.name();
    if (name == QLatin1String("---"))
        name.clear();
    const QString number = entry.remoteNumber();
    const QDateTime start = entry.startTime().toLocalTime();
    const QString date = locale.toString(start.date(), mediumDateFormat(locale)) + QLatin1Char(' ') +
                         locale.toString(start.time(), QLocale::ShortFormat);
    QString who = name;
    QString shownNumber = number;
    if (name.isEmpty()) {
        who = number.isEmpty() ? tr("Unknown") : number;
        shownNumber.clear();
    }
    const bool inbound = entry.direction() == YXPCallListEntryDirectionInbound;
    if (!shownNumber.isEmpty())
        return (inbound ? tr("Call from %1, phone number %2 at %3") : tr("Call to %1, phone number %2 at %3"))
            .arg(who, shownNumber, date);
    return (inbound ? tr("Call from %1 at %2") : tr("Call to %1 at %2")).arg(who, date);
}

QUrl TVXCallListViewController::mailURL(const TVXCallListEntry &entry, const QLocale &locale)
{
    // Only letters and digits stay as they are.
    QByteArray encoded;
    for (const char c : mailText(entry, locale).toUtf8()) {
        // The bound at 0x80 is needed because bytes of a multi-byte letter can pass as letters
        // themselves: "é" is C3 A9, and C3 alone is a letter code. It becomes "%C3%A9", and a
        // space "%20". Encoding "&" and "=" too keeps a name from splitting the mailto query.
        if (QChar::isLetterOrNumber(uchar(c)) && uchar(c) < 0x80)
            encoded.append(c);
        else
            encoded.append('%').append(QByteArray::number(uchar(c), 16).toUpper().rightJustified(2, '0'));
    }
    const QString text = QString::fromLatin1(encoded);
    return QUrl(QStringLiteral("mailto:?subject=%1&body=%1").arg(text), QUrl::TolerantMode);
}

void TVXCallListViewController::sendMail()
{
    const TVXListEntryPtr entry = clickedOrSelectedObject();
    const auto *call = qobject_cast<const TVXCallListEntry *>(entry.get());
    if (!call)
        return;
    TVXDesktopOpener::openShowingError(mailURL(*call, QLocale()), this, TVXDesktopOpener::mailNotOpenedError(), m_openURL);
}

// Just the first of the dragged rows is written: its number as text, and its whole record when it
// can be written as a property list. If that fails, the text still goes. The caller owns the
// result, null for no rows.
QMimeData *TVXCallListViewController::writeRows(const QVector<TVXListEntryPtr> &entries)
{
    if (entries.isEmpty())
        return nullptr;
    const TVXListEntryPtr &first = entries.first();
    auto *data = new QMimeData;
    data->setText(first->remoteNumber());
    if (const std::optional<QByteArray> record = PropertyList::write(first->dictionary()))
        data->setData(QString::fromLatin1(TVXCallListEntryPasteboardType), *record);
    return data;
}

void TVXCallListViewController::newCallListEntry(const QVariantMap &record)
{
    TVX_LOG_DEBUG("{} callListEntry: {}", "newCallListEntry", record.value(YXPCallListEntryKeyID).toString());
    const auto entry = TVXCallListEntry::callListEntryWithDictionary(record);
    // A reported call must pass the same restrictions that the query sent for the loaded ones:
    // under segment 3 an answered call is dropped.
    const QString direction = directionRestriction();
    const QString result = resultRestriction();
    if ((!direction.isEmpty() && entry->direction() != direction) || (!result.isEmpty() && entry->result() != result))
        return;
    const QString group = groupRestriction();
    // With NON_GROUP chosen, a call that has a group id is dropped; with a group id such as "7"
    // chosen, a call of another group or of none; with nothing chosen, no call is.
    if (group == QLatin1String(ListsConstants::NoGroupRestriction) ? !entry->groupID().isEmpty()
                                                                   : (!group.isEmpty() && entry->groupID() != group))
        return;
    model()->appendEntries({entry});
    TVX_LOG_INFO("The {} shows {} entries.", objectName(), model()->rowCount());
}

void TVXCallListViewController::deletedCallListEntries(const QVariantList &entryIDs)
{
    TVX_LOG_DEBUG("{} callListEntryIDs: {}", "deletedCallListEntries", entryIDs.size());
    QStringList ids;
    // The ids are handed on as text, so one sent as the number 42 becomes "42".
    for (const QVariant &id : entryIDs)
        ids.append(id.toString());
    deleteListEntriesWithIDs(ids);
}
