/*
 * Shows the user's faxes as a table narrowed by folder, group and time range, and lets them be
 * opened, moved, deleted and dragged out as files. A change of a control leads through reload();
 * loadFaxList() then builds a paged operation from the current restrictions. Deleting and moving
 * only send a request: the rows change when the server's events arrive, and addFax() applies the
 * same folder and group restrictions to records that come that way. Opening and dragging share the
 * cache manager's stored files, fetching a fax when it is not there yet.
 */
#include "TVXFaxListViewController.h"

#include "ConnectionManager.h"
#include "DispatchQueue.h"
#include "ListsConstants.h"
#include "Log.h"
#include "LogSite.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "TVXAlertViewController.h"
#include "TVXCacheManager.h"
#include "TVXSegmentedControl.h"
#include "TVXTableView.h"
#include "XMPPYXPModule.h"
#include "XMPPYXPModulePromises.h"
#include "YXPConstants.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>

// The filter's segments stand in the order that folderRestriction() maps to folders, so a segment
// added or moved here needs the same change there.
TVXFaxListViewController::TVXFaxListViewController(ConnectionManager *manager, Settings *settings, QWidget *parent)
    : TVXListViewController({TVXListModel::Column::Icon, TVXListModel::Column::Name, TVXListModel::Column::Number,
                             TVXListModel::Column::Group, TVXListModel::Column::Time},
                            manager, settings, parent),
      m_filterControl(new TVXSegmentedControl({tr("New"), tr("Private"), tr("Old"), tr("Sent")}, this)),
      m_groupPopUp(new QComboBox(this)), m_moveToMenu(new QMenu(tr("Move To"), this))
{
    setWindowTitle(tr("Fax List"));
    setObjectName(QStringLiteral("faxList"));
    // Segment 0 is New and m_filter starts at 1, which is also New. The two must agree from the
    // start because folderRestriction() reads m_filter, not the control.
    m_filterControl->setSelectedSegment(0);
    setFilterControl(m_filterControl);
    controlsLayout()->addWidget(m_groupPopUp);
    m_groupPopUp->addItem(tr("All"), QString());
    connect(m_filterControl, &TVXSegmentedControl::activated, this, [this] { reload(m_filterControl); });
    // QComboBox emits activated only for a choice by the user, so filling the pop-up or setting
    // its index from code starts no reload.
    connect(m_groupPopUp, QOverload<int>::of(&QComboBox::activated), this, [this] { reload(m_groupPopUp); });
    connect(tableView(), &QAbstractItemView::doubleClicked, this, [this] { openFax(); });
    model()->setDragWriter([this](const QVector<TVXListEntryPtr> &entries) { return writeRows(entries); });

    // Sent is missing because it is no target for a move; moveToMenuWillOpen() likewise refuses to
    // move a fax out of it.
    const struct {
        QString folder;
        QString title;
    } folders[] = {{YXPFaxListFolderNew, tr("New")}, {YXPFaxListFolderPrivate, tr("Private")}, {YXPFaxListFolderOld, tr("Old")}};
    for (const auto &f : folders) {
        QAction *item = m_moveToMenu->addAction(f.title);
        item->setData(f.folder);
        // The folder is captured by value, since the array and the loop reference are gone once
        // the constructor returns.
        connect(item, &QAction::triggered, this, [this, folder = f.folder] { moveFax(folder); });
    }
    connect(m_moveToMenu, &QMenu::aboutToShow, this, &TVXFaxListViewController::moveToMenuWillOpen);
    QAction *openItem = new QAction(tr("Open"), this);
    connect(openItem, &QAction::triggered, this, &TVXFaxListViewController::openFax);
    // Both inserts go before the same old first action, which gives the order Open, Move To, then
    // the earlier items. On an empty menu the value is null and Qt appends instead.
    QAction *first = tableMenu()->actions().value(0);
    tableMenu()->insertAction(first, openItem);
    tableMenu()->insertMenu(first, m_moveToMenu);

    // Registering with the main queue has the events delivered on the main thread, where the model
    // and widgets must be used. The destructor takes the registration back.
    if (connectionManager() && connectionManager()->YXPModule())
        connectionManager()->YXPModule()->addDelegate(this, DispatchQueue::main());
    followGroupSettings(m_groupPopUp);
    followConnection();
}

TVXFaxListViewController::~TVXFaxListViewController()
{
    if (connectionManager() && connectionManager()->YXPModule())
        connectionManager()->YXPModule()->removeDelegate(this);
    // The check matters: no drag may have happened yet, and a QDir with an empty path means the
    // working directory, which would then be removed.
    if (!m_dragFolder.isEmpty())
        QDir(m_dragFolder).removeRecursively();
}

// Translates m_filter, which counts from 1, into the server's folder name: 3 gives the Old folder.
// Both the list request and addFax() use it, so loaded rows and rows from events follow one rule.
QString TVXFaxListViewController::folderRestriction() const
{
    switch (m_filter) {
    case 1:
        return YXPFaxListFolderNew;
    case 2:
        return YXPFaxListFolderPrivate;
    case 3:
        return YXPFaxListFolderOld;
    case 4:
        return YXPFaxListFolderSent;
    default:
        return {};
    }
}

// Empty for the "All" item, which stores an empty string as its data; otherwise a group ID or the
// NoGroupRestriction marker that addFax() handles.
QString TVXFaxListViewController::groupRestriction() const
{
    return m_groupPopUp->currentData().toString();
}

void TVXFaxListViewController::loadFaxList()
{
    // The range arrives as start, end, but the operation takes its upper bound first, hence the
    // swapped arguments. Folder and group are read when the lambda runs.
    startOperationInTimeRange([this](const QDateTime &start, const QDateTime &end) {
        return TVXGetListOperation::getFaxListOperation(end, start, folderRestriction(), groupRestriction(), connectionManager());
    });
}

void TVXFaxListViewController::reload(QObject *sender)
{
    reloadFromControl(sender, {m_filterControl, 1, &m_filter, [this] { emit filterChanged(); }, m_groupPopUp,
                               ListsConstants::FaxListSelectedGroupKey});
}

void TVXFaxListViewController::menuNeedsUpdate()
{
    fillRestrictionPopUp(m_groupPopUp, ListsConstants::FaxListSelectedGroupKey, groupRestrictionItems());
}

// Runs before each opening of the submenu, as the target row may have changed. For a fax in New,
// only Private and Old remain visible; when nothing can be moved, all three items show but are
// disabled.
void TVXFaxListViewController::moveToMenuWillOpen()
{
    const TVXListEntryPtr entry = clickedOrSelectedObject();
    const auto *fax = qobject_cast<const TVXFaxListEntry *>(entry.get());
    const bool movable = fax && fax->folder() != YXPFaxListFolderSent && isListEnabled();
    for (QAction *item : m_moveToMenu->actions()) {
        item->setEnabled(movable);
        // The order of the test protects the pointer: without a fax, movable is false and
        // fax->folder() is not evaluated.
        item->setVisible(!movable || item->data().toString() != fax->folder());
    }
}

// Sends the request and leaves the model alone. The row goes when deletedFaxListEntries() reports
// the ID, so after a failure, which is only logged, it stays.
void TVXFaxListViewController::deleteEntry()
{
    const TVXListEntryPtr entry = clickedOrSelectedObject();
    if (!entry || !connectionManager())
        return;
    XMPPYXPModulePromises(connectionManager()->YXPModule())
        .deleteFaxListEntry(entry->ID())
        .catchError([site = TVX_LOG_SITE](const Error &error) {
            site.logError("Error deleting fax list entry: {}", error.description());
        });
}

void TVXFaxListViewController::open(const QUrl &file)
{
    TVXDesktopOpener::openShowingError(file, this, TVXDesktopOpener::documentNotOpenedError(), m_openURL);
}

// Opens the cached file if there is one; otherwise downloads it, stores it in the cache and opens
// the stored copy. A second opening then needs no server request as long as the cache keeps the
// file.
void TVXFaxListViewController::openFax()
{
    const TVXListEntryPtr entry = clickedOrSelectedObject();
    CacheManagerProtocol *cache = ServiceRegistry::cacheManager();
    if (!entry || !cache || !connectionManager())
        return;
    const QString ID = entry->ID();
    if (const QUrl cached = cache->faxFileURLForID(ID); !cached.isEmpty()) {
        open(cached);
        return;
    }
    const QString folder = cache->downloadFolder();
    // The ID comes from the server and becomes part of a file name, so one that does not pass as a
    // file name is not fetched.
    if (!TVXCacheManager::isSafeFileName(ID) || folder.isEmpty())
        return;
    // The download can outlast the window. The weak pointer lets the reply still fill the cache
    // while opening the file only if the window exists.
    QPointer<TVXFaxListViewController> self(this);
    XMPPYXPModulePromises(connectionManager()->YXPModule())
        .getFaxFile(ID, QUrl::fromLocalFile(folder))
        .then([self, ID](const QVariant &file) {
            CacheManagerProtocol *cache = ServiceRegistry::cacheManager();
            if (!cache)
                return;
            // Storing must come before the lookup, because the document is opened from the URL the
            // cache returns, not from the download's own.
            cache->setFaxFile(file.toUrl(), ID);
            const QUrl cached = cache->faxFileURLForID(ID);
            if (self && !cached.isEmpty())
                self->open(cached);
        })
        .catchError(
            [site = TVX_LOG_SITE](const Error &error) { site.logError("Error getting fax file: {}", error.description()); });
}

void TVXFaxListViewController::moveFax(const QString &folder)
{
    const TVXListEntryPtr entry = clickedOrSelectedObject();
    if (!entry || !connectionManager())
        return;
    XMPPYXPModulePromises(connectionManager()->YXPModule())
        .moveFaxListEntry(entry->ID(), folder)
        .catchError(
            [site = TVX_LOG_SITE](const Error &error) { site.logError("Error moving fax list entry: {}", error.description()); });
}

// Builds the drag data from faxes available at once, since a drag cannot wait for a download. With
// three rows of which two are cached, two files are dragged and the third is fetched for a later
// drag. Returns null when no file is ready; otherwise the caller receives the new QMimeData.
QMimeData *TVXFaxListViewController::writeRows(const QVector<TVXListEntryPtr> &entries)
{
    CacheManagerProtocol *cache = ServiceRegistry::cacheManager();
    if (!cache)
        return nullptr;
    const QString downloads = cache->downloadFolder();
    if (!makeDragFolder(downloads, &m_dragFolder))
        return nullptr;
    QList<QUrl> files;
    for (const TVXListEntryPtr &entry : entries) {
        const QString ID = entry->ID();
        if (!TVXCacheManager::isSafeFileName(ID))
            continue;
        const QString target = QDir(m_dragFolder).filePath(QString::fromLatin1(ListsConstants::FaxFileNameFormat).arg(ID));
        const QString cached = cache->faxFileURLForID(ID).toLocalFile();
        // A copy left by an earlier drag is reused; QFile::copy() refuses to overwrite, so without
        // the first test a repeated drag would count the fax as not cached.
        if (QFile::exists(target) || (!cached.isEmpty() && QFile::copy(cached, target))) {
            files.append(QUrl::fromLocalFile(target));
            continue;
        }
        // Not cached yet: fetched into the cache now, for the next drag.
        if (!connectionManager())
            continue;
        XMPPYXPModulePromises(connectionManager()->YXPModule())
            .getFaxFile(ID, QUrl::fromLocalFile(downloads))
            .then([ID](const QVariant &file) {
                if (CacheManagerProtocol *cache = ServiceRegistry::cacheManager())
                    cache->setFaxFile(file.toUrl(), ID);
            })
            .catchError(
                [site = TVX_LOG_SITE](const Error &error) { site.logError("Error getting fax file: {}", error.description()); });
    }
    if (files.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setUrls(files);
    return data;
}

bool TVXFaxListViewController::handleKey(QKeyEvent *event)
{
    // The text must be a plain space too, so combinations that produce other text go to the base
    // class.
    if (event->key() == Qt::Key_Space && event->text() == QLatin1String(" ")) {
        if (clickedOrSelectedObject())
            openFax();
        else
            QApplication::beep();
        // The key counts as handled even after the beep, so the base class does not act on it as
        // well.
        return true;
    }
    return TVXListViewController::handleKey(event);
}

void TVXFaxListViewController::newFaxListEntry(const QVariantMap &entry)
{
    TVX_LOG_DEBUG("{} faxListEntry: {}", "newFaxListEntry", entry.value(YXPFaxListEntryKeyID).toString());
    addFax(entry);
}

void TVXFaxListViewController::deletedFaxListEntries(const QVariantList &entryIDs)
{
    TVX_LOG_DEBUG("{} faxListEntryIDs: {}", "deletedFaxListEntries", entryIDs.size());
    QStringList ids;
    for (const QVariant &id : entryIDs)
        ids.append(id.toString());
    deleteListEntriesWithIDs(ids);
}

// Works in two passes: all moved faxes leave the table first, then those that fit the current
// filter come back. With New shown, a fax moved to Old disappears; with Old shown, it appears.
// Removing first also keeps a fax that is already listed from showing twice.
void TVXFaxListViewController::movedFaxListEntries(const QVariantList &moved)
{
    TVX_LOG_DEBUG("{} faxListEntryMovedDatas: {}", "movedFaxListEntries", moved.size());
    QStringList ids;
    for (const QVariant &data : moved)
        ids.append(data.toMap().value(YXPFaxListEntryMovedDataKeyFaxListEntry).toMap().value(YXPFaxListEntryKeyID).toString());
    deleteListEntriesWithIDs(ids);
    for (const QVariant &data : moved) {
        const QVariant record = data.toMap().value(YXPFaxListEntryMovedDataKeyFaxListEntry);
        if (record.userType() == QMetaType::QVariantMap)
            addFax(record.toMap());
    }
}

// Appends a record from an event only if the current folder and group would include it.
void TVXFaxListViewController::addFax(const QVariantMap &record)
{
    const auto fax = TVXFaxListEntry::faxListEntryWithDictionary(record);
    if (fax->folder() != folderRestriction())
        return;
    const QString group = groupRestriction();
    // Three cases: the marker accepts only faxes without a group, an empty restriction accepts any
    // group, and otherwise the IDs must match. With group "12" chosen, a fax of group "7" is
    // dropped.
    if (group == QLatin1String(ListsConstants::NoGroupRestriction) ? !fax->groupID().isEmpty()
                                                                   : (!group.isEmpty() && fax->groupID() != group))
        return;
    model()->appendEntries({fax});
}
