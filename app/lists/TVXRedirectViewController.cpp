/*
 * Shows the user's redirect settings in a table and lets them be edited in place. The rows are
 * copies of the holder's records, narrowed to one trigger and copied anew whenever the holder
 * announces a change. An edit travels from the delegate's check box or editor through setData(),
 * which alters the row, to redirectionChanged(), which either sends the whole record to the holder
 * or switches the row off and asks for a number. The connection state decides whether cells are
 * enabled, and painting and editing both follow the item flags.
 */
#include "TVXRedirectViewController.h"

#include "ConnectionManager.h"
#include "ServiceRegistry.h"
#include "TVXAlertViewController.h"
#include "TVXAlertWindow.h"
#include "TVXListModel.h"
#include "TVXRedirectSettingsController.h"
#include "TVXSegmentedControl.h"
#include "TVXTableView.h"
#include "TVXTheme.h"
#include "YXPConstants.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>

// --- Formatter and transformers ---

QString TVXRedirectTargetNumberFormatter::filterString(const QString &text)
{
    // The range test keeps '0' to '9' and drops digits of other scripts, which QChar::isDigit()
    // would let through. For example "+49 (30) 12" becomes "493012"; the plus sign is lost as
    // well.
    QString digits;
    for (const QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    return digits;
}

// The output is overwritten even when the result is false, so a caller that wants to keep its old
// number must pass a separate variable, as setData() does.
bool TVXRedirectTargetNumberFormatter::getObjectValue(QString *value, const QString &text)
{
    *value = filterString(text);
    return !value->isEmpty();
}

namespace TVXRedirectValueTransformers {

// Both check boxes of a row are views of the one destination type, so at most one of them is
// ticked. A type that is neither voicemail nor phone number leaves both clear.
bool mailboxCheckBox(const QVariant &destinationType)
{
    return destinationType.toString() == YXPRedirectSettingDestinationTypeVoicemail;
}
QString mailboxCheckBoxReverse(bool checked)
{
    // One field cannot hold "neither", so clearing the voicemail box has to choose the phone
    // number, which ticks the other box.
    return checked ? YXPRedirectSettingDestinationTypeVoicemail : YXPRedirectSettingDestinationTypePhoneNumber;
}
bool phoneNumberCheckBox(const QVariant &destinationType)
{
    return destinationType.toString() == YXPRedirectSettingDestinationTypePhoneNumber;
}
QString phoneNumberCheckBoxReverse(bool checked)
{
    // Mirror of mailboxCheckBoxReverse(): clearing this box switches the redirect to voicemail.
    return checked ? YXPRedirectSettingDestinationTypePhoneNumber : YXPRedirectSettingDestinationTypeVoicemail;
}
bool isNoGroupNumber(const QVariant &setting)
{
    // A missing key yields an invalid QVariant, whose string is empty, so one test covers both a
    // missing and an empty id.
    return setting.toMap().value(YXPRedirectSettingKeyGroupID).toString().isEmpty();
}

} // namespace TVXRedirectValueTransformers

// --- Model ---

namespace {

// A mailbox's name from the user's mailboxes; its id when it is not among them.
QString mailboxName(const QString &ID)
{
    // Looked up at each call instead of being stored in the rows, so a repaint shows the names of
    // the connection manager's current list.
    if (ConnectionManager *manager = ServiceRegistry::connectionManager())
        for (const QVariant &mailbox : manager->mailboxes())
            if (mailbox.toMap().value(YXPMailboxKeyID).toString() == ID)
                return mailbox.toMap().value(YXPMailboxKeyName).toString();
    return ID;
}

} // namespace

TVXRedirectSettingsModel::TVXRedirectSettingsModel(TVXRedirectSettingsController *controller, QObject *parent)
    : QAbstractTableModel(parent), m_controller(controller)
{
    // The holder is kept as a QPointer and may be null from the start or vanish later; the model
    // then has no rows after its next reload and sends nothing.
    if (m_controller)
        connect(m_controller, &TVXRedirectSettingsController::settingsChanged, this, &TVXRedirectSettingsModel::reload);
    // The holder may have been loaded before this model existed, and no signal would come for
    // those settings, so the rows are filled at once.
    reload();
}

void TVXRedirectSettingsModel::setTrigger(const QString &trigger)
{
    m_trigger = trigger;
    reload();
}

void TVXRedirectSettingsModel::setEditable(bool editable)
{
    // flags() reads this value, and views learn of changed flags only through dataChanged. With no
    // rows the last index would have row -1, hence the test before the signal.
    m_editable = editable;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void TVXRedirectSettingsModel::reload()
{
    // The rows must change between the begin and end calls, or views would keep indexes into the
    // old list. Whatever was changed locally in m_rows gives way to the holder's records here,
    // which is how a refused or failed edit disappears again.
    beginResetModel();
    m_rows.clear();
    if (m_controller)
        for (const QVariant &setting : m_controller->redirectSettings())
            if (m_trigger.isEmpty() || setting.toMap().value(YXPRedirectSettingKeyType).toString() == m_trigger)
                m_rows.append(setting);
    endResetModel();
}

int TVXRedirectSettingsModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent must answer 0; otherwise views and proxies
    // could take the cells for tree nodes.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TVXRedirectSettingsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TVXRedirectSettingsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (Column(section)) {
    case Column::Enabled:
        return tr("On");
    case Column::Line:
        return tr("Incoming Line");
    case Column::Timeout:
        return tr("Time-out");
    case Column::Voicemail:
        return tr("Voicemail");
    case Column::Mailbox:
        return tr("Mailbox");
    case Column::PhoneNumber:
        return tr("Number");
    case Column::Target:
        return tr("Target Number");
    }
    return {};
}

Qt::ItemFlags TVXRedirectSettingsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::NoItemFlags;
    // Without a connection a cell has no flags at all, not even ItemIsEnabled. The delegate then
    // paints it in the disabled colour and its editorEvent() does not toggle the box.
    if (!m_editable)
        return flags;
    flags |= Qt::ItemIsEnabled;
    switch (Column(index.column())) {
    case Column::Enabled:
    case Column::Voicemail:
    case Column::PhoneNumber:
        // Checkable but not editable: a double click opens no editor over the box, and the toggle
        // goes through the delegate's editorEvent() instead.
        return flags | Qt::ItemIsUserCheckable;
    case Column::Mailbox:
    case Column::Target:
    case Column::Timeout:
        return flags | Qt::ItemIsEditable;
    case Column::Line:
        return flags;
    }
    return flags;
}

QVariant TVXRedirectSettingsModel::data(const QModelIndex &index, int role) const
{
    // An index can outlast a reload that shortened the list, so the row is checked before it is
    // used.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const QVariantMap s = m_rows.at(index.row()).toMap();
    const QVariant type = s.value(YXPRedirectSettingKeyDestinationType);
    const Column column = Column(index.column());
    // Answers with a valid value for the three check box columns alone. The delegate's paint()
    // relies on this: a valid check state means a box, an invalid one means text.
    if (role == Qt::CheckStateRole) {
        bool on = false;
        if (column == Column::Enabled)
            on = s.value(YXPRedirectSettingKeyEnabled).toBool();
        else if (column == Column::Voicemail)
            on = TVXRedirectValueTransformers::mailboxCheckBox(type);
        else if (column == Column::PhoneNumber)
            on = TVXRedirectValueTransformers::phoneNumberCheckBox(type);
        else
            return {};
        return on ? Qt::Checked : Qt::Unchecked;
    }
    if (role == Qt::ToolTipRole && column == Column::Line)
        return TVXRedirectValueTransformers::isNoGroupNumber(s) ? tr("Your number") : tr("A number of your group");
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (column) {
    case Column::Line:
        return s.value(YXPRedirectSettingKeyCalledNumber).toString();
    case Column::Mailbox: {
        const QString mailbox = s.value(YXPRedirectSettingKeyLastDestinationMailbox).toString();
        // The editor needs the id to find its entry in the pop-up, while the cell shows the name.
        if (role == Qt::EditRole)
            return mailbox;
        return mailboxName(mailbox);
    }
    case Column::Target:
        return s.value(YXPRedirectSettingKeyLastDestinationNumber).toString();
    case Column::Timeout:
        // The editor gets the bare value, the cell gets it with its unit, such as 20 and "20 s". A
        // record without a time-out shows an empty cell rather than a lone " s".
        if (role == Qt::EditRole)
            return s.value(YXPRedirectSettingKeyTimeout);
        return s.value(YXPRedirectSettingKeyTimeout).toString().isEmpty()
                   ? QString()
                   : tr("%1 s").arg(s.value(YXPRedirectSettingKeyTimeout).toString());
    default:
        return {};
    }
}

// Works on a copy of the record, so a refused value returns before anything in m_rows has changed.
// An accepted one is stored, shown and then passed on as a whole record.
bool TVXRedirectSettingsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= m_rows.size() || !m_editable)
        return false;
    QVariantMap s = m_rows.at(index.row()).toMap();
    // Qt::Checked is 2, so callers must pass a Qt::CheckState: a plain true converts to 1 and
    // would count as cleared. The other columns compute this value too but do not use it.
    const bool checked = value.toInt() == Qt::Checked;
    switch (Column(index.column())) {
    case Column::Enabled:
        if (role != Qt::CheckStateRole)
            return false;
        s.insert(YXPRedirectSettingKeyEnabled, checked);
        break;
    case Column::Voicemail:
        if (role != Qt::CheckStateRole)
            return false;
        s.insert(YXPRedirectSettingKeyDestinationType, TVXRedirectValueTransformers::mailboxCheckBoxReverse(checked));
        break;
    case Column::PhoneNumber:
        if (role != Qt::CheckStateRole)
            return false;
        s.insert(YXPRedirectSettingKeyDestinationType, TVXRedirectValueTransformers::phoneNumberCheckBoxReverse(checked));
        break;
    case Column::Mailbox:
        s.insert(YXPRedirectSettingKeyLastDestinationMailbox, value.toString());
        break;
    case Column::Target: {
        QString number;
        // Filtered again although the editor filters while typing, because setData() can be called
        // with any text. Input without a digit is refused, so the previous number stays in place.
        if (!TVXRedirectTargetNumberFormatter::getObjectValue(&number, value.toString()))
            return false;
        s.insert(YXPRedirectSettingKeyLastDestinationNumber, number);
        break;
    }
    case Column::Timeout: {
        // Whole seconds, sent as the number the server gave.
        bool ok = false;
        const int seconds = value.toString().trimmed().toInt(&ok);
        // "15" and " 15 " give 15, while "0", "-5", "15 s" and an empty text are refused and leave
        // the old time-out.
        if (!ok || seconds <= 0)
            return false;
        s.insert(YXPRedirectSettingKeyTimeout, seconds);
        break;
    }
    case Column::Line:
        return false;
    }
    // Stored before redirectionChanged(), which may write the same row back with the redirect
    // switched off. In the reverse order this line would overwrite that correction and the row
    // would stay ticked.
    m_rows[index.row()] = s;
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    redirectionChanged(s);
    return true;
}

// Takes the record by value because it changes it before passing it on. Callers need not give a
// row, so the matching rows are found by type and called number together; the called number alone
// could also match a redirect with another trigger.
void TVXRedirectSettingsModel::redirectionChanged(QVariantMap setting)
{
    const bool enabled = setting.value(YXPRedirectSettingKeyEnabled).toBool();
    const bool toNumber =
        setting.value(YXPRedirectSettingKeyDestinationType).toString() == YXPRedirectSettingDestinationTypePhoneNumber;
    // Reached both by switching on a number redirect without a number and by ticking the number
    // box on a redirect that is already on. The row goes back to off, the alert is raised, and the
    // holder is not called.
    if (enabled && toNumber && setting.value(YXPRedirectSettingKeyLastDestinationNumber).toString().isEmpty()) {
        setting.insert(YXPRedirectSettingKeyEnabled, false);
        for (int row = 0; row < m_rows.size(); ++row) {
            const QVariantMap s = m_rows.at(row).toMap();
            if (s.value(YXPRedirectSettingKeyType) == setting.value(YXPRedirectSettingKeyType) &&
                s.value(YXPRedirectSettingKeyCalledNumber) == setting.value(YXPRedirectSettingKeyCalledNumber)) {
                m_rows[row] = setting;
                emit dataChanged(index(row, 0), index(row, columnCount() - 1));
            }
        }
        // Calling an empty std::function throws, so a model used without a view controller skips
        // the alert.
        if (missingTargetNumber)
            missingTargetNumber(tr("Please Enter Target Number"),
                                tr("Please enter target number for redirection of incoming line %1.")
                                    .arg(setting.value(YXPRedirectSettingKeyCalledNumber).toString()));
        return;
    }
    // The record remembers the last mailbox and the last number side by side, and the destination
    // is taken from the one that fits the type. With number "4930" and mailbox "7", ticking
    // voicemail sends "7" while "4930" stays in the record for switching back.
    setting.insert(YXPRedirectSettingKeyDestination, toNumber ? setting.value(YXPRedirectSettingKeyLastDestinationNumber)
                                                              : setting.value(YXPRedirectSettingKeyLastDestinationMailbox));
    if (m_controller)
        m_controller->setRedirectSetting(setting);
}

// --- View controller ---

TVXRedirectViewController::TVXRedirectViewController(TVXRedirectSettingsController *controller, ConnectionManager *manager,
                                                     QWidget *parent)
    : QWidget(parent), m_manager(manager ? manager : ServiceRegistry::connectionManager()),
      m_filter(new TVXSegmentedControl({tr("Always"), tr("Busy"), tr("Time-out")}, this)), m_table(new TVXTableView(this)),
      m_model(new TVXRedirectSettingsModel(controller, this))
{
    // The resize mode below is set for a column by its index, so the table must have its model
    // first; before that the header has no sections.
    setWindowTitle(tr("Redirection"));
    setObjectName(QStringLiteral("redirects"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 6);
    bar->addWidget(m_filter);
    bar->addStretch(1);
    layout->addLayout(bar);
    layout->addWidget(m_table, 1);
    m_table->setModel(m_model);
    m_table->setItemDelegate(new TVXRedirectItemDelegate(m_table));
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                             QAbstractItemView::EditKeyPressed);
    m_table->verticalHeader()->setDefaultSectionSize(26);
    m_table->horizontalHeader()->setSectionResizeMode(int(TVXRedirectSettingsModel::Column::Line), QHeaderView::Stretch);
    // window() is asked when the alert is needed, not now, since this widget may be placed inside
    // another window later. Capturing this is sound because the model is a child of this widget.
    m_model->missingTargetNumber = [this](const QString &message, const QString &informative) {
        auto *alert = new TVXAlertWindow(TVXAlert{message, informative, {tr("OK")}, TVXAlertStyle::warning});
        TVXAlertWindow::beginSheet(alert, window());
    };
    connect(m_filter, &TVXSegmentedControl::activated, this, &TVXRedirectViewController::filter);
    if (m_manager)
        connect(m_manager, &ConnectionManager::connectionStateChanged, this, &TVXRedirectViewController::connectionStateChanged);
    // The signal reports later changes, so the present state is read once by hand. Without a
    // manager this leaves the filter and the cells disabled.
    connectionStateChanged();
    m_filter->setSelectedSegment(0);
    // Called directly so that the model's trigger and the hidden time-out column match the first
    // segment from the beginning.
    filter(0);
}

TVXRedirectViewController::~TVXRedirectViewController() = default;

void TVXRedirectViewController::connectionStateChanged()
{
    // The manager is a QPointer, so a null or destroyed one counts as not connected.
    m_enabled = m_manager && m_manager->connectionState() == TVXConnectionStateConnected;
    m_filter->setEnabled(m_enabled);
    m_model->setEditable(m_enabled);
}

void TVXRedirectViewController::filter(int segment)
{
    // The order must follow the segments given in the constructor. Segment 1 picks the busy
    // trigger; segment 3 or -1 gives an empty trigger, for which the model shows every row.
    static const QString triggers[] = {YXPRedirectSettingTypeAlways, YXPRedirectSettingTypeBusy, YXPRedirectSettingTypeTimeout};
    const QString trigger = segment >= 0 && segment < 3 ? triggers[segment] : QString();
    m_model->setTrigger(trigger);
    // An empty trigger hides this column as well, even though time-out redirects are then among
    // the rows.
    m_table->setColumnHidden(int(TVXRedirectSettingsModel::Column::Timeout), trigger != YXPRedirectSettingTypeTimeout);
    // Measured after the new rows are in and the time-out column is shown or hidden, so the widths
    // fit what is visible now.
    m_table->resizeColumnsToContents();
    m_table->horizontalHeader()->setSectionResizeMode(int(TVXRedirectSettingsModel::Column::Line), QHeaderView::Stretch);
}

bool TVXRedirectViewController::isTimeoutColumnShown() const
{
    return !m_table->isColumnHidden(int(TVXRedirectSettingsModel::Column::Timeout));
}

// --- Delegate ---

void TVXRedirectItemDelegate::paintPopUpArrows(QPainter *painter, const QRect &cell, const QColor &color)
{
    // An up and a down chevron, 7 points wide, 2 points from the right edge, centred one point low.
    const QPointF c(cell.right() - 2 - 3.5, cell.center().y() + 1);
    // The points span x -3 to 3 and y -5 to 5 around the centre; the round pen of 1.3 adds 0.65 on
    // each side. In a cell from x 0 to 99 the centre lies at 93.5, so the arrows reach from about
    // 89.9 to 97.2.
    QPainterPath arrows;
    arrows.moveTo(c + QPointF(-3, -2));
    arrows.lineTo(c + QPointF(0, -5));
    arrows.lineTo(c + QPointF(3, -2));
    arrows.moveTo(c + QPointF(-3, 2));
    arrows.lineTo(c + QPointF(0, 5));
    arrows.lineTo(c + QPointF(3, 2));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(color, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->drawPath(arrows);
    painter->restore();
}

void TVXRedirectItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Taken from the model's flags rather than from the style option, so the colours agree with
    // what editorEvent() accepts.
    const bool enabled = index.flags() & Qt::ItemIsEnabled;
    const QVariant check = index.data(Qt::CheckStateRole);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (check.isValid()) {
        TVXListItemDelegate::paintCheckBox(painter, option.rect, check.toInt() == Qt::Checked, enabled);
    } else {
        const QString text = index.data(Qt::DisplayRole).toString();
        const QColor color = enabled ? tvx_labelColor() : tvx_disabledLabelColor();
        painter->setPen(color);
        // A text cell 100 wide keeps 88 for its text. A pop-up cell loses another 4 at the left
        // and 12 at the right, leaving 72, so that a long mailbox name is elided before it runs
        // into the arrows.
        QRect rect = option.rect.adjusted(6, 0, -6, 0);
        const auto column = TVXRedirectSettingsModel::columnKind(index.column());
        if (column == TVXRedirectSettingsModel::Column::Mailbox || column == TVXRedirectSettingsModel::Column::Timeout) {
            // A pop-up: no border or background, only its arrows at the right.
            paintPopUpArrows(painter, option.rect, color);
            rect.adjust(4, 0, -12, 0);
        }
        painter->drawText(rect, Qt::AlignVCenter | Qt::AlignLeft,
                          option.fontMetrics.elidedText(text, Qt::ElideRight, rect.width()));
    }
    painter->restore();
}

bool TVXRedirectItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                          const QModelIndex &index)
{
    // A click on a check box toggles it.
    if (event->type() == QEvent::MouseButtonRelease && (index.flags() & Qt::ItemIsUserCheckable) &&
        (index.flags() & Qt::ItemIsEnabled)) {
        // The position is not compared with the drawn box, so the whole cell reacts. The new state
        // is the opposite of the model's current one, and the model may still switch the row off
        // again when the number is missing.
        const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

QWidget *TVXRedirectItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                               const QModelIndex &index) const
{
    const auto column = TVXRedirectSettingsModel::columnKind(index.column());
    if (column == TVXRedirectSettingsModel::Column::Mailbox) {
        // The choices come from the record's own mailbox list, not from all of the user's
        // mailboxes. The name is shown and the id is kept as item data, which setEditorData()
        // searches and setModelData() writes back.
        auto *combo = new QComboBox(parent);
        const auto *model = qobject_cast<const TVXRedirectSettingsModel *>(index.model());
        const QVariantMap setting = model ? model->settingAt(index.row()) : QVariantMap();
        for (const QVariant &m : setting.value(YXPRedirectSettingKeyMailboxes).toList())
            combo->addItem(mailboxName(m.toString()), m.toString());
        return combo;
    }
    if (column == TVXRedirectSettingsModel::Column::Timeout) {
        auto *combo = new QComboBox(parent);
        // A time-out outside the usual steps joins the list in order, for instance 40 between 30
        // and 45. Without it setEditorData() would find no match and fall back to the first entry,
        // and closing the editor would turn 40 into 5.
        QList<int> seconds{5, 10, 15, 20, 25, 30, 45, 60, 90, 120};
        bool ok = false;
        const int current = index.data(Qt::EditRole).toString().toInt(&ok);
        if (ok && current > 0 && !seconds.contains(current)) {
            seconds.append(current);
            std::sort(seconds.begin(), seconds.end());
        }
        // Translated in the model's context, so the pop-up and the cell share one translation of
        // the unit.
        for (const int s : seconds)
            combo->addItem(QCoreApplication::translate("TVXRedirectSettingsModel", "%1 s").arg(s), s);
        return combo;
    }
    auto *field = new QLineEdit(parent);
    if (column == TVXRedirectSettingsModel::Column::Target) {
        // Only digits are taken while typing.
        connect(field, &QLineEdit::textEdited, field, [field](const QString &text) {
            // textEdited is not emitted for setText(), so the correction does not call this
            // handler again. The text is replaced only if something was dropped, because setText()
            // moves the cursor to the end.
            const QString digits = TVXRedirectTargetNumberFormatter::filterString(text);
            if (digits != text)
                field->setText(digits);
        });
    }
    return field;
}

void TVXRedirectItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        // The time-out items hold ints, so a record that holds the value as text, such as "20",
        // gets a second search as a number. If nothing matches, the first entry is selected.
        const QVariant value = index.data(Qt::EditRole);
        int found = combo->findData(value);
        if (found < 0 && TVXRedirectSettingsModel::columnKind(index.column()) == TVXRedirectSettingsModel::Column::Timeout)
            found = combo->findData(value.toString().toInt());
        combo->setCurrentIndex(std::max(0, found));
        return;
    }
    if (auto *field = qobject_cast<QLineEdit *>(editor))
        field->setText(index.data(Qt::EditRole).toString());
}

void TVXRedirectItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    // The item data is written, not the visible text: setData() would refuse "20 s", and a mailbox
    // is stored by id rather than by name.
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        model->setData(index, combo->currentData());
        return;
    }
    if (auto *field = qobject_cast<QLineEdit *>(editor))
        model->setData(index, field->text());
}
