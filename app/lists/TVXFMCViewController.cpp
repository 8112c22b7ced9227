/*
 * Shows the user's Mobrix phones in a table and lets the user add, edit, switch on or off and
 * delete them on the server. The list controller fills the phones model from a load or a change
 * event, and opens one reused dialog that works on its own copy of a record and its own schedule
 * model. Saving in the dialog and deleting leave the table as it is until a new list arrives; only
 * the check box changes a row at once, and a failed save then reloads the list. One delegate
 * paints both tables and edits the schedule times. The connection state governs everything: while
 * not connected the rows and buttons are disabled.
 */
#include "TVXFMCViewController.h"

#include "ConnectionManager.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "LogSite.h"
#include "ServiceRegistry.h"
#include "TVXAlertViewController.h"
#include "TVXFMCPhoneValidator.h"
#include "TVXListModel.h"
#include "TVXRedirectViewController.h"
#include "TVXTableView.h"
#include "TVXTheme.h"
#include "TVXThemeWindow.h"
#include "XMPPYXPModule.h"
#include "XMPPYXPModulePromises.h"
#include "YXPConstants.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

namespace {

const QString *dayKeys()
{
    // Indexed 0 to 6 from Monday. The schedule model uses the same number as its column, so the
    // order here decides which day a check box changes and must match the titles below.
    static const QString keys[] = {YXPFMCScheduleEntryKeyMonday,   YXPFMCScheduleEntryKeyTuesday, YXPFMCScheduleEntryKeyWednesday,
                                   YXPFMCScheduleEntryKeyThursday, YXPFMCScheduleEntryKeyFriday,  YXPFMCScheduleEntryKeySaturday,
                                   YXPFMCScheduleEntryKeySunday};
    return keys;
}

QString dayTitle(int day)
{
    // The titles are only marked for translation here and looked up at each call, in the current
    // language. The index is not checked, so day must be 0 to 6.
    static const char *titles[] = {QT_TRANSLATE_NOOP("TVXFMC", "Mon"), QT_TRANSLATE_NOOP("TVXFMC", "Tue"),
                                   QT_TRANSLATE_NOOP("TVXFMC", "Wed"), QT_TRANSLATE_NOOP("TVXFMC", "Thu"),
                                   QT_TRANSLATE_NOOP("TVXFMC", "Fri"), QT_TRANSLATE_NOOP("TVXFMC", "Sat"),
                                   QT_TRANSLATE_NOOP("TVXFMC", "Sun")};
    return QCoreApplication::translate("TVXFMC", titles[day]);
}

// A record with nested lists and records made plain copies (the editor's own).
QVariantMap deepCopy(const QVariantMap &phone)
{
    return phone; // QVariant containers copy on write: a change to the copy never reaches the original.
}

} // namespace

// --- Phones model ---

void TVXFMCPhonesModel::setPhones(const QVariantList &phones)
{
    beginResetModel();
    m_phones.clear();
    // Elements that are not records are dropped, so a row number counts the kept ones and can
    // differ from the position in the list passed in.
    for (const QVariant &phone : phones)
        if (phone.userType() == QMetaType::QVariantMap)
            m_phones.append(phone);
    endResetModel();
}

void TVXFMCPhonesModel::setEditable(bool editable)
{
    // flags() depends on this value, so the change signal has the view draw the rows anew as
    // enabled or disabled. An empty model has no cell to name and sends no signal.
    m_editable = editable;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// Joins neighbouring days into runs, one part for each entry. With Monday to Wednesday and Friday
// set, the first run goes from 0 to 2 and the next search starts at 3; Thursday is skipped and
// Friday stands alone, giving "Mon–Wed, Fri 08:00–17:00". Runs do not wrap around the week: Sunday
// and Monday give "Mon, Sun".
QString TVXFMCPhonesModel::scheduleText(const QVariant &schedules)
{
    QStringList parts;
    for (const QVariant &entry : schedules.toList()) {
        const QVariantMap e = entry.toMap();
        QStringList days;
        int day = 0;
        while (day < 7) {
            if (!e.value(dayKeys()[day]).toBool()) {
                ++day;
                continue;
            }
            int last = day;
            while (last + 1 < 7 && e.value(dayKeys()[last + 1]).toBool())
                ++last;
            days.append(last == day ? dayTitle(day) : dayTitle(day) + QStringLiteral("\u2013") + dayTitle(last));
            day = last + 1;
        }
        // All three texts go into a single arg() call, which replaces them in one pass, so a
        // percent sign inside a time text is not taken for a placeholder.
        parts.append(QStringLiteral("%1 %2\u2013%3")
                         .arg(days.join(QStringLiteral(", ")), e.value(YXPFMCScheduleEntryKeyTimeBegin).toString(),
                              e.value(YXPFMCScheduleEntryKeyTimeEnd).toString()));
    }
    return parts.join(QStringLiteral("; "));
}

int TVXFMCPhonesModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_phones.size());
}

int TVXFMCPhonesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant TVXFMCPhonesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_phones.size())
        return {};
    const QVariantMap phone = m_phones.at(index.row()).toMap();
    switch (Column(index.column())) {
    case Column::Active:
        // This column answers only the check state role and the others only the display role. The
        // delegate relies on it: a valid check state makes it paint a box instead of text.
        return role == Qt::CheckStateRole ? QVariant(phone.value(YXPFMCPhoneKeyActive).toBool() ? Qt::Checked : Qt::Unchecked)
                                          : QVariant();
    case Column::Number:
        return role == Qt::DisplayRole ? phone.value(YXPFMCPhoneKeyNumber) : QVariant();
    case Column::Delay:
        return role == Qt::DisplayRole ? phone.value(YXPFMCPhoneKeyDelay) : QVariant();
    case Column::Schedule:
        return role == Qt::DisplayRole ? scheduleText(phone.value(YXPFMCPhoneKeySchedules)) : QVariant();
    }
    return {};
}

bool TVXFMCPhonesModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // The box cannot be changed while not connected, since each change is sent to the server at
    // once.
    if (!index.isValid() || Column(index.column()) != Column::Active || role != Qt::CheckStateRole || !m_editable)
        return false;
    QVariantMap phone = m_phones.at(index.row()).toMap();
    phone.insert(YXPFMCPhoneKeyActive, value.toInt() == Qt::Checked);
    // The row takes the new state before the server has answered. The callback gets the whole
    // changed record, as saving needs more than the flag; when the save fails, the controller
    // reloads the list to undo this.
    m_phones[index.row()] = phone;
    emit dataChanged(index, index);
    if (toggleActive)
        toggleActive(phone);
    return true;
}

QVariant TVXFMCPhonesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char *titles[] = {QT_TR_NOOP("On"), QT_TR_NOOP("Number"), QT_TR_NOOP("Delay"), QT_TR_NOOP("Schedule")};
    return tr(titles[section]);
}

Qt::ItemFlags TVXFMCPhonesModel::flags(const QModelIndex &index) const
{
    // Without flags a row can be neither selected nor checked, and the delegate paints it in the
    // disabled colour; the phones stay visible.
    if (!index.isValid() || !m_editable)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (Column(index.column()) == Column::Active)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

// --- Schedule model ---

void TVXFMCScheduleModel::setSchedules(const QVariantList &entries)
{
    beginResetModel();
    m_entries = entries;
    endResetModel();
}

void TVXFMCScheduleModel::addEntry()
{
    // Views must be told before and after the list changes. The new entry goes to the end, so its
    // row is the count before the insertion, which is why the call comes before the append.
    beginInsertRows({}, rowCount(), rowCount());
    m_entries.append(TVXFMCDefaultScheduleEntry());
    endInsertRows();
}

void TVXFMCScheduleModel::removeEntry(int row)
{
    // A row of -1, as an invalid index gives, is ignored. The rule that one entry must stay is
    // kept by the editor, not here.
    if (row < 0 || row >= m_entries.size())
        return;
    beginRemoveRows({}, row, row);
    m_entries.removeAt(row);
    endRemoveRows();
}

int TVXFMCScheduleModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

int TVXFMCScheduleModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 9;
}

QVariant TVXFMCScheduleModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const QVariantMap entry = m_entries.at(index.row()).toMap();
    if (index.column() < 7)
        return role == Qt::CheckStateRole
                   ? QVariant(entry.value(dayKeys()[index.column()]).toBool() ? Qt::Checked : Qt::Unchecked)
                   : QVariant();
    // Both roles give the stored "HH:mm" text: the display role for painting, the edit role for
    // filling the time picker.
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    return entry.value(index.column() == TimeBeginColumn ? YXPFMCScheduleEntryKeyTimeBegin : YXPFMCScheduleEntryKeyTimeEnd);
}

bool TVXFMCScheduleModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return false;
    QVariantMap entry = m_entries.at(index.row()).toMap();
    // Day columns take a check state only. The time columns store the text whatever the role and
    // do not check it; an unreadable time or a begin after the end is found when the phone is
    // saved.
    if (index.column() < 7) {
        if (role != Qt::CheckStateRole)
            return false;
        entry.insert(dayKeys()[index.column()], value.toInt() == Qt::Checked);
    } else {
        entry.insert(index.column() == TimeBeginColumn ? YXPFMCScheduleEntryKeyTimeBegin : YXPFMCScheduleEntryKeyTimeEnd,
                     value.toString().trimmed());
    }
    m_entries[index.row()] = entry;
    emit dataChanged(index, index);
    return true;
}

QVariant TVXFMCScheduleModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section < 7)
        return dayTitle(section);
    return section == TimeBeginColumn ? tr("From") : tr("To");
}

Qt::ItemFlags TVXFMCScheduleModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Day columns are checkable but not editable, so the table's edit triggers open an editor in
    // the time columns only.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | (index.column() < 7 ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable);
}

// --- Editor ---

TVXEditFMCPhoneViewController::TVXEditFMCPhoneViewController(ConnectionManager *manager, QWidget *parent)
    : QDialog(parent), m_manager(manager), m_number(new QLineEdit(this)), m_delay(new QLineEdit(this)),
      m_confirm(new QCheckBox(tr("Confirm calls"), this)), m_schedules(new TVXFMCScheduleModel(this)),
      m_scheduleTable(new TVXTableView(this)), m_remove(new QPushButton(QStringLiteral("\u2212"), this))
{
    setWindowTitle(tr("Mobrix Device"));
    setObjectName(QStringLiteral("mobrixEditor"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    form->addRow(tr("Number:"), m_number);
    form->addRow(tr("Delay:"), m_delay);
    form->addRow(QString(), m_confirm);
    layout->addLayout(form);
    m_number->setMaxLength(64);
    m_delay->setMaxLength(8);
    // The delay is whole seconds: only digits are taken while typing.
    connect(m_delay, &QLineEdit::textEdited, m_delay, [this](const QString &text) {
        // setText() does not emit textEdited, so correcting the field here does not call this
        // handler again.
        const QString digits = TVXRedirectTargetNumberFormatter::filterString(text);
        if (digits != text)
            m_delay->setText(digits);
    });
    m_scheduleTable->setModel(m_schedules);
    m_scheduleTable->setItemDelegate(new TVXFMCItemDelegate(m_scheduleTable));
    // Any trigger, such as selecting a cell, opens the time picker without a double click.
    m_scheduleTable->setEditTriggers(QAbstractItemView::AllEditTriggers);
    for (int day = 0; day < 7; ++day)
        m_scheduleTable->horizontalHeader()->resizeSection(day, 38);
    m_scheduleTable->horizontalHeader()->setStretchLastSection(true);
    m_scheduleTable->setMinimumHeight(120);
    layout->addWidget(m_scheduleTable, 1);
    auto *scheduleButtons = new QHBoxLayout;
    auto *addEntry = new QPushButton(QStringLiteral("+"), this);
    scheduleButtons->addWidget(addEntry);
    scheduleButtons->addWidget(m_remove);
    scheduleButtons->addStretch(1);
    layout->addLayout(scheduleButtons);
    connect(addEntry, &QPushButton::clicked, m_schedules, &TVXFMCScheduleModel::addEntry);
    connect(m_remove, &QPushButton::clicked, this, [this] {
        // The last entry stays, because a phone without entries fails validation with NoSchedules.
        if (m_scheduleTable->currentIndex().isValid() && m_schedules->rowCount() > 1)
            m_schedules->removeEntry(m_scheduleTable->currentIndex().row());
    });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancelButton = new QPushButton(tr("Cancel"), this);
    auto *saveButton = new QPushButton(tr("Save"), this);
    saveButton->setDefault(true);
    buttons->addWidget(cancelButton);
    buttons->addWidget(saveButton);
    layout->addLayout(buttons);
    connect(cancelButton, &QPushButton::clicked, this, &TVXEditFMCPhoneViewController::cancel);
    connect(saveButton, &QPushButton::clicked, this, &TVXEditFMCPhoneViewController::apply);
    resize(520, 360);
}

void TVXEditFMCPhoneViewController::setRepresentedObject(const QVariantMap &phone)
{
    // The whole record is kept, not only the fields shown, so that its id and active flag are
    // still there when it is saved. The dialog is reused, so the previous phone's error is cleared
    // and its fields are overwritten.
    m_phone = deepCopy(phone);
    m_lastError.reset();
    m_number->setText(phone.value(YXPFMCPhoneKeyNumber).toString());
    m_delay->setText(phone.value(YXPFMCPhoneKeyDelay).toString());
    m_confirm->setChecked(phone.value(YXPFMCPhoneKeyConfirm).toBool());
    m_schedules->setSchedules(phone.value(YXPFMCPhoneKeySchedules).toList());
    // A phone with one entry keeps it.
    m_remove->setEnabled(m_schedules->rowCount() > 1);
}

QVariantMap TVXEditFMCPhoneViewController::representedObject() const
{
    // Starts from the kept record and replaces just the four values the dialog edits; all other
    // keys go back to the server unchanged. The delay is written even when its field is empty, so
    // clearing it fails validation with BadDelay.
    QVariantMap phone = m_phone;
    phone.insert(YXPFMCPhoneKeyNumber, m_number->text());
    phone.insert(YXPFMCPhoneKeyDelay, m_delay->text());
    phone.insert(YXPFMCPhoneKeyConfirm, m_confirm->isChecked());
    phone.insert(YXPFMCPhoneKeySchedules, m_schedules->schedules());
    return phone;
}

void TVXEditFMCPhoneViewController::present(const Error &error)
{
    // Stored before the sheet opens and the signal goes out, so a receiver of the signal already
    // finds the error in m_lastError.
    m_lastError = error;
    presentErrorAsSheet(this, error);
    emit errorPresented(error);
}

void TVXEditFMCPhoneViewController::apply()
{
    // A cell being edited commits first.
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    const QVariantMap phone = representedObject();
    std::optional<Error> error;
    // Checked before anything is sent. A refused record leaves the dialog open with the user's
    // input.
    if (!TVXFMCPhoneValidator::validateFMCPhone(phone, &error)) {
        if (error)
            present(*error);
        return;
    }
    if (!m_manager)
        return;
    // The answer arrives later, and the list controller deletes this dialog in its destructor, so
    // the handlers must check that it still exists.
    QPointer<TVXEditFMCPhoneViewController> self(this);
    XMPPYXPModulePromises(m_manager->YXPModule())
        .saveFMCPhone(phone)
        .then([self] {
            // The dialog closes only once the server has taken the phone; after an error it stays
            // open for another try.
            if (self)
                self->accept();
        })
        .catchError([self, site = TVX_LOG_SITE](const Error &error) {
            site.logError("Error saving FMC phone: {}", error.description());
            if (self)
                self->present(error);
        });
}

// --- View controller ---

TVXFMCViewController::TVXFMCViewController(ConnectionManager *manager, QWidget *parent)
    : QWidget(parent), m_manager(manager ? manager : ServiceRegistry::connectionManager()), m_table(new TVXTableView(this)),
      m_model(new TVXFMCPhonesModel(this)), m_add(new QPushButton(QStringLiteral("+"), this)),
      m_edit(new QPushButton(tr("Edit"), this)), m_remove(new QPushButton(QStringLiteral("\u2212"), this))
{
    setWindowTitle(tr("Mobrix"));
    setObjectName(QStringLiteral("mobrix"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_table, 1);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 6);
    bar->addWidget(m_add);
    bar->addWidget(m_remove);
    bar->addStretch(1);
    bar->addWidget(m_edit);
    layout->addLayout(bar);
    m_remove->setToolTip(tr("Remove Mobrix Device"));
    m_table->setModel(m_model);
    m_table->setItemDelegate(new TVXFMCItemDelegate(m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The table opens no cell editors; a double click opens the dialog for the row instead.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->setDefaultSectionSize(26);
    m_table->horizontalHeader()->resizeSection(0, 40);
    m_table->horizontalHeader()->resizeSection(1, 150);
    m_table->horizontalHeader()->resizeSection(2, 60);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // The model knows nothing of the server; this callback carries a changed check box to the code
    // that saves it.
    m_model->toggleActive = [this](const QVariantMap &phone) { toggleActive(phone); };
    connect(m_add, &QPushButton::clicked, this, &TVXFMCViewController::add);
    connect(m_edit, &QPushButton::clicked, this, [this] { edit(); });
    connect(m_remove, &QPushButton::clicked, this, &TVXFMCViewController::deleteSelected);
    connect(m_table, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) { edit(index.row()); });
    // Must come after setModel(), which gives the table the selection model connected here.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TVXFMCViewController::updateButtons);
    // A reset clears the selection without a selectionChanged signal, so the buttons would
    // otherwise stay enabled with no row selected.
    connect(m_model, &QAbstractItemModel::modelReset, this, &TVXFMCViewController::updateButtons);
    if (m_manager) {
        if (m_manager->YXPModule())
            m_manager->YXPModule()->addDelegate(this, DispatchQueue::main());
        connect(m_manager, &ConnectionManager::connectionStateChanged, this, &TVXFMCViewController::connectionStateChanged);
    }
    // Sets the initial state of rows and buttons, and loads the phones at once when the connection
    // is already up.
    connectionStateChanged();
}

TVXFMCViewController::~TVXFMCViewController()
{
    // The module must not call this object as a delegate once it is destroyed.
    if (m_manager && m_manager->YXPModule())
        m_manager->YXPModule()->removeDelegate(this);
    // The editor belongs to the window it hangs from, and edits for this list only.
    delete m_editor;
}

void TVXFMCViewController::updateButtons()
{
    const bool selected = m_table->selectionModel() && m_table->selectionModel()->hasSelection();
    m_add->setEnabled(m_enabled);
    m_remove->setEnabled(m_enabled && selected);
    m_edit->setEnabled(m_enabled && selected);
}

void TVXFMCViewController::connectionStateChanged()
{
    // Losing the connection keeps the last list in the table, disabled. Every change to the
    // connected state loads it again, which picks up what changed in the meantime.
    m_enabled = m_manager && m_manager->connectionState() == TVXConnectionStateConnected;
    m_model->setEditable(m_enabled);
    updateButtons();
    if (m_enabled)
        loadFMCPhones();
}

void TVXFMCViewController::present(const Error &error)
{
    m_lastError = error;
    presentErrorAsSheet(this, error);
    emit errorPresented(error);
}

void TVXFMCViewController::loadFMCPhones()
{
    if (!m_manager)
        return;
    QPointer<TVXFMCViewController> self(this);
    XMPPYXPModulePromises(m_manager->YXPModule())
        .getFMCPhones()
        .then([self](const QVariant &phones) {
            // The new list replaces all rows. An answer that is not a list converts to an empty
            // one and clears the table.
            if (self)
                self->m_model->setPhones(phones.toList());
        })
        .catchError([self, site = TVX_LOG_SITE](const Error &error) {
            site.logError("Error getting FMC phones: {}", error.description());
            if (self)
                self->present(error);
        });
}

void TVXFMCViewController::FMCPhonesChangedEvent(const QVariantList &phones)
{
    TVX_LOG_DEBUG("{} phones: {}", "FMCPhonesChangedEvent", phones.size());
    QPointer<TVXFMCViewController> self(this);
    // The model is reset in a later turn of the event loop, after the delegate call has returned.
    // The list is captured by value, so it is still there when the timer fires.
    QTimer::singleShot(0, this, [self, phones] {
        if (self)
            self->m_model->setPhones(phones);
    });
}

void TVXFMCViewController::add()
{
    // A new phone starts with values that pass validation, a delay of "0" and one full-week entry,
    // so the user has to enter only the number. The record carries no id.
    editFMCPhone(
        {{YXPFMCPhoneKeyDelay, QStringLiteral("0")}, {YXPFMCPhoneKeySchedules, QVariantList{TVXFMCDefaultScheduleEntry()}}});
}

void TVXFMCViewController::edit(int row)
{
    // A negative row stands for the selection; when several rows are selected, the first one
    // returned is edited.
    if (row < 0) {
        const QModelIndexList selected = m_table->selectionModel()->selectedRows();
        if (selected.isEmpty())
            return;
        row = selected.first().row();
    }
    if (row >= m_model->rowCount())
        return;
    editFMCPhone(m_model->phoneAt(row));
}

void TVXFMCViewController::editFMCPhone(const QVariantMap &phone)
{
    if (!m_enabled)
        return;
    // Created on first use and then kept; setRepresentedObject() loads the phone anew each time it
    // opens.
    if (!m_editor)
        m_editor = new TVXEditFMCPhoneViewController(m_manager, this);
    m_editor->setRepresentedObject(phone);
    // It hangs from the title bar of the window it belongs to (the container's when the window is docked).
    TVXThemeWindow::beginSheet(m_editor, window());
}

void TVXFMCViewController::deleteSelected()
{
    if (!m_enabled || !m_table->selectionModel())
        return;
    QVariantList phones;
    // The records are collected before any request is made, so a list arriving later cannot shift
    // the rows being deleted.
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
        phones.append(m_model->phoneAt(index.row()));
    deleteFMCPhones(phones);
}

void TVXFMCViewController::deleteFMCPhones(const QVariantList &phones)
{
    if (!m_manager || phones.isEmpty())
        return;
    std::vector<Promise<void>> deletes;
    const XMPPYXPModulePromises promises(m_manager->YXPModule());
    // Each phone is requested on its own, by its id, so some may be deleted even when another
    // fails. One handler reports the failure for all of them.
    for (const QVariant &phone : phones)
        deletes.push_back(promises.deleteFMCPhone(phone.toMap().value(YXPFMCPhoneKeyFMCID).toString()));
    QPointer<TVXFMCViewController> self(this);
    Promises::all(deletes).catchError([self, site = TVX_LOG_SITE](const Error &error) {
        site.logError("Error deleting FMC phone: {}", error.description());
        if (self)
            self->present(error);
    });
}

void TVXFMCViewController::toggleActive(const QVariantMap &phone)
{
    if (!m_manager)
        return;
    QPointer<TVXFMCViewController> self(this);
    XMPPYXPModulePromises(m_manager->YXPModule()).saveFMCPhone(phone).catchError([self, site = TVX_LOG_SITE](const Error &error) {
        site.logError("Error saving FMC phone: {}", error.description());
        if (!self)
            return;
        self->present(error);
        // The row already shows the state that was refused; loading the list again brings back
        // what the server has.
        self->loadFMCPhones();
    });
}

void TVXFMCViewController::keyPressEvent(QKeyEvent *event)
{
    // Both keys delete, as Backspace is the usual delete key on Mac keyboards. Other keys go to
    // the base class.
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        deleteSelected();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- Delegate ---

void TVXFMCItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    // The background comes first, as box and text are painted over it. Its colour also depends on
    // whether the window is active.
    if (selected)
        painter->fillRect(option.rect, TVXTableItemDelegate::selectionColor(option.state & QStyle::State_Active));
    const bool enabled = index.flags() & Qt::ItemIsEnabled;
    const QVariant check = index.data(Qt::CheckStateRole);
    if (check.isValid()) {
        TVXListItemDelegate::paintCheckBox(painter, option.rect, check.toInt() == Qt::Checked, enabled);
        return;
    }
    // The painter is shared with the cells painted after this one, so the pen set here must be put
    // back.
    painter->save();
    painter->setPen(TVXTableItemDelegate::textColor(selected, enabled));
    // Six pixels stay free on each side, and the text is shortened to what is left: a cell 60 wide
    // has 48 for its text.
    const QRect rect = option.rect.adjusted(6, 0, -6, 0);
    painter->drawText(rect, Qt::AlignVCenter | Qt::AlignLeft,
                      option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, rect.width()));
    painter->restore();
}

QWidget *TVXFMCItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The delegate serves both tables, and only the schedule's time cells get the picker.
    if (!isScheduleTime(index))
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto *editor = new QTimeEdit(parent);
    editor->setDisplayFormat(QStringLiteral("HH:mm"));
    return editor;
}

void TVXFMCItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *time = qobject_cast<QTimeEdit *>(editor)) {
        // A time the picker cannot read starts at midnight.
        time->setTime(TVXFMCScheduleEntryTimeValueTransformer::transformedValue(index.data(Qt::EditRole)).value_or(QTime(0, 0)));
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void TVXFMCItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *time = qobject_cast<QTimeEdit *>(editor)) {
        // Written back as "HH:mm" text, the form in which entries hold their times and the
        // validator reads them.
        model->setData(index, TVXFMCScheduleEntryTimeValueTransformer::reverseTransformedValue(time->time()));
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

bool TVXFMCItemDelegate::isScheduleTime(const QModelIndex &index)
{
    // The cast fails for the phones table, so its columns never count as times.
    return qobject_cast<const TVXFMCScheduleModel *>(index.model()) && index.column() >= TVXFMCScheduleModel::TimeBeginColumn;
}

bool TVXFMCItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                     const QModelIndex &index)
{
    // A release anywhere in the cell switches the box, not just one on the box itself. The flags
    // are checked first, so phones cannot be switched while not connected.
    if (event->type() == QEvent::MouseButtonRelease && (index.flags() & Qt::ItemIsUserCheckable) &&
        (index.flags() & Qt::ItemIsEnabled)) {
        const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        // The result tells the view whether the event was used; it is false when the model refuses
        // the change.
        return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
