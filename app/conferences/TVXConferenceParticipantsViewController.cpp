/*
 * Shows the conference's participants in an editable table with buttons to add and remove them.
 * The table model keeps no rows of its own: it reads and writes the participant view models held
 * by TVXConferenceParticipantsViewModel and resets when that list changes. The delegate asks the
 * model for a cell's choices and edits with a combo box if there are some. New participants come
 * from the add sheet or from a dropped contact, and both ways end in addParticipants().
 */
#include "TVXConferenceParticipantsViewController.h"

#include "ConferenceSupport.h"
#include "ContactSummaryValues.h"
#include "Log.h"
#include "LogSite.h"
#include "TVXConferenceAddParticipantsViewController.h"
#include "TVXDragAndDrop.h"
#include "TVXThemeWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

// --- Rows ---

TVXConferenceParticipantsTableModel::TVXConferenceParticipantsTableModel(TVXConferenceParticipantsViewModel *viewModel,
                                                                         QObject *parent)
    : QAbstractTableModel(parent), m_viewModel(viewModel)
{
    // The list has already changed when this signal arrives, so there is nothing left to do
    // between begin and end. The reset makes the view read everything anew, which also drops its
    // selection. Edits of a single cell do not come this way; setData() announces those.
    connect(m_viewModel, &TVXConferenceParticipantsViewModel::participantViewModelsChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

int TVXConferenceParticipantsTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_viewModel->participantViewModels().size());
}

int TVXConferenceParticipantsTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TVXConferenceParticipantsTableModel::data(const QModelIndex &index, int role) const
{
    // Guards the unchecked vector access below against an index past the current end of the list.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto &participant = m_viewModel->participantViewModels()[size_t(index.row())];
    switch (index.column()) {
    case NameColumn:
        // Both roles give the same text, so an editor opens with what the cell shows. A missing
        // name reads as empty.
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return participant->name().value_or(QString());
        break;
    case PhoneNumberColumn:
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return participant->phoneNumber().value_or(QString());
        // Asked by the delegate, which picks the kind of editor from this list; an empty one leads
        // to a plain field.
        if (role == ChoicesRole)
            return participant->phoneNumbers();
        break;
    case EmailColumn:
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return participant->emailAddress().value_or(QString());
        if (role == ChoicesRole)
            return participant->emailAddresses();
        break;
    case ModeratorColumn:
        // The check columns answer no text role, so the box stands alone in its cell.
        if (role == Qt::CheckStateRole)
            return participant->isModerator() ? Qt::Checked : Qt::Unchecked;
        break;
    case CallColumn:
        if (role == Qt::CheckStateRole)
            return participant->call() ? Qt::Checked : Qt::Unchecked;
        break;
    default:
        break;
    }
    return {};
}

bool TVXConferenceParticipantsTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= rowCount())
        return false;
    const auto &participant = m_viewModel->participantViewModels()[size_t(index.row())];
    const QString text = value.toString();
    // An emptied cell means no value: the participant gets nullopt, not an empty text.
    const std::optional<QString> optionalText = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    switch (index.column()) {
    case NameColumn:
        // A role that does not fit the column is refused before anything is written, so
        // dataChanged is not emitted for it.
        if (role != Qt::EditRole)
            return false;
        participant->setName(optionalText);
        break;
    case PhoneNumberColumn:
        if (role != Qt::EditRole)
            return false;
        participant->setPhoneNumber(optionalText);
        break;
    case EmailColumn:
        if (role != Qt::EditRole)
            return false;
        participant->setEmailAddress(optionalText);
        break;
    case ModeratorColumn:
        if (role != Qt::CheckStateRole)
            return false;
        // The view sends a Qt::CheckState, where Checked is 2. Both 0 and 1, unchecked and
        // partially checked, are stored as false.
        participant->setIsModerator(value.toInt() == Qt::Checked);
        break;
    case CallColumn:
        if (role != Qt::CheckStateRole)
            return false;
        participant->setCall(value.toInt() == Qt::Checked);
        break;
    default:
        return false;
    }
    emit dataChanged(index, index);
    return true;
}

QStringList TVXConferenceParticipantsTableModel::mimeTypes() const
{
    // Replaces Qt's default item-list type, so the model declares contact summaries as what it
    // takes.
    return {QString::fromLatin1(TVXContactSummaryPasteboardType)};
}

bool TVXConferenceParticipantsTableModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int, int,
                                                          const QModelIndex &) const
{
    // Row, column and parent play no part: a contact may be dropped on a cell, between rows or on
    // the empty area.
    return data && data->hasFormat(QString::fromLatin1(TVXContactSummaryPasteboardType));
}

bool TVXConferenceParticipantsTableModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                                       const QModelIndex &parent)
{
    // Checked again because this method can be called without canDropMimeData() having been asked
    // first.
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    const auto summary = ContactSummaryValues::contactSummaryFromPropertyListData(
        data->data(QString::fromLatin1(TVXContactSummaryPasteboardType)));
    // Without an ID the contact cannot be looked up, so the drop is refused here, before a request
    // is sent.
    if (!summary || summary->id().isEmpty())
        return false;
    // The name comes from the dropped summary, not from the contact fetched later. The values
    // "Ann" and "Lee" give "Ann Lee"; an empty first value would leave a leading blank, which
    // trimmed() removes.
    const QString name = summary->summaryValues().join(QLatin1Char(' ')).trimmed();
    // The contact arrives later, perhaps after the list is gone; the guarded pointer lets the last
    // step skip the adding then.
    QPointer<TVXConferenceParticipantsViewModel> list(m_viewModel);
    TVXConferenceParticipantViewModel::contact(summary->id())
        .then([name](const Contact::Ptr &contact) {
            return TVXConferenceParticipantViewModel::participantViewModel(*contact, name);
        })
        .then([list](const TVXConferenceParticipantViewModel::Ptr &participant) {
            if (list)
                list->addParticipants({participant});
        })
        .catchError(
            [site = TVX_LOG_SITE](const Error &error) { site.logError("Error adding a dropped contact: {}", error.toString()); });
    // Reports that the drop was taken, not that a participant was added: the lookup is still
    // running, and if it fails, the error goes to the log and the table stays as it is.
    return true;
}

Qt::ItemFlags TVXConferenceParticipantsTableModel::flags(const QModelIndex &index) const
{
    // Set for the invalid index too, which stands for the area outside the cells; without it a
    // drop on an empty table would be refused.
    Qt::ItemFlags f = QAbstractTableModel::flags(index) | Qt::ItemIsDropEnabled;
    if (!index.isValid())
        return f;
    // These cells are toggled by a click and hold no text, so they are left without the editable
    // flag.
    if (index.column() == ModeratorColumn || index.column() == CallColumn)
        return f | Qt::ItemIsUserCheckable;
    return f | Qt::ItemIsEditable;
}

QVariant TVXConferenceParticipantsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NameColumn:
        return ConferenceSupport::text("Name");
    case PhoneNumberColumn:
        return ConferenceSupport::text("Phone Number");
    case EmailColumn:
        return ConferenceSupport::text("Email");
    case ModeratorColumn:
        return ConferenceSupport::text("Moderator");
    case CallColumn:
        return ConferenceSupport::text("Call");
    default:
        return {};
    }
}

// --- Cell editors ---

QWidget *TVXConferenceParticipantDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                                        const QModelIndex &index) const
{
    // With no choices the base class makes its usual editor for the cell's text, and the other two
    // overrides fall back to the base class as well.
    const QStringList choices = index.data(TVXConferenceParticipantsTableModel::ChoicesRole).toStringList();
    if (choices.isEmpty())
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto *box = new QComboBox(parent);
    // Editable, so that a number or address outside the offered list can still be typed.
    box->setEditable(true);
    box->addItems(choices);
    return box;
}

void TVXConferenceParticipantDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *box = qobject_cast<QComboBox *>(editor)) {
        // A freshly filled box stands on its first item. With the choices "10" and "200" and "200"
        // stored, it would open on "10" and save that; this line puts the stored text in, even if
        // it is not among the choices.
        box->setCurrentText(index.data(Qt::EditRole).toString());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void TVXConferenceParticipantDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *box = qobject_cast<QComboBox *>(editor)) {
        // The text counts, not the position in the list, so typed values are saved like chosen
        // ones.
        model->setData(index, box->currentText(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

// --- The table with add and remove ---

TVXConferenceParticipantsViewController::TVXConferenceParticipantsViewController(TVXConferenceParticipantsViewModel *viewModel,
                                                                                 QWidget *parent)
    : QWidget(parent), m_viewModel(viewModel), m_model(new TVXConferenceParticipantsTableModel(viewModel, this)),
      m_tableView(new QTableView(this)), m_add(new QPushButton(QStringLiteral("+"), this)),
      m_remove(new QPushButton(QStringLiteral("-"), this))
{
    // This comes first: the selection model used further down is made here, and the resize modes
    // set per column need the columns to exist.
    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(new TVXConferenceParticipantDelegate(m_tableView));
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::SelectedClicked);
    m_tableView->verticalHeader()->hide();
    m_tableView->setAcceptDrops(true);
    // The table takes contacts in, but its own rows cannot be dragged out or reordered.
    m_tableView->setDragDropMode(QAbstractItemView::DropOnly);
    m_tableView->setDropIndicatorShown(true);
    m_tableView->horizontalHeader()->setSectionResizeMode(TVXConferenceParticipantsTableModel::NameColumn, QHeaderView::Stretch);
    m_tableView->horizontalHeader()->setSectionResizeMode(TVXConferenceParticipantsTableModel::EmailColumn, QHeaderView::Stretch);
    m_tableView->horizontalHeader()->setSectionResizeMode(TVXConferenceParticipantsTableModel::PhoneNumberColumn,
                                                          QHeaderView::ResizeToContents);
    m_tableView->horizontalHeader()->setSectionResizeMode(TVXConferenceParticipantsTableModel::ModeratorColumn,
                                                          QHeaderView::ResizeToContents);
    m_tableView->horizontalHeader()->setSectionResizeMode(TVXConferenceParticipantsTableModel::CallColumn,
                                                          QHeaderView::ResizeToContents);
    m_add->setToolTip(ConferenceSupport::text("Add Participants"));
    m_remove->setToolTip(ConferenceSupport::text("Remove Participants"));
    m_add->setFixedWidth(32);
    m_remove->setFixedWidth(32);
    connect(m_add, &QPushButton::clicked, this, &TVXConferenceParticipantsViewController::add);
    connect(m_remove, &QPushButton::clicked, this, &TVXConferenceParticipantsViewController::deleteSelected);
    // Needed besides selectionChanged, because a model reset clears the selection without that
    // signal. The table model connected to the same signal in its constructor, so it resets first
    // and updateButtons() sees the cleared selection.
    connect(m_viewModel, &TVXConferenceParticipantsViewModel::participantViewModelsChanged, this,
            &TVXConferenceParticipantsViewController::updateButtons);
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TVXConferenceParticipantsViewController::updateButtons);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tableView, 1);
    layout->addLayout(buttons);
    updateButtons();
}

void TVXConferenceParticipantsViewController::updateButtons()
{
    // Both conditions count: the list must allow removal and something must be selected.
    m_remove->setEnabled(m_viewModel->canRemove() && m_tableView->selectionModel()->hasSelection());
    TVX_LOG_DEBUG("The participants' remove button is {} ({} participants, {} selected).",
                  m_remove->isEnabled() ? "enabled" : "disabled", m_viewModel->participantViewModels().size(),
                  m_tableView->selectionModel()->selectedRows().size());
}

void TVXConferenceParticipantsViewController::add()
{
    // A second click while the sheet is showing must not stack another one on it.
    if (m_sheet && m_sheet->isVisible())
        return;
    // Each opening gets its view model afresh, and the sheet owns it through a unique_ptr, so it
    // goes when the sheet does.
    m_sheet = new TVXConferenceAddParticipantsViewController(m_viewModel->addParticipantsViewModel(), window());
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_sheet, &TVXConferenceAddParticipantsViewController::didSelectParticipants, this,
            &TVXConferenceParticipantsViewController::didSelectParticipants);
    // A sheet of the editor's sheet: over it, hanging from the same title bar.
    TVXThemeWindow::beginSheet(m_sheet, window());
}

void TVXConferenceParticipantsViewController::deleteSelected()
{
    // Asked again here because the method can also be reached without the button and its enabled
    // state.
    if (!m_viewModel->canRemove())
        return;
    QList<int> rows;
    // Since whole rows are selected, selectedRows() gives one index per row: the five cells of row
    // 2 yield a single 2. The numbers are gathered before removal, as a changed list resets the
    // model and voids its indexes. They are passed on unsorted.
    for (const QModelIndex &index : m_tableView->selectionModel()->selectedRows())
        rows.append(index.row());
    m_viewModel->removeParticipants(rows);
}

// Saves a cell that is still being edited, so that its text is in the participant before the
// caller goes on. If the focus is outside the table's cells, nothing happens.
void TVXConferenceParticipantsViewController::commitEditing()
{
    QWidget *editor = QApplication::focusWidget();
    if (!editor || !m_tableView->viewport()->isAncestorOf(editor))
        return;
    // The focus may sit in a widget inside the editor, while the delegate's signals need the
    // editor itself, which is the viewport's direct child. From a field one level inside an
    // editor, the loop climbs one step.
    while (editor->parentWidget() && editor->parentWidget() != m_tableView->viewport())
        editor = editor->parentWidget();
    // Commit comes before close: closing discards the editor, and with it any text not yet written
    // to the model.
    emit m_tableView->itemDelegate()->commitData(editor);
    emit m_tableView->itemDelegate()->closeEditor(editor);
}

void TVXConferenceParticipantsViewController::didSelectParticipants(const TVXConferenceParticipantViewModel::List &participants)
{
    // Runs while the add sheet is still open, since the sheet emits its signal before it accepts.
    m_viewModel->addParticipants(participants);
}
