/*
 * Lists voicemails by folder, or call recordings, and plays, moves, deletes, drags and calls back
 * their entries. The filter, the mailbox pop-up and the time range shape the request that loads
 * the list, and the handlers for server events test against them before a new entry is let in.
 * Moving and deleting only send a request; the rows change when the module's event reports the
 * result. The widget is a delegate of that module from construction to destruction, with the main
 * queue as its delivery queue.
 */
#include "TVXVoicemailListViewController.h"

#include "CacheManagerProtocol.h"
#include "ConnectionManager.h"
#include "DispatchQueue.h"
#include "ListsConstants.h"
#include "Log.h"
#include "LogSite.h"
#include "Paths.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "TVXAlertViewController.h"
#include "TVXPhoneNumberTypes.h"
#include "TVXSegmentedControl.h"
#include "TVXTableView.h"
#include "XMPPYXPModule.h"
#include "XMPPYXPModulePromises.h"
#include "YXPConstants.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTimer>

TVXVoicemailListViewController::TVXVoicemailListViewController(ConnectionManager *manager, Settings *settings, QWidget *parent)
    : TVXListViewController({TVXListModel::Column::Play, TVXListModel::Column::Name, TVXListModel::Column::Number,
                             TVXListModel::Column::Mailbox, TVXListModel::Column::Time, TVXListModel::Column::Duration},
                            manager, settings, parent),
      m_filterControl(new TVXSegmentedControl({tr("Inbox"), tr("Private"), tr("Old"), tr("Recordings")}, this)),
      m_mailboxPopUp(new QComboBox(this)), m_moveToMenu(new QMenu(tr("Move To"), this))
{
    setWindowTitle(tr("Voicemail and Records"));
    setObjectName(QStringLiteral("voicemailList"));
    m_filterControl->setSelectedSegment(0);
    setFilterControl(m_filterControl);
    controlsLayout()->addWidget(m_mailboxPopUp);
    // The empty item data stands for no restriction; mailboxRestriction() hands it on as it is,
    // and addVoicemail() skips the mailbox test for it.
    m_mailboxPopUp->addItem(tr("All"), QString());
    // The control is passed along as the sender, so the shared reload code can tell a new filter
    // from a new mailbox.
    connect(m_filterControl, &TVXSegmentedControl::activated, this, [this] { reload(m_filterControl); });
    connect(m_mailboxPopUp, QOverload<int>::of(&QComboBox::activated), this, [this] { reload(m_mailboxPopUp); });
    connect(tableView(), &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        // An entry that is not a recording casts to null, and play() then just stops what is
        // playing.
        play(std::dynamic_pointer_cast<TVXRecording>(arrangedModel()->entryAt(index.row())));
    });
    // The play ring of a row plays it with a single click.
    connect(tableView(), &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        // The index belongs to the arranged model that the view shows, while columnKind() counts
        // the source model's columns, so it is mapped back first. The entry is fetched by the
        // arranged row, which needs no mapping.
        const int column = arrangedModel()->mapToSource(index).column();
        if (model()->columnKind(column) == TVXListModel::Column::Play)
            play(std::dynamic_pointer_cast<TVXRecording>(arrangedModel()->entryAt(index.row())));
    });
    model()->setDragWriter([this](const QVector<TVXListEntryPtr> &entries) { return writeRows(entries); });

    const struct {
        QString folder;
        QString title;
    } folders[] = {{YXPVoicemailListFolderInbox, tr("Inbox")},
                   {YXPVoicemailListFolderPrivate, tr("Private")},
                   {YXPVoicemailListFolderOld, tr("Old")}};
    for (const auto &f : folders) {
        QAction *item = m_moveToMenu->addAction(f.title);
        item->setData(f.folder);
        // The folder is copied into the lambda because the loop's array is gone when the action is
        // triggered.
        connect(item, &QAction::triggered, this, [this, folder = f.folder] { moveVoicemail(folder); });
    }
    connect(m_moveToMenu, &QMenu::aboutToShow, this, &TVXVoicemailListViewController::moveToMenuWillOpen);
    QAction *playItem = new QAction(tr("Play"), this);
    connect(playItem, &QAction::triggered, this, &TVXVoicemailListViewController::playClickedOrSelected);
    m_playWithPhone = new QAction(tr("Play on Phone"), this);
    connect(m_playWithPhone, &QAction::triggered, this, &TVXVoicemailListViewController::playWithPhone);
    QAction *callBack = new QAction(tr("Call Back"), this);
    connect(callBack, &QAction::triggered, this, [this] { call(); });
    // Inserting all four before the same action keeps their order: Play, Play on Phone, Call Back,
    // Move To. In an empty menu value(0) is null, and inserting before null appends.
    QAction *first = tableMenu()->actions().value(0);
    tableMenu()->insertAction(first, playItem);
    tableMenu()->insertAction(first, m_playWithPhone);
    tableMenu()->insertAction(first, callBack);
    tableMenu()->insertMenu(first, m_moveToMenu);
    // Decided at every opening, since the connection and the filter can change in between.
    // Recordings (filter 4) cannot be played on the phone.
    connect(tableMenu(), &QMenu::aboutToShow, this, [this] { m_playWithPhone->setEnabled(isListEnabled() && m_filter != 4); });

    // The handlers below change the model and its views, so the events are requested on the main
    // queue.
    if (connectionManager() && connectionManager()->YXPModule())
        connectionManager()->YXPModule()->addDelegate(this, DispatchQueue::main());
    // Comes last, when the filter, the pop-up, the menus and the delegate registration are in
    // place.
    followConnection();
}

TVXVoicemailListViewController::~TVXVoicemailListViewController()
{
    // Must undo the registration made in the constructor, or the module would keep a delegate that
    // no longer exists.
    if (connectionManager() && connectionManager()->YXPModule())
        connectionManager()->YXPModule()->removeDelegate(this);
    if (m_currentRecording) {
        // Emptied before stop(), so that closing the list in the middle of a message cannot run
        // the block that files it under "Old". The recording is shared and may live on after this
        // widget.
        m_currentRecording->setPlaybackDidFinishBlock({});
        m_currentRecording->stop();
    }
    // The folder exists only after a drag. QDir takes an empty path as the current directory, so
    // without this test closing the list could delete the working directory.
    if (!m_dragFolder.isEmpty())
        QDir(m_dragFolder).removeRecursively();
}

QString TVXVoicemailListViewController::folderRestriction() const
{
    // The numbers are the segments counted from 1: Inbox, Private, Old, and 4 for recordings,
    // which have no folder and fall into the default.
    switch (m_filter) {
    case 1:
        return YXPVoicemailListFolderInbox;
    case 2:
        return YXPVoicemailListFolderPrivate;
    case 3:
        return YXPVoicemailListFolderOld;
    default:
        return {};
    }
}

QString TVXVoicemailListViewController::mailboxRestriction() const
{
    return m_mailboxPopUp->currentData().toString();
}

void TVXVoicemailListViewController::loadVoicemailList()
{
    // The lambda reads the mailbox and the filter when it runs, not when it is handed over. It
    // receives the start first, but both list requests take the end first, so the two dates must
    // not be swapped back.
    startOperationInTimeRange([this](const QDateTime &start, const QDateTime &end) -> std::unique_ptr<TVXGetListOperation> {
        const QString mailbox = mailboxRestriction();
        if (m_filter == 4) {
            // Recordings belong to no mailbox.
            if (!mailbox.isEmpty())
                return nullptr;
            return TVXGetListOperation::getMonitorListOperation(end, start, connectionManager());
        }
        return TVXGetListOperation::getVoicemailListOperation(end, start, mailbox, folderRestriction(), connectionManager());
    });
}

void TVXVoicemailListViewController::reload(QObject *sender)
{
    // The 1 makes m_filter count from 1, in step with folderRestriction() and the tests for 4:
    // segment 0 is Inbox as 1, segment 3 is Recordings as 4.
    reloadFromControl(sender, {m_filterControl, 1, &m_filter, [this] { emit filterChanged(); }, m_mailboxPopUp,
                               ListsConstants::VoicemailListSelectedMailboxKey});
}

void TVXVoicemailListViewController::menuNeedsUpdate()
{
    // Pairs of name and id, in that order. Without a connection manager the list is empty.
    QVector<QPair<QString, QString>> mailboxes;
    if (connectionManager())
        for (const QVariant &mailbox : connectionManager()->mailboxes()) {
            const QVariantMap record = mailbox.toMap();
            mailboxes.append({record.value(YXPMailboxKeyName).toString(), record.value(YXPMailboxKeyID).toString()});
        }
    fillRestrictionPopUp(m_mailboxPopUp, ListsConstants::VoicemailListSelectedMailboxKey, mailboxes);
}

void TVXVoicemailListViewController::moveToMenuWillOpen()
{
    const TVXListEntryPtr entry = clickedOrSelectedObject();
    const auto *voicemail = qobject_cast<const TVXVoicemail *>(entry.get());
    // The cast gives null for no entry and for a recording, so both leave the menu disabled.
    const bool movable = voicemail && m_filter != 4 && isListEnabled();
    for (QAction *item : m_moveToMenu->actions()) {
        item->setEnabled(movable);
        // The voicemail's own folder is hidden, so one in the inbox is offered Private and Old. If
        // nothing can be moved, all folders show but are disabled; testing movable first also
        // keeps a null voicemail from being read.
        item->setVisible(!movable || item->data().toString() != voicemail->folder());
    }
}

void TVXVoicemailListViewController::deleteEntry()
{
    const TVXListEntryPtr entry = clickedOrSelectedObject();
    if (!entry || !connectionManager())
        return;
    const XMPPYXPModulePromises promises(connectionManager()->YXPModule());
    // The request follows the filter, not the entry's type, because the list holds one kind at a
    // time. The row stays until the matching deleted event arrives, so after a failure, which is
    // logged, it is still there.
    if (m_filter == 4)
        promises.deleteMonitorListEntry(entry->ID()).catchError([site = TVX_LOG_SITE](const Error &error) {
            site.logError("Error deleting monitor list entry: {}", error.description());
        });
    else
        promises.deleteVoicemailListEntry(entry->ID()).catchError([site = TVX_LOG_SITE](const Error &error) {
            site.logError("Error deleting voicemail list entry: {}", error.description());
        });
}

void TVXVoicemailListViewController::playClickedOrSelected()
{
    play(std::dynamic_pointer_cast<TVXRecording>(clickedOrSelectedObject()));
}

void TVXVoicemailListViewController::play(const std::shared_ptr<TVXRecording> &recording)
{
    // A second owner for the length of this call: m_currentRecording is replaced or reset below,
    // and the old recording is still needed for the comparison.
    const std::shared_ptr<TVXRecording> previous = m_currentRecording;
    if (previous)
        previous->stop();
    // Asking for the recording that is already current counts as a stop, so the same click or menu
    // item that started it ends it.
    if (!recording || recording->isEqual(previous.get())) {
        m_currentRecording.reset();
        return;
    }
    const auto *voicemail = qobject_cast<const TVXVoicemail *>(recording.get());
    // Only a voicemail from the inbox is filed under "Old" afterwards; one in Private or Old stays
    // where it is, and a recording has no folder.
    if (voicemail && voicemail->folder() == YXPVoicemailListFolderInbox) {
        const QString ID = voicemail->ID();
        QPointer<ConnectionManager> manager(connectionManager());
        // Captures the id and a guarded manager instead of this widget or the recording, so a move
        // already scheduled still happens after the list is closed.
        recording->setPlaybackDidFinishBlock([ID, manager, site = TVX_LOG_SITE] {
            // Listened to: filed under "Old" a moment later.
            QTimer::singleShot(ListsConstants::MoveToOldDelayMs, [ID, manager, site] {
                // Checked when the delay is over, since the manager may have been destroyed
                // meanwhile.
                if (!manager)
                    return;
                XMPPYXPModulePromises(manager->YXPModule())
                    .moveVoicemailListEntry(ID, YXPVoicemailListFolderOld)
                    .catchError([site](const Error &error) {
                        site.logError("Error moving voicemail list entry: {}", error.description());
                    });
            });
        });
    }
    // Not played (no sound output, an unreadable file): the user is told why, the voicemail stays where it is, and
    // the next double click tries again.
    QPointer<TVXVoicemailListViewController> self(this);
    // The recording keeps this block, so a shared pointer inside it would make the recording own
    // itself and never be freed.
    const std::weak_ptr<TVXRecording> weak = recording;
    recording->setPlaybackDidFailBlock([self, weak](const Error &error) {
        if (!self)
            return;
        // A late failure of an earlier recording must not clear the one playing now, hence the
        // comparison. Clearing the failed one matters because play() would otherwise take the next
        // attempt for a stop.
        if (const auto failed = weak.lock(); failed && failed == self->m_currentRecording)
            self->m_currentRecording.reset();
        presentErrorAsSheet(self, error);
        emit self->playbackErrorPresented(error);
    });
    // Set before play(), which might report a failure at once; the block above recognises the
    // failed recording by this member.
    m_currentRecording = recording;
    recording->play();
}

void TVXVoicemailListViewController::playWithPhone()
{
    const TVXListEntryPtr entry = clickedOrSelectedObject();
    // Recordings end here too, as the request takes the id of a voicemail.
    if (!qobject_cast<const TVXVoicemail *>(entry.get()) || !connectionManager())
        return;
    XMPPYXPModulePromises(connectionManager()->YXPModule())
        .callVoicemailWithPhone(entry->ID(), QString())
        .catchError([site = TVX_LOG_SITE](const Error &error) {
            site.logError("Error calling voicemail with phone: {}", error.description());
        });
}

void TVXVoicemailListViewController::call(const QString &number)
{
    QString dial = number;
    // Without a given number the entry's remote number is dialled, which is how the menu item uses
    // this method. If that is empty as well, no call is placed.
    if (dial.isEmpty())
        if (const TVXListEntryPtr entry = clickedOrSelectedObject())
            dial = entry->remoteNumber();
    if (dial.isEmpty() || !placeCall())
        return;
    placeCall()->PlaceCall(dial, TVXPhoneNumberSourceVoicemailList, std::nullopt);
}

void TVXVoicemailListViewController::moveVoicemail(const QString &folder)
{
    // The row is not touched here. When the server reports the move, movedVoicemailListEntries()
    // takes it out and adds the new record if it fits the filter.
    const TVXListEntryPtr entry = clickedOrSelectedObject();
    if (!qobject_cast<const TVXVoicemail *>(entry.get()) || !connectionManager())
        return;
    XMPPYXPModulePromises(connectionManager()->YXPModule())
        .moveVoicemailListEntry(entry->ID(), folder)
        .catchError([site = TVX_LOG_SITE](const Error &error) {
            site.logError("Error moving voicemail list entry: {}", error.description());
        });
}

QMimeData *TVXVoicemailListViewController::writeRows(const QVector<TVXListEntryPtr> &entries)
{
    CacheManagerProtocol *cache = ServiceRegistry::cacheManager();
    // Creates the folder on demand and keeps its path in m_dragFolder, so later drags can reuse
    // the files and the destructor can remove them.
    if (!cache || !makeDragFolder(cache->downloadFolder(), &m_dragFolder))
        return nullptr;
    QList<QUrl> files;
    for (const TVXListEntryPtr &entry : entries) {
        auto recording = std::dynamic_pointer_cast<TVXRecording>(entry);
        if (!recording || recording->fileName().isEmpty())
            continue;
        const QString target = QDir(m_dragFolder).filePath(recording->fileName());
        // Left by an earlier drag or by a finished fetch, so it is used without another copy.
        if (QFile::exists(target)) {
            files.append(QUrl::fromLocalFile(target));
            continue;
        }
        const QString cached = recording->cachedFileURL().toLocalFile();
        if (!cached.isEmpty() && QFile::copy(cached, target)) {
            files.append(QUrl::fromLocalFile(target));
            continue;
        }
        // Not cached yet: fetched now, for the next drag.
        recording->writePromiseToURL(QUrl::fromLocalFile(target), [site = TVX_LOG_SITE](const std::optional<Error> &error) {
            if (error)
                site.logError("Error getting voicemail: {}", error->description());
        });
    }
    // Null means there is nothing to drag. Otherwise the caller takes over the data object, which
    // has no parent.
    if (files.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setUrls(files);
    return data;
}

void TVXVoicemailListViewController::newVoicemailListEntry(const QVariantMap &entry)
{
    TVX_LOG_DEBUG("{} voicemailListEntry: {}", "newVoicemailListEntry", entry.value(YXPVoicemailListEntryKeyID).toString());
    // While recordings are shown, voicemail events are dropped; switching back to a folder goes
    // through reload().
    if (m_filter == 4)
        return;
    addVoicemail(entry);
}

void TVXVoicemailListViewController::deletedVoicemailListEntries(const QVariantList &entryIDs)
{
    TVX_LOG_DEBUG("{} voicemailListEntryIDs: {}", "deletedVoicemailListEntries", entryIDs.size());
    // Deletions carry nothing but ids, so unlike additions they are not tested against mailbox,
    // folder or time range.
    if (m_filter == 4)
        return;
    QStringList ids;
    for (const QVariant &id : entryIDs)
        ids.append(id.toString());
    deleteListEntriesWithIDs(ids);
}

void TVXVoicemailListViewController::movedVoicemailListEntries(const QVariantList &moved)
{
    TVX_LOG_DEBUG("{} voicemailListEntryMovedDatas: {}", "movedVoicemailListEntries", moved.size());
    if (m_filter == 4)
        return;
    // A move gives the voicemail a new id, so the row is removed by its old id and the new record
    // is added as a fresh entry. When one goes from Inbox to Old, a list showing Inbox loses the
    // row, and a list showing Old gains it.
    QStringList ids;
    for (const QVariant &data : moved)
        ids.append(data.toMap().value(YXPVoicemailListEntryMovedDataKeyOldVoicemailID).toString());
    deleteListEntriesWithIDs(ids);
    for (const QVariant &data : moved) {
        const QVariant record = data.toMap().value(YXPVoicemailListEntryMovedDataKeyVoicemailListEntry);
        // An entry without a record is removed but not added again.
        if (record.userType() == QMetaType::QVariantMap)
            addVoicemail(record.toMap());
    }
}

// Applies the restrictions of the loaded list to a record from an event, so that the list looks as
// if it had just been loaded. Both callers return early for recordings, so folderRestriction()
// names a folder here.
void TVXVoicemailListViewController::addVoicemail(const QVariantMap &record)
{
    const auto voicemail = TVXVoicemail::voicemailWithDictionary(record);
    const QString mailbox = mailboxRestriction();
    if (!mailbox.isEmpty() && voicemail->mailboxID() != mailbox)
        return;
    if (voicemail->folder() != folderRestriction())
        return;
    // The range is asked for anew at each record. Both ends belong to it, and a record without a
    // valid start time is left out because it cannot be placed.
    QDateTime start, end;
    getStartDate(&start, &end);
    if (!voicemail->startTime().isValid() || voicemail->startTime() < start || voicemail->startTime() > end)
        return;
    model()->appendEntries({voicemail});
}

void TVXVoicemailListViewController::newMonitorListEntry(const QVariantMap &entry)
{
    TVX_LOG_DEBUG("{} monitorListEntry: {}", "newMonitorListEntry", entry.value(YXPMonitorListEntryKeyID).toString());
    // A recording reported as new is too recent for the range of older entries, so it is left out
    // there.
    if (m_filter != 4 || selectedTimeTag() == ListsConstants::OlderRangeTag)
        return;
    model()->appendEntries({TVXMonitorRecording::recordingWithDictionary(entry)});
}

void TVXVoicemailListViewController::deletedMonitorListEntries(const QVariantList &entryIDs)
{
    TVX_LOG_DEBUG("{} monitorListEntryIDs: {}", "deletedMonitorListEntries", entryIDs.size());
    // The counterpart of the voicemail handlers: recording ids are applied only while recordings
    // are shown, so they cannot remove a voicemail that happens to have the same id.
    if (m_filter != 4)
        return;
    QStringList ids;
    for (const QVariant &id : entryIDs)
        ids.append(id.toString());
    deleteListEntriesWithIDs(ids);
}
