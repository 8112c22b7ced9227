/*
 * Builds the user's status panel and keeps it in step with its view model. loadView() creates the
 * widgets, connects each group of signals to one refresh method and then runs all those methods
 * once to show the current state. Refreshes only read from the view model. In the other direction,
 * Enter in the message field goes to the view model, while the two menus reach their services
 * through the program context, looked up when they are used.
 */
#include "TVXQABStatusViewController.h"

#include "ClientContext.h"
#include "ShellServices.h"

#include "ConnectionManager.h"
#include "Log.h"
#include "LogSite.h"
#include "TVXAvatarImageValueTransformer.h"
#include "TVXFunctionKeyView.h"
#include "TVXMouseOverButton.h"
#include "TVXQuickAccessBarViewModels.h"
#include "TVXTheme.h"
#include "TVXViewExtensions.h"
#include "XMPPYXPModule.h"
#include "YXPConstants.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>

namespace {

// Scaled contents make an image of any size fill the square, so swapping icons never shifts the
// row.
QLabel *imageLabel(QWidget *parent, int size)
{
    auto *label = new QLabel(parent);
    label->setFixedSize(size, size);
    label->setScaledContents(true);
    return label;
}

// A null image becomes a null pixmap, which clears the label it is set on; chatStatusImage()
// relies on this for a presence without a picture.
QPixmap pixmap(const QImage &image)
{
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

} // namespace

TVXQABStatusViewController::TVXQABStatusViewController(QObject *parent, ConnectionManager *manager)
    : TVXQABSubviewViewContoller(QStringLiteral("VXQABStatusViewController"), tr("Status"), parent),
      m_viewModel(new TVXQABStatusViewModel(manager, this))
{
    setMinWidth(240);
}

QString TVXQABStatusViewController::phoneStatusImageName(const QString &state)
{
    return TVXQABStatusViewModel::phoneStatusImageName(state);
}

// Draws a presence mark on a coloured bubble. Red is the starting colour and only Available
// changes it, so Away gives the red bubble with chat_away drawn at (6, 6). Any other kind leaves
// early with a null image.
QImage TVXQABStatusViewController::chatStatusImage(const QString &presence)
{
    QString bubble = QStringLiteral("chat_big_bubble_red"), icon;
    switch (TVXChatPresenceKindOf(presence)) {
    case TVXChatPresenceKind::Available:
        bubble = QStringLiteral("chat_big_bubble_green");
        icon = QStringLiteral("chat_available");
        break;
    case TVXChatPresenceKind::Away:
        icon = QStringLiteral("chat_away");
        break;
    case TVXChatPresenceKind::DoNotDisturb:
        icon = QStringLiteral("chat_dnd");
        break;
    default:
        return {};
    }
    // The copy has its own pixels, so drawing the mark leaves the loaded bubble as it was for the
    // next caller.
    QImage image = functionKeyImage(bubble).copy();
    const QImage mark = functionKeyImage(icon);
    QPainter painter(&image);
    painter.drawImage(QPointF(6, 6), mark);
    return image;
}

QString TVXQABStatusViewController::chatPresenceToolTip(const QString &presence)
{
    return TVXQABStatusViewModel::chatPresenceToolTip(presence);
}

// Runs when the view is first asked for. Until then the widget members are null, and no signal is
// connected to a refresh method that would use them.
QWidget *TVXQABStatusViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("VXQABStatusView"));
    view->setFixedHeight(67);
    auto *grid = new QGridLayout(view);
    grid->setContentsMargins(10, 6, 10, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    // The 42-point round avatar, at the screen's pixel density (drawn again on a screen of another).
    m_avatarImageView = new QLabel(view);
    m_avatarImageView->setFixedSize(42, 42);
    // The label's screen changes arrive in eventFilter(), which redraws the avatar.
    m_avatarImageView->installEventFilter(this);
    // The avatar spans the three text rows of column 1: name, phone and chat. That column has the
    // stretch and takes any extra width.
    grid->addWidget(m_avatarImageView, 0, 0, 3, 1, Qt::AlignVCenter);

    m_nameLabel = new QLabel(view);
    QFont bold = m_nameLabel->font();
    bold.setBold(true);
    m_nameLabel->setFont(bold);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(4);
    nameRow->addWidget(m_nameLabel);
    m_DNDImageView = imageLabel(view, 12);
    m_DNDImageView->setPixmap(pixmap(functionKeyImage(QStringLiteral("icon_dnd"))));
    m_DNDImageView->setToolTip(tr("Do not disturb"));
    m_redirectImageView = imageLabel(view, 12);
    m_redirectImageView->setPixmap(pixmap(functionKeyImage(QStringLiteral("icon_redirect"))));
    m_redirectImageView->setToolTip(tr("All calls are redirected"));
    nameRow->addWidget(m_DNDImageView);
    nameRow->addWidget(m_redirectImageView);
    // The stretch takes the spare width, so the markers stay right behind the name, and a hidden
    // one leaves no gap.
    nameRow->addStretch(1);
    grid->addLayout(nameRow, 0, 1);

    auto *phoneRow = new QHBoxLayout;
    phoneRow->setSpacing(4);
    m_phoneStatusImageView = imageLabel(view, 16);
    m_primaryPhoneLabel = new QLabel(view);
    m_openPrimaryPhoneMenuButton = new TVXMouseOverButton(view);
    m_openPrimaryPhoneMenuButton->setDefaultImage(pixmap(functionKeyImage(QStringLiteral("icon_disclosure"))));
    m_openPrimaryPhoneMenuButton->setFixedSize(12, 12);
    m_openPrimaryPhoneMenuButton->setToolTip(tr("Primary Phone"));
    phoneRow->addWidget(m_phoneStatusImageView);
    phoneRow->addWidget(m_primaryPhoneLabel);
    phoneRow->addWidget(m_openPrimaryPhoneMenuButton);
    phoneRow->addStretch(1);
    grid->addLayout(phoneRow, 1, 1);

    auto *chatRow = new QHBoxLayout;
    chatRow->setSpacing(4);
    m_chatStatusImageView = imageLabel(view, 16);
    m_chatStatusLabel = new QLineEdit(view);
    // Without frame, focus ring or background the editable field looks like the labels around it.
    m_chatStatusLabel->setFrame(false);
    m_chatStatusLabel->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = m_chatStatusLabel->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, tvx_labelColor());
    palette.setColor(QPalette::PlaceholderText, tvx_grayColor(0.5));
    m_chatStatusLabel->setPalette(palette);
    m_openChatStatusMenuButton = new TVXMouseOverButton(view);
    m_openChatStatusMenuButton->setDefaultImage(pixmap(functionKeyImage(QStringLiteral("icon_disclosure"))));
    m_openChatStatusMenuButton->setFixedSize(12, 12);
    m_openChatStatusMenuButton->setToolTip(tr("Chat Status"));
    chatRow->addWidget(m_chatStatusImageView);
    chatRow->addWidget(m_chatStatusLabel, 1);
    chatRow->addWidget(m_openChatStatusMenuButton);
    grid->addLayout(chatRow, 2, 1);
    grid->setColumnStretch(1, 1);

    for (QLabel *label : {m_nameLabel, m_primaryPhoneLabel}) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, tvx_labelColor());
        label->setPalette(p);
    }

    m_primaryPhoneMenu = new QMenu(view);
    m_primaryPhoneMenu->setTitle(QStringLiteral("TVXPrimaryPhone"));
    // The menu is filled at each opening, so it follows whichever service is registered then; with
    // none it stays as it was.
    connect(m_primaryPhoneMenu, &QMenu::aboutToShow, this, [this] {
        if (auto *phones = ClientContext::program().service<PrimaryPhoneMenuProtocol>())
            phones->fillPrimaryPhoneMenu(m_primaryPhoneMenu);
    });
    m_chatStatusMenu = new QMenu(view);
    // The first value is the presence that gets sent and the second only its translated title, so
    // a translation cannot alter what is set.
    const QList<QPair<QString, QString>> presences{{YXPChatPresenceAvailable, tr("Available")},
                                                   {YXPChatPresenceAway, tr("Away")},
                                                   {YXPChatPresenceDoNotDisturb, tr("Do not disturb")},
                                                   {YXPChatPresenceUnavailable, tr("Offline")}};
    for (const auto &[presence, title] : presences) {
        QAction *item = m_chatStatusMenu->addAction(QIcon(pixmap(chatStatusImage(presence))), title);
        item->setData(presence);
        item->setObjectName(presence);
        // The lambda needs its own copy of the presence, since the loop variable refers into a
        // list that ends with this method. The chat is looked up at the click, not when the menu
        // is built.
        connect(item, &QAction::triggered, this, [presence = presence, site = TVX_LOG_SITE] {
            if (auto *chat = ClientContext::program().service<ChatPresenceProtocol>())
                chat->setChatPresence(presence);
            else
                site.logInfo("No chat to set the presence {} on", presence);
        });
    }
    tvx_logMenuUse(m_chatStatusMenu, [] { return QStringLiteral("Chat status menu"); });
    // Both menus open as their buttons go down.
    connect(m_openPrimaryPhoneMenuButton, &QPushButton::pressed, this,
            [this] { tvx_openMenu(m_openPrimaryPhoneMenuButton, m_primaryPhoneMenu); });
    connect(m_openChatStatusMenuButton, &QPushButton::pressed, this,
            [this] { tvx_openMenu(m_openChatStatusMenuButton, m_chatStatusMenu); });
    // Typed text is sent on Enter only; leaving the field sends nothing.
    connect(m_chatStatusLabel, &QLineEdit::returnPressed, this, &TVXQABStatusViewController::setChatPresenceMessage);

    using Model = TVXQABStatusViewModel;
    // The loop needs signals of one and the same type; a signal with other arguments needs its own
    // connect call.
    for (auto signal : {&Model::phoneStatusImageNameChanged, &Model::chatPresenceChanged, &Model::doNotDisturbChanged,
                        &Model::allRedirectedChanged})
        connect(m_viewModel, signal, this, &TVXQABStatusViewController::userStateChanged);
    // Only a new message rewrites the field: other user-state changes leave what the user is typing.
    connect(m_viewModel, &Model::chatPresenceMessageChanged, this, &TVXQABStatusViewController::chatPresenceMessageChanged);
    connect(m_viewModel, &Model::userNameChanged, this, &TVXQABStatusViewController::loginDataChanged);
    connect(m_viewModel, &Model::primaryPhoneChanged, this, &TVXQABStatusViewController::loginDataChanged);
    connect(m_viewModel, &Model::avatarChanged, this, &TVXQABStatusViewController::avatarChanged);
    connect(m_viewModel, &Model::connectedChanged, this, &TVXQABStatusViewController::connectionStateChanged);
    // Signals report later changes only, so the present state is fetched here, after all the
    // widgets the methods touch exist.
    userStateChanged();
    chatPresenceMessageChanged();
    loginDataChanged();
    avatarChanged();
    connectionStateChanged();
    return view;
}

// Refreshes everything that hangs on the user state at once, whichever of the four signals came.
// It leaves the message text alone, so it can run while the user types.
void TVXQABStatusViewController::userStateChanged()
{
    m_phoneStatusImageView->setPixmap(pixmap(functionKeyImage(m_viewModel->phoneStatusImageName())));
    m_chatStatusImageView->setPixmap(pixmap(chatStatusImage(m_viewModel->chatPresence())));
    m_chatStatusImageView->setToolTip(m_viewModel->chatPresenceToolTip());
    m_chatStatusLabel->setPlaceholderText(m_viewModel->chatPresencePlaceholder());
    m_DNDImageView->setVisible(m_viewModel->isDoNotDisturb());
    m_redirectImageView->setVisible(m_viewModel->isAllRedirected());
}

// Replaces the whole field, including text not yet sent, so this must stay tied to the message's
// own signal.
void TVXQABStatusViewController::chatPresenceMessageChanged()
{
    m_chatStatusLabel->setText(m_viewModel->chatPresenceMessage());
}

// Serves both the name and the primary phone signal; setting the unchanged one again does no harm.
void TVXQABStatusViewController::loginDataChanged()
{
    m_nameLabel->setText(m_viewModel->userName());
    m_primaryPhoneLabel->setText(m_viewModel->primaryPhone());
}

void TVXQABStatusViewController::avatarChanged()
{
    // The transformer gets the label's pixel ratio, so the picture must be made anew when the
    // ratio changes, even if the avatar does not.
    m_avatarImageView->setPixmap(pixmap(
        TVXAvatarImage42ValueTransformer().transformedValue(m_viewModel->avatar(), m_avatarImageView->devicePixelRatioF())));
}

bool TVXQABStatusViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_avatarImageView && event->type() == QEvent::ScreenChangeInternal)
        avatarChanged();
    // The event is passed on and not consumed, so the label still handles its own screen change.
    return TVXQABSubviewViewContoller::eventFilter(watched, event);
}

void TVXQABStatusViewController::connectionStateChanged()
{
    const bool connected = m_viewModel->isConnected();
    // Read-only and not disabled: the message stays readable and can be selected while offline.
    m_chatStatusLabel->setReadOnly(!connected);
    m_chatStatusLabel->setPlaceholderText(m_viewModel->chatPresencePlaceholder());
    // The presence is the chat's to set: without a chat in the program the menu would do nothing.
    const bool chat = ClientContext::program().service<ChatPresenceProtocol>() != nullptr;
    // The chat menu needs both a connection and a chat service, the phone menu below only a
    // connection. The service is looked up on each connection change, so the button shows what was
    // registered at that moment.
    m_openChatStatusMenuButton->setEnabled(connected && chat);
    m_openChatStatusMenuButton->setToolTip(chat ? tr("Chat Status") : tr("Chat Status (no chat in this program)"));
    m_openPrimaryPhoneMenuButton->setEnabled(connected);
}

void TVXQABStatusViewController::setChatPresenceMessage()
{
    // Before the view is built there is no field, and an empty message is passed on.
    m_viewModel->setChatPresenceMessage(m_chatStatusLabel ? m_chatStatusLabel->text() : QString());
}
