/*
 * Runs a list window: the table with its filter controls, the time range, the context menu, the
 * keys and the loading of entries. A change of the connection or of a control leads to
 * reloadForTimeRange(); startOperationInTimeRange() then turns the chosen range into dates and
 * starts an operation, whose batches come back through getListOperationDidReceiveListEntries() and
 * are appended to the model. One operation is current at a time, and batches of another are
 * ignored. Commands act on the row the menu was opened on, else on the selection, and both are
 * rows of the sorted table. followConnection() has to be called for the list to follow the
 * manager, and it applies the present state at once.
 */
#include "TVXListViewController.h"

#include "CallResponseURLMenu.h"
#include "CallerContact.h"
#include "ConnectionManager.h"
#include "ListsConstants.h"
#include "Log.h"
#include "ServiceProtocols.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "TVXPhoneNumberTypes.h"
#include "TVXSegmentedControl.h"
#include "TVXTableView.h"
#include "TVXViewExtensions.h"
#include "YXPConstants.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr const char *TagProperty = ListsConstants::MenuTagProperty;
// Between the controls of the bar, and the bar's margins left and right.
constexpr int ControlSpacing = 8;
// Equals the left and right margins of 8 that the constructor gives the bars' layout.
// arrangeControls() counts with this number, so the two must change together.
constexpr int BarMargins = 2 * 8;

} // namespace

QList<TVXListViewController::TimeRange> TVXListViewController::timeRanges()
{
    // The tag is how many seconds the range reaches back from now, except for "Older", whose tag
    // is a marker that rangeForTag() treats by itself. The constructor picks its default by
    // position, so a new range belongs after the third or the index there must follow.
    return {{tr("Today"), 0},
            {tr("Since Yesterday"), 86400},
            {tr("Last 7 Days"), 7 * 86400},
            {tr("Last 30 Days"), ListsConstants::OlderRangeSeconds},
            {tr("Older"), ListsConstants::OlderRangeTag}};
}

// A null manager or settings falls back to the one in the service registry, which may be null as
// well; the methods below therefore test both before use.
TVXListViewController::TVXListViewController(QVector<TVXListModel::Column> columns, ConnectionManager *manager,
                                             Settings *settings, QWidget *parent)
    : QWidget(parent), m_manager(manager ? manager : ServiceRegistry::connectionManager()),
      m_settings(settings ? settings : ServiceRegistry::userDefaults()), m_model(new TVXListModel(std::move(columns), this)),
      m_arranged(new TVXListSortModel(this)), m_tableView(new TVXTableView(this)), m_controls(new QHBoxLayout),
      m_filterRow(new QHBoxLayout), m_timePopUp(new QComboBox(this)), m_menu(new QMenu(this)),
      m_browserMenu(new QMenu(tr("Call Response URLs"), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bars = new QVBoxLayout;
    bars->setContentsMargins(8, 6, 8, 6);
    bars->setSpacing(6);
    // This row is empty until arrangeControls() finds the window too narrow and moves the filter
    // segments into it.
    bars->addLayout(m_filterRow);
    auto *bar = new QHBoxLayout;
    bar->setSpacing(ControlSpacing);
    m_controls->setSpacing(ControlSpacing);
    bar->addLayout(m_controls);
    bar->addStretch(1);
    bar->addWidget(m_timePopUp);
    bars->addLayout(bar);
    layout->addLayout(bars);
    layout->addWidget(m_tableView, 1);

    for (const TimeRange &range : timeRanges())
        m_timePopUp->addItem(range.title, range.tag);
    // Index 2 is "Last 7 Days". Setting it loads nothing: the signal connected below is activated,
    // which Qt sends for a choice by the user and not for one made in code.
    m_timePopUp->setCurrentIndex(2);
    connect(m_timePopUp, QOverload<int>::of(&QComboBox::activated), this, [this] { reloadForTimeRange(); });

    // The models are set before the header is configured, because the header has no sections to
    // size until the table has columns.
    m_arranged->setSourceModel(m_model);
    m_tableView->setModel(m_arranged);
    // The table does not take ownership of its delegate; being the delegate's parent is what
    // deletes it with the table.
    auto *delegate = new TVXListItemDelegate(m_tableView);
    m_tableView->setItemDelegate(delegate);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tableView->setSortingEnabled(true);
    m_tableView->verticalHeader()->setDefaultSectionSize(24);
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_tableView->setDragEnabled(true);
    m_tableView->setDragDropMode(QAbstractItemView::DragOnly);
    m_tableView->setDefaultDropAction(Qt::CopyAction);
    m_tableView->setWordWrap(false);
    QHeaderView *header = m_tableView->horizontalHeader();
    header->setStretchLastSection(false);
    // The image columns are fixed at 28 pixels and the name takes the width left over. The rest
    // start at a set width that the user can change.
    for (int column = 0; column < m_model->columnCount(); ++column) {
        const TVXListModel::Column kind = m_model->columnKind(column);
        if (kind == TVXListModel::Column::Icon || kind == TVXListModel::Column::Play) {
            header->setSectionResizeMode(column, QHeaderView::Fixed);
            header->resizeSection(column, 28);
        } else if (kind == TVXListModel::Column::Name) {
            header->setSectionResizeMode(column, QHeaderView::Stretch);
        } else {
            // A time shows whole: the column is as wide as the locale's format needs.
            header->resizeSection(column, kind == TVXListModel::Column::Time     ? std::max(150, delegate->timeColumnWidth())
                                          : kind == TVXListModel::Column::Number ? 130
                                                                                 : 90);
        }
    }
    // Newest first until the user sorts by another column.
    const int timeColumn = int(m_model->columns().indexOf(TVXListModel::Column::Time));
    // A list without a time column gets -1 from indexOf() and sorts by its first column instead.
    m_tableView->sortByColumn(timeColumn >= 0 ? timeColumn : 0, Qt::DescendingOrder);
    connect(m_tableView, &TVXTableView::mouseOverRowChanged, this, [this](int row) {
        if (auto *delegate = qobject_cast<TVXListItemDelegate *>(m_tableView->itemDelegate()))
            delegate->setMouseOverRow(row);
    });

    buildMenu();
    m_tableView->installEventFilter(this);
    m_tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tableView, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        const QModelIndex index = m_tableView->indexAt(pos);
        if (!index.isValid())
            return;
        // The row is set for as long as exec() runs. The chosen action is triggered before exec()
        // returns, so it sees the clicked row; afterwards -1 sends the keys and other commands
        // back to the selection.
        m_clickedRow = index.row();
        m_menu->exec(m_tableView->viewport()->mapToGlobal(pos));
        m_clickedRow = -1;
    });
}

TVXListViewController::~TVXListViewController()
{
    // The operation has this view as its delegate, so it is cancelled before the view goes away.
    if (m_operation)
        m_operation->cancel();
}

// Builds the fixed part of the menu once. The object names are what validateMenuItem() knows copy
// and delete by, and the tags are what menuItemWithTag() finds the contact items by. What depends
// on the row is filled in by menuWillOpen().
void TVXListViewController::buildMenu()
{
    QAction *copy = m_menu->addAction(tr("Copy Number"), this, &TVXListViewController::copy);
    copy->setObjectName(QStringLiteral("copy"));
    QAction *remove = m_menu->addAction(tr("Delete Entry"), this, [this] { deleteEntry(); });
    remove->setObjectName(QStringLiteral("delete"));
    m_menu->addSeparator();
    m_menu->addMenu(m_browserMenu);
    m_menu->addSeparator();
    QAction *open = m_menu->addAction(tr("Open Contact"));
    open->setObjectName(QStringLiteral("openContact"));
    open->setProperty(TagProperty, ListsConstants::OpenContactTag);
    connect(open, &QAction::triggered, this, [this, open] {
        // The data is the contact's identifier, stored when the look-up finds one. Before that it
        // is no string and the action does nothing.
        if (open->data().userType() == QMetaType::QString)
            openContact(open->data().toString());
    });
    QAction *add = m_menu->addAction(tr("Add to Contacts"));
    add->setObjectName(QStringLiteral("addToContacts"));
    add->setProperty(TagProperty, ListsConstants::AddToContactsTag);
    connect(add, &QAction::triggered, this, [this, add] { addToContacts(add->data().toString()); });
    connect(m_menu, &QMenu::aboutToShow, this, &TVXListViewController::menuWillOpen);
    connect(m_browserMenu, &QMenu::aboutToShow, this, &TVXListViewController::browserMenuWillOpen);
    tvx_logMenuUse(m_menu, [this] { return objectName() + QStringLiteral(" menu"); });
}

QAction *TVXListViewController::menuItemWithTag(int tag) const
{
    // The validity test matters for tag 0: an action without the property also converts to 0 and
    // would match.
    for (QAction *action : m_menu->actions())
        if (action->property(TagProperty).toInt() == tag && action->property(TagProperty).isValid())
            return action;
    return nullptr;
}

void TVXListViewController::setFilterControl(TVXSegmentedControl *segments)
{
    m_filterSegments = segments;
    m_controls->insertWidget(0, segments);
    // The flag must say where the segments really are, since arrangeControls() moves them only
    // when its answer differs from the flag.
    m_filterOnOwnRow = false;
    arrangeControls();
}

void TVXListViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrangeControls();
}

// Puts the filter segments on a row of their own when one row is too narrow. With segments of 300,
// a time pop-up of 120 and one more pop-up of 100, one row needs 16 + 300 + 8 + 120 + 8 + 100 =
// 552 pixels; at 551 the segments move up, at 552 they come back.
void TVXListViewController::arrangeControls()
{
    if (!m_filterSegments)
        return;
    // One row: the segments as narrow as their labels allow, then the list's pop-ups and the time pop-up at the
    // widths they ask for.
    int oneRow = BarMargins + m_filterSegments->fittingWidth() + ControlSpacing + m_timePopUp->sizeHint().width();
    // The segments are skipped, being counted above already. The sum is thus the same whichever
    // row they are on, and the layout cannot flip back and forth at one width.
    for (int i = 0; i < m_controls->count(); ++i)
        if (QWidget *control = m_controls->itemAt(i)->widget(); control && control != m_filterSegments)
            oneRow += ControlSpacing + control->sizeHint().width();
    const bool ownRow = width() < oneRow;
    // Runs on each resize, so the layouts are touched just when the answer changes.
    if (ownRow == m_filterOnOwnRow)
        return;
    m_filterOnOwnRow = ownRow;
    if (ownRow) {
        m_controls->removeWidget(m_filterSegments);
        m_filterRow->addWidget(m_filterSegments);
    } else {
        m_filterRow->removeWidget(m_filterSegments);
        m_controls->insertWidget(0, m_filterSegments);
    }
}

// Losing the connection disables the list but leaves its entries in view; they are replaced by the
// reload once it is back.
void TVXListViewController::connectionStateChanged()
{
    if (!isConnected()) {
        setListEnabled(false);
        return;
    }
    // Comes before the reload, because it can change the choice in a restriction pop-up, as
    // followGroupSettings() allows for, and the reload should go by the new choice.
    menuNeedsUpdate();
    reloadForTimeRange();
    setListEnabled(true);
}

bool TVXListViewController::isConnected() const
{
    return m_manager && m_manager->connectionState() == TVXConnectionStateConnected;
}

// The signal tells of later changes only, so the present state is applied here as well. Meant to
// be called once: a second call would add a second connection and each change would reload twice.
void TVXListViewController::followConnection()
{
    if (m_manager)
        connect(m_manager, &ConnectionManager::connectionStateChanged, this, [this] { connectionStateChanged(); });
    connectionStateChanged();
}

void TVXListViewController::setListEnabled(bool enabled)
{
    // Stops a repeated state here, so listEnabledChanged is sent for real changes only.
    if (enabled == m_listEnabled)
        return;
    m_listEnabled = enabled;
    m_tableView->setEnabled(enabled);
    for (int i = 0; i < m_controls->count(); ++i)
        if (QWidget *control = m_controls->itemAt(i)->widget())
            control->setEnabled(enabled);
    m_timePopUp->setEnabled(enabled);
    emit listEnabledChanged(enabled);
}

int TVXListViewController::selectedTimeTag() const
{
    return m_timePopUp->currentData().toInt();
}

// Turns a tag into a start and end. For "Last 7 Days" at 14:30 on 15 March, 604800 seconds back is
// 8 March, so the range runs from 8 March 00:00 to 15 March 15:30. Tag 0 starts at today's
// midnight. The hour past now keeps a record whose time is slightly ahead of this clock.
void TVXListViewController::rangeForTag(int tag, const QDateTime &now, QDateTime *start, QDateTime *end)
{
    // "Older" ends at the very midnight at which "Last 30 Days" starts, as both are reckoned from
    // the same number of seconds; the two ranges meet without a gap.
    if (tag == ListsConstants::OlderRangeTag) {
        *start = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC).addYears(-1969); // year 1, the earliest the server takes
        *end = QDateTime(now.addSecs(-ListsConstants::OlderRangeSeconds).date().startOfDay());
        return;
    }
    *start = QDateTime(now.addSecs(-qint64(tag)).date().startOfDay());
    *end = now.addSecs(3600);
}

void TVXListViewController::getStartDate(QDateTime *start, QDateTime *end) const
{
    rangeForTag(selectedTimeTag(), now(), start, end);
}

// The row under an open context menu wins over the selection, so a right-click on an unselected
// row acts on that row. Returns a null pointer when there is neither.
TVXListEntryPtr TVXListViewController::clickedOrSelectedObject() const
{
    if (m_clickedRow >= 0)
        return m_arranged->entryAt(m_clickedRow);
    const QModelIndexList rows =
        m_tableView->selectionModel() ? m_tableView->selectionModel()->selectedRows() : QModelIndexList();
    if (rows.isEmpty())
        return {};
    // Qt does not promise the selected rows in table order, so the topmost is searched for instead
    // of taking the first.
    int first = rows.first().row();
    for (const QModelIndex &index : rows)
        first = std::min(first, index.row());
    return m_arranged->entryAt(first);
}

// Returns the selection in table order and leaves the clicked row out of account; it is empty when
// nothing is selected.
QVector<TVXListEntryPtr> TVXListViewController::selectedEntries() const
{
    QVector<TVXListEntryPtr> selected;
    if (!m_tableView->selectionModel())
        return selected;
    QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    for (const QModelIndex &index : rows)
        if (TVXListEntryPtr entry = m_arranged->entryAt(index.row()))
            selected.append(entry);
    return selected;
}

void TVXListViewController::selectRow(int row)
{
    m_tableView->clearSelection();
    m_tableView->selectRow(row);
}

void TVXListViewController::copy()
{
    const TVXListEntryPtr entry = clickedOrSelectedObject();
    // Checked before the clipboard is cleared, so an entry without a number leaves its contents as
    // they were.
    if (!entry || !entry->hasRemoteNumber())
        return;
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setText(entry->remoteNumber());
}

// Works without an entry too: the page is then opened with an empty number.
void TVXListViewController::openBrowser(const QVariantMap &config)
{
    const TVXListEntryPtr entry = clickedOrSelectedObject();
    BrowserControllerProtocol *browser = ServiceRegistry::browserController();
    if (!browser) {
        TVX_LOG_INFO("No browser to open {} in.", config.value(QStringLiteral("name")).toString());
        return;
    }
    browser->openBrowserForConfig(config, entry ? entry->remoteNumber() : QString());
}

void TVXListViewController::openContact(const QString &identifier)
{
    if (auto lookup = ContactLookupInjectable().contactLookup(); lookup && !identifier.isEmpty())
        lookup->openContactsApp(identifier, false);
}

// The number is the one that menuWillOpen() stored in the action; the entry adds its call
// description for the new contact. Without an entry or a contact look-up nothing is saved.
void TVXListViewController::addToContacts(const QString &number)
{
    std::shared_ptr<ContactLookupProtocol> lookup = ContactLookupInjectable().contactLookup();
    if (!lookup)
        return;
    const TVXListEntryPtr entry = clickedOrSelectedObject();
    if (!entry)
        return;
    lookup->saveContactAndOpenInContactsApp(callerContact(entry->callDescription(), number), true);
}

void TVXListViewController::deleteListEntriesWithIDs(const QStringList &ids)
{
    m_model->removeEntriesWithIDs(ids);
}

void TVXListViewController::browserMenuWillOpen()
{
    // Rebuilt on each opening, so a change in the settings shows the next time. Clearing also
    // deletes the old actions, which belong to this menu, and their connections with them.
    m_browserMenu->clear();
    const QList<QVariantMap> configs = TVXCallResponseURLsShownInMenu(m_settings);
    for (const QVariantMap &config : configs) {
        QAction *item = m_browserMenu->addAction(config.value(QStringLiteral("name")).toString());
        item->setData(config);
        // The lambda keeps its own copy of the configuration, as the list it comes from ends with
        // this method.
        connect(item, &QAction::triggered, this, [this, config] { openBrowser(config); });
    }
    // A disabled line explains the empty submenu.
    if (configs.isEmpty())
        m_browserMenu->addAction(tr("No Call Response URLs"))->setEnabled(false);
}

// Decides whether an item is enabled, not whether it is shown. Copy and delete need a clicked row
// or a selection, the address book item needs a stored number and a connection, and adding a
// contact needs access to the contacts. Items without a rule here are enabled.
bool TVXListViewController::validateMenuItem(QAction *item) const
{
    if (!item)
        return false;
    const QString name = item->objectName();
    if (name == QLatin1String("delete") || name == QLatin1String("copy"))
        return m_clickedRow >= 0 || !selectedEntries().isEmpty();
    const int tag = item->property(TagProperty).toInt();
    if (tag == ListsConstants::AddToAddressBookTag)
        return item->data().userType() == QMetaType::QString && !item->data().toString().isEmpty() && isConnected();
    if (tag == ListsConstants::AddToContactsTag) {
        std::shared_ptr<ContactLookupProtocol> lookup = ContactLookupInjectable().contactLookup();
        return lookup && lookup->canAccessContacts();
    }
    return true;
}

// Adapts the menu to its row just before it shows. The contact look-up answers later, so the menu
// may already be open when "Open Contact" or "Add to Contacts" appears in it; the answer decides
// which of the two.
void TVXListViewController::menuWillOpen()
{
    QAction *open = menuItemWithTag(ListsConstants::OpenContactTag);
    QAction *add = menuItemWithTag(ListsConstants::AddToContactsTag);
    const TVXListEntryPtr entry = clickedOrSelectedObject();
    std::shared_ptr<ContactLookupProtocol> lookup = ContactLookupInjectable().contactLookup();
    QAction *server = menuItemWithTag(ListsConstants::AddToAddressBookTag);
    // Cleared first, so that the number of an earlier row does not stay behind when there is now
    // no entry; validateMenuItem() then disables the item.
    if (server)
        server->setData(QVariant());
    if (entry && lookup) {
        const QString number = entry->remoteNumber();
        if (server)
            server->setData(number);
        // Both stay hidden until the lookup answers for this row.
        if (open)
            open->setVisible(false);
        if (add)
            add->setVisible(false);
        // The view and its menu may be gone by the time the answer comes. The guarded pointers are
        // null then, and the callback returns without touching anything.
        QPointer<QAction> openItem(open), addItem(add);
        lookup->contact(number, TVXPhoneNumberSourceVoicemailList)
            .then([openItem, addItem, number, name = objectName()](const std::optional<AddressBookContact> &contact) {
                if (!openItem || !addItem)
                    return;
                TVX_LOG_DEBUG("The {} menu's row is {}in the contacts.", name, contact ? "" : "not ");
                openItem->setVisible(bool(contact));
                addItem->setVisible(!contact);
                if (contact)
                    openItem->setData(contact->identifier);
                else
                    addItem->setData(number);
            });
    } else {
        // Without an entry or a look-up there is nothing to ask, so neither contact item is
        // offered.
        if (open)
            open->setVisible(false);
        if (add)
            add->setVisible(false);
    }
    // Runs after the data above is set, because validateMenuItem() reads it. Separators and the
    // submenu are passed over, so the submenu can be opened even while the list is disabled.
    for (QAction *action : m_menu->actions())
        if (!action->isSeparator() && !action->menu())
            action->setEnabled(m_listEnabled && validateMenuItem(action));
}

void TVXListViewController::getListOperationDidReceiveListEntries(TVXGetListOperation *operation,
                                                                  const QVector<TVXListEntryPtr> &entries)
{
    // A batch from an operation that has since been replaced is dropped; otherwise entries of the
    // old range or filter would mix with the new ones.
    if (operation != m_operation.get())
        return;
    // Appends, since an operation can deliver its entries in several batches; the old list was
    // emptied when the operation was started.
    m_model->appendEntries(entries);
    TVX_LOG_INFO("The {} shows {} entries.", objectName(), m_model->rowCount());
}

// Empties the list without starting a new load, and cancels the current operation first.
void TVXListViewController::clearEntries()
{
    if (m_operation)
        m_operation->cancel();
    resetEntries();
}

void TVXListViewController::resetEntries()
{
    m_model->setEntries({});
}

// Replaces the current operation. The list is emptied at once, so old rows do not stand beside the
// new filter while the server answers. A null operation is allowed and leaves the list empty.
void TVXListViewController::startOperation(std::unique_ptr<TVXGetListOperation> operation)
{
    resetEntries();
    if (m_operation)
        m_operation->cancel();
    // Stored before start(), because the batches are checked against m_operation; one that arrived
    // earlier would be taken for a stranger's and dropped. The assignment also destroys the
    // operation cancelled above.
    m_operation = std::move(operation);
    if (!m_operation)
        return;
    m_operation->setDelegate(this);
    m_operation->start();
}

// The range is reckoned anew for each load, so "Today" follows the date when the window stays open
// past midnight.
void TVXListViewController::startOperationInTimeRange(const OperationForRange &make)
{
    QDateTime start, end;
    getStartDate(&start, &end);
    startOperation(make(start, end));
}

// The shared handler for a list's filter controls. It stores what the sender changed and then
// reloads; a sender that is neither the segments nor the pop-up just reloads.
void TVXListViewController::reloadFromControl(QObject *sender, const FilterControls &controls)
{
    if (sender == controls.segments) {
        // Segments count from 0 and filters from firstFilter: with firstFilter 1, segment 2 is
        // filter 3. Choosing the current filter again returns without a reload.
        const qint64 chosen = controls.segments->selectedSegment() + controls.firstFilter;
        if (chosen == *controls.filter)
            return;
        *controls.filter = chosen;
        // Called after the new filter is stored and before the reload, so the list can adapt to
        // the new value first.
        controls.filterChanged();
    } else if (sender == controls.popUp && m_settings) {
        m_settings->setValue(QString::fromLatin1(controls.popUpKey), controls.popUp->currentData().toString());
    }
    reloadForTimeRange();
}

// Refills the pop-up and restores the saved choice. A choice that is no longer among the items,
// such as a deleted group, falls back to "All" at index 0; the saved setting itself is not changed
// by this.
void TVXListViewController::fillRestrictionPopUp(QComboBox *popUp, const char *key, const QVector<QPair<QString, QString>> &items)
{
    const QString saved = m_settings ? m_settings->stringForKey(QString::fromLatin1(key)) : QString();
    popUp->clear();
    popUp->addItem(tr("All"), QString());
    for (const auto &[title, data] : items)
        popUp->addItem(title, data);
    const int found = popUp->findData(saved);
    popUp->setCurrentIndex(found >= 0 ? found : 0);
}

// "Mine" comes first, even without a manager, followed by the groups in the manager's order.
// followGroupSettings() compares this list item by item, so its order counts as well as its
// contents.
QVector<QPair<QString, QString>> TVXListViewController::groupRestrictionItems() const
{
    QVector<QPair<QString, QString>> items{{tr("Mine"), QString::fromLatin1(ListsConstants::NoGroupRestriction)}};
    if (m_manager)
        for (const QVariant &group : m_manager->groupSettings()) {
            const QVariantMap record = group.toMap();
            items.append({record.value(YXPGroupSettingKeyName).toString(), record.value(YXPGroupSettingKeyID).toString()});
        }
    return items;
}

void TVXListViewController::followGroupSettings(QComboBox *popUp)
{
    if (!m_manager)
        return;
    // The manager tells of every change of its login data at once; the pop-up changes only with the groups, so that
    // an open pop-up stays open through the others.
    connect(m_manager, &ConnectionManager::loginDataChanged, popUp, [this, popUp] {
        QVector<QPair<QString, QString>> shown;
        // Starts at 1 to skip "All", which fillRestrictionPopUp() adds by itself and
        // groupRestrictionItems() does not contain.
        for (int i = 1; i < popUp->count(); ++i)
            shown.append({popUp->itemText(i), popUp->itemData(i).toString()});
        if (shown == groupRestrictionItems())
            return;
        const QString chosen = popUp->currentData().toString();
        menuNeedsUpdate();
        // Refilling keeps the choice if its group still exists, and the entries shown then remain
        // right. A reload is needed just when the chosen group has vanished and the choice has
        // fallen back.
        if (popUp->currentData().toString() != chosen && isConnected())
            reloadForTimeRange();
    });
}

// Returns true when the key was used, which tells both callers not to pass it on. Deleting needs
// an enabled list; copying does not, as it reads an entry already here.
bool TVXListViewController::handleKey(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && m_listEnabled) {
        deleteEntry();
        return true;
    }
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return true;
    }
    return false;
}

void TVXListViewController::keyPressEvent(QKeyEvent *event)
{
    // Gets the keys pressed on the view itself or passed up by a child; those pressed on the table
    // go through eventFilter() first.
    if (!handleKey(event))
        QWidget::keyPressEvent(event);
}

bool TVXListViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The table would take Copy (a cell's text) and Space (selection) for itself: the list's keys come first.
    if (watched == m_tableView && event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent *>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

// Makes sure there is a folder for dragged files and puts its path in dragFolder. A folder from an
// earlier drag is used again as long as it exists; if it has been removed, a new one is made. On
// failure the path is left empty and the result is false.
bool TVXListViewController::makeDragFolder(const QString &downloadFolder, QString *dragFolder)
{
    if (!dragFolder->isEmpty() && QFileInfo(*dragFolder).isDir())
        return true;
    dragFolder->clear();
    // An empty path would make QDir use the current directory, and the folder would be created
    // there.
    if (downloadFolder.isEmpty())
        return false;
    // Qt replaces the six X with characters that give an unused name, so two lists can share a
    // download folder.
    QTemporaryDir folder(QDir(downloadFolder).filePath(QStringLiteral("drag-XXXXXX")));
    if (!folder.isValid())
        return false;
    // Otherwise the folder would be deleted at the end of this method, with the local object. It
    // now stays on disk until something else removes it.
    folder.setAutoRemove(false);
    *dragFolder = folder.path();
    return true;
}
