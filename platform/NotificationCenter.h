#pragma once

#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// One notification: its name, the object that posted it (may be null) and details.
struct Notification {
    QString name;
    QObject *object = nullptr;
    QVariantMap userInfo;
};

// Fan-out of named notifications. post() delivers synchronously on the posting thread to every matching
// observer, in the order they were added. An observer belongs to an owner object: it is removed by
// removeObserver(owner) or when the owner is destroyed, so no observer outlives its owner.
//
// Thread-safe; observers may add or remove observers (themselves included) while being notified.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification &)>;
    using Token = quint64;

    static NotificationCenter *defaultCenter();

    NotificationCenter() = default;
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    // Observes notifications named name (every name when empty) posted by sender (any sender when null).
    Token addObserver(QObject *owner, const QString &name, const QObject *sender, Handler handler);
    Token addObserver(QObject *owner, const QString &name, Handler handler) { return addObserver(owner, name, nullptr, std::move(handler)); }

    void removeObserver(Token token);
    // Removes every observer of owner, or only those for name when name is not empty.
    void removeObserver(const QObject *owner, const QString &name = {});

    void post(const Notification &notification);
    void post(const QString &name, QObject *object = nullptr, const QVariantMap &userInfo = {});

    int observerCount() const;

private:
    struct Observer {
        Token token;
        const QObject *owner;
        QPointer<QObject> ownerGuard;
        QString name;
        const QObject *sender;
        std::shared_ptr<Handler> handler;
        std::shared_ptr<std::atomic_bool> alive;
    };

    void removeIf(const std::function<bool(const Observer &)> &match);

    mutable QMutex m_mutex;
    std::vector<Observer> m_observers;
    QHash<const QObject *, QMetaObject::Connection> m_ownerConnections;
    Token m_nextToken = 1;
};
