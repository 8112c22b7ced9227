#include "ChatModule.h"

#include "ChatConstants.h"
#include "ChatMessageBodyCache.h"
#include "ClientContext.h"
#include "ConnectionManager.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "Settings.h"
#include "ShellServices.h"
#include "TVXChatWindow.h"
#include "TVXChatWindowController.h"
#include "TVXMessageArchivingCoreDataStorage.h"

#include <QCoreApplication>
#include <QWidget>

namespace {

// The bar's chat presence menu: "UNAVAILABLE" disconnects, anything else connects when needed and sets it.
class ChatPresence : public ChatPresenceProtocol {
public:
    explicit ChatPresence(ClientContext &context) : m_context(context) {}
    void setChatPresence(const QString &presence) override
    {
        auto *chat = m_context.service<TVXChatWindowController>();
        if (!chat)
            return;
        TVX_LOG_INFO("Chat presence {} chosen.", presence);
        if (presence == QLatin1String(ChatConstants::PresenceUnavailable)) {
            chat->disconnect();
            return;
        }
        if (!chat->isConnected())
            chat->connect();
        chat->setPresence(presence);
    }

private:
    ClientContext &m_context;
};

} // namespace

void ChatModule::install(ClientContext &context)
{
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
    context.setServiceFactory<ChatMessageBodyCacheProtocol>(
        [&context]() -> ChatMessageBodyCacheProtocol * { return context.service<ChatMessageBodyCache>(); });
    context.setOwnedServiceFactory<TVXChatWindowController>([&context] {
        auto controller =
            std::make_unique<TVXChatWindowController>(context.settings(), context.service<TVXMessageArchivingCoreDataStorage>());
        controller->setOwnNameProvider([&context] {
            ConnectionManager *manager = context.connectionManager();
            return manager ? manager->userName() : QString();
        });
        return controller;
    });
    context.setServiceFactory<ChatControllerProtocol>(
        [&context]() -> ChatControllerProtocol * { return context.service<TVXChatWindowController>(); });
    context.adoptService<ChatPresenceProtocol>(std::make_unique<ChatPresence>(context));

    const QString identifier = QString::fromLatin1(TVXChatWindow::Identifier);
    context.registerWindow(
        {identifier, QStringLiteral("ChatWindow"), QCoreApplication::translate("ChatModule", "Chat"), [&context]() -> QWidget * {
             return new TVXChatWindow(context.service<TVXChatWindowController>(), context.service<ChatMessageBodyCache>());
         }});
}

void ChatModule::start(ClientContext &context)
{
    TVX_LOG_INFO("Starting chat");
    auto *storage = context.service<TVXMessageArchivingCoreDataStorage>();
    Settings *settings = context.settings();
    storage->setPersistent(settings->boolForKey(QString::fromLatin1(ChatConstants::MessageArchivingKey)));
    auto *chat = context.service<TVXChatWindowController>();
    const QString identifier = QString::fromLatin1(TVXChatWindow::Identifier);
    chat->setShowWindow([&context, identifier] {
        if (QWidget *window = context.window(identifier)) {
            window->show();
            window->raise();
            window->activateWindow();
        }
    });
    QObject::connect(chat, &TVXChatWindowController::newMessagesCountChanged, chat, [chat](int count) {
        NotificationCenter::defaultCenter()->post(
            QString::fromLatin1(ChatControllerProtocol::NewMessagesCountDidChangeNotification), chat,
            {{QStringLiteral("count"), count}});
    });
    ConnectionManager *manager = context.connectionManager();
    if (!manager)
        return;
    QObject::connect(manager, &ConnectionManager::connectionStateChanged, chat, [manager, chat] {
        switch (manager->connectionState()) {
        case TVXConnectionStateConnected:
            chat->connect();
            break;
        case TVXConnectionStateNone:
        case TVXConnectionStateDisconnecting:
            chat->disconnect();
            break;
        default:
            break;
        }
    });
}
