/*
 * Builds a row of buttons that open and close the program's windows, with two count badges and a
 * menu that shows or hides the titles. One fixed list drives it: a button's place there is also
 * its index in m_buttons and in the view model. Clicks and menu choices go to the view model,
 * whose signals come back to update checks, sizes and badges. Buttons, badges and menu are made in
 * loadView(), and updateCounts() relies on that having run.
 */
#include "TVXQABButtonsViewController.h"

#include "TVXQABButton.h"
#include "TVXQuickAccessBarViewModels.h"
#include "WindowIdentifiers.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

namespace {

constexpr int TextWidth = 66;
constexpr int IconWidth = 44;

} // namespace

const QList<TVXQABButtonsViewController::Button> &TVXQABButtonsViewController::buttons()
{
    // windowIdentifiers() and loadView() both walk this list, so a new entry gets the same index
    // in the view model and in m_buttons. QT_TR_NOOP only marks the titles; tr() translates them
    // when the buttons are made.
    static const QList<Button> list{
        {"callListButton", WindowIdentifiers::CallList, "qab_calllist", QT_TR_NOOP("Calls")},
        {"addressBookButton", WindowIdentifiers::AddressBook, "qab_addressbook", QT_TR_NOOP("Contacts")},
        {"voicemailListButton", WindowIdentifiers::VoicemailList, "qab_voicemaillist", QT_TR_NOOP("Voicemail")},
        {"functionKeysButton", WindowIdentifiers::FunctionKeys, "qab_blf", QT_TR_NOOP("Keys")},
        {"redirectButton", WindowIdentifiers::Redirect, "qab_redirectlist", QT_TR_NOOP("Redirect")},
        {"MobrixButton", WindowIdentifiers::FMC, "qab_mobrix", QT_TR_NOOP("Mobile")},
        {"chatButton", WindowIdentifiers::Chat, "qab_chat", QT_TR_NOOP("Chat")},
        {"faxListButton", WindowIdentifiers::FaxList, "qab_faxlist", QT_TR_NOOP("Fax")},
        {"conferencesButton", WindowIdentifiers::Conferences, "qab_conference", QT_TR_NOOP("Conferences")},
    };
    return list;
}

bool TVXQABButtonsViewController::hasChatPermission(const QVariant &permissions)
{
    return TVXQABButtonsViewModel::hasChatPermission(permissions);
}

TVXMessageWaitingIndicationTextField::TVXMessageWaitingIndicationTextField(QWidget *parent) : QLabel(parent)
{
    // The badge lies over a button, and this lets clicks on it reach that button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont f = font();
    f.setPixelSize(10);
    f.setBold(true);
    setFont(f);
    hide();
}

void TVXMessageWaitingIndicationTextField::setObjectValue(const QVariant &value)
{
    // A value that is not a number converts to 0 and so hides the badge.
    const qlonglong count = value.toLongLong();
    setText(QString::number(count));
    setVisible(count != 0);
    adjustSize();
}

QSize TVXMessageWaitingIndicationTextField::sizeHint() const
{
    const int textWidth = fontMetrics().horizontalAdvance(text());
    // Four pixels at either side of the text, and at least as wide as high: a 6 pixel digit gives
    // 16, a 20 pixel number 28.
    return {std::max(16, textWidth + 8), 16};
}

void TVXMessageWaitingIndicationTextField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xd9, 0x34, 0x2b));
    painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

namespace {

QStringList windowIdentifiers()
{
    QStringList identifiers;
    for (const TVXQABButtonsViewController::Button &b : TVXQABButtonsViewController::buttons())
        identifiers << QLatin1String(b.windowIdentifier);
    return identifiers;
}

} // namespace

TVXQABButtonsViewController::TVXQABButtonsViewController(Settings *settings, QObject *parent, ConnectionManager *manager)
    : TVXQABSubviewViewContoller(QStringLiteral("VXQABButtonsViewController"), tr("Buttons"), parent),
      m_viewModel(new TVXQABButtonsViewModel(windowIdentifiers(), settings, manager, this))
{
}

qreal TVXQABButtonsViewController::minWidth() const
{
    // The 16 is the row's left and right margin of 8 each: nine buttons need 9 * 66 + 16 = 610
    // with titles and 9 * 44 + 16 = 412 without.
    return buttons().size() * m_buttonWidth + 16;
}

QToolButton *TVXQABButtonsViewController::button(const QString &name) const
{
    for (int i = 0; i < buttons().size(); ++i)
        if (name == QLatin1String(buttons()[i].name))
            return m_buttons.value(i);
    return nullptr;
}

QWidget *TVXQABButtonsViewController::loadView()
{
    auto *view = new QWidget;
    view->setFixedHeight(67);
    auto *row = new QHBoxLayout(view);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(0);
    for (const Button &b : buttons()) {
        // The glyph in the theme's text colour, the accent while its window is open, white under the mouse.
        auto *button = new TVXQABButton(QLatin1String(b.image), view);
        button->setObjectName(QLatin1String(b.name));
        button->setCheckable(true);
        QFont small = button->font();
        small.setPixelSize(10);
        button->setFont(small);
        button->setText(tr(b.title));
        button->setToolTip(tr(b.title));
        const int index = int(m_buttons.size());
        // Qt flips a checkable button before clicked() arrives, so the check is put back first;
        // windowVisibilityChanged sets it once the window's visibility really changes.
        connect(button, &QToolButton::clicked, this, [button, index, this] {
            // The state follows the window's visibility, not the click.
            button->setChecked(m_viewModel->isWindowVisible(index));
            m_viewModel->toggleWindow(index);
        });
        row->addWidget(button);
        m_buttons.append(button);
    }
    row->addStretch(1);
    // Children of the view but not in the row, so they can overlap a button; layoutBadges() places
    // them by hand.
    m_messageWaitingIndicationLabel = new TVXMessageWaitingIndicationTextField(view);
    m_unreadChatMessagesLabel = new TVXMessageWaitingIndicationTextField(view);

    m_contextMenu = new QMenu(view);
    QAction *show = m_contextMenu->addAction(tr("Show Text"), this, &TVXQABButtonsViewController::showText);
    show->setCheckable(true);
    // menuWillOpen() tells the two entries apart by this data, as their titles change with the
    // language.
    show->setData(QStringLiteral("showText"));
    QAction *hide = m_contextMenu->addAction(tr("Hide Text"), this, &TVXQABButtonsViewController::hideText);
    hide->setCheckable(true);
    hide->setData(QStringLiteral("hideText"));
    connect(m_contextMenu, &QMenu::aboutToShow, this, &TVXQABButtonsViewController::menuWillOpen);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint &pos) { m_contextMenu->popup(view->mapToGlobal(pos)); });

    connect(m_viewModel, &TVXQABButtonsViewModel::showsTextChanged, this, &TVXQABButtonsViewController::updateShowText);
    connect(m_viewModel, &TVXQABButtonsViewModel::windowVisibilityChanged, this,
            [this](int index) { m_buttons[index]->setChecked(m_viewModel->isWindowVisible(index)); });
    for (auto signal : {&TVXQABButtonsViewModel::newVoicemailCountChanged, &TVXQABButtonsViewModel::unreadChatCountChanged,
                        &TVXQABButtonsViewModel::chatPermittedChanged})
        connect(m_viewModel, signal, this, &TVXQABButtonsViewController::updateCounts);
    // The signals report changes alone, so the starting state is read once here.
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setChecked(m_viewModel->isWindowVisible(i));
    updateShowText();
    updateCounts();
    return view;
}

void TVXQABButtonsViewController::updateShowText()
{
    const bool text = m_viewModel->showsText();
    m_buttonWidth = text ? TextWidth : IconWidth;
    m_badgeTop = text ? 2 : 10;
    for (QToolButton *button : std::as_const(m_buttons)) {
        button->setToolButtonStyle(text ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
        button->setFixedSize(m_buttonWidth, 58);
    }
    layoutBadges();
    // The new button width changes minWidth(), so the bar has to lay out again. During loadView()
    // the view is not handed over yet and this is skipped.
    if (QWidget *bar = isViewLoaded() ? view()->parentWidget() : nullptr)
        if (auto *barView = qobject_cast<TVXQuickAccessBarView *>(bar))
            barView->relayout();
}

void TVXQABButtonsViewController::updateCounts()
{
    m_messageWaitingIndicationLabel->setObjectValue(m_viewModel->newVoicemailCount());
    m_unreadChatMessagesLabel->setObjectValue(m_viewModel->unreadChatCount());
    // Without the permission the button is disabled, not hidden, so the row keeps its width.
    if (QToolButton *chat = button(QStringLiteral("chatButton")))
        chat->setEnabled(m_viewModel->isChatPermitted());
    layoutBadges();
}

void TVXQABButtonsViewController::layoutBadges()
{
    const auto place = [this](QWidget *badge, const char *name) {
        QToolButton *under = button(QLatin1String(name));
        if (!under || !badge)
            return;
        badge->adjustSize();
        // With titles the voicemail button starts at 8 + 2 * 66 = 140 and its right() is 205, so a
        // 16 pixel badge goes to x 185, y 6.
        badge->move(under->geometry().right() - badge->width() - 4, m_badgeTop + 4);
        badge->raise();
    };
    // A size change just made would reach the row only with a later event; activating the layout
    // now makes the geometry() read by place() current.
    if (isViewLoaded())
        view()->layout()->activate();
    place(m_messageWaitingIndicationLabel, "voicemailListButton");
    place(m_unreadChatMessagesLabel, "chatButton");
}

// Takes effect through showsTextChanged, which runs updateShowText().
void TVXQABButtonsViewController::showText()
{
    m_viewModel->setShowsText(true);
}

void TVXQABButtonsViewController::hideText()
{
    m_viewModel->setShowsText(false);
}

void TVXQABButtonsViewController::menuWillOpen()
{
    const bool text = m_viewModel->showsText();
    // Choosing a checkable entry flips its own check, so both are set from the view model before
    // each opening and exactly one is on.
    for (QAction *item : m_contextMenu->actions())
        item->setChecked(item->data().toString() == QLatin1String("showText") ? text : !text);
}
