/*
 * Builds the chat history window from a filter bar, a list of conversations and a message pane,
 * and turns what the user does into calls on the controller. A changed search text, partner or day
 * goes to a controller setter; the controller later replaces the list's rows and emits
 * entriesChanged, on which syncSelection copies its selected row back into the table. The filters
 * live in the controller, so the constructor can fill the fields from it before it connects them.
 * Showing and hiding are reported to the controller, which reads the archive while the window
 * shows. The divider's place goes to the settings instead.
 */
#include "TVXChatHistoryWindow.h"

#include "ChatBubbleDelegate.h"
#include "ChatMessagesModel.h"
#include "ChatMessagesViewController.h"
#include "Log.h"
#include "Settings.h"
#include "TVXChatHistoryWindowController.h"
#include "TVXChatWindowController.h"
#include "TVXScreenPlaceLog.h"
#include "TVXUIEnvironment.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

// --- Date pop-over

TVXDatePickerPopoverViewController::TVXDatePickerPopoverViewController(QWidget *parent)
    : QFrame(parent, Qt::Popup), m_picker(new QCalendarWidget(this))
{
    setObjectName(QStringLiteral("datePickerPopover"));
    setFrameShape(QFrame::StyledPanel);
    m_picker->setObjectName(QStringLiteral("datePicker"));
    m_picker->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    auto *clear = new QPushButton(tr("Clear"), this);
    clear->setObjectName(QStringLiteral("clearDate"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_picker);
    layout->addWidget(clear, 0, Qt::AlignRight);
    // Enter or a double click arrives as activated, a single click as clicked. One choice can come
    // through both, so the callback has to bear the same day twice.
    connect(m_picker, &QCalendarWidget::activated, this, [this](const QDate &date) {
        if (dateSelected)
            dateSelected(date);
    });
    connect(m_picker, &QCalendarWidget::clicked, this, [this](const QDate &date) {
        if (dateSelected)
            dateSelected(date);
    });
    // No value stands for "any day" here; pickDate turns it into an invalid QDate before it
    // reaches the controller.
    connect(clear, &QPushButton::clicked, this, [this] {
        if (dateSelected)
            dateSelected(std::nullopt);
    });
}

QDate TVXDatePickerPopoverViewController::date() const
{
    return m_picker->selectedDate();
}

void TVXDatePickerPopoverViewController::setDate(const QDate &date)
{
    // One pop-over serves both date fields, so an unset bound must overwrite the day left from the
    // previous opening.
    m_picker->setSelectedDate(date.isValid() ? date : QDate::currentDate());
}

// --- Partner pop-up

ChatHistoryPartnerPopUp::ChatHistoryPartnerPopUp(TVXChatHistoryWindowController *controller, QWidget *parent)
    : QComboBox(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("contactsPopUpButton"));
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(10);
    rebuild();
    // activated is emitted for the user's choice, not for setCurrentIndex, so the index set in
    // rebuild does not come back through here.
    connect(this, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { m_controller->setPartnerJID(itemData(index).toString()); });
}

void ChatHistoryPartnerPopUp::rebuild()
{
    // Read before clear() empties the box. In a new pop-up there is no text yet, and the partner
    // is looked up by JID instead.
    const QString chosen = currentText();
    // Clearing and refilling moves the current index several times; listeners must not take these
    // steps for choices.
    const QSignalBlocker blocker(this);
    clear();
    const auto partners = m_controller->partners();
    for (int i = 0; i < partners.size(); ++i) {
        addItem(partners[i].title, partners[i].JID);
        // The separator takes an index of its own: "All" is 0, the separator 1, and the first
        // person 2. Indexes therefore differ from those of the partners list, and the JID is read
        // from the item's data.
        if (i == 0 && partners.size() > 1)
            insertSeparator(1);
    }
    // Made anew, the pop-up shows the controller's partner.
    const int at = chosen.isEmpty() ? findData(m_controller->partnerJID()) : findText(chosen);
    setCurrentIndex(at >= 0 ? at : 0);
    // A partner no longer listed (another account's) falls back to "All", and so does the filter.
    const QString jid = currentData().toString();
    if (jid != m_controller->partnerJID())
        m_controller->setPartnerJID(jid);
}

void ChatHistoryPartnerPopUp::showPopup()
{
    // The contacts and their names are read when the pop-up opens, so it needs no notice of their
    // changes. This has to come before the base call, which sizes and shows the items.
    rebuild();
    QComboBox::showPopup();
}

// --- List delegate

void ChatHistoryListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The base class's paint is not called, so the background for selection and striping is filled
    // here; initStyleOption supplies the index's own font and palette values.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    painter->save();
    const bool selected = opt.state & QStyle::State_Selected;
    if (selected)
        painter->fillRect(opt.rect, opt.palette.highlight());
    else if (index.row() % 2)
        painter->fillRect(opt.rect, opt.palette.alternateBase());
    const QColor text = selected ? opt.palette.highlightedText().color() : opt.palette.text().color();
    const QRect inner = opt.rect.adjusted(8, 0, -8, 0);
    const QDateTime date = index.data(ChatHistoryListModel::DateRole).toDateTime();
    const QString day = QLocale().toString(date.date(), QLocale::ShortFormat);
    // The day column takes a quarter of the row but no less than a full date needs. A cell 640
    // wide leaves 624 inside the margins and 156 for the day; in a narrow cell the date's own
    // width wins.
    const int dayWidth = std::max(opt.fontMetrics.horizontalAdvance(QStringLiteral("00/00/0000")) + 12, inner.width() / 4);
    QColor dim = text;
    if (!selected)
        dim.setAlphaF(0.6);
    painter->setPen(dim);
    painter->drawText(QRect(inner.left(), inner.top(), dayWidth, inner.height()), Qt::AlignVCenter | Qt::AlignLeft, day);
    painter->setPen(text);
    const QRect names(inner.left() + dayWidth, inner.top(), inner.width() - dayWidth, inner.height());
    // Long participant lists end in an ellipsis at the right edge instead of being cut in the
    // middle of a letter.
    painter->drawText(names, Qt::AlignVCenter | Qt::AlignLeft,
                      opt.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, names.width()));
    painter->restore();
}

QSize ChatHistoryListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(index);
    return {option.rect.width(), RowHeight};
}

// --- Window

TVXChatHistoryWindow::TVXChatHistoryWindow(TVXChatHistoryWindowController *controller, ChatMessageBodyCache *bodies,
                                           QWidget *parent)
    : TVXThemeWindow(parent), m_controller(controller)
{
    setObjectName(QString::fromLatin1(Identifier));
    setTitle(tr("Chat History"));
    setTitlebarSeparator(false);
    // The controller keeps the filters and the selection: closed, the window is made again when next opened.
    setReleasedWhenClosed(true);
    auto *content = new QWidget(this);
    setContentView(content);

    m_search = new QLineEdit(content);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(tr("Search"));
    m_search->setClearButtonEnabled(true);
    // The controller cuts the text once more, to the limit of the archive's search.
    m_search->setMaxLength(1000);
    m_search->setMinimumWidth(150);
    m_partners = new ChatHistoryPartnerPopUp(controller, content);
    // Makes a read-only field and hands its button back through the second argument. As nobody can
    // type into the field, its text is for display and is never parsed; the date itself stays in
    // the controller.
    const auto dateField = [this, content](const char *name, QToolButton **button) {
        auto *field = new QLineEdit(content);
        field->setObjectName(QString::fromLatin1(name));
        field->setReadOnly(true);
        field->setPlaceholderText(tr("Any day"));
        field->setMaximumWidth(110);
        *button = new QToolButton(content);
        (*button)->setText(QStringLiteral("…"));
        (*button)->setToolTip(tr("Choose a day"));
        return field;
    };
    m_fromField = dateField("fromDateTextField", &m_fromButton);
    m_toField = dateField("toDateTextField", &m_toButton);
    new TVXScreenPlaceLog(m_fromButton, [] { return QStringLiteral("Chat history's From day button"); });
    new TVXScreenPlaceLog(m_toButton, [] { return QStringLiteral("Chat history's To day button"); });
    // The filters as the controller keeps them (a window made again shows them as they were).
    m_search->setText(controller->searchText());
    showDate(m_fromField, controller->fromDate());
    showDate(m_toField, controller->toDate());

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(10, 8, 10, 4);
    bar->setSpacing(6);
    bar->addWidget(m_search, 1);
    bar->addWidget(m_partners);
    bar->addSpacing(8);
    bar->addWidget(new QLabel(tr("From"), content));
    bar->addWidget(m_fromField);
    bar->addWidget(m_fromButton);
    bar->addWidget(new QLabel(tr("To"), content));
    bar->addWidget(m_toField);
    bar->addWidget(m_toButton);

    m_list = new QTableView(content);
    m_list->setObjectName(QStringLiteral("historyList"));
    m_list->setModel(controller->listModel());
    // A view does not take ownership of its delegate, so the delegate is made a child of the list.
    m_list->setItemDelegate(new ChatHistoryListDelegate(m_list));
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setShowGrid(false);
    m_list->setAlternatingRowColors(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->horizontalHeader()->hide();
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->verticalHeader()->hide();
    // With fixed sections the table does not measure rows through the delegate, which matters for
    // long lists. The height has to match the delegate's RowHeight, as set next.
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->verticalHeader()->setDefaultSectionSize(ChatHistoryListDelegate::RowHeight);
    m_list->setFrameShape(QFrame::NoFrame);

    m_messages = new ChatMessagesViewController(controller->messagesModel(), bodies, content);
    // The name is asked for when it is needed, so it follows the chat. The guarded pointer covers
    // a controller destroyed before this window; the name is then empty.
    m_messages->bubbleDelegate()->setOwnName([controller = QPointer<TVXChatHistoryWindowController>(controller)] {
        TVXChatWindowController *chat = controller ? controller->chatWindowController() : nullptr;
        return chat ? chat->ownName() : QString();
    });
    m_split = new QSplitter(Qt::Vertical, content);
    m_split->setObjectName(QString::fromLatin1(SplitViewAutosaveName));
    m_split->addWidget(m_list);
    m_split->addWidget(m_messages);
    // Equal halves stand unless restoreDivider finds a usable pair in the settings.
    m_split->setSizes({300, 300});
    restoreDivider();
    connect(m_split, &QSplitter::splitterMoved, this, &TVXChatHistoryWindow::saveDivider);

    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(m_split, 1);

    m_popover = new TVXDatePickerPopoverViewController(this);
    resize(640, 620);

    // Connected after the fields were filled, so restoring the filters does not start a search.
    connect(m_search, &QLineEdit::textChanged, controller, &TVXChatHistoryWindowController::setSearchText);
    connect(m_fromButton, &QToolButton::clicked, this, [this] { pickDate(true); });
    connect(m_toButton, &QToolButton::clicked, this, [this] { pickDate(false); });
    // setModel gives the table a new selection model, so this connection has to come after it. An
    // invalid current index is passed on as -1, no selection.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { m_controller->selectEntry(current.isValid() ? current.row() : -1); });
    connect(controller, &TVXChatHistoryWindowController::entriesChanged, this, &TVXChatHistoryWindow::syncSelection);
    // A window still being built is hidden, so this reports false; reading begins with showEvent.
    controller->setWindowShown(isVisible());
    syncSelection();
}

QString TVXChatHistoryWindow::splitViewSettingsKey()
{
    return QStringLiteral("SplitViewFrames ") + QLatin1String(SplitViewAutosaveName);
}

int TVXChatHistoryWindow::dividerPosition() const
{
    const QList<int> sizes = m_split->sizes();
    return sizes.isEmpty() ? 0 : sizes.first();
}

void TVXChatHistoryWindow::saveDivider()
{
    Settings *settings = TVXUIEnvironment::shared()->settings();
    // While the program ends, the panes may be moved by the shutdown itself; the sizes saved
    // before then are kept.
    if (!settings || TVXUIEnvironment::shared()->isTerminating())
        return;
    QStringList sizes;
    for (const int size : m_split->sizes())
        sizes.append(QString::number(size));
    settings->setValue(splitViewSettingsKey(), sizes.join(QLatin1Char(' ')));
    TVX_LOG_DEBUG("Chat history divider moved to {}.", dividerPosition());
}

void TVXChatHistoryWindow::restoreDivider()
{
    Settings *settings = TVXUIEnvironment::shared()->settings();
    if (!settings)
        return;
    // The panes' heights as saved; the splitter shares its height out in their proportion.
    const QStringList saved = settings->stringForKey(splitViewSettingsKey()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Taken whole or not at all: in "310 x" the second part fails to convert, and the function
    // returns with the default halves untouched.
    QList<int> sizes;
    for (const QString &text : saved) {
        bool ok = false;
        const int size = text.toInt(&ok);
        if (!ok || size < 0 || size > MaxPaneSize)
            return;
        sizes.append(size);
    }
    // The number of heights has to equal the number of panes. "0 590" is accepted and leaves the
    // list collapsed, while "0 0" is refused since it gives no proportion.
    if (sizes.size() == m_split->count() && std::any_of(sizes.begin(), sizes.end(), [](int size) { return size > 0; }))
        m_split->setSizes(sizes);
}

void TVXChatHistoryWindow::showEvent(QShowEvent *event)
{
    TVXThemeWindow::showEvent(event);
    // QSplitter counts a hidden handle 0 before its first pane; the one between list and messages
    // is handle 1.
    const QPoint handle = m_split->handle(1)->geometry().center();
    TVX_LOG_DEBUG("Chat history window shows its divider at {} (y {} in the window).", dividerPosition(),
                  m_split->mapTo(window(), handle).y());
    if (m_controller)
        m_controller->setWindowShown(true);
}

void TVXChatHistoryWindow::hideEvent(QHideEvent *event)
{
    TVXThemeWindow::hideEvent(event);
    // This makes the controller give up a running read and empty its list. The pointer is checked
    // because a window can be hidden after its controller is gone.
    if (m_controller)
        m_controller->setWindowShown(false);
}

void TVXChatHistoryWindow::syncSelection()
{
    // Replacing the model's rows resets the table and drops its selection, so the controller's row
    // is put back here.
    const int row = m_controller ? m_controller->selectedRow() : -1;
    // Without the blocker the new current row would go back to the controller as if the user had
    // chosen it.
    const QSignalBlocker blocker(m_list->selectionModel());
    // The index exists although the model shows its rows in pages: selectEntry has already
    // extended the shown part up to this row.
    if (row >= 0)
        m_list->selectionModel()->setCurrentIndex(m_list->model()->index(row, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        m_list->clearSelection();
}

void TVXChatHistoryWindow::showDate(QLineEdit *field, const QDate &date)
{
    // An empty text lets the field's placeholder appear.
    field->setText(date.isValid() ? QLocale().toString(date, QLocale::ShortFormat) : QString());
}

void TVXChatHistoryWindow::pickDate(bool from)
{
    QLineEdit *field = from ? m_fromField : m_toField;
    QToolButton *button = from ? m_fromButton : m_toButton;
    // Setting the date in code emits neither clicked nor activated, so the callback of the
    // previous opening is not run.
    m_popover->setDate(from ? m_controller->fromDate() : m_controller->toDate());
    // Replaced at each opening, which ties the shared pop-over to the field it was opened for.
    m_popover->dateSelected = [this, field, from](std::optional<QDate> date) {
        showDate(field, date.value_or(QDate()));
        m_popover->hide();
        if (from)
            m_controller->setFromDate(date.value_or(QDate()));
        else
            m_controller->setToDate(date.value_or(QDate()));
    };
    // The size is needed before the pop-over shows, to place it, so the layout is worked out now.
    m_popover->adjustSize();
    // On the button's right side, or on its left where the screen ends first; always whole on the screen.
    const QRect beside(button->mapToGlobal(QPoint(0, 0)), button->size());
    const QSize size = m_popover->size();
    // For a screen 1920 wide, a button at x 1800 and 20 wide puts a pop-over of 300 at 1820. It
    // would end at 2120, so it moves left to 1500. The +1 terms are there because QRect's right()
    // and bottom() are the last pixel inside.
    QPoint at(beside.right() + 1, beside.top());
    if (const QScreen *screen = button->screen()) {
        const QRect area = screen->availableGeometry();
        if (at.x() + size.width() > area.right() + 1)
            at.setX(beside.left() - size.width());
        // The inner max keeps the upper limit from falling below the lower one, which std::clamp
        // does not allow. A pop-over wider than the screen starts at the left edge.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    }
    m_popover->move(at);
    m_popover->show();
    TVX_LOG_DEBUG("Chat history date pop-over shown at {},{} {}x{}, beside the button at {},{} {}x{}.", at.x(), at.y(),
                  size.width(), size.height(), beside.x(), beside.y(), beside.width(), beside.height());
}

void TVXChatHistoryWindow::changeEvent(QEvent *event)
{
    TVXThemeWindow::changeEvent(event);
    // The event comes when the window gains and when it loses activation, so the state is asked
    // for below; gaining it makes the controller synchronise the archive.
    if (event->type() != QEvent::ActivationChange)
        return;
    TVX_LOG_DEBUG("Chat history window {}.", isActiveWindow() ? "is main" : "is no longer main");
    if (isActiveWindow() && m_controller)
        m_controller->windowDidBecomeMain();
}
