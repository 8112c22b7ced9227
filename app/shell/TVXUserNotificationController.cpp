/*
 * Turns program events into desktop notifications and routes the user's answers back by
 * notification type. Provider factories are registered in the context first; the first read of the
 * controller service runs them and hands the results to the controller, which keeps them alive.
 * Deliveries build a shared notification object and pass it to the notification centre on the
 * controller's thread, and that object's identity later serves to recognise, update or remove it.
 * The type and JID in the user info tie a notification to its route and its chat. The delegate
 * looks the type up in a table copied from the context's routes.
 */
#include "TVXUserNotificationController.h"

#include "CallNotifications.h"
#include "ChatNotifications.h"
#include "ClientContext.h"
#include "ConnectionManager.h"
#include "ErrorNotifications.h"
#include "FileTransferNotifications.h"
#include "Localization.h"
#include "Log.h"
#include "LogSite.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "TVXChatWindowController.h"

#include <QThread>
#include <QTimer>

void TVXRegisterUserNotificationProviders(ClientContext &context)
{
    // Wraps each maker so that its result becomes a shared_ptr<void>. The pointer made by
    // make_shared still destroys the real type, so the context needs to know none of the provider
    // classes.
    const auto provider = [&context](const char *name, auto make) {
        context.registerNotificationProvider(QString::fromLatin1(name), [make]() -> std::shared_ptr<void> { return make(); });
    };
    provider("MissedCallNotifications", [] { return std::make_shared<MissedCallNotifications>(); });
    provider("FaxNotifications", [] { return std::make_shared<FaxNotifications>(); });
    provider("RedirectNotifications", [] { return std::make_shared<RedirectNotifications>(); });
    // The chat controller is made on first use (its stream and archive once the first window is up): the provider
    // sees its stream from then on.
    provider("ChatMessageNotifications", [&context] {
        auto notifications = std::make_shared<ChatMessageNotifications>();
        // The callback holds a plain pointer rather than a shared one, so registering it does not
        // by itself keep the provider alive.
        context.whenMade<TVXChatWindowController>(notifications.get(), [notifications = notifications.get()](
                                                                           TVXChatWindowController *chat) { notifications->setChat(chat); });
        return notifications;
    });
    provider("FileTransferNotifications", [] { return std::make_shared<FileTransferNotifications>(); });
    provider("SoftPhoneNotifications", [] { return std::make_shared<SoftPhoneNotifications>(); });
    provider("ErrorNotifications", [] { return std::make_shared<ErrorNotifications>(); });
}

// Each call runs the factories again and gives a separate set of providers. An empty factory, or
// one that answers null, is left out, so the result holds no null entries.
std::vector<std::shared_ptr<void>> TVXAllUserNotificationProviders(const ClientContext &context)
{
    std::vector<std::shared_ptr<void>> providers;
    for (const auto &[name, make] : context.notificationProviders())
        if (std::shared_ptr<void> provider = make ? make() : nullptr)
            providers.push_back(std::move(provider));
    return providers;
}

// Both factories keep a reference to context, so it must outlive them. Providers have to be
// registered before the controller is first read: the list is taken once at that moment and a
// later registration does not reach it.
void TVXUserNotificationController::install(ClientContext &context)
{
    // The providers are made with the controller, at its first read (early in start-up).
    context.setServiceFactory<TVXUserNotificationController>([&context]() -> TVXUserNotificationController * {
        // The centre is also the QObject parent, so the controller is destroyed with it. The null
        // settings make settings() fall back to the registry's user defaults.
        return new TVXUserNotificationController(UserNotificationCenter::defaultCenter(),
                                                 TVXAllUserNotificationProviders(context), nullptr,
                                                 UserNotificationCenter::defaultCenter());
    });
    ServiceRegistry::setUserNotificationControllerFactory(
        [&context]() -> UserNotificationControllerProtocol * { return context.service<TVXUserNotificationController>(); });
}

// The centre is used without a null check and must be valid. The providers are only stored here,
// and holding them is what keeps them alive; settings may be null.
TVXUserNotificationController::TVXUserNotificationController(UserNotificationCenter *center,
                                                             std::vector<std::shared_ptr<void>> notificationProviders,
                                                             Settings *settings, QObject *parent)
    : QObject(parent), m_center(center), m_notificationProviders(std::move(notificationProviders)), m_settings(settings)
{
}

TVXUserNotificationController::~TVXUserNotificationController() = default;

// The fallback is looked up on every call, so the registry's current user defaults are used rather
// than those present at construction.
Settings *TVXUserNotificationController::settings() const
{
    return m_settings ? m_settings : ServiceRegistry::userDefaults();
}

// The comparison is with the thread this object lives in. A queued call has the controller as its
// context, so Qt drops it if the controller is destroyed before it runs.
void TVXUserNotificationController::onMainThread(std::function<void()> f)
{
    if (QThread::currentThread() == thread())
        f();
    else
        QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

// The empty user info leaves the notification without a type and without buttons, so it has no
// route to answer an activation.
void TVXUserNotificationController::deliverNotificationWithTitle(const QString &title, const QString &informativeText)
{
    deliverNotification(title, informativeText, {}, {});
}

void TVXUserNotificationController::deliverNotificationWithError(const Error &error)
{
    deliverNotification(error);
}

void TVXUserNotificationController::deliverNotification(const QString &title, const QString &informativeText,
                                                        const QVariantMap &userInfo, const QImage &contentImage)
{
    deliver(title, informativeText, userInfo, contentImage);
}

// Called from another thread, this returns before the centre has seen the notification. The caller
// gets the same shared object that is delivered, so it can compare pointers later to recognise it.
DesktopNotificationPtr TVXUserNotificationController::deliver(const QString &title, const QString &informativeText,
                                                              const QVariantMap &userInfo, const QImage &contentImage)
{
    auto notification = std::make_shared<DesktopNotification>();
    notification->title = title;
    notification->informativeText = informativeText;
    notification->contentImage = contentImage;
    // User info is what a route needs to answer, so the buttons depend on it. An error type gives
    // an action button only, a chat message gives action and reply, and an empty map gives
    // neither.
    if (!userInfo.isEmpty()) {
        notification->userInfo = userInfo;
        notification->hasActionButton = true;
        notification->hasReplyButton =
            userInfo.value(TVXUserNotificationUserInfoKeyType).toString() == TVXUserNotificationTypeChatMessage;
    }
    // The lambda's copy of the shared pointer keeps the notification alive until a queued call has
    // run, even if the caller drops its own.
    onMainThread([this, notification] { m_center->deliverNotification(notification); });
    return notification;
}

// The two switches are independent: with general error messages off and the credentials switch on,
// a refused login is still delivered while other errors are not.
bool TVXUserNotificationController::shouldDeliverNotification(const Error &error) const
{
    // A missing password or rejected credentials have a switch of their own.
    if (isCredentialsError(error))
        return settings()->boolForKey(SettingsKeys::ShowWrongUsernamePasswordNotification);
    return settings()->boolForKey(SettingsKeys::ShowErrorMessageNotification);
}

// Delivers the error if its switch allows it. Credentials errors additionally wait for the
// centre's report on this very notification, and an identifier of 0 in that report leads to the
// alert; other errors end after the delivery.
void TVXUserNotificationController::deliverNotification(const Error &error)
{
    if (!shouldDeliverNotification(error))
        return;
    const QString title = error.localizedDescription();
    const QString text = error.localizedFailureReason();
    const DesktopNotificationPtr notification =
        deliver(title, text, {{TVXUserNotificationUserInfoKeyType, TVXUserNotificationTypeErrorMessage}}, {});
    if (!isCredentialsError(error))
        return;
    // Refused credentials leave the user not connected: where no notification server shows why (none runs, or it
    // failed), the program's own alert does.
    auto watch = std::make_shared<QMetaObject::Connection>();
    // The texts are copied because the alert runs later, when the error passed by reference may be
    // gone.
    const auto showAlert = [title, text, site = TVX_LOG_SITE] {
        site.logInfo("No notification server showed \"{}\": the program's alert does.", title);
        if (ConnectionPromptsProtocol *prompts = ServiceRegistry::connectionPrompts())
            prompts->runAlert(ConnectionPromptsProtocol::AlertStyle::Warning, title, text);
    };
    *watch =
        QObject::connect(m_center, &UserNotificationCenter::notificationDelivered, this,
                         [this, notification, watch, showAlert](const DesktopNotificationPtr &delivered, quint32 identifier) {
                             // The signal reports every delivery of the centre, so those of other
                             // notifications are passed over by pointer comparison and the watch
                             // stays on.
                             if (delivered != notification)
                                 return;
                             // Ending the watch at the first report makes it one-shot: a later
                             // delivery of the same object raises no second alert. The handle sits
                             // in a shared pointer because it is assigned only after connect()
                             // returns, when the lambda has already been made.
                             QObject::disconnect(*watch);
                             if (identifier == 0) // out of the bus's answer before the alert waits for the user
                                 QTimer::singleShot(0, this, showAlert);
                         });
}

// Domain and code are tested together, since the same number may mean something else in another
// domain.
bool TVXUserNotificationController::isCredentialsError(const Error &error)
{
    return error.domain() == ConnectionManager::ErrorDomain &&
           (error.code() == ConnectionManagerErrorPasswordMissing || error.code() == ConnectionManagerErrorNotAuthorized);
}

// The JID must really be stored as a string. Without that test a chat notification lacking a JID
// would turn into an empty string and match an empty jabberID.
bool TVXUserNotificationController::isChatMessageNotification(const DesktopNotification &notification, const QString &jabberID)
{
    const QVariant jid = notification.userInfo.value(TVXUserNotificationUserInfoKeyJID);
    return notification.userInfo.value(TVXUserNotificationUserInfoKeyType).toString() == TVXUserNotificationTypeChatMessage &&
           jid.userType() == QMetaType::QString && jid.toString() == jabberID;
}

void TVXUserNotificationController::deliverChatMessageNotification(const QString &jabberID, const QString &title,
                                                                   const QString &informativeText, const QImage &contentImage)
{
    // The search and the delivery run as one step on the controller's thread, so two messages for
    // a chat from other threads are handled one after the other: the second finds what the first
    // has delivered.
    onMainThread([=, this] {
        for (const DesktopNotificationPtr &delivered : m_center->deliveredNotifications()) {
            if (!isChatMessageNotification(*delivered, jabberID))
                continue;
            // The chat keeps one notification that shows its latest message.
            delivered->title = title;
            // Type, JID and buttons stay as they were, since they are the same for each message of
            // the chat. Delivering the same object again is what makes this an update, and the
            // return keeps the new notification below from being made as well.
            delivered->informativeText = informativeText;
            delivered->contentImage = contentImage;
            m_center->deliverNotification(delivered);
            return;
        }
        // Reached when no delivered notification belongs to the chat. This already runs on the
        // controller's thread, so the delivery happens at once and is not queued again.
        deliverNotification(title, informativeText,
                            {{TVXUserNotificationUserInfoKeyType, TVXUserNotificationTypeChatMessage},
                             {TVXUserNotificationUserInfoKeyJID, jabberID}},
                            contentImage);
    });
}

void TVXUserNotificationController::removeChatMessageNotifications(const QString &jabberID)
{
    onMainThread([=, this] {
        // Matches are collected first and removed in a second loop, so that no removal happens
        // while the centre's list is being walked.
        QList<DesktopNotificationPtr> matching;
        for (const DesktopNotificationPtr &delivered : m_center->deliveredNotifications())
            if (isChatMessageNotification(*delivered, jabberID))
                matching.append(delivered);
        for (const DesktopNotificationPtr &notification : matching)
            m_center->removeDeliveredNotification(notification);
    });
}

void TVXUserNotificationController::setConnectionLostUserNotification(const DesktopNotificationPtr &notification)
{
    // The local copy keeps the old notification alive until it is removed. The slot already holds
    // the new value when the centre is called, so code reading it during those calls does not see
    // the outgoing one.
    const DesktopNotificationPtr old = m_connectionLostUserNotification;
    m_connectionLostUserNotification = notification;
    if (old)
        m_center->removeDeliveredNotification(old);
    if (notification)
        m_center->deliverNotification(notification);
}

void TVXUserNotificationController::showConnectionLostNotification()
{
    // With error messages switched off the slot is left untouched, so a notification shown earlier
    // stays until it is hidden.
    if (!settings()->boolForKey(SettingsKeys::ShowErrorMessageNotification))
        return;
    auto notification = std::make_shared<DesktopNotification>();
    notification->title = TVXLocalizedString(QStringLiteral("ConnectionLostErrorTitle"));
    notification->informativeText = TVXLocalizedString(QStringLiteral("ConnectionLostErrorText"));
    setConnectionLostUserNotification(notification);
}

// Does not ask the setting, so a notification shown before the switch was turned off can still be
// removed. With an empty slot it does nothing.
void TVXUserNotificationController::hideConnectionLostNotification()
{
    setConnectionLostUserNotification(nullptr);
}

// Copies each route into its closures, so the table needs no context afterwards; routes registered
// after this call are not in it.
TVXUserNotificationCenterDelegate::Routes TVXUserNotificationCenterDelegate::routesOf(const ClientContext &context)
{
    const auto content = [](const DesktopNotification &n) {
        return ClientContext::NotificationContent{n.title, n.informativeText, n.userInfo};
    };
    Routes routes;
    for (const auto &[type, route] : context.notificationRoutes()) {
        // A route without a presentation test always shows. A reply to a route that has no reply
        // answer falls through to its activation answer, which gets the content without the reply
        // text.
        routes.insert(type, {[route = route, content](const DesktopNotification &n) {
                                 return !route.shouldPresent || route.shouldPresent(content(n));
                             },
                             [route = route, content](const DesktopNotification &n) {
                                 // A reply goes to the route's reply answer when it has one.
                                 if (n.activationType == DesktopNotification::ActivationType::replied && route.didReply)
                                     route.didReply(content(n), n.response);
                                 else if (route.didActivate)
                                     route.didActivate(content(n));
                             }});
    }
    return routes;
}

TVXUserNotificationCenterDelegate::TVXUserNotificationCenterDelegate(Routes notificationDelegates)
    : m_notificationDelegates(std::move(notificationDelegates))
{
}

// No value means a missing or non-string type. An empty string is still a type and goes through
// the lookup.
std::optional<QString> TVXUserNotificationCenterDelegate::notificationType(const DesktopNotification &notification)
{
    const QVariant type = notification.userInfo.value(TVXUserNotificationUserInfoKeyType);
    if (type.userType() != QMetaType::QString)
        return std::nullopt;
    return type.toString();
}

// Showing is the default at each step: without a type, without a route or without a test the
// answer is true, so only a route's own test can hold a notification back.
bool TVXUserNotificationCenterDelegate::shouldPresentNotification(const DesktopNotification &notification) const
{
    const std::optional<QString> type = notificationType(notification);
    if (!type)
        return true;
    const auto route = m_notificationDelegates.constFind(*type);
    if (route == m_notificationDelegates.constEnd() || !route->shouldPresent)
        return true;
    return route->shouldPresent(notification);
}

void TVXUserNotificationCenterDelegate::didActivateNotification(const DesktopNotification &notification) const
{
    const std::optional<QString> type = notificationType(notification);
    if (!type)
        return;
    const auto route = m_notificationDelegates.constFind(*type);
    if (route != m_notificationDelegates.constEnd() && route->didActivate)
        route->didActivate(notification);
}

// Both closures hold this object's address, so it must stay alive and in place for as long as the
// centre uses the delegate.
UserNotificationCenter::Delegate TVXUserNotificationCenterDelegate::asCenterDelegate() const
{
    return {[this](const DesktopNotification &n) { return shouldPresentNotification(n); },
            [this](const DesktopNotification &n) { didActivateNotification(n); }};
}
