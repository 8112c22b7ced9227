/*
 * Answers a request for an avatar from the cache at once, or turns it into a server query that
 * later callers for the same hash join. load() tries the hash check, the cache, the requests out
 * and the login in that order, then parks the waiter in m_pending and sends the query. answered()
 * takes the entry out, decodes and stores the picture and tells the waiters. A disconnect raises
 * m_session and empties the table, so an answer must match an entry by hash and by session.
 */
#include "AvatarLoader.h"

#include "AvatarImageDecoder.h"
#include "CacheManagerProtocol.h"
#include "DispatchQueue.h"
#include "Error.h"
#include "Log.h"
#include "ServiceRegistry.h"
#include "TVXCacheManager.h"
#include "XMPPYXPModule.h"

#include <QFile>
#include <QXmppClient.h>

AvatarLoader::AvatarLoader(XMPPYXPModule *module, QXmppClient *stream, QObject *parent)
    : QObject(parent), m_module(module), m_stream(stream)
{
    // Without a stream the loader still serves pictures from the cache; load() refuses the others
    // as not logged in.
    if (m_stream)
        connect(m_stream, &QXmppClient::disconnected, this, &AvatarLoader::streamDidDisconnect);
}

AvatarLoader::~AvatarLoader() = default;

CacheManagerProtocol *AvatarLoader::cacheManager() const
{
    return m_cache ? m_cache : ServiceRegistry::cacheManager();
}

bool AvatarLoader::isValidHash(const QString &hash)
{
    // The limit counts encoded bytes, not characters: in UTF-8, 200 two-byte letters make 400
    // bytes and are refused.
    return TVXCacheManager::isSafeFileName(hash) && QFile::encodeName(hash).size() <= MaximumHashBytes;
}

QImage AvatarLoader::cachedImage(const QString &hash) const
{
    if (!isValidHash(hash))
        return {};
    CacheManagerProtocol *cache = cacheManager();
    return cache ? cache->imageForHash(hash) : QImage();
}

QImage AvatarLoader::load(const QString &hash, QObject *context, Completion completion, const QString &functionKeyID)
{
    Answer answer;
    // An empty completion stays an empty answer. Wrapped, it would pass the check for a completion
    // and throw when called.
    if (completion)
        answer = [completion = std::move(completion)](const QImage &image, const Error &) { completion(image); };
    return load(hash, context, std::move(answer), functionKeyID);
}

QImage AvatarLoader::load(const QString &hash, QObject *context, Answer answer, const QString &functionKeyID)
{
    const Waiter waiter{context, std::move(answer)};
    if (!isValidHash(hash)) {
        // An empty hash is refused without a warning. Others are cut and percent-encoded, so line
        // breaks in them cannot split the log line.
        if (!hash.isEmpty())
            TVX_LOG_WARNING("Refusing avatar hash {}", hash.left(MaximumHashBytes).toUtf8().toPercentEncoding());
        later(waiter, failure(QStringLiteral("the hash is refused")));
        return {};
    }
    const QImage cached = cachedImage(hash);
    if (!cached.isNull())
        return cached;
    const auto out = m_pending.find(hash);
    if (out != m_pending.end()) {
        // The functionKeyID of a caller who joins is not used; the request already out decided how
        // the server is asked.
        out->waiters.append(waiter);
        return {};
    }
    // A stanza before the login makes the server close the stream.
    if (!m_module || !m_stream || !m_stream->isAuthenticated()) {
        TVX_LOG_DEBUG("Not asking for an avatar: the stream is not logged in");
        later(waiter, failure(QStringLiteral("the stream is not logged in")));
        return {};
    }
    // The entry goes in before the request is sent, since answered() drops an answer that finds
    // none.
    m_pending.insert(hash, Pending{m_session, {waiter}});
    request(hash, functionKeyID);
    return {};
}

void AvatarLoader::request(const QString &hash, const QString &functionKeyID)
{
    QPointer<AvatarLoader> self(this);
    const quint64 session = m_session;
    const auto answer = [self, hash, session](const QVariant &result, const Error &error) {
        // The module's queue may be another thread's; the answer is taken on the main thread.
        DispatchQueue::main()->runOrAsync([self, hash, session, result, error] {
            if (self)
                self->answered(hash, session, result, error);
        });
    };
    if (functionKeyID.isEmpty())
        m_module->getImageOfHash(hash, answer);
    else
        m_module->getImageForKey(functionKeyID, answer);
}

void AvatarLoader::answered(const QString &hash, quint64 session, const QVariant &result, const Error &error)
{
    const auto found = m_pending.find(hash);
    // Sent in session 3, then a disconnect and a new request for the same hash in session 4: the
    // late answer finds an entry, but 3 is not 4, and the new entry stays.
    if (found == m_pending.end() || found->session != session)
        return; // given up when the stream went down
    // Copied and erased before any completion runs: a completion may call load() and change
    // m_pending, which would invalidate the iterator.
    const QList<Waiter> waiters = found->waiters;
    m_pending.erase(found);

    bool waited = false;
    for (const Waiter &waiter : waiters)
        waited = waited || waiter.context;
    if (!waited)
        return;

    QImage image;
    Error failed;
    const QVariantMap record = result.toMap();
    const auto data = record.constFind(YXPImagePropertiesKeyData);
    // getImageForKey() is sent the key and not the hash, so its picture may be another one;
    // stored, it would sit in the cache under the wrong hash. An answer naming no hash is
    // accepted.
    const QString answeredHash = record.value(YXPImagePropertiesKeyHash).toString();
    if (!error.isNull()) {
        TVX_LOG_ERROR("Error getting image: {}", error);
        failed = error;
    } else if (data == record.constEnd() || data->userType() != QMetaType::QByteArray) {
        TVX_LOG_ERROR("Error getting image: the answer has no picture data");
        failed = failure(QStringLiteral("the answer has no picture data"));
    } else if (!answeredHash.isEmpty() && answeredHash != hash) {
        TVX_LOG_ERROR("Error getting image: the answer is the picture of another hash");
        failed = failure(QStringLiteral("the answer is the picture of another hash"));
    } else {
        const QByteArray bytes = data->toByteArray();
        // Decoded before it is stored, so undecodable data does not enter the cache here. The
        // cache gets the bytes as received.
        image = AvatarImageDecoder::decode(bytes);
        if (image.isNull()) {
            TVX_LOG_ERROR("Error getting image: the data is no picture");
            failed = failure(QStringLiteral("the data is no picture"));
        } else if (CacheManagerProtocol *cache = cacheManager())
            cache->setImageData(bytes, hash);
    }
    // The context is tested again for each waiter, since an earlier completion may have deleted
    // it.
    for (const Waiter &waiter : waiters)
        if (waiter.context && waiter.completion)
            waiter.completion(image, failed);
}

void AvatarLoader::streamDidDisconnect()
{
    ++m_session;
    if (m_pending.isEmpty())
        return;
    TVX_LOG_DEBUG("The stream went down: {} avatar requests given up", m_pending.size());
    // Taken out whole first; later() only queues, so no completion runs during the loops.
    const QHash<QString, Pending> pending = std::exchange(m_pending, {});
    for (const Pending &given : pending)
        for (const Waiter &waiter : given.waiters)
            later(waiter, failure(QStringLiteral("the stream went down")));
}

Error AvatarLoader::failure(const QString &reason)
{
    return Error(Error::GenericDomain, 0, reason);
}

void AvatarLoader::later(const Waiter &waiter, const Error &error)
{
    if (!waiter.context || !waiter.completion)
        return;
    // Queued on the waiter's context: dropped with it.
    QMetaObject::invokeMethod(
        waiter.context.data(), [completion = waiter.completion, error] { completion(QImage(), error); }, Qt::QueuedConnection);
}
