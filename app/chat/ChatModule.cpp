/*
 * Wires the chat into the client in two steps. install() registers setting defaults, service
 * factories, a notification route, two windows and a preferences pane, mostly as lambdas that look
 * up their services when they run, so little is built at that point. start() relies on those
 * registrations: it fetches the archive and the controller, then ties the controller to the server
 * connection, the screensaver signal, the notification center and the window. The lambdas hold the
 * context by reference, so it has to outlive them.
 */
#include "ChatModule.h"

#include "ChatConstants.h"
#include "ChatMessageBodyCache.h"
#include "ChatPreferences.h"
#include "ClientContext.h"
#include "ConnectionManager.h"
#include "Log.h"
#include "LogSite.h"
#include "NotificationCenter.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "ShellServices.h"
#include "TVXAlertSound.h"
#include "TVXChatHistoryWindow.h"
#include "TVXChatHistoryWindowController.h"
#include "TVXChatViewController.h"
#include "TVXChatWindow.h"
#include "TVXChatWindowController.h"
#include "TVXMessageArchivingCoreDataStorage.h"
#include "YXPConstants.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QImage>
#include <QWidget>
#include <QXmppUtils.h>
#include <algorithm>

namespace {

// The bar's chat presence menu: "UNAVAILABLE" disconnects, anything else connects when needed and sets it.
class ChatPresence : public ChatPresenceProtocol {
public:
    explicit ChatPresence(ClientContext &context) : m_context(context) {}
    void setChatPresence(const QString &presence) override
    {
        // The controller is looked up for each choice and not kept, so this object can be adopted
        // in install() before the chat is made.
        auto *chat = m_context.service<TVXChatWindowController>();
        if (!chat)
            return;
        TVX_LOG_INFO("Chat presence {} chosen.", presence);
        if (presence == YXPChatPresenceUnavailable) {
            chat->disconnect();
            return;
        }
        // The presence is handed over right after connect(), without waiting for the outcome; a
        // chat that is already connected keeps its stream and only changes its presence.
        if (!chat->isConnected())
            chat->connect();
        chat->setPresence(presence);
    }

private:
    ClientContext &m_context;
};

// The chat window when it is made: a closed one is freed, and is not made again only to ask whether it shows.
QWidget *madeChatWindow()
{
    // Hidden top-level widgets are in this list too, so a window that was made but is not showing
    // is found as well.
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto chat = std::find_if(windows.begin(), windows.end(),
                                   [](QWidget *window) { return qobject_cast<TVXChatWindow *>(window) != nullptr; });
    return chat == windows.end() ? nullptr : *chat;
}

} // namespace

void ChatModule::install(ClientContext &context)
{
    // start() reads the archiving setting and the preferences pane reads the others, so they need
    // values before the user has chosen any. The 10 minutes lie within the 1 to 240 that the
    // pane's spin box accepts.
    context.registerDefaults({{QString::fromLatin1(ChatConstants::MessageArchivingKey), true},
                              {QString::fromLatin1(ChatConstants::MessageReceivedSoundKey), QString()},
                              {QString::fromLatin1(ChatConstants::ReplaceEmoticonsKey), true},
                              {QStringLiteral("AutomaticAwayOnInactivity"), true},
                              {QStringLiteral("AutomaticAwayInactivityDuration"), 10},
                              {QStringLiteral("AutomaticAwayOnScreensaver"), true},
                              {QStringLiteral("AutomaticAwayOnScreenLock"), true},
                              {QStringLiteral("AutomaticAwayOnCalendarEvent"), false}});
    context.setOwnedServiceFactory<TVXMessageArchivingCoreDataStorage>([] {
        return std::make_unique<TVXMessageArchivingCoreDataStorage>(TVXMessageArchivingCoreDataStorage::defaultFilePath());
    });
    context.setOwnedServiceFactory<ChatMessageBodyCache>([] { return std::make_unique<ChatMessageBodyCache>(); });
    // The protocol leads to the same cache object as the concrete type. The factory hands out a
    // plain pointer because the cache already has its owner through the registration above.
    context.setServiceFactory<ChatMessageBodyCacheProtocol>(
        [&context]() -> ChatMessageBodyCacheProtocol * { return context.service<ChatMessageBodyCache>(); });
    // Making the controller also looks up the archive and the sound library, so their factories
    // must not ask for the controller in turn, or the lookup would go round in a circle.
    context.setOwnedServiceFactory<TVXChatWindowController>([&context] {
        auto controller =
            std::make_unique<TVXChatWindowController>(context.settings(), context.service<TVXMessageArchivingCoreDataStorage>());
        controller->setAlertSounds(context.service<TVXAlertSoundLibrary>());
        // Asked at the time the name is needed, so the controller follows the manager's current
        // user name; without a manager the name is empty.
        controller->setOwnNameProvider([&context] {
            ConnectionManager *manager = context.connectionManager();
            return manager ? manager->userName() : QString();
        });
        // Those who follow the chat without making it (the bar's unread count) find it from now on.
        if (!context.existingService<ChatControllerProtocol>())
            context.setService<ChatControllerProtocol>(controller.get());
        return controller;
    });
    // A lookup by protocol goes through the concrete type, so both ways end at one controller and
    // one chat stream.
    context.setServiceFactory<ChatControllerProtocol>(
        [&context]() -> ChatControllerProtocol * { return context.service<TVXChatWindowController>(); });
    context.adoptService<ChatPresenceProtocol>(std::make_unique<ChatPresence>(context));

    // Chat notifications: a click opens the chat and shows the window; a reply is sent into the chat.
    ClientContext::NotificationRoute route;
    // A message is held back only if all of these hold: the chat window is active, a chat is
    // selected, and its JID equals the message's exactly. With chat A open in the active window, a
    // message from A is not shown but one from B is; with the window inactive both are.
    route.shouldPresent = [&context](const ClientContext::NotificationContent &content) {
        auto *chat = context.service<TVXChatWindowController>();
        const QString jid = content.userInfo.value(TVXUserNotificationUserInfoKeyJID).toString();
        return !(chat && chat->isWindowActive() && chat->selectedChat() && chat->selectedChat()->JID() == jid);
    };
    route.didActivate = [&context](const ClientContext::NotificationContent &content) {
        if (auto *chat = context.service<TVXChatWindowController>())
            chat->startChatWith(content.userInfo.value(TVXUserNotificationUserInfoKeyJID).toString(), QString(), true);
    };
    // The JID comes from the notification's own data, so the reply goes to the chat that was
    // announced, whichever chat is selected by now.
    route.didReply = [&context](const ClientContext::NotificationContent &content, const QString &reply) {
        if (auto *chat = context.service<TVXChatWindowController>())
            chat->startChatWithJabberID(content.userInfo.value(TVXUserNotificationUserInfoKeyJID).toString(), reply);
    };
    context.registerNotificationRoute(TVXUserNotificationTypeChatMessage, route);

    const QString identifier = QString::fromLatin1(TVXChatWindow::Identifier);
    context.registerWindow(
        {identifier, QStringLiteral("ChatWindow"), QCoreApplication::translate("ChatModule", "Chat"), [&context]() -> QWidget * {
             return new TVXChatWindow(context.service<TVXChatWindowController>(), context.service<ChatMessageBodyCache>());
         }});

    // The history window: made on first use, over the archive of the account the chat logs in with.
    context.setOwnedServiceFactory<TVXChatHistoryWindowController>([&context] {
        return std::make_unique<TVXChatHistoryWindowController>(context.service<TVXMessageArchivingCoreDataStorage>(),
                                                                context.service<TVXChatWindowController>(),
                                                                context.connectionManager());
    });
    context.registerWindow({QString::fromLatin1(TVXChatHistoryWindow::Identifier), QStringLiteral("ChatHistoryWindow"),
                            QCoreApplication::translate("ChatModule", "Chat History"), [&context]() -> QWidget * {
                                return new TVXChatHistoryWindow(context.service<TVXChatHistoryWindowController>(),
                                                                context.service<ChatMessageBodyCache>());
                            }});
    context.registerPreferencesPane(QStringLiteral("Chat"), [&context]() -> QWidget * {
        return new ChatPreferences(context.settings(), context.service<TVXMessageArchivingCoreDataStorage>(),
                                   context.service<TVXAlertSoundLibrary>());
    });
}

// Needs install() to have run, as each service used here comes from a factory registered there.
void ChatModule::start(ClientContext &context)
{
    TVX_LOG_INFO("Starting chat");
    auto *storage = context.service<TVXMessageArchivingCoreDataStorage>();
    Settings *settings = context.settings();
    // Applied before the controller is asked for below, so a controller made there starts on an
    // archive that already knows whether to keep its messages.
    storage->setPersistent(settings->boolForKey(QString::fromLatin1(ChatConstants::MessageArchivingKey)));
    auto *chat = context.service<TVXChatWindowController>();
    const QString identifier = QString::fromLatin1(TVXChatWindow::Identifier);
    chat->setShowWindow([&context, identifier] {
        if (QWidget *window = context.window(identifier)) {
            // show() alone would leave an open but covered window where it is; raising and
            // activating bring it to the front with the keyboard focus.
            window->show();
            window->raise();
            window->activateWindow();
        }
    });
    // Passes the count on to listeners that know only the notification's name, under the key
    // "count". Naming chat as the receiver ends the connection with the controller, so the
    // captured pointer is not used after it is gone.
    QObject::connect(chat, &TVXChatWindowController::newMessagesCountChanged, chat, [chat](int count) {
        NotificationCenter::defaultCenter()->post(
            QString::fromLatin1(ChatControllerProtocol::NewMessagesCountDidChangeNotification), chat,
            {{QStringLiteral("count"), count}});
    });
    QObject::connect(chat, &TVXChatWindowController::newMessagesCountChanged, chat,
                     [site = TVX_LOG_SITE](int count) { site.logDebug("Unread chat messages: {}", count); });
    // A received message asks for the user's attention once: the window's entry is marked while it is inactive.
    QObject::connect(chat, &TVXChatWindowController::attentionRequested, chat, [] {
        if (QApplication::applicationState() == Qt::ApplicationActive)
            return;
        if (QWidget *window = TVXChatWindow::attentionWindow(madeChatWindow()))
            QApplication::alert(window, TVXChatWindow::AttentionMs);
    });
    // Desktop notifications of messages (and their removal once read) are the shell's ChatMessageNotifications.
    QDBusConnection::sessionBus().connect(
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"), chat, SLOT(setScreensaverRunning(bool)));
    ConnectionManager *manager = context.connectionManager();
    // Without a manager there is no connection to follow; everything set up above still works.
    if (!manager)
        return;
    // Runs on changes of state only, so a connection has to be made after this point for the
    // handler to see it. The state is read from the manager when the signal arrives.
    QObject::connect(manager, &ConnectionManager::connectionStateChanged, chat, [manager, chat] {
        switch (manager->connectionState()) {
        case TVXConnectionStateConnected:
            chat->connect();
            break;
        case TVXConnectionStateNone:
        case TVXConnectionStateDisconnecting:
            chat->disconnect();
            break;
        // Other states leave the chat stream as it is, so it is neither opened early nor dropped
        // on the way to a connection.
        default:
            break;
        }
    });
}
