/*
 * Presents the editor model's slots as list rows and turns edits and drops into calls on that
 * model. The row count is cached in m_count: reload() recomputes it inside a reset when the slots
 * change, while setRows() only adds or removes rows at the end. Data, flags and drop checks find a
 * row's key through slotAt(), which gives null for a free slot. The dragged slots must be set
 * before a drop arrives, because they decide whether it moves keys or creates one.
 */
#include "FunctionKeysEditorSlotModel.h"

#include "FunctionKeyEditorConstants.h"
#include "FunctionKeysEditorGridRules.h"
#include "Log.h"

#include <QMimeData>

namespace Rules = FunctionKeysEditorGridRules;

FunctionKeysEditorSlotModel::FunctionKeysEditorSlotModel(QObject *parent) : QAbstractListModel(parent)
{
}

void FunctionKeysEditorSlotModel::setViewModel(FunctionKeysEditorViewModel *viewModel)
{
    if (m_viewModel == viewModel)
        return;
    // Without this the previous editor model would go on triggering reloads after being replaced.
    QObject::disconnect(m_changed);
    m_viewModel = viewModel;
    if (viewModel)
        m_changed =
            connect(viewModel, &FunctionKeysEditorViewModel::functionKeysChanged, this, &FunctionKeysEditorSlotModel::reload);
    reload();
}

void FunctionKeysEditorSlotModel::setRows(int rows)
{
    rows = std::max(1, rows);
    if (rows == m_rows)
        return;
    m_rows = rows;
    // Only the placeholders after the keys come or go: rows inserted or removed at the end, not a reset, so a name
    // being edited and the selection stay.
    const FunctionKey::List keys = m_viewModel ? m_viewModel->functionKeys() : FunctionKey::List{};
    // The position is read from the last key in the list, so the count is right only while the
    // list is ordered by position.
    const int count =
        m_viewModel ? Rules::itemCount(keys.empty() ? std::nullopt : std::optional<qint64>(keys.back()->position()), m_rows) : 0;
    if (count > m_count) {
        // The range is inclusive. With the last key at 10, going from 4 rows to 5 raises the count
        // from 16 to 20 and inserts rows 16 to 19; m_count changes between begin and end, as Qt
        // requires.
        beginInsertRows({}, m_count, count - 1);
        m_count = count;
        endInsertRows();
    } else if (count < m_count) {
        beginRemoveRows({}, count, m_count - 1);
        m_count = count;
        endRemoveRows();
    }
}

void FunctionKeysEditorSlotModel::reload()
{
    beginResetModel();
    if (!m_viewModel) {
        m_count = 0;
    } else {
        const FunctionKey::List keys = m_viewModel->functionKeys();
        const std::optional<qint64> last = keys.empty() ? std::nullopt : std::optional<qint64>(keys.back()->position());
        m_count = Rules::itemCount(last, m_rows);
    }
    endResetModel();
    // A rename or the server's refusal of one key repaints its tile only.
    for (QMetaObject::Connection &connection : m_slotConnections)
        QObject::disconnect(connection);
    // The list must start empty for each reload, or it would grow with dead connections.
    m_slotConnections.clear();
    if (!m_viewModel)
        return;
    const auto &slotList = m_viewModel->functionKeyViewModels();
    for (size_t i = 0; i < slotList.size(); ++i) {
        if (!slotList[i])
            continue;
        // Taken after the reset, which invalidates older persistent indexes. Rows added or removed
        // at the end leave it pointing at the same slot, and once it is invalid the handler below
        // does nothing.
        const QPersistentModelIndex row(index(int(i)));
        const auto changed = [this, row] {
            if (row.isValid())
                emit dataChanged(row, row);
        };
        m_slotConnections.append(connect(slotList[i].get(), &FunctionKeyViewModel::invalidChanged, this, changed));
        m_slotConnections.append(connect(slotList[i].get(), &FunctionKeyViewModel::nameChanged, this, changed));
    }
}

FunctionKeysEditorViewModel::Slot FunctionKeysEditorSlotModel::slotAt(int slot) const
{
    // The grid shows more rows than the editor model has slots, so a row past its list is a free
    // slot and not an error.
    if (!m_viewModel || slot < 0 || size_t(slot) >= m_viewModel->functionKeyViewModels().size())
        return nullptr;
    return m_viewModel->functionKeyViewModels()[size_t(slot)];
}

bool FunctionKeysEditorSlotModel::isOccupied(int slot) const
{
    return bool(slotAt(slot));
}

int FunctionKeysEditorSlotModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

namespace {

// Whether name shows number whole (not as part of a longer number): "Berger, Anna (201)" and "P+O [12]" do.
bool nameShows(const QString &name, const QString &number)
{
    // The search resumes one character after each miss. For 201 in "Berger 2011 (201)" the first
    // hit at 7 is followed by a digit and rejected, and the one at 13 stands between brackets and
    // counts. The number must not be empty; numberLine checks that first.
    for (int at = name.indexOf(number); at >= 0; at = name.indexOf(number, at + 1)) {
        const int end = at + int(number.size());
        if ((at == 0 || !name.at(at - 1).isDigit()) && (end == name.size() || !name.at(end).isDigit()))
            return true;
    }
    return false;
}

// A busy-lamp-field key stores an account ID, so its number is looked up in the accounts of the
// key's edit information; an account not found there gives an empty string, as does a kind without
// a number.
QString targetNumber(const FunctionKeyViewModel &slot)
{
    const FunctionKey::Ptr &key = slot.functionKey();
    if (!key)
        return {};
    const auto &kind = key->functionKeyType();
    if (kind == FunctionKey::FunctionKeyType::busylampfield && key->blfAccountID()) {
        for (const auto &account : slot.editInformation().accounts)
            if (account && account->accountID() == *key->blfAccountID())
                return account->primaryInternalPhoneNumber();
        return {};
    }
    if (kind == FunctionKey::FunctionKeyType::quickdial)
        return key->directCallTargetnumber().value_or(QString());
    if (kind == FunctionKey::FunctionKeyType::parkandorbit)
        return key->poNumber().value_or(QString());
    return {};
}

// The line under the name: the target's number, unless the name already shows it.
QString numberLine(const FunctionKeyViewModel &slot)
{
    const QString number = targetNumber(slot);
    return number.isEmpty() || nameShows(slot.name(), number) ? QString() : number;
}

} // namespace

QVariant FunctionKeysEditorSlotModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_count)
        return {};
    const auto slot = slotAt(index.row());
    // Answered before the null check, so that a free slot reports false here; for the other roles
    // it gives an empty value.
    if (role == OccupiedRole)
        return bool(slot);
    if (!slot)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole:
        return slot->name();
    case KindRole:
        return slot->functionKey() ? slot->functionKey()->functionKeyType().rawValue() : QString();
    case TileTypeRole:
        return int(slot->type());
    case InvalidRole:
        return slot->isInvalid();
    case NumberRole:
        return numberLine(*slot);
    case NewKeyRole:
        return slot->isNewKey();
    default:
        return {};
    }
}

bool FunctionKeysEditorSlotModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const auto slot = index.isValid() ? slotAt(index.row()) : nullptr;
    if (role != Qt::EditRole || !slot)
        return false;
    // Names are one line of bounded length.
    QString name = value.toString().simplified().left(FunctionKeyEditorConstants::MaxNameLength);
    // The cleaned text is compared, so an edit that only adds outer spaces succeeds without
    // calling setName.
    if (name == slot->name())
        return true;
    slot->setName(name);
    TVX_LOG_INFO("Function-key editor renamed the key in slot {}.", index.row());
    emit dataChanged(index, index);
    return true;
}

// Free slots accept drops but cannot be selected, dragged or renamed. The invalid index stands for
// the space outside the rows, which must accept drops too for a drop between tiles.
Qt::ItemFlags FunctionKeysEditorSlotModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    if (isOccupied(index.row()))
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEditable | Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
}

QStringList FunctionKeysEditorSlotModel::mimeTypes() const
{
    return {QString::fromLatin1(FunctionKeyEditorConstants::FunctionKeyTypePasteboardType),
            QString::fromLatin1(FunctionKeyEditorConstants::FunctionKeyPasteboardType)};
}

QMimeData *FunctionKeysEditorSlotModel::mimeData(const QModelIndexList &indexes) const
{
    // The first index holding a key supplies the data, even when several are dragged; the full set
    // travels in m_dragged.
    for (const QModelIndex &index : indexes)
        if (const auto slot = index.isValid() ? slotAt(index.row()) : nullptr)
            return slot->mimeData();
    return nullptr;
}

bool FunctionKeysEditorSlotModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                                  const QModelIndex &parent) const
{
    // A valid parent means a drop onto that row. Without one, row is the gap, and a row of -1 is
    // refused as a negative slot.
    const Rules::DropProposal proposal{parent.isValid() ? parent.row() : row, parent.isValid()};
    const auto answer = Rules::validateDrop(
        Rules::content(data), bool(m_viewModel), [this](int slot) { return isOccupied(slot); }, m_count, m_dragged, proposal);
    // Only the yes or no is returned. The adjusted landing place is lost here, and dropMimeData()
    // does not validate again, so its caller has to pass the place that validateDrop gave.
    return answer.operation != Qt::IgnoreAction;
}

bool FunctionKeysEditorSlotModel::dropMimeData(const QMimeData *data, Qt::DropAction, int row, int, const QModelIndex &parent)
{
    const bool on = parent.isValid();
    const int slot = on ? parent.row() : row;
    if (!m_viewModel || slot < 0)
        return false;
    if (!m_dragged.isEmpty()) {
        // Moved by the slots the drag began with; its content is not read.
        m_viewModel->moveFunctionKeys(m_dragged, slot);
        return true;
    }
    const Rules::DragContent content = Rules::content(data);
    if (!content.paletteType && !content.gridType)
        return false;
    // A new key never replaces an existing one: over an occupied slot only a drop before it is
    // accepted.
    if (on && isOccupied(slot))
        return false;
    // A grid-type drag from elsewhere carries no palette kind and is refused here.
    const auto kind = Rules::paletteKind(data);
    if (!kind || !m_viewModel->canAddFunctionKey(*kind))
        return false;
    m_viewModel->insertNewFunctionKey(*kind, slot);
    // Sent after the insertion, since the receiver needs the key to be in its slot before it can
    // open an editor for it.
    emit revealAndEditRequested(slot);
    return true;
}
