#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QImage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A desktop notification server for tests (org.freedesktop.Notifications) on the session bus of the test (a
// private one: tests that use it run inside with-keyring's bus). It records every Notify and CloseNotification,
// offers the capabilities it is given (markup, actions, inline reply), and emits the signals a person's clicks
// would: ActionInvoked, NotificationReplied, NotificationClosed. It talks on a bus connection of its own, so the
// program under test in the same process reaches it through the bus as it would reach a real one.
//
// Lives on the thread that made it.
class NotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notification {
        uint id = 0;
        uint replacesId = 0;
        QString appName;
        QString summary;
        QString body;
        QStringList actions; // key, label, key, label, ...
        QVariantMap hints;
        bool closedByClient = false;
        // The picture of the "image-data" hint; null without one (or one that does not read).
        QImage image;
        // Action keys only.
        QStringList actionKeys() const;
        bool hasImage() const { return hints.contains(QStringLiteral("image-data")); }
    };

    static QStringList allCapabilities() { return {"actions", "body", "body-markup", "inline-reply"}; }

    explicit NotificationServer(const QStringList &capabilities = allCapabilities(), QObject *parent = nullptr);
    ~NotificationServer() override;

    // Takes the name on the session bus; false when another server holds it.
    bool start();
    // Every Notify received, in order (a replacement is a new entry with replacesId set).
    const QList<Notification> &received() const { return m_received; }
    // The notifications on screen now, by id: the latest contents of each.
    QList<Notification> shown() const;
    QList<uint> closedByClient() const { return m_closed; }
    void clear();

    // What a person does.
    void invokeAction(uint id, const QString &actionKey);
    void reply(uint id, const QString &text);
    // The person dismisses it (reason 2).
    void dismiss(uint id);
    // The next count Notify calls are answered with an error and show nothing.
    void refuseNotifications(int count) { m_refusals = count; }

public slots:
    // The server's interface.
    QStringList GetCapabilities();
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int expireTimeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

private:
    void emitSignal(const QString &name, const QVariantList &arguments);

    QDBusConnection m_bus;
    QStringList m_capabilities;
    QList<Notification> m_received;
    QMap<uint, Notification> m_shown;
    QList<uint> m_closed;
    uint m_nextId = 1;
    int m_refusals = 0;
};
