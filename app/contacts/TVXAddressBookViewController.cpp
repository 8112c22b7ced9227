/*
 * Shows the server's address book as a table with a tag menu, a search field, paging rows and a
 * detail popover. The widgets pass the user's choices to m_model, and its signals come back to
 * refresh the tag menu, spinner, buttons and selection. Showing the window reloads the model;
 * hiding it for good releases the model after noting the selected contact IDs, which reselect()
 * restores when a list arrives. Paging buttons are painted by the delegate rather than being
 * widgets, so eventFilter() finds clicks on them by geometry.
 */
#include "TVXAddressBookViewController.h"

#include "AddressBookTexts.h"
#include "CallServices.h"
#include "ClientContext.h"
#include "ContactSummaryValues.h"
#include "ContactsImages.h"
#include "Log.h"
#include "ServiceRegistry.h"
#include "TVXAddressBookViewModel.h"
#include "TVXAlertViewController.h"
#include "TVXContactDetailPopover.h"
#include "TVXTheme.h"
#include "TVXViewExtensions.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// paint() and pagingButtonsOfRow() both take the rectangles from here, so a change to this layout
// moves drawing and hit testing together. Any other paging value gives an empty list.
QList<TVXAddressBookItemDelegate::PagingButton> TVXAddressBookItemDelegate::pagingButtons(int paging, const QRect &row,
                                                                                          const QFontMetrics &metrics)
{
    QList<PagingButton> buttons;
    if (paging == TVXAddressBookViewModel::BackRow)
        buttons = {{FirstPage, QStringLiteral("\u00ab  ") + tr("First Page"), {}},
                   {Back, QStringLiteral("\u2039  ") + tr("Back"), {}}};
    else if (paging == TVXAddressBookViewModel::ForwardRow)
        buttons = {{Forward, tr("Forward") + QStringLiteral("  \u203a"), {}}};
    constexpr int Gap = 12;
    // Starting at minus one gap leaves gaps only between buttons. Widths of 90 and 60 give -12 +
    // 102 + 72 = 162, so the first button starts 81 to the left of the row's centre.
    int width = -Gap;
    for (PagingButton &button : buttons) {
        // This pass fixes just the sizes, with 14 pixels of padding left and right and 3 above and
        // below the text. Positions need the total width and so follow in a second pass.
        button.rect = QRect(QPoint(0, 0), metrics.boundingRect(button.text).adjusted(-14, -3, 14, 3).size());
        width += button.rect.width() + Gap;
    }
    int x = row.center().x() - width / 2;
    for (PagingButton &button : buttons) {
        button.rect.moveTo(x, row.center().y() - button.rect.height() / 2);
        x += button.rect.width() + Gap;
    }
    return buttons;
}

void TVXAddressBookItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int paging = index.data(TVXAddressBookViewModel::PagingRole).toInt();
    if (paging == TVXAddressBookViewModel::NoPaging) {
        TVXTableItemDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    painter->fillRect(option.rect, tvx_windowBackgroundColor());
    painter->setRenderHint(QPainter::Antialiasing);
    for (const PagingButton &button : pagingButtons(paging, option.rect, option.fontMetrics)) {
        painter->setPen(tvx_labelColor().darker(250));
        painter->setBrush(tvx_windowBackgroundColor().lighter(130));
        // The half-pixel inset puts the one-pixel outline on pixel centres; with antialiasing it
        // would otherwise blur over two pixels.
        painter->drawRoundedRect(QRectF(button.rect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter->setPen(tvx_labelColor());
        painter->drawText(button.rect, Qt::AlignCenter, button.text);
    }
    painter->restore();
}

TVXAddressBookViewController::TVXAddressBookViewController(TVXRESTAPI *api, QWidget *parent)
    : TVXDockableWindow(parent), m_model(new TVXAddressBookViewModel(api, this))
{
    setIdentifier(QString::fromLatin1(Identifier));
    setTitle(tr("Address Book"));

    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->setSpacing(6);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 0, 8, 0);
    m_tags = new QComboBox;
    m_tags->setObjectName(QStringLiteral("tagPopUpButton"));
    m_tags->setMinimumWidth(140);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(tr("Search"));
    m_search->setClearButtonEnabled(true);
    m_add = new QToolButton;
    m_add->setObjectName(QStringLiteral("addButton"));
    m_add->setIcon(TVXThemeGlyphIcon(QStringLiteral("icon_add_contact")));
    m_add->setToolTip(tr("New Contact"));
    m_add->setAutoRaise(true);
    m_spinner = new QProgressBar;
    // Minimum and maximum both 0 make the bar a busy indicator without a percentage.
    m_spinner->setRange(0, 0);
    m_spinner->setMaximumWidth(40);
    m_spinner->setMaximumHeight(8);
    m_spinner->setTextVisible(false);
    m_spinner->hide();
    bar->addWidget(m_tags);
    bar->addWidget(m_search, 1);
    bar->addWidget(m_spinner);
    bar->addWidget(m_add);
    layout->addLayout(bar);

    m_table = new TVXTableView;
    m_table->setObjectName(QStringLiteral("contactsTable"));
    m_table->setModel(m_model);
    m_table->setItemDelegate(new TVXAddressBookItemDelegate(m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setDragEnabled(true);
    m_table->setDragDropMode(QAbstractItemView::DragOnly);
    m_table->setShowGrid(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(24);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setDefaultSectionSize(130);
    m_table->setGroupRowTest([this](int row) { return m_model->pagingOfRow(row) != TVXAddressBookViewModel::NoPaging; });
    m_menu = new QMenu(this);
    tvx_logMenuUse(m_menu, [] { return QStringLiteral("Address book menu"); });
    m_table->setMenu(m_menu);
    layout->addWidget(m_table, 1);
    setContentView(content);
    setMinimumSize(360, 220);
    resize(640, 460);

    connect(m_search, &QLineEdit::textChanged, m_model, &TVXAddressBookViewModel::search);
    // activated() comes from the user's choice alone, not from setCurrentIndex(), so the handler
    // of selectedTagChanged below can set the index without selecting the tag again.
    connect(m_tags, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        if (m_popover)
            m_popover->close();
        m_model->selectTag(index);
    });
    connect(m_add, &QToolButton::clicked, this, [this] { addContact(); });
    connect(m_model, &TVXAddressBookViewModel::tagsChanged, this, [this] { rebuildTagMenu(); });
    connect(m_model, &TVXAddressBookViewModel::selectedTagChanged, this, [this] {
        m_tags->setCurrentIndex(m_model->selectedTagIndex());
        updateAddButton();
    });
    connect(m_model, &TVXAddressBookViewModel::loadingChanged, m_spinner, &QWidget::setVisible);
    connect(m_model, &TVXAddressBookViewModel::enabledChanged, content, [this](bool enabled) {
        m_tags->setEnabled(enabled);
        m_search->setEnabled(enabled);
        updateAddButton();
    });
    connect(m_model, &TVXAddressBookViewModel::errorOccurred, this, [this](const Error &error) { presentError(error); });
    // Spans are tied to row numbers, not to what the rows hold. After a reset the old ones go, and
    // each paging row is stretched over all columns anew.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_table->clearSpans();
        for (int row = 0; row < m_model->rowCount(); ++row)
            if (m_model->pagingOfRow(row) != TVXAddressBookViewModel::NoPaging)
                m_table->setSpan(row, 0, 1, m_model->columnCount());
    });
    // The viewport, not the table, receives the mouse events, so the filter has to sit there to
    // see them before the table does.
    m_table->viewport()->installEventFilter(this);
    connect(m_table, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid() && m_model->contactSummaryForRow(index.row()))
            showPopoverForRow(index.row());
    });
    // While the popover is open it follows the current row, and it closes when there is none. The
    // selection model is created by setModel(), so this connection must come after that call.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &current) {
        if (m_popover && m_popover->isVisible()) {
            if (current.isValid())
                showPopoverForRow(current.row());
            else
                m_popover->close();
        }
    });
    // The menu is filled as it opens, for the row under the pointer. Below the last row rowAt()
    // answers -1, which is passed on as it is.
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        const QPoint at = m_table->viewport()->mapFromGlobal(QCursor::pos());
        menuForRow(m_table->rowAt(at.y()));
    });
    connect(m_model, &TVXAddressBookViewModel::contactListChanged, this, [this] { reselect(); });
    updateAddButton();
    // Comes last, when the connections above exist, so that any signal the model emits during this
    // call already reaches the widgets.
    m_model->connectionStateDidChange();
}

TVXAddressBookViewController::~TVXAddressBookViewController() = default;

void TVXAddressBookViewController::showEvent(QShowEvent *event)
{
    TVXDockableWindow::showEvent(event);
    m_model->reload();
}

void TVXAddressBookViewController::hideEvent(QHideEvent *event)
{
    TVXDockableWindow::hideEvent(event);
    // Docking and undocking hide the window for a moment: only one still hidden afterwards is closed.
    QTimer::singleShot(0, this, [this] {
        if (isVisible() || m_model->isReleased())
            return;
        // The IDs have to be read before release(), while the model's rows can still be asked for
        // them. IDs are kept rather than row numbers because the contacts may stand in other rows
        // after the next load.
        m_reselect.clear();
        for (const QModelIndex &row : m_table->selectionModel()->selectedRows())
            m_reselect.append(row.data(TVXAddressBookViewModel::ContactIDRole));
        m_model->release();
    });
}

void TVXAddressBookViewController::reselect()
{
    // Without a list yet, the remembered IDs stay for a later call.
    if (m_reselect.isEmpty() || m_model->isReleased() || !m_model->contactList())
        return;
    QItemSelection selection;
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (m_reselect.contains(m_model->index(row, 0).data(TVXAddressBookViewModel::ContactIDRole)))
            selection.select(m_model->index(row, 0), m_model->index(row, m_model->columnCount() - 1));
    // There is one attempt per hiding: contacts missing from the list that arrived are forgotten,
    // so a later page or search does not suddenly select them.
    m_reselect.clear();
    if (selection.isEmpty())
        return;
    // select() leaves the current index alone, so the currentRowChanged handler, which moves an
    // open popover, does not run for this.
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_table->scrollTo(selection.indexes().first());
}

void TVXAddressBookViewController::rebuildTagMenu()
{
    m_tags->clear();
    // "All Contacts" takes index 0, so the first tag stands at 1 and the third at 3. selectTag()
    // is given these menu indexes, and selectedTagIndex() is used as one below, so the order here
    // must match the model's.
    m_tags->addItem(tr("All Contacts"));
    for (const Tag::Ptr &tag : m_model->tags()) {
        // The alias is shown when the tag has one, else its name; either passes through
        // addressBookText() first.
        const QString alias = tag->alias().value_or(tag->name());
        m_tags->addItem(addressBookText(alias), tag->id().value_or(QString()));
    }
    m_tags->setCurrentIndex(m_model->selectedTagIndex());
}

void TVXAddressBookViewController::presentError(const Error &error)
{
    presentErrorAsSheet(this, error);
}

void TVXAddressBookViewController::updateAddButton()
{
    // Depends on two model states, which is why the handlers of both selectedTagChanged and
    // enabledChanged call this.
    m_add->setEnabled(m_model->isEnabled() && m_model->canAddContact());
}

QList<TVXAddressBookItemDelegate::PagingButton> TVXAddressBookViewController::pagingButtonsOfRow(int row) const
{
    // Row -1, as rowAt() answers for empty space, counts as a row without paging and so has no
    // buttons.
    const int paging = row < 0 ? TVXAddressBookViewModel::NoPaging : int(m_model->pagingOfRow(row));
    if (paging == TVXAddressBookViewModel::NoPaging)
        return {};
    // The paging row spans the table.
    const QRect rect = m_table->visualRect(m_model->index(row, 0));
    return TVXAddressBookItemDelegate::pagingButtons(paging, rect, m_table->fontMetrics());
}

// The position is in the viewport's coordinates, the same ones visualRect() uses. A point on the
// paging row but beside its buttons gives no action.
std::optional<TVXAddressBookItemDelegate::PagingAction> TVXAddressBookViewController::pagingActionAt(const QPoint &position) const
{
    for (const auto &button : pagingButtonsOfRow(m_table->rowAt(position.y())))
        if (button.rect.contains(position))
            return button.action;
    return std::nullopt;
}

QRect TVXAddressBookViewController::pagingButtonRect(TVXAddressBookItemDelegate::PagingAction action) const
{
    // Looks for Forward in the last row and for the other two in the first. If that row is no
    // paging row or lacks the button, the result is an empty rectangle; an empty table gives row
    // -1 for Forward, which ends the same way.
    const int row = action == TVXAddressBookItemDelegate::Forward ? m_model->rowCount() - 1 : 0;
    for (const auto &button : pagingButtonsOfRow(row))
        if (button.action == action)
            return button.rect;
    return {};
}

void TVXAddressBookViewController::turnPage(TVXAddressBookItemDelegate::PagingAction action)
{
    switch (action) {
    case TVXAddressBookItemDelegate::FirstPage:
        m_model->firstPage();
        break;
    case TVXAddressBookItemDelegate::Back:
        m_model->back();
        break;
    case TVXAddressBookItemDelegate::Forward:
        m_model->forward();
        // To the top at once, without waiting for the page.
        m_table->scrollToTop();
        break;
    }
}

// The paging rows' buttons: a press and a release on the same button turn the page. The second click of a double
// click that began on a paging row does nothing more, whatever row has come under the pointer since.
bool TVXAddressBookViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_table->viewport())
        return TVXDockableWindow::eventFilter(watched, event);
    // Valid as a mouse event only in the mouse cases below; the default branch must not use it.
    const auto *mouse = static_cast<QMouseEvent *>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const int row = m_table->rowAt(mouse->pos().y());
        // Remembered beyond this press, since the release and a following double click are judged
        // by where the press began and not by the row then under the pointer.
        m_pagingPress = row >= 0 && m_model->pagingOfRow(row) != TVXAddressBookViewModel::NoPaging;
        m_pressedButton = m_pagingPress && mouse->button() == Qt::LeftButton ? pagingActionAt(mouse->pos()) : std::nullopt;
        // Answering true keeps a press on a paging row from the table, so it selects nothing
        // there.
        return m_pagingPress;
    }
    case QEvent::MouseButtonDblClick:
        if (!m_pagingPress)
            return false;
        // Qt sends press, release, double click, release. The first release has already turned the
        // page; clearing the button here makes the second one do nothing, while both are still
        // kept from the table.
        m_pressedButton.reset();
        return true;
    case QEvent::MouseButtonRelease:
        if (!m_pagingPress)
            return false;
        // Letting go beside the button, or on another one, gives a different action or none, so
        // the user can still back out after pressing.
        if (m_pressedButton && mouse->button() == Qt::LeftButton && pagingActionAt(mouse->pos()) == m_pressedButton)
            turnPage(*m_pressedButton);
        m_pressedButton.reset();
        return true;
    default:
        return TVXDockableWindow::eventFilter(watched, event);
    }
}

QMenu *TVXAddressBookViewController::menuForRow(int row)
{
    // The one menu object is emptied and refilled for each opening. A row without a contact, such
    // as a paging row, leaves it empty.
    m_menu->clear();
    if (!m_model->contactSummaryForRow(row))
        return m_menu;
    QMenu *call = m_menu->addMenu(tr("Call"));
    call->setObjectName(QStringLiteral("callSubmenu"));
    call->menuAction()->setObjectName(QStringLiteral("call"));
    const auto items = m_model->callItemsForRow(row);
    for (const auto &item : items) {
        QAction *action = call->addAction(QIcon(QPixmap::fromImage(contactsImage(item.image))), item.number);
        // The number is copied into the action, so it dials what the menu shows even if the
        // model's rows change while the menu is open. The calling service is looked up when the
        // action is triggered; without one nothing happens.
        const QString number = item.number;
        connect(action, &QAction::triggered, this, [number] {
            if (auto *placing = ClientContext::program().service<PlaceCallProtocol>())
                placing->PlaceCall(number, TVXPhoneNumberSourceContact, std::nullopt);
        });
    }
    // Keeps the submenu from being empty by a greyed entry that cannot be chosen.
    if (items.isEmpty())
        call->addAction(tr("No Phone Numbers"))->setEnabled(false);
    QAction *copy = m_menu->addAction(tr("Copy"));
    copy->setObjectName(QStringLiteral("copy"));
    const QString number = m_model->phoneNumberForRow(row);
    copy->setEnabled(!number.isEmpty());
    connect(copy, &QAction::triggered, this, [number] { QApplication::clipboard()->setText(number); });
    QAction *toContacts = m_menu->addAction(tr("Add to Contacts"));
    toContacts->setObjectName(QStringLiteral("addToContacts"));
    // The entry is enabled only when a contact lookup exists and may access the contacts at the
    // moment the menu is built.
    const auto lookup = ContactLookupInjectable().contactLookup();
    toContacts->setEnabled(lookup && lookup->canAccessContacts());
    connect(toContacts, &QAction::triggered, this, [this, row] { addToContacts(row); });
    m_menu->addSeparator();
    QAction *remove = m_menu->addAction(tr("Delete"));
    remove->setObjectName(QStringLiteral("delete"));
    // Delete works on the table's selection, not on the row given here, so the row must be
    // selected before the action can be triggered.
    m_table->selectRow(row);
    remove->setEnabled(m_model->canDeleteRow(row));
    connect(remove, &QAction::triggered, this, [this] { deleteSelected(); });
    return m_menu;
}

TVXContactDetailPopover *TVXAddressBookViewController::contactDetailPopover()
{
    // Created at the first use and then shared by showing and adding contacts, so opening one
    // replaces what the other had shown.
    if (!m_popover)
        m_popover = new TVXContactDetailPopover(this);
    return m_popover;
}

void TVXAddressBookViewController::showPopoverForRow(int row)
{
    if (!m_model->contactSummaryForRow(row))
        return;
    TVXContactDetailPopover *popover = contactDetailPopover();
    // Clears the contact shown before; the popover opens at once and is filled when the promise
    // delivers. The guarded pointer covers a popover destroyed in between, and a failure closes it
    // again.
    popover->setContact(nullptr);
    QPointer<TVXAddressBookViewController> self(this);
    QPointer<TVXContactDetailPopover> shown(popover);
    m_model->contactForRow(row)
        .then([shown](const Contact::Ptr &contact) {
            if (shown)
                shown->setContact(contact);
        })
        .catchError([shown](const Error &) {
            if (shown)
                shown->close();
        });
    orderChildWindowFront();
    // Uses the cell of the last column, so the popover appears at the right end of the row rather
    // than beside its first cell.
    const QRect rowRect = m_table->visualRect(m_model->index(row, m_model->columnCount() - 1));
    popover->showRelativeTo(m_table->viewport(), rowRect.adjusted(0, 0, 0, 0), Qt::RightEdge);
}

void TVXAddressBookViewController::addContact()
{
    // Without a selected tag this beeps and opens no popover.
    if (!m_model->selectedTag()) {
        QApplication::beep();
        return;
    }
    TVXContactDetailPopover *popover = contactDetailPopover();
    popover->setContact(nullptr);
    QPointer<TVXContactDetailPopover> shown(popover);
    m_model->newContact()
        .then([shown](const Contact::Ptr &contact) {
            if (shown)
                shown->setContact(contact);
        })
        .catchError([shown](const Error &) {
            if (shown)
                shown->close();
        });
    orderChildWindowFront();
    popover->showRelativeTo(m_add, m_add->rect(), Qt::RightEdge);
}

void TVXAddressBookViewController::addToContacts(int row)
{
    // The model answers whether the contact could be added; a refusal is told by a beep alone.
    if (!m_model->addToContacts(row))
        QApplication::beep();
}

void TVXAddressBookViewController::deleteSelected()
{
    const QModelIndexList selected = m_table->selectionModel()->selectedRows();
    // Asked again although the menu entry was enabled by the same test, since the selection or the
    // model may have changed since the menu was built. The table allows a single selected row, so
    // the first is the one meant.
    if (selected.isEmpty() || !m_model->canDeleteRow(selected.first().row()))
        return;
    m_model->deleteRow(selected.first().row());
}
