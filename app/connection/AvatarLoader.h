#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class CacheManagerProtocol;
class Error;
class QXmppClient;
class XMPPYXPModule;

// The one way to an avatar picture by its server hash: the avatar cache first, else the server (getImageOfHash,
// or getImageForKey for the picture of a function key's user), whose answer is decoded once (AvatarImageDecoder) and stored in
// the cache. One request per hash however many ask for it while it is out.
//
// A hash that is empty, too long or no safe cache file name is never sent. A request goes out only while the
// stream is authenticated: one asked for before (a fetch delayed past a logout, or made while the next stream logs
// in) is not sent, since a stanza before the login makes the server close the stream. The requests out when the
// stream goes down are given up, and a late answer to them is dropped.
//
// Each waiter is held by a context object: one gone by the answer hears nothing, and an answer nobody waits for
// any more is neither decoded nor stored. A failed request stores nothing.
//
// Owned by the connection manager (ConnectionManager::avatarLoader()). Main thread: load() is called there and
// completions run there, never inside load().
class AvatarLoader : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(const QImage &image)>;
    // A completion also told why no picture came: a null image goes with an error saying why, a picture with none.
    using Answer = std::function<void(const QImage &image, const Error &error)>;

    // The longest hash taken, in bytes of its file name (a file system's name limit).
    static constexpr int MaximumHashBytes = 255;

    // Requests go to module over stream (both outlive the loader).
    AvatarLoader(XMPPYXPModule *module, QXmppClient *stream, QObject *parent = nullptr);
    ~AvatarLoader() override;

    // The cache read and written: the one set here (not owned), else the program's of the moment.
    void setCacheManager(CacheManagerProtocol *cache) { m_cache = cache; }
    CacheManagerProtocol *cacheManager() const;

    // True when hash may be asked of the server and name a cache file.
    static bool isValidHash(const QString &hash);

    // The picture stored in the cache under hash, or a null image; nothing is asked of the server.
    QImage cachedImage(const QString &hash) const;

    // The cached picture of hash at once. When there is none, a null image: the server is asked (or the request out
    // for hash is joined) and completion runs later, once, with the picture or a null image when none is to be had
    // (an invalid hash, the stream not logged in, a server error, data that is no picture, the stream going down),
    // unless context is gone by then. With functionKeyID, a request made asks for the picture of that key's user
    // (getImageForKey); its answer must name hash.
    QImage load(const QString &hash, QObject *context, Completion completion, const QString &functionKeyID = {});
    // The same, the answer told why when no picture came.
    QImage load(const QString &hash, QObject *context, Answer answer, const QString &functionKeyID = {});

    // The hashes whose request is out.
    QStringList pendingHashes() const { return m_pending.keys(); }

private:
    struct Waiter {
        QPointer<QObject> context;
        Answer completion;
    };
    struct Pending {
        quint64 session = 0;
        QList<Waiter> waiters;
    };
    void request(const QString &hash, const QString &functionKeyID);
    void answered(const QString &hash, quint64 session, const QVariant &result, const Error &error);
    void streamDidDisconnect();
    static Error failure(const QString &reason);
    static void later(const Waiter &waiter, const Error &error);

    QPointer<XMPPYXPModule> m_module;
    QPointer<QXmppClient> m_stream;
    CacheManagerProtocol *m_cache = nullptr;
    QHash<QString, Pending> m_pending;
    // Counts the stream's sessions: an answer of an earlier one is dropped.
    quint64 m_session = 0;
};
