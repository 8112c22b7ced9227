/*
 * Drives the popover in which one function key is edited or several are added at once, switching
 * between a single-key form and a table of rows as the view model's mode changes. The form asks
 * the current kind's editor for its fields and builds a widget for each, which writes back through
 * that field's setValue. The table works on the key list held by the same view model: it hands
 * over a changed list through setFunctionKeys and resets on functionKeysChanged. Both pages share
 * one item selection, so m_rowForSelection and m_selectionField must be set before it is
 * presented, as they decide where its answer goes. Closing without a confirmed edit discards it.
 */
#include "EditFunctionKeyViewController.h"

#include "FunctionKeyConstruction.h"
#include "FunctionKeyEditorConstants.h"
#include "FunctionKeyEditorSelectItemsViewController.h"
#include "FunctionKeyKinds.h"
#include "FunctionKeyNames.h"
#include "Log.h"
#include "QuickDialFunctionKeyEditorViewController.h"
#include "TVXAlertViewController.h"
#include "TVXAlertWindow.h"
#include "TVXPopover.h"
#include "TVXSuggestionsWindowController.h"
#include "TVXTheme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <optional>

namespace {

using Kind = FunctionKey::FunctionKeyType;

// Looks the string up in one fixed context, so the same wording in another class is translated
// separately; Qt returns the key itself when no translation is installed.
QString text(const char *key)
{
    return QCoreApplication::translate(FunctionKeyEditorConstants::TranslationContext, key);
}

// Qt reports the main key as Key_Return and the one on the number pad as Key_Enter, so both have
// to be tested.
bool isReturn(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// A pop-up of the key popover: the Return that picks an item of its open list ends there. Qt hands that key press on
// to the pop-up once its list has closed, and the pop-up passes Return on to the popover, which would take it as Done.
class PopoverPopUp : public QComboBox {
public:
    explicit PopoverPopUp(QWidget *parent) : QComboBox(parent)
    {
        // After the list's own filter (view() makes the list), so this one sees the key first.
        view()->installEventFilter(this);
    }

protected:
    // Only observes the list and consumes nothing. The timestamp has to be noted while the list is
    // still visible, because after the pick it is closed and the same press would look like a
    // Return on the closed pop-up.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == view() && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
            isReturn(static_cast<QKeyEvent *>(event)) && view()->isVisible()) {
            // The same press comes back while this event is handled; a later one is the user's again.
            m_listReturn = static_cast<QKeyEvent *>(event)->timestamp();
            // Queued, so that the reset runs after the current event has been handled. A direct
            // reset here would clear the timestamp before keyPressEvent() could compare it.
            QMetaObject::invokeMethod(
                this, [this] { m_listReturn.reset(); }, Qt::QueuedConnection);
        }
        return QComboBox::eventFilter(watched, event);
    }

    // With a list Return stamped 5000, a press stamped 5000 that arrives here is accepted and
    // ends. One stamped 5200 does not match and goes to QComboBox as usual, so a deliberate Return
    // on the closed pop-up still gets through.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (isReturn(event) && m_listReturn == event->timestamp()) {
            m_listReturn.reset();
            event->accept();
            return;
        }
        QComboBox::keyPressEvent(event);
    }

private:
    // Timestamp of the Return last seen by the open list. Empty means that none is pending, and an
    // empty optional compares unequal to every event's timestamp.
    std::optional<ulong> m_listReturn;
};

} // namespace

// --- Adding several keys

AddMultipleFunctionKeysViewModel::AddMultipleFunctionKeysViewModel(FunctionKeyEditorViewModel *owner, QObject *parent)
    : QAbstractTableModel(parent), m_owner(owner), m_type(owner && !owner->functionKeys().empty() && owner->functionKeys().front()
                                                              ? owner->functionKeys().front()->functionKeyType()
                                                              : Kind::busylampfield)
{
    // A changed key list resets the rows, so model indexes and the table's selection do not
    // outlive a change made through the owner. Until there is a first key to ask, m_type stands at
    // busylampfield.
    if (owner)
        connect(owner, &FunctionKeyEditorViewModel::functionKeysChanged, this, &AddMultipleFunctionKeysViewModel::reload);
}

// Resets the whole model instead of reporting single inserted or removed rows, since the owner may
// hold an entirely different list by now. With an empty list the previous kind stays in force.
void AddMultipleFunctionKeysViewModel::reload()
{
    beginResetModel();
    // The rows' kind is the first key's: the popover's kind may have been switched before several were picked.
    if (m_owner && !m_owner->functionKeys().empty() && m_owner->functionKeys().front())
        m_type = m_owner->functionKeys().front()->functionKeyType();
    endResetModel();
}

// A table's cells have no children, so a valid parent must give 0; otherwise a view could take
// each cell for a branch with the same rows below it.
int AddMultipleFunctionKeysViewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_owner ? 0 : int(m_owner->functionKeys().size());
}

// Column 0 is the key's name, column 1 its target. Display and edit role get the same value, so
// the name's editor opens with the current text. A key whose account is not among those offered
// gets an empty target, because item() then returns nothing.
QVariant AddMultipleFunctionKeysViewModel::data(const QModelIndex &index, int role) const
{
    if (!m_owner || !index.isValid() || size_t(index.row()) >= m_owner->functionKeys().size())
        return {};
    const FunctionKey &key = *m_owner->functionKeys()[size_t(index.row())];
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    if (index.column() == 0)
        return key.name();
    // The row's number: an account's internal number, a park position, a shown number's text.
    const auto chosen = item(index.row());
    if (!chosen)
        return QString();
    // An account's row shows its internal number, whereas itemText() gives the longer description
    // used in the selection list, so this kind is answered before itemText() is reached.
    if (m_type == Kind::busylampfield) {
        for (const auto &account : m_owner->editInformation().accounts)
            if (account && account->accountID() == chosen->toLongLong())
                return account->primaryInternalPhoneNumber();
        return QString();
    }
    return itemText(*chosen);
}

QVariant AddMultipleFunctionKeysViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? text("Name") : text("Target");
}

// Only the name can be typed over. The target is changed through the button that the row delegate
// draws in column 1.
Qt::ItemFlags AddMultipleFunctionKeysViewModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0)
        flags |= Qt::ItemIsEditable;
    return flags;
}

// Blanks are collapsed before the cut, so they do not use up the permitted length: "  Front   desk
// " becomes "Front desk" and counts as 10 characters, not 15. The name goes straight into the
// owner's key object, so the list stays the same and dataChanged for this one cell is enough.
bool AddMultipleFunctionKeysViewModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!m_owner || role != Qt::EditRole || index.column() != 0 || size_t(index.row()) >= m_owner->functionKeys().size())
        return false;
    m_owner->functionKeys()[size_t(index.row())]->setName(
        value.toString().simplified().left(FunctionKeyEditorConstants::MaxNameLength));
    emit dataChanged(index, index);
    return true;
}

// The row numbers refer to the list as it stands before the call, and their order or repetition
// does not matter. Removing rows 1 and 2 of A, B, C keeps A; removing both rows of A, B also keeps
// A.
void AddMultipleFunctionKeysViewModel::removeRowsAt(const QList<int> &rows)
{
    if (!m_owner)
        return;
    FunctionKey::List kept;
    // A reference into the owner's list, so the kept keys are gathered in a list of their own and
    // handed over only after the loop has finished reading.
    const FunctionKey::List &keys = m_owner->functionKeys();
    for (size_t i = 0; i < keys.size(); ++i)
        if (!rows.contains(int(i)))
            kept.push_back(keys[i]);
    // No row left: the first key stays, for the single-key frame.
    if (kept.empty() && !keys.empty())
        kept.push_back(keys.front());
    m_owner->setFunctionKeys(kept);
}

QString AddMultipleFunctionKeysViewModel::buttonTitle() const
{
    return m_type == Kind::busylampfield ? text("Select User") : text("Select Number");
}

// These names must match the keys that selectableItems() puts into a choice's texts. An account
// carries firstname and lastname there; park positions and signal numbers carry no texts and are
// searched under SelfKey.
QStringList AddMultipleFunctionKeysViewModel::searchKeys() const
{
    if (m_type == Kind::busylampfield)
        return {QStringLiteral("firstname"), QStringLiteral("lastname")};
    return {QString::fromLatin1(FunctionKeyEditorSelectItemsModel::SelfKey)};
}

// Asks for targets without naming a key, since the row to be added does not exist yet, while
// selectableItems() passes the row's own key. A kind other than these three gives false, which
// keeps the Add button disabled.
bool AddMultipleFunctionKeysViewModel::canAddItem() const
{
    if (!m_owner)
        return false;
    if (m_type == Kind::busylampfield)
        return !m_owner->availableAccounts(nullptr).empty();
    if (m_type == Kind::parkandorbit)
        return !m_owner->availableParkAndOrbitNumbers(nullptr).isEmpty();
    if (m_type == Kind::signalnumber)
        return !m_owner->availableDisplayNumbers(nullptr).empty();
    return false;
}

// An account or signal number travels as its id, a park position as its text. The same value comes
// back through setItems(), so setRowItem() and makeKey() have to read it in the same form. A row
// out of range gives an empty list.
QList<FunctionKeyEditorField::Choice> AddMultipleFunctionKeysViewModel::selectableItems(int row) const
{
    QList<FunctionKeyEditorField::Choice> out;
    if (!m_owner || row < 0 || size_t(row) >= m_owner->functionKeys().size())
        return out;
    const FunctionKey::Ptr &key = m_owner->functionKeys()[size_t(row)];
    if (m_type == Kind::busylampfield) {
        for (const auto &account : m_owner->availableAccounts(key))
            out.append(
                {account->accountID(),
                 FunctionKeyConstruction::description(*account),
                 {{QStringLiteral("firstname"), account->firstname()}, {QStringLiteral("lastname"), account->lastname()}}});
    } else if (m_type == Kind::parkandorbit) {
        for (const QString &number : m_owner->availableParkAndOrbitNumbers(key))
            out.append({number, number});
    } else if (m_type == Kind::signalnumber) {
        for (const auto &number : m_owner->availableDisplayNumbers(key))
            out.append({number->id(), FunctionKeyConstruction::description(*number)});
    }
    return out;
}

// Tells whether a row has a usable target. With accounts 3 and 7 offered, a key for account 7
// gives 7; with only 3 offered it gives nothing, and removeEmptyItems() would drop the row. A park
// position is returned as stored, without being compared with the offered ones.
std::optional<QVariant> AddMultipleFunctionKeysViewModel::item(int row) const
{
    if (!m_owner || row < 0 || size_t(row) >= m_owner->functionKeys().size())
        return std::nullopt;
    const FunctionKey &key = *m_owner->functionKeys()[size_t(row)];
    if (m_type == Kind::parkandorbit)
        return key.poNumber() ? std::optional<QVariant>(*key.poNumber()) : std::nullopt;
    // An account or number counts only when it is among those offered.
    const auto id = m_type == Kind::busylampfield  ? key.blfAccountID()
                    : m_type == Kind::signalnumber ? key.displayNumberID()
                                                   : std::nullopt;
    if (!id)
        return std::nullopt;
    // Returns the choice's own value instead of the stored id, so the selection gets exactly the
    // value that one of its entries carries.
    for (const auto &choice : selectableItems(row))
        if (choice.value.toLongLong() == *id)
            return choice.value;
    return std::nullopt;
}

// Searches the accounts and numbers of editInformation(), not the choices offered for a row, so a
// target that is no longer offered can still be described as long as it is listed there.
QString AddMultipleFunctionKeysViewModel::itemText(const QVariant &item) const
{
    if (!m_owner || !item.isValid())
        return {};
    if (m_type == Kind::parkandorbit)
        return item.toString();
    if (m_type == Kind::busylampfield) {
        for (const auto &account : m_owner->editInformation().accounts)
            if (account && account->accountID() == item.toLongLong())
                return FunctionKeyConstruction::description(*account);
    } else if (m_type == Kind::signalnumber) {
        for (const auto &number : m_owner->editInformation().signalNumbers)
            if (number && number->id() == item.toLongLong())
                return FunctionKeyConstruction::description(*number);
    }
    return {};
}

// Points the key at another target, or at none when item is empty, and lets the name follow. Only
// the setter for the rows' kind is called, so the key must be of that kind.
void AddMultipleFunctionKeysViewModel::setRowItem(const FunctionKey::Ptr &key, const std::optional<QVariant> &item)
{
    // Within this method the name hides the translation helper text(). A target without a
    // description counts as having no text at all, so updateName() never receives an empty string.
    const auto text = [this](const std::optional<QVariant> &value) {
        const QString shown = value ? itemText(*value) : QString();
        return shown.isEmpty() ? std::nullopt : std::optional<QString>(shown);
    };
    // Has to be read before the setters below overwrite it, because updateName() needs the text of
    // the old target as well as that of the new one.
    std::optional<QVariant> previous;
    if (m_type == Kind::busylampfield && key->blfAccountID())
        previous = QVariant(*key->blfAccountID());
    else if (m_type == Kind::parkandorbit && key->poNumber())
        previous = QVariant(*key->poNumber());
    else if (m_type == Kind::signalnumber && key->displayNumberID())
        previous = QVariant(*key->displayNumberID());
    if (m_type == Kind::busylampfield)
        key->setBlfAccountID(item ? std::optional<qint64>(item->toLongLong()) : std::nullopt);
    else if (m_type == Kind::parkandorbit)
        key->setPoNumber(item ? std::optional<QString>(item->toString()) : std::nullopt);
    else if (m_type == Kind::signalnumber)
        key->setDisplayNumberID(item ? std::optional<qint64>(item->toLongLong()) : std::nullopt);
    FunctionKeyNames::updateName(*key, text(previous), text(item));
}

// An invalid item asks for a key without a target, which is how addItem() gets its blank row; an
// id that is not found ends the same way. Null comes back when the kind is none of the three, or
// when an account or signal number is wanted and there is no owner to look it up in.
FunctionKey::Ptr AddMultipleFunctionKeysViewModel::makeKey(const QVariant &item) const
{
    if (m_type == Kind::parkandorbit)
        return FunctionKeyConstruction::makeParkAndOrbitKey(item.isValid() ? std::optional<QString>(item.toString())
                                                                           : std::nullopt);
    if (!m_owner)
        return nullptr;
    if (m_type == Kind::busylampfield) {
        for (const auto &account : m_owner->editInformation().accounts)
            if (account && item.isValid() && account->accountID() == item.toLongLong())
                return FunctionKeyConstruction::makeBusyLampFieldKey(account);
        return FunctionKeyConstruction::makeBusyLampFieldKey(nullptr);
    }
    if (m_type == Kind::signalnumber) {
        for (const auto &number : m_owner->editInformation().signalNumbers)
            if (number && item.isValid() && number->id() == item.toLongLong())
                return FunctionKeyConstruction::makeSignalNumberKey(number);
        return FunctionKeyConstruction::makeSignalNumberKey(nullptr);
    }
    return nullptr;
}

// The first item goes into the given row and the others become new keys right below it. With keys
// A, B, C, row 1 and items x, y, z, key B takes x, and the list becomes A, B, new key for y, new
// key for z, C.
void AddMultipleFunctionKeysViewModel::setItems(const QVariantList &items, int row)
{
    if (!m_owner || items.isEmpty() || row < 0 || size_t(row) >= m_owner->functionKeys().size())
        return;
    // The list is a copy, but its entries are the owner's own key objects. setRowItem() therefore
    // already changes the owner's key, and the list needs handing back only when keys were added.
    FunctionKey::List keys = m_owner->functionKeys();
    setRowItem(keys[size_t(row)], items.first());
    FunctionKey::List more;
    for (int i = 1; i < items.size(); ++i)
        if (FunctionKey::Ptr key = makeKey(items.at(i)))
            more.push_back(key);
    keys.insert(keys.begin() + row + 1, more.begin(), more.end());
    // Both columns are reported, since a new target may have changed the name along with it.
    if (more.empty())
        emit dataChanged(index(row, 0), index(row, 1));
    else
        m_owner->setFunctionKeys(keys);
}

// Appends a key that has no target yet and returns its row, or -1 when none could be made. The
// caller is expected to open the selection for that row; cancelling it takes the row out again
// through removeEmptyItems().
int AddMultipleFunctionKeysViewModel::addItem()
{
    if (!m_owner)
        return -1;
    FunctionKey::Ptr key = makeKey(QVariant());
    if (!key)
        return -1;
    FunctionKey::List keys = m_owner->functionKeys();
    keys.push_back(key);
    m_owner->setFunctionKeys(keys);
    // Counted on the local copy, whatever the owner does with its list: with 3 keys before the
    // call the copy holds 4, and the new row is 3.
    return int(keys.size()) - 1;
}

void AddMultipleFunctionKeysViewModel::removeEmptyItems()
{
    if (!m_owner)
        return;
    const FunctionKey::List &keys = m_owner->functionKeys();
    FunctionKey::List kept;
    // item() looks rows up in the owner's list, so the whole pass has to finish before
    // setFunctionKeys() replaces that list and shifts the row numbers.
    for (size_t i = 0; i < keys.size(); ++i)
        if (item(int(i)))
            kept.push_back(keys[i]);
    // No row left: the first key stays, for the single-key frame.
    if (kept.empty() && !keys.empty())
        kept.push_back(keys.front());
    m_owner->setFunctionKeys(kept);
}

// --- A row's target and its selection button

QRect AddMultipleFunctionKeysRowDelegate::buttonRect(const QStyleOptionViewItem &option) const
{
    // The button takes at most half of the cell, which leaves room for the target's text: in a
    // cell 200 pixels wide, a title of 90 wants 90 + 20 = 110 and gets 100. Painting, clicking and
    // placing the selection all use this rectangle, so they agree only when given the same cell
    // rectangle and font.
    const int width = std::min(option.rect.width() / 2, option.fontMetrics.horizontalAdvance(m_buttonTitle) + 20);
    return QRect(option.rect.right() - width - 2, option.rect.top() + 2, width, option.rect.height() - 4);
}

void AddMultipleFunctionKeysRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                               const QModelIndex &index) const
{
    if (index.column() != 1) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // A copy, because the option is passed as const and the cell's rectangle is narrowed further
    // down.
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, widget);
    const QRect button = buttonRect(option);
    // Narrowed only after the panel has been drawn, so the selection colour still covers the whole
    // cell while the text is cut off before it reaches the button.
    cell.rect.setRight(button.left() - 4);
    painter->save();
    painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(cell.rect.adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                      option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, cell.rect.width() - 4));
    painter->restore();
    // The button is only drawn; there is no widget behind it. Its clicks are recognised in
    // editorEvent() from the same rectangle.
    QStyleOptionButton push;
    push.rect = button;
    push.text = m_buttonTitle;
    push.state = QStyle::State_Enabled | QStyle::State_Raised;
    push.palette = option.palette;
    push.fontMetrics = option.fontMetrics;
    style->drawControl(QStyle::CE_PushButton, &push, painter, widget);
}

QSize AddMultipleFunctionKeysRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Leaves room for the drawn button, which is 4 pixels lower than its row: a font 16 high gives
    // a row of at least 28 and a button of 24. The 28 added to the width below covers the 20 of
    // padding in buttonRect() and the gaps beside the button.
    size.setHeight(std::max(size.height(), option.fontMetrics.height() + 12));
    if (index.column() == 1)
        size.setWidth(size.width() + option.fontMetrics.horizontalAdvance(m_buttonTitle) + 28);
    return size;
}

bool AddMultipleFunctionKeysRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                                     const QModelIndex &index)
{
    // Reacts to the release of the left button inside the drawn rectangle, and returning true ends
    // the event there. Releases beside the button keep their normal handling, such as selecting
    // the row.
    if (index.column() == 1 && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && buttonRect(option).contains(mouse->pos())) {
            emit selectItemRequested(index.row(), buttonRect(option));
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// --- The popover

namespace {

// The key editor's popover: asks its controller before Escape or a click elsewhere closes it.
class EditFunctionKeyPopover : public TVXPopover {
public:
    EditFunctionKeyPopover(EditFunctionKeyViewController *controller, QWidget *parent)
        : TVXPopover(parent), m_controller(controller)
    {
        setObjectName(QStringLiteral("EditFunctionKeyPopover"));
    }

protected:
    // With the controller already gone there is nobody left to object, so the popover may close.
    bool popoverShouldClose() override { return !m_controller || m_controller->popoverShouldClose(); }

private:
    // Guarded, so it turns null when the controller is destroyed before the popover instead of
    // pointing at a deleted object.
    QPointer<EditFunctionKeyViewController> m_controller;
};

} // namespace

// Takes ownership of the view model. m_rows is built from m_viewModel.get() and m_fieldsLayout
// from m_fields, and members are initialised in the order of their declaration, so the class must
// declare m_viewModel before m_rows and m_fields before m_fieldsLayout.
EditFunctionKeyViewController::EditFunctionKeyViewController(std::unique_ptr<FunctionKeyEditorViewModel> viewModel,
                                                             QWidget *parent)
    : QWidget(parent), m_viewModel(std::move(viewModel)), m_stack(new QStackedWidget(this)), m_name(new QLineEdit(this)),
      m_kind(new PopoverPopUp(this)), m_fields(new QWidget(this)), m_fieldsLayout(new QFormLayout(m_fields)),
      m_table(new QTableView(this)), m_rows(new AddMultipleFunctionKeysViewModel(m_viewModel.get(), this)),
      m_rowDelegate(new AddMultipleFunctionKeysRowDelegate(this)), m_rowsKind(new PopoverPopUp(this)),
      m_addRow(new QPushButton(text("Add"), this)), m_removeRows(new QPushButton(text("Remove"), this)),
      m_done(new QPushButton(text("Done"), this))
{
    setObjectName(QStringLiteral("EditFunctionKeyViewController"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 4, 4);
    auto *single = new QWidget(this);
    auto *singleLayout = new QFormLayout(single);
    singleLayout->setContentsMargins(0, 0, 0, 0);
    m_name->setMaxLength(FunctionKeyEditorConstants::MaxNameLength);
    singleLayout->addRow(text("Name"), m_name);
    singleLayout->addRow(text("Type"), m_kind);
    m_fieldsLayout->setContentsMargins(0, 0, 0, 0);
    // The kind's fields sit in a widget of their own, so buildFields() can remove all its rows
    // without touching Name and Type above them.
    singleLayout->addRow(m_fields);

    auto *multiple = new QWidget(this);
    auto *multipleLayout = new QVBoxLayout(multiple);
    multipleLayout->setContentsMargins(0, 0, 0, 0);
    // The kind of the keys to add, shown (the rows keep their kind).
    auto *kindRow = new QHBoxLayout;
    kindRow->addWidget(new QLabel(text("These keys will be added:"), multiple));
    kindRow->addStretch();
    // These are the three kinds the row model can choose targets for. A kind added here also needs
    // its branch in selectableItems(), item(), itemText(), setRowItem() and makeKey().
    for (const Kind &kind : {Kind::busylampfield, Kind::parkandorbit, Kind::signalnumber})
        m_rowsKind->addItem(FunctionKeyKinds::displayName(kind), kind.rawValue());
    m_rowsKind->setEnabled(false);
    kindRow->addWidget(m_rowsKind);
    multipleLayout->addLayout(kindRow);
    m_table->setModel(m_rows);
    m_table->setItemDelegate(m_rowDelegate);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->resizeSection(0, 150);
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_table->setMinimumSize(380, 160);
    multipleLayout->addWidget(m_table);
    auto *rowButtons = new QHBoxLayout;
    rowButtons->addWidget(m_addRow);
    rowButtons->addWidget(m_removeRows);
    rowButtons->addStretch();
    multipleLayout->addLayout(rowButtons);
    // In a dialog a focused auto-default button takes Return over from the default button;
    // switched off here, Return stays with Done.
    m_addRow->setAutoDefault(false);
    m_removeRows->setAutoDefault(false);
    connect(m_addRow, &QPushButton::clicked, this, &EditFunctionKeyViewController::addItem);
    // The row numbers are collected first, because removing rows resets the model and makes the
    // selected indexes invalid.
    connect(m_removeRows, &QPushButton::clicked, this, [this] {
        QList<int> rows;
        for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
            rows.append(index.row());
        m_rows->removeRowsAt(rows);
    });
    connect(m_rowDelegate, &AddMultipleFunctionKeysRowDelegate::selectItemRequested, this,
            [this](int row, const QRect &) { openSelectItems(row); });
    // Runs on a model reset as well as on a changed selection, because Qt's selection model clears
    // itself on a reset without emitting selectionChanged, and Remove would otherwise stay enabled
    // with nothing selected.
    const auto updateRowButtons = [this] {
        m_removeRows->setEnabled(m_table->selectionModel()->hasSelection());
        m_addRow->setEnabled(m_rows->canAddItem());
    };
    // The selection model exists only since setModel() above. Setting another model later would
    // create a new one that this connection does not know.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, updateRowButtons);
    connect(m_rows, &QAbstractItemModel::modelReset, this, updateRowButtons);

    m_stack->addWidget(single);
    m_stack->addWidget(multiple);
    layout->addWidget(m_stack);
    m_done->setDefault(true);
    layout->addWidget(m_done, 0, Qt::AlignRight);

    const auto &kinds = FunctionKeyKinds::allCases();
    // Kinds that are not available are listed but disabled, so the pop-up always shows the
    // complete set. The raw value under UserRole is what showFrame() searches for and
    // changeKeyType() reads back.
    auto *kindItems = new QStandardItemModel(m_kind);
    for (const auto &kind : kinds) {
        auto *item = new QStandardItem(FunctionKeyKinds::displayName(kind));
        item->setData(kind.rawValue(), Qt::UserRole);
        const bool offered = m_viewModel && m_viewModel->availableTypes().contains(kind);
        item->setEnabled(offered);
        kindItems->appendRow(item);
    }
    m_kind->setModel(kindItems);

    connect(m_done, &QPushButton::clicked, this, &EditFunctionKeyViewController::done);
    // textEdited comes only from the user's typing, so filling the field with setText() does not
    // write the name back to the key.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &name) {
        if (m_frame)
            m_frame->setName(name);
    });
    // activated comes only from the user's choice. The setCurrentIndex() in showFrame() therefore
    // does not set the kind again.
    connect(m_kind, qOverload<int>(&QComboBox::activated), this, &EditFunctionKeyViewController::changeKeyType);
    if (m_viewModel) {
        connect(m_viewModel.get(), &FunctionKeyEditorViewModel::modeChanged, this, &EditFunctionKeyViewController::showMode);
        // Its new key was discarded by another change of the editor model: nothing is left to edit.
        connect(m_viewModel.get(), &FunctionKeyEditorViewModel::newFunctionKeyEnded, this,
                &EditFunctionKeyViewController::dismiss);
    }
    showMode();
    // Called directly as well, because in the single-key mode the rows are not reloaded and no
    // reset has set the buttons' state yet.
    updateRowButtons();
}

EditFunctionKeyViewController::~EditFunctionKeyViewController() = default;

FunctionKeyEditorSelectItemsViewController *EditFunctionKeyViewController::selectItemsViewController() const
{
    // A selection that has closed but still exists counts as none, so the result also answers
    // whether the list is on screen.
    return m_selection && m_selection->popover() && m_selection->popover()->isVisible() ? m_selection.data() : nullptr;
}

QuickDialFunctionKeyEditorViewController *EditFunctionKeyViewController::quickDialViewController() const
{
    return m_quickDial.data();
}

// The stacked layout counts a page with the Ignored policy as having no size. Without that, the
// table's minimum of 380 by 160 would also stretch the single-key form.
void EditFunctionKeyViewController::updateContentSize()
{
    // Only the shown page counts for the size, so the popover fits the single-key frame or the rows.
    for (int page = 0; page < m_stack->count(); ++page)
        m_stack->widget(page)->setSizePolicy(page == m_stack->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                                             page == m_stack->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    // The kind's fields were just rebuilt: they are shown and their size reaches the frame now, not with the next
    // layout pass (sized before that, the popover took another size than the one it shows, and was placed for it).
    for (QWidget *field : m_fields->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (!(field->isHidden() && field->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            field->show();
    // From the inside outwards: the fields' layout, their widget, the page, the stack, then this
    // view and last the popover. Each takes its size from the one before, so another order would
    // measure with outdated sizes.
    m_fieldsLayout->activate();
    m_fields->updateGeometry();
    m_stack->currentWidget()->updateGeometry();
    m_stack->updateGeometry();
    // Sized in the fonts it is shown with.
    ensurePolished();
    adjustSize();
    if (m_popover)
        m_popover->updateContentSize();
}

void EditFunctionKeyViewController::showMode()
{
    const bool several = m_viewModel && m_viewModel->mode() == FunctionKeyEditorViewModel::Mode::addMultiple;
    if (several) {
        // Comes first, because reloading settles the rows' kind, which buttonTitle() and type()
        // report in the next lines.
        m_rows->reload();
        m_rowDelegate->setButtonTitle(m_rows->buttonTitle());
        if (const int entry = m_rowsKind->findData(m_rows->type().rawValue()); entry >= 0)
            m_rowsKind->setCurrentIndex(entry);
        m_stack->setCurrentIndex(1);
        if (window()->isActiveWindow() || !m_popover)
            m_table->setFocus();
        TVX_LOG_INFO("Key editor adds {} keys.", m_viewModel->functionKeys().size());
    } else {
        showFrame();
        m_stack->setCurrentIndex(0);
        if (m_popover && m_popover->isActiveWindow())
            m_name->setFocus();
    }
    updateContentSize();
}

void EditFunctionKeyViewController::showFrame()
{
    EditSingleFunctionKeyViewModel *frame = m_viewModel ? m_viewModel->editSingleFunctionKeyViewModel() : nullptr;
    // When the mode is announced again for the same frame, the fields stay as they are, along with
    // the focus and whatever is being typed. A null frame goes on, so that the connections to the
    // old one are cut.
    if (frame == m_frame && frame)
        return;
    if (m_frame)
        disconnect(m_frame, nullptr, this, nullptr);
    m_frame = frame;
    if (!frame)
        return;
    m_name->setText(frame->name());
    // Typing in the field calls setName(), which may come back as this signal. Setting equal text
    // again would move the cursor to the end while the user is typing, hence the comparison.
    connect(frame, &EditSingleFunctionKeyViewModel::nameChanged, this, [this] {
        if (m_frame && m_name->text() != m_frame->name())
            m_name->setText(m_frame->name());
    });
    m_kind->setCurrentIndex(m_kind->findData(frame->type().rawValue(), Qt::UserRole));
    buildFields();
}

void EditFunctionKeyViewController::changeKeyType(int index)
{
    if (!m_frame || index < 0)
        return;
    const Kind kind(m_kind->itemData(index).toString());
    TVX_LOG_INFO("Key editor changes the kind to {}.", kind.rawValue());
    // The kind must be set before the fields are rebuilt, because buildFields() asks the frame for
    // the editor that belongs to its current kind.
    m_frame->setType(kind);
    buildFields();
}

void EditFunctionKeyViewController::buildFields()
{
    // removeRow() deletes the row's label and widgets at once, so the pointers kept to the quick
    // dial view and the selection buttons are dropped right afterwards.
    while (m_fieldsLayout->rowCount() > 0)
        m_fieldsLayout->removeRow(0);
    m_quickDial.clear();
    m_selectButtons.clear();
    FunctionKeyTypeEditorViewModel *editor = m_frame ? m_frame->currentViewModel() : nullptr;
    if (!editor) {
        updateContentSize();
        return;
    }
    const QList<FunctionKeyEditorField> &fields = editor->fields();
    for (int place = 0; place < fields.size(); ++place) {
        const FunctionKeyEditorField &field = fields.at(place);
        // A search field fetches its choices only when its button is clicked, so they are current
        // at that moment; for the other types they are needed now to fill the widget.
        const auto choices = field.choices && field.type != FunctionKeyEditorField::Type::search
                                 ? field.choices()
                                 : QList<FunctionKeyEditorField::Choice>{};
        switch (field.type) {
        case FunctionKeyEditorField::Type::text: {
            if (field.chooseSuggestion) {
                auto *quickDial = new QuickDialFunctionKeyEditorViewController(m_fields);
                m_quickDial = quickDial;
                // Filled before numberEdited is set, so showing the stored number is not reported
                // as an edit by the user.
                quickDial->numberField()->setText(field.value().toString());
                quickDial->clean = field.clean;
                // The field is captured by value, because the widget lives on after this loop
                // while the editor's field list may be replaced.
                quickDial->numberEdited = [field](const QString &value) { field.setValue(value); };
                quickDial->suggestionChosen = field.chooseSuggestion;
                m_fieldsLayout->addRow(field.label, quickDial);
                break;
            }
            auto *line = new QLineEdit(m_fields);
            line->setText(field.value().toString());
            line->setMaxLength(2048);
            // The cleaned text goes into the line as well as into the key, so both agree.
            // setText() does not emit textEdited, so the correction does not call this handler
            // again.
            connect(line, &QLineEdit::textEdited, this, [field, line](const QString &value) {
                const QString clean = field.clean ? field.clean(value) : value;
                if (clean != value)
                    line->setText(clean);
                field.setValue(clean);
            });
            m_fieldsLayout->addRow(field.label, line);
            break;
        }
        case FunctionKeyEditorField::Type::choice: {
            auto *box = new PopoverPopUp(m_fields);
            for (const auto &choice : choices)
                box->addItem(choice.title, choice.value);
            // Showing writes nothing: the kind's editor gave the key its value when it opened (none when nothing is
            // offered), and the choices hold the key's own value.
            box->setCurrentIndex(box->findData(field.value()));
            connect(box, qOverload<int>(&QComboBox::activated), this,
                    [field, box](int index) { field.setValue(box->itemData(index)); });
            m_fieldsLayout->addRow(field.label, box);
            break;
        }
        case FunctionKeyEditorField::Type::checklist: {
            auto *list = new QListWidget(m_fields);
            const QVariantList checked = field.value().toList();
            for (const auto &choice : choices) {
                auto *item = new QListWidgetItem(choice.title, list);
                item->setData(Qt::UserRole, choice.value);
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
                item->setCheckState(checked.contains(choice.value) ? Qt::Checked : Qt::Unchecked);
            }
            list->setMaximumHeight(140);
            // Connected only after the items are filled, since setting their check states emits
            // itemChanged as well and would write half-built lists. Each change writes the
            // complete selection in list order: of the choices 1, 2, 3 with 3 checked first and
            // then 1, the value is 1, 3.
            connect(list, &QListWidget::itemChanged, this, [field, list] {
                QVariantList values;
                for (int i = 0; i < list->count(); ++i)
                    if (list->item(i)->checkState() == Qt::Checked)
                        values.append(list->item(i)->data(Qt::UserRole));
                field.setValue(values);
            });
            m_fieldsLayout->addRow(field.label, list);
            break;
        }
        case FunctionKeyEditorField::Type::search: {
            // The target as it stands, and the button that opens the item selection for it.
            auto *row = new QWidget(m_fields);
            auto *rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            auto *shown = new QLabel(field.summary ? field.summary() : QString(), row);
            shown->setObjectName(QStringLiteral("selectedTarget"));
            shown->setMinimumWidth(140);
            auto *select = new QPushButton(field.buttonTitle.isEmpty() ? text("Select\u2026") : field.buttonTitle, row);
            select->setAutoDefault(false);
            rowLayout->addWidget(shown, 1);
            rowLayout->addWidget(select);
            m_selectButtons.append({place, select});
            // Keeps the field's place instead of the field and looks it up again on the click, so
            // the choices and the current value come from the editor in use by then. If that
            // editor has fewer fields, the click does nothing.
            connect(select, &QPushButton::clicked, this, [this, place, select] {
                FunctionKeyTypeEditorViewModel *current = m_frame ? m_frame->currentViewModel() : nullptr;
                if (!current || place >= current->fields().size())
                    return;
                const FunctionKeyEditorField &target = current->fields().at(place);
                const QList<FunctionKeyEditorField::Choice> items =
                    target.choices ? target.choices() : QList<FunctionKeyEditorField::Choice>{};
                // The current target is marked only when it is among the offered items.
                std::optional<QVariant> selected;
                // A search field holds its target as a list, and only the first entry counts as
                // the current one.
                const QVariantList values = target.value ? target.value().toList() : QVariantList{};
                for (const auto &choice : items)
                    if (!values.isEmpty() && choice.value == values.first())
                        selected = choice.value;
                // Clearing the row makes the answer go to this field; a row left over from the
                // table would take precedence.
                m_rowForSelection.reset();
                m_selectionField = place;
                presentSelectItems(select, select->rect(), items, selected);
            });
            m_fieldsLayout->addRow(field.label, row);
            break;
        }
        }
    }
    // Tab goes from the kind through its fields, top to bottom, to Done (they are made after Done).
    QWidget *previous = m_kind;
    for (int row = 0; row < m_fieldsLayout->rowCount(); ++row) {
        QLayoutItem *item = m_fieldsLayout->itemAt(row, QFormLayout::FieldRole);
        QWidget *field = item ? item->widget() : nullptr;
        if (!field)
            continue;
        // A field made of several controls: each of them that Tab reaches, in the order they were made.
        QList<QWidget *> controls{field};
        // The row of a search field is a plain widget that Tab does not stop at, so its children
        // are examined instead, and of its label and button only the button joins the chain.
        if (!(field->focusPolicy() & Qt::TabFocus))
            controls = field->findChildren<QWidget *>();
        for (QWidget *control : controls)
            if (control->focusPolicy() & Qt::TabFocus) {
                // setTabOrder() links one pair at a time, so each control has to become the start
                // of the next link; a chain may run from the kind to a number field, a selection
                // button and then Done.
                QWidget::setTabOrder(previous, control);
                previous = control;
            }
    }
    QWidget::setTabOrder(previous, m_done);
    updateContentSize();
}

bool EditFunctionKeyViewController::openSelectItems()
{
    if (m_selectButtons.isEmpty() || m_stack->currentIndex() != 0)
        return false;
    // Goes through the button's own click, so this call and the user take the same path. The
    // result is read from the selection that is actually visible, as the click may have opened
    // none.
    m_selectButtons.first().second->click();
    return selectItemsViewController() != nullptr;
}

bool EditFunctionKeyViewController::openSelectItems(int row)
{
    if (!m_viewModel || m_viewModel->mode() != FunctionKeyEditorViewModel::Mode::addMultiple || row < 0 ||
        row >= m_rows->rowCount())
        return false;
    // Scrolled before the rectangle is taken, because visualRect() describes the cell's present
    // place in the viewport, and a row out of view would give a position outside it.
    const QModelIndex cell = m_rows->index(row, 1);
    m_table->scrollTo(cell);
    // Rebuilds the option a delegate gets when painting this cell, with the same rectangle and
    // font, so buttonRect() finds the button where it is drawn.
    QStyleOptionViewItem option;
    option.initFrom(m_table->viewport());
    option.rect = m_table->visualRect(cell);
    option.fontMetrics = m_table->fontMetrics();
    m_rowForSelection = row;
    m_selectionField = -1;
    const std::optional<QVariant> current = m_rows->item(row);
    // A row's list opens below its button.
    presentSelectItems(m_table->viewport(), m_rowDelegate->buttonRect(option), m_rows->selectableItems(row), current,
                       Qt::BottomEdge);
    return selectItemsViewController() != nullptr;
}

void EditFunctionKeyViewController::addItem()
{
    if (!m_viewModel || m_viewModel->mode() != FunctionKeyEditorViewModel::Mode::addMultiple)
        return;
    const int row = m_rows->addItem();
    if (row < 0)
        return;
    // Selected only after the row was added, since a reset caused by the new list clears the
    // table's selection.
    m_table->selectionModel()->setCurrentIndex(m_rows->index(row, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Scrolled and laid out first, so the selection finds the row's button where it is shown.
    m_table->scrollTo(m_rows->index(row, 1));
    m_table->doItemsLayout();
    openSelectItems(row);
}

FunctionKeyEditorSelectItemsViewController *
EditFunctionKeyViewController::presentSelectItems(QWidget *view, const QRect &rect,
                                                  const QList<FunctionKeyEditorField::Choice> &choices,
                                                  const std::optional<QVariant> &selected, Qt::Edge edge)
{
    if (m_selection)
        m_selection->dismiss();
    auto *selection = new FunctionKeyEditorSelectItemsViewController;
    selection->setDelegate(this);
    QList<FunctionKeyEditorSelectItemsModel::Item> items;
    for (const auto &choice : choices)
        items.append({choice.value, choice.title, choice.texts});
    selection->setItems(items);
    if (selected)
        selection->setSelectedItem(selected);
    else
        selection->setSelectedItem(std::nullopt);
    // Set before the selection is presented, so a call back from it is recognised as coming from
    // the current one.
    m_selection = selection;
    selection->presentAsPopover(view, rect, edge);
    TVX_LOG_INFO("Key editor offers {} items to select.", items.size());
    return selection;
}

void EditFunctionKeyViewController::functionKeyEditorSelectItemsViewControllerDidSelectItem(
    FunctionKeyEditorSelectItemsViewController *controller, const QVariantList &items)
{
    // Everything needed later is copied and the members are reset before dismiss(), so nothing
    // that the closing sets off can change where the answer goes. An answer from a selection that
    // has since been replaced is closed and dropped.
    const bool ours = controller == m_selection;
    const std::optional<int> row = m_rowForSelection;
    const int place = m_selectionField;
    m_rowForSelection.reset();
    m_selectionField = -1;
    controller->dismiss();
    if (!ours)
        return;
    if (row) {
        m_rows->setItems(items, *row);
        return;
    }
    FunctionKeyTypeEditorViewModel *current = m_frame ? m_frame->currentViewModel() : nullptr;
    if (!current || place < 0 || place >= current->fields().size())
        return;
    current->fields().at(place).setValue(items);
    // The mode is asked after the value was set. If the editor has moved on to the rows by then,
    // the form is left alone; otherwise it is rebuilt, so the label beside the button shows the
    // new target.
    if (m_viewModel && m_viewModel->mode() == FunctionKeyEditorViewModel::Mode::editSingle)
        buildFields();
}

void EditFunctionKeyViewController::functionKeyEditorSelectItemsViewControllerDidCancel(
    FunctionKeyEditorSelectItemsViewController *controller)
{
    // A replaced selection that reports late must not remove rows, because the row the current
    // selection was opened for may still be without a target.
    if (controller != m_selection)
        return;
    // The rows' selection drops the rows still without target; the single-key editors keep their key as it is.
    if (m_viewModel && m_viewModel->mode() == FunctionKeyEditorViewModel::Mode::addMultiple)
        m_rows->removeEmptyItems();
    m_rowForSelection.reset();
    m_selectionField = -1;
    // Back to the key editor, for its Done.
    if (m_popover && m_popover->isVisible())
        m_popover->activateWindow();
}

std::optional<FunctionKeyEditorSelectItemsPredicate>
EditFunctionKeyViewController::functionKeyEditorSelectItemsViewControllerFilterPredicateForText(
    FunctionKeyEditorSelectItemsViewController *, const QString &text)
{
    QStringList keys;
    // The two members that decide where the answer goes also decide which texts are searched, so
    // the filter fits the items on offer.
    if (m_rowForSelection) {
        keys = m_rows->searchKeys();
    } else if (FunctionKeyTypeEditorViewModel *current = m_frame ? m_frame->currentViewModel() : nullptr) {
        if (m_selectionField >= 0 && m_selectionField < current->fields().size())
            keys = current->fields().at(m_selectionField).searchKeys;
    }
    // Without search keys there is nothing to compare the typed text with, so no predicate is
    // returned instead of one with an empty key list.
    if (keys.isEmpty())
        return std::nullopt;
    return FunctionKeyEditorSelectItemsPredicate{keys, text};
}

void EditFunctionKeyViewController::popUp(QWidget *view, const QRect &rect)
{
    // The parent is the window of the view that asked, and popoverWillClose() returns the keyboard
    // to it. The popover deletes itself on closing, so each opening makes a new one.
    auto *popover = new EditFunctionKeyPopover(this, view ? view->window() : nullptr);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    m_popover = popover;
    popover->setContentView(this);
    // Connected before the popover is shown, so closing it always reaches the place where an
    // unconfirmed edit is discarded.
    connect(popover, &TVXPopover::didClose, this, &EditFunctionKeyViewController::popoverWillClose);
    updateContentSize();
    popover->showRelativeTo(view, rect, Qt::RightEdge);
    // Shown, it has the popover's fonts: laid out again in them.
    updateContentSize();
    // The user types into it at once.
    popover->activateWindow();
    m_name->setFocus();
    popover->installEventFilter(this);
    TVX_LOG_INFO("Key editor opened for slot {}.", m_viewModel ? m_viewModel->keyPosition() : -1);
}

void EditFunctionKeyViewController::dismiss()
{
    if (m_selection)
        m_selection->dismiss();
    // A visible popover is closed and reports back through didClose. Without a popover that signal
    // cannot come, so the final steps are called directly. One that exists but is already hidden
    // needs neither.
    if (m_popover && m_popover->isVisible())
        m_popover->close();
    else if (!m_popover)
        popoverWillClose();
}

// Returns true when the editor was confirmed and closed, false when the view model refused the
// keys.
bool EditFunctionKeyViewController::done()
{
    if (!m_viewModel) {
        m_confirmed = true;
        dismiss();
        return true;
    }
    // A name still being typed reaches the key.
    if (m_frame)
        m_frame->setName(m_name->text());
    // confirm() gives an error or nothing. On an error m_confirmed stays false and the popover
    // stays open, so the user can correct the key or still abandon it.
    if (const auto error = m_viewModel->confirm()) {
        TVX_LOG_INFO("Key editor refuses the key: {}", error->toString());
        m_error = presentErrorAsSheet(this, *error);
        return false;
    }
    // Has to be set before dismiss(), because closing runs popoverWillClose(), which would
    // otherwise discard the keys just confirmed.
    m_confirmed = true;
    TVX_LOG_INFO("Key editor confirmed {} keys for slot {}.", m_viewModel->functionKeys().size(), m_viewModel->keyPosition());
    dismiss();
    return true;
}

// Whatever is open on top of the popover keeps it open. With the item selection up, the first
// attempt to close ends only the selection, and a second one is needed for the popover itself.
bool EditFunctionKeyViewController::popoverShouldClose()
{
    // Its own error stays with it.
    if (m_error && m_error->isVisible())
        return false;
    // A click elsewhere with the item selection up closes only the selection.
    if (selectItemsViewController()) {
        m_selection->dismiss();
        return false;
    }
    return true;
}

void EditFunctionKeyViewController::popoverWillClose()
{
    if (m_selection)
        m_selection->dismiss();
    // The quick dial's suggestion list is a window of its own: it goes with the popover.
    if (m_quickDial)
        m_quickDial->cancelSuggestions();
    // The keyboard goes back to the editor window.
    if (m_popover && m_popover->isActiveWindow() && m_popover->parentWidget())
        m_popover->parentWidget()->window()->activateWindow();
    if (!m_confirmed && m_viewModel) {
        TVX_LOG_INFO("Key editor closed without confirming.");
        m_viewModel->discard();
    }
    // From here on the edit counts as ended, so a second call, for instance from a dismiss() after
    // the popover is gone, does not discard again.
    m_confirmed = true;
}

bool EditFunctionKeyViewController::eventFilter(QObject *watched, QEvent *event)
{
    // Said once, when the popover first has the keyboard (the server answers the request once it shows the window).
    if (watched == m_popover && event->type() == QEvent::WindowActivate) {
        TVX_LOG_INFO("Key editor has the keyboard.");
        m_popover->removeEventFilter(this);
    }
    return QWidget::eventFilter(watched, event);
}

void EditFunctionKeyViewController::keyPressEvent(QKeyEvent *event)
{
    // Return acts as Done only on the single-key form. On the rows it is left to the table, where
    // it may belong to a name being edited.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_stack->currentIndex() == 0) {
        done();
        return;
    }
    QWidget::keyPressEvent(event);
}
