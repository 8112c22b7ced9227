/*
 * Builds the sheet in which participants are picked for a conference. Each list tab puts a source
 * behind a model that maps visible rows to the source's entry indexes, so a selection is
 * translated from rows to entries before it reaches the source. The typed-in tab writes its fields
 * straight into its view model. The tabs resolve nothing themselves: a double click in a list
 * emits addRequested, and the sheet's add() asks its view model for the participants, waits for
 * the promise, then hands them on and closes, or shows the error and stays.
 */
#include "TVXConferenceAddParticipantsViewController.h"

#include "ConferenceSheets.h"
#include "ConferenceSupport.h"
#include "Log.h"
#include "LogSite.h"
#include "TVXAlertViewController.h"
#include "TVXProgressViewController.h"
#include "TVXSegmentedControl.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

// --- Arranged entries ---

TVXConferenceAddListModel::TVXConferenceAddListModel(TVXConferenceParticipantsListSource *source, QObject *parent)
    : QAbstractListModel(parent), m_source(source)
{
    // The row table is rebuilt from scratch on this signal alone, so a changed filter shows once
    // the source emits entriesChanged for it.
    connect(m_source, &TVXConferenceParticipantsListSource::entriesChanged, this, &TVXConferenceAddListModel::arrange);
    arrange();
}

void TVXConferenceAddListModel::arrange()
{
    beginResetModel();
    m_rows.clear();
    const int count = m_source->entryCount();
    m_rows.reserve(count);
    // With four entries of which the filter accepts 0 and 3, m_rows becomes {0, 3}: row 1 then
    // stands for entry 3, and rowOfEntry(1) gives -1. The table stays in ascending order.
    for (int i = 0; i < count; ++i)
        if (m_source->filterAccepts(i))
            m_rows.append(i);
    endResetModel();
}

int TVXConferenceAddListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has children under the invalid root index alone; a valid parent must report
    // none.
    return parent.isValid() ? 0 : m_rows.size();
}

QVariant TVXConferenceAddListModel::data(const QModelIndex &index, int role) const
{
    // An invalid index has row -1, for which entryIndex() gives -1 too, so one check covers it and
    // rows out of range.
    const int entry = entryIndex(index.row());
    if (entry < 0)
        return {};
    if (role == Qt::DisplayRole)
        return m_source->entryTitle(entry);
    if (role == DetailRole)
        return m_source->entryDetail(entry);
    return {};
}

// --- Painted rows ---

void TVXConferenceAddListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The view paints its rows with one painter, so the pen set here must not leak into the next
    // row.
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    if (selected)
        painter->fillRect(option.rect, option.palette.highlight());
    const QRect text = option.rect.adjusted(8, 0, -8, 0);
    const QString detail = index.data(TVXConferenceAddListModel::DetailRole).toString();
    int detailWidth = 0;
    if (!detail.isEmpty()) {
        // The detail takes its room first and the title gets the rest. In a row 300 wide the text
        // area is 284; a detail 60 wide reserves 72 with its gap, which leaves the title 212
        // before it is elided.
        detailWidth = option.fontMetrics.horizontalAdvance(detail) + 12;
        painter->setPen(selected ? option.palette.highlightedText().color() : option.palette.placeholderText().color());
        painter->drawText(text, Qt::AlignRight | Qt::AlignVCenter, detail);
    }
    painter->setPen(selected ? option.palette.highlightedText().color() : option.palette.text().color());
    const QRect titleRect = text.adjusted(0, 0, -detailWidth, 0);
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, titleRect.width()));
    painter->restore();
}

QSize TVXConferenceAddListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {200, option.fontMetrics.height() + 10};
}

// --- A list tab ---

TVXConferenceAddFromListViewController::TVXConferenceAddFromListViewController(TVXConferenceParticipantsListSource *viewModel,
                                                                               QWidget *parent)
    : QWidget(parent), m_viewModel(viewModel), m_model(new TVXConferenceAddListModel(viewModel, this)),
      m_search(new QLineEdit(this)), m_placeholder(new QLabel(this)), m_list(new QListView(this)), m_beep(QApplication::beep)
{
    m_search->setPlaceholderText(ConferenceSupport::text("Search"));
    m_search->setClearButtonEnabled(true);
    // Filled before textChanged is connected, so restoring the source's term does not send it back
    // as a new search.
    m_search->setText(m_viewModel->searchTerm());
    connect(m_search, &QLineEdit::textChanged, m_viewModel, &TVXConferenceParticipantsListSource::setSearchTerm);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new TVXConferenceAddListDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Lets the view take one row's size for all of them. This holds because sizeHint() depends on
    // the font alone; heights that vary by entry would break it.
    m_list->setUniformItemSizes(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_placeholder->setAlignment(Qt::AlignCenter);
    // The hint covers the list, and without this it would swallow the clicks meant for the list
    // below.
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette hint = m_placeholder->palette();
    hint.setColor(QPalette::WindowText, hint.color(QPalette::PlaceholderText));
    m_placeholder->setPalette(hint);

    // The selection model comes into being with setModel(), so this connection has to follow it.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TVXConferenceAddFromListViewController::selectionDidChange);
    // A reset clears the selection without emitting selectionChanged. Without this connection the
    // source would keep entries picked before the list was rearranged. The view's own reset
    // handling was connected earlier, in setModel(), so the selection is already empty when this
    // slot runs.
    connect(m_model, &QAbstractItemModel::modelReset, this, &TVXConferenceAddFromListViewController::selectionDidChange);
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) { add(index.row()); });
    onDoubleClickOutsideRows(m_list, [this] { add(-1); });
    connect(m_viewModel, &TVXConferenceParticipantsListSource::placeholderLabelTextChanged, this,
            &TVXConferenceAddFromListViewController::updatePlaceholder);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->addWidget(m_search);
    layout->addWidget(m_list, 1);
    // The hint lies over the list wherever the layout puts it.
    m_list->installEventFilter(this);
    // The signal reports later changes; a hint the source already has must be fetched once by
    // hand.
    updatePlaceholder();
}

// The hint is in no layout, so it follows the list's geometry through these events. They are
// passed on, not consumed, and the list still handles them itself.
bool TVXConferenceAddFromListViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        m_placeholder->setGeometry(m_list->geometry());
    return QWidget::eventFilter(watched, event);
}

void TVXConferenceAddFromListViewController::updatePlaceholder()
{
    m_placeholder->setText(m_viewModel->placeholderLabelText());
    m_placeholder->setVisible(m_viewModel->hasPlaceholder());
    m_placeholder->setGeometry(m_list->geometry());
    // The label is created before the list and therefore starts below it among the siblings;
    // unless raised, it would be hidden by the list.
    m_placeholder->raise();
    if (m_viewModel->hasPlaceholder())
        TVX_LOG_DEBUG("A participant list's hint reads \"{}\".", m_placeholder->text());
}

void TVXConferenceAddFromListViewController::selectionDidChange()
{
    QList<int> entries;
    QModelIndexList rows = m_list->selectionModel()->selectedRows();
    // The selection model gives rows in no promised order. Sorted, they yield ascending entries:
    // with m_rows {0, 3, 5}, selecting row 2 and then row 0 passes on {0, 5}.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    for (const QModelIndex &index : rows)
        entries.append(m_model->entryIndex(index.row()));
    m_viewModel->setSelectedEntries(entries);
}

// An existing selection wins and clickedRow is then not looked at; the row matters when nothing is
// selected.
void TVXConferenceAddFromListViewController::add(int clickedRow)
{
    if (!m_list->selectionModel()->hasSelection()) {
        if (clickedRow < 0) {
            // setBeep() may have stored an empty function, and calling that would throw.
            if (m_beep)
                m_beep();
            return;
        }
        // Selecting runs selectionDidChange() at once, so the source already knows the entry when
        // addRequested goes out below.
        m_list->selectionModel()->select(m_model->index(clickedRow), QItemSelectionModel::ClearAndSelect);
    }
    emit addRequested();
}

// --- The typed-in tab ---

TVXConferenceAddOtherViewController::TVXConferenceAddOtherViewController(TVXConferenceAddOtherViewModel *viewModel,
                                                                         QWidget *parent)
    : QWidget(parent), m_viewModel(viewModel), m_name(new QLineEdit(this)), m_phoneNumber(new QLineEdit(this)),
      m_emailAddress(new QLineEdit(this))
{
    // The setter is passed as a member pointer, so one lambda serves the three fields. A cleared
    // field sends nullopt, not an empty text. The binding runs one way: the model's values are not
    // copied into the fields. With the model as context, the connection ends when the model does.
    const auto bind = [](QLineEdit *field, auto setter, TVXConferenceAddOtherViewModel *model) {
        connect(field, &QLineEdit::textChanged, model, [model, setter](const QString &text) {
            (model->*setter)(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
        });
    };
    bind(m_name, &TVXConferenceAddOtherViewModel::setName, m_viewModel);
    bind(m_phoneNumber, &TVXConferenceAddOtherViewModel::setPhoneNumber, m_viewModel);
    bind(m_emailAddress, &TVXConferenceAddOtherViewModel::setEmailAddress, m_viewModel);
    auto *form = new QFormLayout(this);
    form->setContentsMargins(0, 12, 0, 0);
    form->addRow(ConferenceSupport::text("Name:"), m_name);
    form->addRow(ConferenceSupport::text("Phone Number:"), m_phoneNumber);
    form->addRow(ConferenceSupport::text("Email:"), m_emailAddress);
}

// --- The sheet ---

TVXConferenceAddParticipantsViewController::TVXConferenceAddParticipantsViewController(
    std::unique_ptr<TVXConferenceAddParticipantsViewModel> viewModel, QWidget *parent)
    : QDialog(parent), m_viewModel(std::move(viewModel)),
      m_selector(new TVXSegmentedControl(
          {ConferenceSupport::text("Users"), ConferenceSupport::text("Address Book"), ConferenceSupport::text("Other")}, this)),
      m_tabs(new QStackedWidget(this)),
      m_usersTab(new TVXConferenceAddFromListViewController(m_viewModel->usersViewModel(), this)),
      m_addressBookTab(new TVXConferenceAddFromListViewController(m_viewModel->addressBookViewModel(), this)),
      m_otherTab(new TVXConferenceAddOtherViewController(m_viewModel->otherViewModel(), this)),
      m_add(new QPushButton(ConferenceSupport::text("Add"), this)),
      m_cancel(new QPushButton(ConferenceSupport::text("Cancel"), this))
{
    setObjectName(QStringLiteral("TVXConferenceAddParticipantsViewController"));
    setWindowTitle(ConferenceSupport::text("Add Participants"));
    setWindowModality(Qt::WindowModal);
    // Tab positions match the chooser's sources.
    m_tabs->addWidget(m_usersTab);
    m_tabs->addWidget(m_addressBookTab);
    m_tabs->addWidget(m_otherTab);
    // Chooser and tabs both start from the view model's source, before a click can report a new
    // one.
    m_selector->setSelectedSegment(m_viewModel->sourceIndex());
    m_tabs->setCurrentIndex(m_viewModel->sourceIndex());
    connect(m_selector, &TVXSegmentedControl::activated, this, &TVXConferenceAddParticipantsViewController::selectSource);
    // The typed-in tab is left out because it has no addRequested signal; there the Add button
    // does the work.
    for (auto *tab : {m_usersTab, m_addressBookTab})
        connect(tab, &TVXConferenceAddFromListViewController::addRequested, this,
                &TVXConferenceAddParticipantsViewController::add);
    connect(m_add, &QPushButton::clicked, this, &TVXConferenceAddParticipantsViewController::add);
    connect(m_cancel, &QPushButton::clicked, this, &TVXConferenceAddParticipantsViewController::cancel);
    m_add->setDefault(true);
    // canAddChanged tells of changes only, so the starting state is set by hand.
    m_add->setEnabled(m_viewModel->canAdd());
    connect(m_viewModel.get(), &TVXConferenceAddParticipantsViewModel::canAddChanged, this,
            [this] { m_add->setEnabled(m_viewModel->canAdd()); });

    auto *top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(m_selector);
    top->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_add);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_tabs, 1);
    layout->addLayout(buttons);
    resize(440, 420);
}

// The view model is a member and is destroyed before the child tabs, which the base class deletes
// afterwards. Code run from a tab's destructor must therefore not use it.
TVXConferenceAddParticipantsViewController::~TVXConferenceAddParticipantsViewController() = default;

void TVXConferenceAddParticipantsViewController::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        TVX_LOG_DEBUG("The add-participants sheet has the keyboard.");
}

void TVXConferenceAddParticipantsViewController::selectSource(int index)
{
    // With three tabs, 0 to 2 are accepted; -1 or 3 leaves tabs, chooser and view model as they
    // were.
    if (index < 0 || index >= m_tabs->count())
        return;
    m_tabs->setCurrentIndex(index);
    // Needed for calls from code, where no click has moved the chooser yet.
    m_selector->setSelectedSegment(index);
    m_viewModel->setSourceIndex(index);
}

void TVXConferenceAddParticipantsViewController::add()
{
    // A double click in a list gets here without passing the Add button, so its disabled state is
    // no protection and canAdd() is asked again. The first test stops a second request while the
    // progress is showing.
    if (isResolving() || !m_viewModel->canAdd())
        return;
    m_progress = new TVXProgressViewController(this);
    // Closing the progress also deletes it; m_progress is a QPointer and turns null by itself, so
    // the handlers below test it before use.
    m_progress->setAttribute(Qt::WA_DeleteOnClose);
    m_progress->open();
    // The promise may settle after the sheet is gone, so the handlers hold a guarded pointer and
    // check it.
    QPointer<TVXConferenceAddParticipantsViewController> self(this);
    m_viewModel->selectedParticipants()
        .then([self](const TVXConferenceParticipantViewModel::List &participants) {
            if (!self)
                return;
            // The progress goes with the sheet: left up until the finally below runs, it would still block the
            // editor the sheet hangs from, and a click there would be lost.
            if (self->m_progress)
                self->m_progress->close();
            // Receivers get the participants while the sheet is still open; accept() closes it
            // afterwards.
            emit self->didSelectParticipants(participants);
            self->accept();
        })
        .finally([self] {
            // After a success the progress is already closed and this changes nothing. After a
            // failure it clears the progress away before the error is shown.
            if (self && self->m_progress)
                self->m_progress->close();
        })
        .catchError([self, site = TVX_LOG_SITE](const Error &error) {
            // Logged ahead of the check on self, so a failure leaves a trace even if the sheet no
            // longer exists.
            site.logError("Error adding participants: {}", error.toString());
            if (!self)
                return;
            presentErrorOnSheet(self, error);
            emit self->addFailed(error);
        });
}

// didCancel belongs to this method. The Escape key calls QDialog's reject() directly and does not
// emit it.
void TVXConferenceAddParticipantsViewController::cancel()
{
    emit didCancel();
    reject();
}
