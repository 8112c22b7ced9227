/*
 * Keeps a mutex-guarded list of observers and calls the matching ones synchronously on the posting
 * thread. Removal goes through removeIf(), which clears an observer's shared alive flag besides
 * erasing it, so a post() already walking its own copy of the list notices. Handlers run with the
 * mutex released, which lets them add, remove or post in turn.
 */
#include "NotificationCenter.h"

#include <QMutexLocker>
#include <algorithm>

NotificationCenter *NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return &center;
}

NotificationCenter::Token NotificationCenter::addObserver(QObject *owner, const QString &name, const QObject *sender, Handler handler)
{
    Q_ASSERT(owner);
    QMutexLocker lock(&m_mutex);
    const Token token = m_nextToken++;
    m_observers.push_back({token, owner, owner, name, sender, std::make_shared<Handler>(std::move(handler)),
                           std::make_shared<std::atomic_bool>(true)});
    // One destroyed connection serves an owner's observers. It stays in the map after
    // removeObserver(), so a later addObserver() for the same owner reuses it.
    if (!m_ownerConnections.contains(owner)) {
        m_ownerConnections.insert(owner, QObject::connect(owner, &QObject::destroyed, [this, owner] {
            // Takes m_mutex itself, and the mutex is not recursive, so this must return before the
            // lock below is taken.
            removeObserver(owner);
            QMutexLocker lock(&m_mutex);
            m_ownerConnections.remove(owner);
        }));
    }
    return token;
}

NotificationCenter::~NotificationCenter()
{
    // The connected lambdas capture this, so they must not fire once the center is gone.
    for (const auto &connection : std::as_const(m_ownerConnections))
        QObject::disconnect(connection);
}

void NotificationCenter::removeIf(const std::function<bool(const Observer &)> &match)
{
    QMutexLocker lock(&m_mutex);
    for (auto it = m_observers.begin(); it != m_observers.end();) {
        if (match(*it)) {
            it->alive->store(false);
            it = m_observers.erase(it);
        } else {
            ++it;
        }
    }
}

void NotificationCenter::removeObserver(Token token)
{
    removeIf([token](const Observer &o) { return o.token == token; });
}

void NotificationCenter::removeObserver(const QObject *owner, const QString &name)
{
    // With a name given, observers registered under the empty name stay, although they receive
    // that name too.
    removeIf([owner, &name](const Observer &o) { return o.owner == owner && (name.isEmpty() || o.name == name); });
}

void NotificationCenter::post(const Notification &notification)
{
    std::vector<Observer> matching;
    {
        QMutexLocker lock(&m_mutex);
        for (const auto &o : m_observers) {
            if ((o.name.isEmpty() || o.name == notification.name) && (!o.sender || o.sender == notification.object))
                matching.push_back(o);
        }
    }
    // The copies share handler and flag with the list, so a handler that removes its own observer
    // does not destroy the function it is running in. Observers added meanwhile wait for the next
    // post.
    for (const auto &o : matching) {
        // Skip observers removed by an earlier handler of this same post.
        if (o.alive->load() && o.ownerGuard)
            (*o.handler)(notification);
    }
}

void NotificationCenter::post(const QString &name, QObject *object, const QVariantMap &userInfo)
{
    post(Notification{name, object, userInfo});
}

int NotificationCenter::observerCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_observers.size());
}
