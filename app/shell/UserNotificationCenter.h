#pragma once

#include "CallServices.h"

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

// One desktop notification: what it shows, its user info and buttons, and, once activated, how.
struct DesktopNotification {
    enum class ActivationType { none, contentsClicked, actionButtonClicked, replied };

    QString title;
    QString informativeText; // may be empty
    QImage contentImage;     // may be null
    QVariantMap userInfo;
    bool hasActionButton = false;
    bool hasReplyButton = false;
    // Set when the user activates it.
    ActivationType activationType = ActivationType::none;
    QString response; // the reply's text

    // The notification as the centre's delegates (missed calls, chat) read it.
    UserNotification content() const { return {title, informativeText, userInfo}; }
};
using DesktopNotificationPtr = std::shared_ptr<DesktopNotification>;

// The desktop's notification server (org.freedesktop.Notifications on the session bus) as a notification centre:
// delivers notifications, replaces one delivered before in place (the same object delivered again), removes them,
// keeps the list of those still delivered (until the server reports them closed) and hands the user's clicks and
// replies to its delegate. Texts are shown as plain text: where the server reads markup in the body, the body is
// escaped. Action buttons are offered only where the server has actions, a reply field only where it has
// "inline-reply"; else a click on the notification is the only answer.
//
// Main thread only. Nothing waits for the server: a notification gets its server id when the answer comes, and the
// first deliveries go out once the server has told its capabilities.
class UserNotificationCenter : public QObject {
    Q_OBJECT
public:
    // The centre's delegate: whether a notification is shown (asked before each delivery), and what an activation
    // does.
    struct Delegate {
        std::function<bool(const DesktopNotification &)> shouldPresent;
        std::function<void(const DesktopNotification &)> didActivate;
    };

    static constexpr const char *Service = "org.freedesktop.Notifications";
    static constexpr const char *Path = "/org/freedesktop/Notifications";
    // The action keys: a click on the notification, its action button, its reply.
    static constexpr const char *DefaultActionKey = "default";
    static constexpr const char *ShowActionKey = "show";
    static constexpr const char *ReplyActionKey = "inline-reply";

    explicit UserNotificationCenter(const QDBusConnection &bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~UserNotificationCenter() override;

    // The process's centre on the session bus.
    static UserNotificationCenter *defaultCenter();

    void setDelegate(Delegate delegate) { m_delegate = std::move(delegate); }

    // Shows notification, or, when it is delivered already, shows its new contents in its place.
    void deliverNotification(const DesktopNotificationPtr &notification);
    // Takes a delivered notification off the screen; one no longer delivered is left alone.
    void removeDeliveredNotification(const DesktopNotificationPtr &notification);
    // Still delivered, in the order of delivery.
    QList<DesktopNotificationPtr> deliveredNotifications() const;
    // The server's id of a delivered notification; 0 until the server has answered.
    quint32 serverIdentifier(const DesktopNotificationPtr &notification) const;

    // The server's capabilities, asked at the first delivery (empty until it answers, and when none answers).
    QStringList capabilities() const;

signals:
    // The server has answered a delivery (with its id, or with an error: 0).
    void notificationDelivered(const DesktopNotificationPtr &notification, quint32 identifier);

private slots:
    void actionInvoked(uint identifier, const QString &actionKey);
    void notificationReplied(uint identifier, const QString &text);
    void notificationClosed(uint identifier, uint reason);

private:
    struct Entry {
        DesktopNotificationPtr notification;
        quint32 identifier = 0;
        bool inFlight = false; // a Notify waits for its answer
        bool resend = false;   // new contents while in flight
        bool removed = false;  // removed while in flight
        bool waiting = false;  // for the server's capabilities
    };

    void send(Entry &entry);
    // The server's answer to a delivery: its id, or an error.
    void notificationShown(const DesktopNotificationPtr &notification, quint32 identifier, const QString &error);
    void requestCapabilities();
    Entry *entryFor(const DesktopNotificationPtr &notification);
    Entry *entryFor(quint32 identifier);
    void activate(quint32 identifier, DesktopNotification::ActivationType type, const QString &response);

    QDBusConnection m_bus;
    Delegate m_delegate;
    std::vector<Entry> m_entries;
    std::optional<QStringList> m_capabilities;
    bool m_capabilitiesRequested = false;
    bool m_serverMissing = false;
};
