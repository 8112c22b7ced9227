/*
 * Shows the conferences in a table with an upcoming/past filter, buttons and a context menu, and
 * carries out the chosen action. loadConferences() asks the view model to fetch, its
 * conferencesChanged signal hands the summaries to the table model, and that model filters and
 * sorts them into rows. Actions work on the row in m_clickedRow, which is set during a double
 * click or while the context menu is open, and otherwise on the selection. Requests return
 * promises whose callbacks check a QPointer, as the window may be gone when they settle.
 */
#include "TVXConferencesViewController.h"

#include "ConferenceSheets.h"
#include "ConferenceSupport.h"
#include "ConnectionManager.h"
#include "Log.h"
#include "LogSite.h"
#include "NotificationCenter.h"
#include "ServiceRegistry.h"
#include "TVXAlertViewController.h"
#include "TVXEditConferenceViewController.h"
#include "TVXProgressViewController.h"
#include "TVXSegmentedControl.h"
#include "TVXTableView.h"
#include "TVXThemeWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

// --- Arranged summaries ---

TVXConferencesTableModel::TVXConferencesTableModel(QObject *parent) : QAbstractTableModel(parent)
{
}

void TVXConferencesTableModel::setConferences(const ManagedConferenceSummary::List &conferences)
{
    // The unfiltered list is kept, so another filter can bring back hidden conferences without a
    // new fetch.
    m_content = conferences;
    arrange();
}

void TVXConferencesTableModel::setFilter(Filter filter)
{
    m_filter = std::move(filter);
    arrange();
}

void TVXConferencesTableModel::arrange()
{
    // This has to come before the rows are cleared: the window reacts to the signal it sends by
    // reading the selected conferences from the old rows.
    beginResetModel();
    m_arranged.clear();
    for (const auto &summary : m_content)
        if (summary && (!m_filter || m_filter(*summary)))
            m_arranged.push_back(summary);
    // Conferences with the same start time keep the order in which they were delivered.
    std::stable_sort(m_arranged.begin(), m_arranged.end(),
                     [](const auto &a, const auto &b) { return a->startTime() < b->startTime(); });
    endResetModel();
}

ManagedConferenceSummary::Ptr TVXConferencesTableModel::conferenceAt(int row) const
{
    // Any row outside the list gives null, including the -1 of an invalid index. The sign is
    // checked before the cast to size_t, which would turn -1 into a huge number.
    return row >= 0 && row < int(m_arranged.size()) ? m_arranged[size_t(row)] : nullptr;
}

int TVXConferencesTableModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_arranged.size());
}

int TVXConferencesTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TVXConferencesTableModel::data(const QModelIndex &index, int role) const
{
    const auto summary = conferenceAt(index.row());
    if (!summary || role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case NameColumn:
        return summary->name();
    case StartColumn:
        return QLocale().toString(ConferenceSupport::dateFromMillis(summary->startTime()).toLocalTime(),
                                  QStringLiteral("ddd d MMM yyyy, HH:mm"));
    case StateColumn:
        // A conference that is both running and read-only shows as running, since this test comes
        // first.
        if (summary->isActive())
            return ConferenceSupport::text("Running");
        if (summary->isReadonly())
            return ConferenceSupport::text("Read-only");
        return QString();
    default:
        return {};
    }
}

QVariant TVXConferencesTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NameColumn:
        return ConferenceSupport::text("Name");
    case StartColumn:
        return ConferenceSupport::text("Start");
    case StateColumn:
        return ConferenceSupport::text("State");
    default:
        return {};
    }
}

// --- The window's content ---

namespace {

struct ActionText {
    TVXConferencesViewController::Action action;
    const char *title;
};

// The order here is the order of the buttons and of the menu items. The titles are only marked for
// translation; the constructor translates them when it builds the widgets.
const ActionText ActionTexts[] = {
    {TVXConferencesViewController::Action::Add, QT_TRANSLATE_NOOP("Conferences", "New…")},
    {TVXConferencesViewController::Action::Edit, QT_TRANSLATE_NOOP("Conferences", "Edit…")},
    {TVXConferencesViewController::Action::Duplicate, QT_TRANSLATE_NOOP("Conferences", "Duplicate…")},
    {TVXConferencesViewController::Action::Delete, QT_TRANSLATE_NOOP("Conferences", "Delete Conference")},
    {TVXConferencesViewController::Action::Start, QT_TRANSLATE_NOOP("Conferences", "Start")},
    {TVXConferencesViewController::Action::EmailAllParticipants, QT_TRANSLATE_NOOP("Conferences", "Email All Participants")},
};

} // namespace

TVXConferencesViewController::TVXConferencesViewController(QWidget *parent)
    : QWidget(parent), m_viewModel(new TVXConferencesViewModel(this)), m_model(new TVXConferencesTableModel(this)),
      m_filterControl(new TVXSegmentedControl({ConferenceSupport::text("Upcoming"), ConferenceSupport::text("Past")}, this)),
      m_tableView(new TVXTableView(this)), m_progressIndicator(new TVXProgressIndicator(this)), m_menu(new QMenu(this)),
      m_beep(QApplication::beep)
{
    setObjectName(QStringLiteral("TVXConferencesViewController"));
    setWindowTitle(title());
    m_filterControl->setSelectedSegment(Upcoming);
    // The filter is set by hand to match the segment selected above, because the control's signal
    // is not connected yet. It is in place before the first load, so past conferences do not show
    // up in between.
    m_model->setFilter(predicateForFilter(Upcoming, m_viewModel->now()));
    connect(m_viewModel, &TVXConferencesViewModel::conferencesChanged, this,
            [this] { m_model->setConferences(m_viewModel->conferences()); });
    connect(m_filterControl, &TVXSegmentedControl::activated, this, &TVXConferencesViewController::changeFilter);

    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(new TVXTableItemDelegate(m_tableView));
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->verticalHeader()->hide();
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->horizontalHeader()->setSectionResizeMode(TVXConferencesTableModel::NameColumn, QHeaderView::Stretch);
    m_tableView->horizontalHeader()->setSectionResizeMode(TVXConferencesTableModel::StartColumn, QHeaderView::ResizeToContents);
    m_tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tableView, &QWidget::customContextMenuRequested, this, &TVXConferencesViewController::showContextMenu);
    connect(m_tableView, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        // Makes edit() work on the row under the mouse instead of the topmost selected one. edit()
        // picks its conference before it returns, so the row can be cleared straight after, even
        // though the editor opens later.
        m_clickedRow = index.row();
        edit(true);
        m_clickedRow = -1;
    });
    // From the table without a row: a beep.
    onDoubleClickOutsideRows(m_tableView, [this] { edit(true); });
    // Must follow setModel(), which gives the view a new selection model; a connection made
    // earlier would be to the old one.
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TVXConferencesViewController::updateButtons);
    // A reload or another filter keeps the selected conferences selected, as far as they are still listed.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // The rows are still the old ones at this point. Ids are remembered rather than row
        // numbers, because the same conference may land in another row after the reset.
        m_selectedIDs.clear();
        for (const auto &summary : selectedConferences())
            m_selectedIDs.insert(summary->conferenceID());
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // The view was connected to the model first, in setModel(), so it has already dropped its
        // old selection when this runs. If conferences 7 and 9 were selected and only 9 is still
        // listed, just the new row of 9 is selected.
        QItemSelection kept;
        for (int row = 0; row < m_model->rowCount(); ++row)
            if (m_selectedIDs.contains(m_model->conferenceAt(row)->conferenceID()))
                kept.select(m_model->index(row, 0), m_model->index(row, TVXConferencesTableModel::ColumnCount - 1));
        m_selectedIDs.clear();
        if (!kept.isEmpty())
            m_tableView->selectionModel()->select(kept, QItemSelectionModel::ClearAndSelect);
        // Resetting a selection model sends no selectionChanged, so when nothing is selected again
        // this call is what brings the buttons up to date.
        updateButtons();
    });

    auto *top = new QHBoxLayout;
    top->addWidget(m_filterControl);
    top->addStretch();
    top->addWidget(m_progressIndicator);
    // Keeps its place in the row while hidden.
    QSizePolicy keep = m_progressIndicator->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_progressIndicator->setSizePolicy(keep);
    m_progressIndicator->hide();
    auto *bottom = new QHBoxLayout;
    for (const ActionText &entry : ActionTexts) {
        auto *b = new QPushButton(QCoreApplication::translate("Conferences", entry.title), this);
        b->setObjectName(QStringLiteral("conferenceButton%1").arg(int(entry.action)));
        m_buttons.insert(int(entry.action), b);
        bottom->addWidget(b);
        // Add needs no row and therefore has no menu item.
        if (entry.action != Action::Add) {
            QAction *item = m_menu->addAction(QCoreApplication::translate("Conferences", entry.title));
            m_menuActions.insert(int(entry.action), item);
        }
    }
    bottom->addStretch();
    connect(button(Action::Add), &QPushButton::clicked, this, &TVXConferencesViewController::add);
    // The button edits the selected conference, whereas the menu item further down passes true
    // because it acts on the clicked row.
    connect(button(Action::Edit), &QPushButton::clicked, this, [this] { edit(false); });
    connect(button(Action::Duplicate), &QPushButton::clicked, this, &TVXConferencesViewController::duplicate);
    connect(button(Action::Delete), &QPushButton::clicked, this, &TVXConferencesViewController::deleteSelected);
    connect(button(Action::Start), &QPushButton::clicked, this, &TVXConferencesViewController::start);
    connect(button(Action::EmailAllParticipants), &QPushButton::clicked, this,
            &TVXConferencesViewController::emailAllParticipants);
    connect(m_menuActions.value(int(Action::Edit)), &QAction::triggered, this, [this] { edit(true); });
    connect(m_menuActions.value(int(Action::Duplicate)), &QAction::triggered, this, &TVXConferencesViewController::duplicate);
    connect(m_menuActions.value(int(Action::Delete)), &QAction::triggered, this, &TVXConferencesViewController::deleteSelected);
    connect(m_menuActions.value(int(Action::Start)), &QAction::triggered, this, &TVXConferencesViewController::start);
    connect(m_menuActions.value(int(Action::EmailAllParticipants)), &QAction::triggered, this,
            &TVXConferencesViewController::emailAllParticipants);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(top);
    layout->addWidget(m_tableView, 1);
    layout->addLayout(bottom);
    resize(640, 400);

    // Another part of the program announces a saved conference this way, and the list is fetched
    // again.
    NotificationCenter::defaultCenter()->addObserver(this, QString::fromLatin1(DidSaveConferenceNotification),
                                                     [this](const Notification &) { loadConferences(); });
    NotificationCenter::defaultCenter()->addObserver(this,
                                                     QString::fromLatin1(ConnectionManager::ConnectionStateChangedNotification),
                                                     [this](const Notification &) { connectionStateChanged(); });
    // Single shot, because updateButtons() works out a new waiting time after each timeout.
    m_revalidation.setSingleShot(true);
    connect(&m_revalidation, &QTimer::timeout, this, &TVXConferencesViewController::updateButtons);
    connectionStateChanged();
    // Needed besides the call above: setEnabledForActions() returns early when the flag already
    // has the wanted value and then leaves the buttons untouched.
    updateButtons();
}

void TVXConferencesViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The timer is not started while the window is hidden, so button states may have gone stale;
    // this renews them and starts the timer again if needed.
    updateButtons();
}

void TVXConferencesViewController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Nobody sees the buttons now, and showEvent() recomputes them.
    m_revalidation.stop();
}

TVXConferencesViewController::~TVXConferencesViewController()
{
    // The observers hold a bare pointer to this window, so they must be gone before it is.
    NotificationCenter::defaultCenter()->removeObserver(this);
}

QString TVXConferencesViewController::title() const
{
    return ConferenceSupport::text("Conferences");
}

QPushButton *TVXConferencesViewController::button(Action action) const
{
    return m_buttons.value(int(action));
}

bool TVXConferencesViewController::isLoading() const
{
    return m_pending > 0;
}

// The two filters complement each other, so a conference falls into exactly one of them. With now
// at 10,999 ms the cut is 10,000: a start at 10,000 is past and one at 10,001 upcoming, but a
// running conference counts as upcoming whatever its start. An unknown segment gives an empty
// filter, which lists everything.
TVXConferencesTableModel::Filter TVXConferencesViewController::predicateForFilter(int segment, const QDateTime &now)
{
    // Whole seconds, as the filter was made.
    const qint64 cut = now.toMSecsSinceEpoch() / 1000 * 1000;
    switch (segment) {
    case Upcoming:
        return [cut](const ManagedConferenceSummary &s) { return s.startTime() > cut || s.isActive(); };
    case Past:
        return [cut](const ManagedConferenceSummary &s) { return s.startTime() <= cut && !s.isActive(); };
    default:
        return {};
    }
}

void TVXConferencesViewController::changeFilter(int segment)
{
    // The cut is taken from the clock at this moment and stays fixed in the filter; a later reload
    // applies the same one.
    m_model->setFilter(predicateForFilter(segment, m_viewModel->now()));
}

void TVXConferencesViewController::setEnabledForActions(bool enabled)
{
    // Repeated notifications of the same state end here, so enabledChanged is sent on real changes
    // only.
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    m_tableView->setEnabled(enabled);
    emit enabledChanged();
    updateButtons();
}

void TVXConferencesViewController::connectionStateChanged()
{
    const ConnectionManager *manager = ServiceRegistry::connectionManager();
    // A missing connection manager counts as not connected. The rows stay listed in that case, but
    // the table and the actions are disabled.
    if (!manager || manager->connectionState() != TVXConnectionStateConnected) {
        setEnabledForActions(false);
        return;
    }
    loadConferences();
    setEnabledForActions(true);
}

void TVXConferencesViewController::startProgress()
{
    // Requests can overlap, so they are counted: the first one shows the indicator and further
    // ones just raise the number. Each call needs one matching stopProgress().
    if (m_pending++ == 0) {
        m_progressIndicator->show();
        m_progressIndicator->startAnimation();
        emit loadingChanged();
    }
}

void TVXConferencesViewController::stopProgress()
{
    // With two requests running, the first to end takes the count from 2 to 1 and the indicator
    // stays; the second takes it to 0 and hides it. The check for more than 0 keeps a surplus call
    // from driving the count negative.
    if (m_pending > 0 && --m_pending == 0) {
        m_progressIndicator->stopAnimation();
        m_progressIndicator->hide();
        emit loadingChanged();
    }
}

void TVXConferencesViewController::presentError(const Error &error)
{
    presentErrorAsSheet(this, error);
}

void TVXConferencesViewController::beep()
{
    if (m_beep)
        m_beep();
}

void TVXConferencesViewController::loadConferences()
{
    startProgress();
    QPointer<TVXConferencesViewController> self(this);
    // The rows are not filled from this promise but through conferencesChanged; the first callback
    // just logs. The progress ends ahead of the error handler in the chain, so the indicator is
    // not left running behind the error sheet.
    m_viewModel->loadConferences()
        .then([self, site = TVX_LOG_SITE] {
            if (self)
                site.logDebug("The conferences window lists {} conferences.", self->m_viewModel->conferences().size());
        })
        .finally([self] {
            if (self)
                self->stopProgress();
        })
        .catchError([self](const Error &error) {
            if (self)
                self->presentError(error);
        });
}

ManagedConferenceSummary::Ptr TVXConferencesViewController::targetConference() const
{
    // The clicked row wins even if it is not selected.
    if (m_clickedRow >= 0)
        return m_model->conferenceAt(m_clickedRow);
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return nullptr;
    // selectedRows() promises no order, so the topmost row is searched for: with rows 4 and 2
    // selected, the conference in row 2 is taken.
    int first = rows.first().row();
    for (const QModelIndex &index : rows)
        first = std::min(first, index.row());
    return m_model->conferenceAt(first);
}

ManagedConferenceSummary::List TVXConferencesViewController::selectedConferences() const
{
    QList<int> rows;
    for (const QModelIndex &index : m_tableView->selectionModel()->selectedRows())
        rows.append(index.row());
    // Sorted so that the list follows the table from top to bottom rather than the order of
    // selecting.
    std::sort(rows.begin(), rows.end());
    ManagedConferenceSummary::List list;
    for (const int row : rows)
        if (const auto summary = m_model->conferenceAt(row))
            list.push_back(summary);
    return list;
}

bool TVXConferencesViewController::validate(Action action) const
{
    // Without a connection no action is available, not even Add.
    if (!m_enabled)
        return false;
    const auto target = targetConference();
    switch (action) {
    case Action::Add:
        return true;
    case Action::Edit:
        return target && !target->isReadonly();
    // A read-only conference may still be copied or mailed about, so a target is enough.
    case Action::Duplicate:
    case Action::EmailAllParticipants:
        return bool(target);
    // Mirrors deleteSelected(): a clicked row is judged alone, otherwise the whole selection
    // counts. One read-only conference among the selected ones disables the action, and so does an
    // empty selection.
    case Action::Delete: {
        if (m_clickedRow >= 0)
            return target && !target->isReadonly();
        const auto selected = selectedConferences();
        return !selected.empty() && std::none_of(selected.begin(), selected.end(), [](const auto &s) { return s->isReadonly(); });
    }
    case Action::Start:
        return target && m_viewModel->canStartConference(*target);
    }
    return false;
}

void TVXConferencesViewController::updateButtons()
{
    // The map keys are the Action values as integers, so they convert straight back for
    // validate().
    for (auto it = m_buttons.constBegin(); it != m_buttons.constEnd(); ++it)
        it.value()->setEnabled(validate(Action(it.key())));
    scheduleRevalidation();
}

void TVXConferencesViewController::scheduleRevalidation()
{
    // Start turns on or off with the clock: wake once when it does, not before. A minute at most, so a clock set
    // forward or a resume from sleep is followed soon.
    m_revalidation.stop();
    // No timer runs while the window is hidden, without a target, or when the view model knows of
    // no coming change.
    const auto target = isVisible() ? targetConference() : nullptr;
    const auto change = target ? m_viewModel->nextStartChange(*target) : std::nullopt;
    if (!change)
        return;
    constexpr qint64 MaximumWaitMs = 60000;
    // The extra millisecond puts the wake-up just past the change, so that validate() sees the new
    // state. A change 5,000 ms ahead gives 5,001, one 600,000 ms ahead is cut to 60,000, and one
    // already over gives 0. After a shortened wait the timeout leads back here and the rest is
    // measured anew.
    const qint64 waitMs = std::clamp<qint64>(m_viewModel->now().msecsTo(*change) + 1, 0, MaximumWaitMs);
    m_revalidation.start(int(waitMs));
}

void TVXConferencesViewController::showContextMenu(const QPoint &pos)
{
    // Below the last row this gives -1, and no menu appears.
    const int row = m_tableView->rowAt(pos.y());
    if (row < 0)
        return;
    // Set before the items are validated, so that they are judged by this row and not by the
    // selection. exec() returns when the menu has closed, so the chosen item's handler still finds
    // the row; it is cleared afterwards so that the buttons go by the selection again.
    m_clickedRow = row;
    for (auto it = m_menuActions.constBegin(); it != m_menuActions.constEnd(); ++it)
        it.value()->setEnabled(validate(Action(it.key())));
    m_menu->exec(m_tableView->viewport()->mapToGlobal(pos));
    m_clickedRow = -1;
}

void TVXConferencesViewController::add()
{
    QPushButton *sender = button(Action::Add);
    // Switched off at once against a second click. When the request has settled, updateButtons()
    // sets the state through validate() instead of simply enabling it, so the button stays off if
    // the connection was lost meanwhile.
    sender->setEnabled(false);
    startProgress();
    QPointer<TVXConferencesViewController> self(this);
    m_viewModel->newConferenceViewModel()
        .then([self](const std::shared_ptr<TVXConferenceViewModel> &viewModel) {
            if (self)
                self->editConferenceWithViewModel(viewModel);
        })
        .finally([self] {
            if (!self)
                return;
            self->stopProgress();
            self->updateButtons();
        })
        .catchError([self, site = TVX_LOG_SITE](const Error &error) {
            site.logError("Error getting new conferences: {}", error.toString());
            if (self)
                self->presentError(error);
        });
}

void TVXConferencesViewController::edit(bool fromTable)
{
    // A double click outside the rows arrives here with no clicked row. It must not fall through
    // to targetConference(), which would open the selected conference instead.
    if (fromTable && m_clickedRow < 0) {
        beep();
        return;
    }
    const auto conference = targetConference();
    // The double click does not pass through validate(), so read-only conferences are turned away
    // here as well.
    if (!conference || conference->isReadonly()) {
        beep();
        return;
    }
    editConference(conference);
}

void TVXConferencesViewController::duplicate()
{
    if (const auto conference = targetConference())
        editConference(conference, true);
}

void TVXConferencesViewController::editConference(const ManagedConferenceSummary::Ptr &summary, bool duplicate)
{
    // The table holds summaries; the model for the editor has to be obtained first, and the editor
    // opens when it arrives. The duplicate flag is passed on to the view model, which decides what
    // a copy looks like.
    startProgress();
    QPointer<TVXConferencesViewController> self(this);
    m_viewModel->conferenceViewModel(*summary, duplicate)
        .then([self](const std::shared_ptr<TVXConferenceViewModel> &viewModel) {
            if (self)
                self->editConferenceWithViewModel(viewModel);
        })
        .finally([self] {
            if (self)
                self->stopProgress();
        })
        .catchError([self, site = TVX_LOG_SITE](const Error &error) {
            site.logError("Error getting conference: {}", error.toString());
            if (self)
                self->presentError(error);
        });
}

void TVXConferencesViewController::editConferenceWithViewModel(const std::shared_ptr<TVXConferenceViewModel> &viewModel)
{
    // One editor at a time: an editor still open is closed before the next one takes its place.
    if (m_editor)
        m_editor->close();
    m_editor = new TVXEditConferenceViewController(viewModel, window());
    // The editor frees itself when closed, so nothing here deletes it.
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    // It hangs from the title bar of the window it belongs to (the container's when the window is docked), which
    // comes forward with it: a sheet over a window left under others would show it in slivers.
    if (TVXThemeWindow *host = TVXThemeWindow::sheetHost(window()))
        host->makeKeyAndOrderFront();
    TVXThemeWindow::beginSheet(m_editor, window());
    TVX_LOG_DEBUG("The conference editor opened.");
}

void TVXConferencesViewController::deleteSelected()
{
    ManagedConferenceSummary::List conferences;
    // A menu opened on a row deletes that row's conference alone, even if others are selected.
    if (m_clickedRow >= 0) {
        if (const auto conference = m_model->conferenceAt(m_clickedRow))
            conferences.push_back(conference);
    } else {
        conferences = selectedConferences();
    }
    if (!conferences.empty())
        deleteConferences(conferences);
}

void TVXConferencesViewController::deleteConferences(const ManagedConferenceSummary::List &summaries)
{
    startProgress();
    QPointer<TVXConferencesViewController> self(this);
    // The view model is a child of this window, so the plain pointer is good for as long as the
    // window lives; the callback tests self before using it.
    TVXConferencesViewModel *model = m_viewModel;
    // The reload is part of the same chain, so the indicator stays on until the new list is there.
    // If the deletion fails, the reload is skipped and the error is shown.
    m_viewModel->deleteConferences(summaries)
        .then([self, model] { return self ? model->loadConferences() : Promise<void>::fulfilled(); })
        .finally([self] {
            if (self)
                self->stopProgress();
        })
        .catchError([self, site = TVX_LOG_SITE](const Error &error) {
            site.logError("Error deleting conferences: {}", error.toString());
            if (self)
                self->presentError(error);
        });
}

void TVXConferencesViewController::start()
{
    const auto conference = targetConference();
    if (!conference)
        return;
    QPointer<TVXConferencesViewController> self(this);
    // Fetching the list again lets the table show the state after the start. No progress is
    // counted for the start itself; loadConferences() counts its own.
    m_viewModel->startConference(*conference)
        .then([self] {
            if (self)
                self->loadConferences();
        })
        .catchError([self, site = TVX_LOG_SITE](const Error &error) {
            site.logError("Error starting conference: {}", error.toString());
            if (self)
                self->presentError(error);
        });
}

void TVXConferencesViewController::emailAllParticipants()
{
    const auto conference = targetConference();
    if (!conference)
        return;
    QPointer<TVXConferencesViewController> self(this);
    m_viewModel->mailtoURLForConference(*conference)
        .then([self](const std::optional<QUrl> &url) {
            if (!self)
                return;
            // No URL is not treated as an error: the user hears a beep and no sheet appears.
            if (!url) {
                self->beep();
                return;
            }
            // No mail program: the user is told, as for the window's other failures.
            const auto failed = [self] {
                if (self)
                    self->presentError(TVXDesktopOpener::mailNotOpenedError());
            };
            // An opener set in m_openURL takes the place of the desktop's. Both get the same
            // failure callback, which checks the window again because it may run after this
            // function has returned.
            if (self->m_openURL)
                self->m_openURL(*url, failed);
            else
                TVXDesktopOpener::open(*url, self, failed);
        })
        .catchError([self, site = TVX_LOG_SITE](const Error &error) {
            site.logError("Error getting mailto URL for conference: {}", error.toString());
            if (self)
                self->presentError(error);
        });
}
