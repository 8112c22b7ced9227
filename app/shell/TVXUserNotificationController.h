#pragma once

#include "ServiceProtocols.h"
#include "ServiceRegistry.h"
#include "UserNotificationCenter.h"

#include <QObject>
#include <memory>
#include <vector>

class ClientContext;
class Settings;

// A source of desktop notifications: registered in the program's context by its module, made once by
// TVXAllUserNotificationProviders(), subscribed to its events from its creation, kept by the controller to the end of
// the process.
class TVXUserNotificationProvider {
public:
    virtual ~TVXUserNotificationProvider() = default;
};

// Registers the shell's notification providers in context (its module's install): missed calls, faxes, redirects,
// chat messages, chat file transfers, the softphone and failed requests.
void TVXRegisterUserNotificationProviders(ClientContext &context);

// One new instance of every notification provider registered in context.
std::vector<std::shared_ptr<void>> TVXAllUserNotificationProviders(const ClientContext &context);

// Every desktop notification of the program passes through here: plain, error, missed-call and chat deliveries,
// one chat notification per chat updated in place, the one connection-lost notification, and the settings filter
// of error notifications (read at each event, never cached).
//
// Lives on the main thread; deliveries from other threads (the softphone's) move to it.
class TVXUserNotificationController : public QObject, public UserNotificationControllerProtocol {
    Q_OBJECT
public:
    TVXUserNotificationController(UserNotificationCenter *center, std::vector<std::shared_ptr<void>> notificationProviders,
                                  Settings *settings = nullptr, QObject *parent = nullptr);
    ~TVXUserNotificationController() override;

    // Makes context's user-notification controller this class (by its type and as the registry's entry), on the
    // session bus's notification server; the controller and the providers registered in context are made at the
    // first read of that entry.
    static void install(ClientContext &context);

    UserNotificationCenter *center() const { return m_center; }
    const std::vector<std::shared_ptr<void>> &notificationProviders() const { return m_notificationProviders; }
    DesktopNotificationPtr connectionLostUserNotification() const { return m_connectionLostUserNotification; }
    // Removes the notification in the slot and delivers the new one (none: only removes).
    void setConnectionLostUserNotification(const DesktopNotificationPtr &notification);

    void deliverNotificationWithTitle(const QString &title, const QString &informativeText) override;
    void deliverNotificationWithError(const Error &error) override;
    void showConnectionLostNotification() override;
    void hideConnectionLostNotification() override;

    void deliverNotification(const QString &title, const QString &informativeText, const QVariantMap &userInfo,
                             const QImage &contentImage) override;
    void deliverNotification(const Error &error) override;
    bool shouldDeliverNotification(const Error &error) const override;
    void deliverChatMessageNotification(const QString &jabberID, const QString &title, const QString &informativeText,
                                        const QImage &contentImage) override;
    void removeChatMessageNotifications(const QString &jabberID) override;

    // Whether a delivered notification is the chat notification of jabberID.
    static bool isChatMessageNotification(const DesktopNotification &notification, const QString &jabberID);

private:
    // A missing password or refused credentials.
    static bool isCredentialsError(const Error &error);
    // Delivers a notification made of the arguments (on the main thread) and answers it.
    DesktopNotificationPtr deliver(const QString &title, const QString &informativeText, const QVariantMap &userInfo,
                                   const QImage &contentImage);
    // Runs f on the main thread: at once there, else queued.
    void onMainThread(std::function<void()> f);
    Settings *settings() const;

    UserNotificationCenter *m_center;
    std::vector<std::shared_ptr<void>> m_notificationProviders;
    Settings *m_settings;
    DesktopNotificationPtr m_connectionLostUserNotification;
};

// The centre's delegate: by a notification's "type", whether it shows while the program is in front and who
// answers its activation. Missed calls go to the missed-call delegate; untyped notifications and types without a
// route always show and start nothing.
class TVXUserNotificationCenterDelegate {
public:
    using Routes = QMap<QString, UserNotificationCenter::Delegate>;

    explicit TVXUserNotificationCenterDelegate(Routes notificationDelegates);
    // The routes the modules registered in the context, by the notification's type.
    static Routes routesOf(const ClientContext &context);

    static std::optional<QString> notificationType(const DesktopNotification &notification);
    bool shouldPresentNotification(const DesktopNotification &notification) const;
    void didActivateNotification(const DesktopNotification &notification) const;
    // The two as the centre's delegate.
    UserNotificationCenter::Delegate asCenterDelegate() const;

private:
    Routes m_notificationDelegates;
};
