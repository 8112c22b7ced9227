/*
 * Keeps a user's key list and search results in step with the server and signals when they change.
 * List answers, list events, state events and search answers all end in updateFunctionKey, which
 * fills a key object from a record and sees to its picture. A search result whose ID is in the own
 * list reuses that key object, so one update shows in both places. Answers to list and search
 * requests are applied on a later turn of the main loop, never inside the module's callback. The
 * connection state drives the rest: connected queues a list request, and any other state clears
 * list and searches.
 */
#include "TVXFunctionKeyController.h"

#include "AvatarLoader.h"
#include "ClientContext.h"
#include "ConnectionManager.h"
#include "DispatchQueue.h"
#include "Error.h"
#include "Log.h"
#include "LogSite.h"
#include "RecordValues.h"
#include "ServiceRegistry.h"
#include "XMPPYXPModule.h"

#include <QTimer>
#include <QUuid>

namespace {

// A search request that the program's end cut short (its module went at the quit) is no failure: the search ended
// with the session.
void logSearchFailure(const char *text, const Error &error)
{
    if (error.is(YXPErrorDomain, YXPErrorCodeModuleGone))
        TVX_LOG_DEBUG("A function-key search request ended with the program: {}", error);
    else
        TVX_LOG_ERROR("{}{}", text, error);
}

// Runs work on a later turn of the main loop while owner lives.
template <typename Work>
void later(QObject *owner, Work work)
{
    // The owner is the context of the queued call, so Qt drops the work if the owner is destroyed
    // first. That is why the lambdas passed here use their captured pointer without checking it
    // again.
    QMetaObject::invokeMethod(owner, std::move(work), Qt::QueuedConnection);
}

} // namespace

TVXFunctionKeyController *TVXFunctionKeyController::shared()
{
    ClientContext &context = ClientContext::program();
    // The check comes first so that a replacement already set on the context is used rather than a
    // second controller being made beside it.
    if (!context.hasService<TVXFunctionKeyController>())
        return context.adoptService(make());
    return context.service<TVXFunctionKeyController>();
}

std::unique_ptr<TVXFunctionKeyController> TVXFunctionKeyController::make()
{
    return std::make_unique<TVXFunctionKeyController>(ServiceRegistry::connectionManager());
}

TVXFunctionKeyController::TVXFunctionKeyController(ConnectionManager *connectionManager, QObject *parent)
    : QObject(parent), m_connectionManager(connectionManager),
      m_module(connectionManager ? connectionManager->YXPModule() : nullptr), m_retryTimer(new QTimer(this))
{
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setInterval(RetryDelayMs);
    QObject::connect(m_retryTimer, &QTimer::timeout, this, &TVXFunctionKeyController::retryFired);
    if (m_module)
        m_module->addDelegate(this, DispatchQueue::main());
    if (m_connectionManager) {
        QObject::connect(m_connectionManager, &ConnectionManager::connectionStateChanged, this,
                         &TVXFunctionKeyController::connectionStateChanged);
        // The connection may already be up when the controller is made, and its signal would then
        // have passed unheard, so the current state is applied once by hand. In any other state
        // this does nothing, as there is no list or search yet.
        connectionStateChanged();
    }
}

TVXFunctionKeyController::TVXFunctionKeyController(XMPPYXPModule *module, QObject *parent)
    : QObject(parent), m_module(module), m_retryTimer(new QTimer(this))
{
    // No interval is set here: without a connection manager no list request is ever sent, so
    // nothing starts this timer.
    m_retryTimer->setSingleShot(true);
    if (m_module)
        m_module->addDelegate(this, DispatchQueue::main());
}

TVXFunctionKeyController::~TVXFunctionKeyController()
{
    // The module can go before the controller, which leaves this pointer null. If it still lives
    // it must forget the delegate, or its next event would reach a destroyed object.
    if (m_module)
        m_module->removeDelegate(this);
}

ConnectionManager *TVXFunctionKeyController::connectionManager() const
{
    return m_connectionManager;
}

XMPPYXPModule *TVXFunctionKeyController::module() const
{
    return m_module;
}

void TVXFunctionKeyController::connectionStateChanged()
{
    if (m_connectionManager && m_connectionManager->connectionState() == TVXConnectionStateConnected) {
        // Queued, so the request does not start inside the handling of the state change. When the
        // constructor gets here, its caller also has time to connect to loadingChanged.
        later(this, [this] { requestFunctionKeys(); });
        return;
    }
    setLoading(false);
    // Signals go out only if there was something to empty, so repeated changes between unconnected
    // states stay silent.
    if (!m_functionKeys.isEmpty()) {
        setFunctionKeys({});
        emit didChange();
    }
    if (!m_searches.isEmpty()) {
        // The IDs are copied because the loop writes to the hash and listeners may change it too.
        // Each search is emptied before its signal, so a listener reading searchResults gets an
        // empty list while hasSearch is still true. The entries themselves go after the loop.
        const QStringList ids = m_searches.keys();
        for (const QString &id : ids) {
            m_searches.insert(id, {});
            emit searchResultsChanged(id);
        }
        m_searches.clear();
    }
}

void TVXFunctionKeyController::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void TVXFunctionKeyController::setFunctionKeys(const YXIFunctionKeyList &keys)
{
    // Stored before the signal, so listeners read the new list. didChange is left to the callers.
    m_functionKeys = keys;
    emit functionKeysListChanged();
}

void TVXFunctionKeyController::requestFunctionKeys()
{
    // This guard keeps a retry and a reconnect from running two requests at once. The flag falls
    // when the answer is handled or the connection leaves the connected state.
    if (m_loading || !m_module)
        return;
    setLoading(true);
    QPointer<TVXFunctionKeyController> self(this);
    m_module->getFunctionKeys([self, site = TVX_LOG_SITE](const QVariant &result, const Error &error) {
        if (!self)
            return;
        later(self, [self, result, error, site] {
            // Lowered before the list is replaced, so listeners of loadingChanged still see the
            // old keys.
            self->setLoading(false);
            if (error.isNull()) {
                self->updateFunctionKeysArray(result.toList());
                return;
            }
            site.logError("Error getting function keys: {}", error);
            if (!self->m_functionKeys.isEmpty())
                self->setFunctionKeys({});
            // One shot per failure: the retry sends a new request, and if that fails too it starts
            // the timer again. A retry that comes due while disconnected ends in retryFired.
            self->m_retryTimer->start();
        });
    });
}

void TVXFunctionKeyController::setRetryDelay(int msec)
{
    m_retryTimer->setInterval(msec);
}

void TVXFunctionKeyController::retryFired()
{
    if (m_connectionManager && m_connectionManager->connectionState() == TVXConnectionStateConnected)
        requestFunctionKeys();
}

// Replaces the whole list with new key objects in the order of the records, even for IDs it
// already held. Code that keeps a reference to an own key must fetch it again after
// functionKeysListChanged.
void TVXFunctionKeyController::updateFunctionKeysArray(const QVariantList &records)
{
    TVX_LOG_DEBUG("{} functionKeys: {}", Q_FUNC_INFO, RecordValues::describeList(records));
    YXIFunctionKeyList keys;
    keys.reserve(records.size());
    for (const QVariant &record : records) {
        YXIFunctionKeyRef key = YXIFunctionKey::make();
        updateFunctionKey(key.data(), record.toMap());
        keys.append(key);
    }
    setFunctionKeys(keys);
    emit didChange();
}

void TVXFunctionKeyController::updateFunctionKey(YXIFunctionKey *key, const QVariantMap &record)
{
    const QVariant newHash = record.value(YXPFunctionKeyKeyImageHash);
    // Compared before fill, while the key still holds its earlier hash. A record without a string
    // hash counts as changed and goes through the picture steps again.
    const bool sameHash = newHash.userType() == QMetaType::QString && key->imageHash() == newHash.toString();
    key->fill(record);
    if (sameHash || !key->isBLF())
        return;
    if (key->imageHash().isEmpty()) {
        key->setImage({});
        return;
    }
    AvatarLoader *avatars = avatarLoader();
    const QImage cached = avatars ? avatars->cachedImage(key->imageHash()) : QImage();
    // Set even when nothing is cached: the null image removes the picture of the earlier hash, so
    // it is not shown for the new one during the wait.
    key->setImage(cached);
    if (!cached.isNull())
        TVX_LOG_DEBUG("Function key picture {} loaded.", key->imageHash());
    if (!cached.isNull() || !avatars)
        return;
    QPointer<YXIFunctionKey> weakKey(key);
    // ID and hash are read when the timer fires, so a hash that changed during the wait is fetched
    // in its latest form. The key is held weakly: one dropped in the meantime, for example by a
    // new list, causes no fetch.
    QTimer::singleShot(m_imageDelayMs, this, [this, weakKey] {
        if (weakKey)
            getImageForKey(weakKey->ID(), weakKey->imageHash());
    });
}

AvatarLoader *TVXFunctionKeyController::avatarLoader() const
{
    // Null for a controller made from a module alone. Its keys then get no pictures and no delayed
    // fetch is started.
    return m_connectionManager ? m_connectionManager->avatarLoader() : nullptr;
}

void TVXFunctionKeyController::getImageForKey(const QString &functionKeyID, const QString &hash)
{
    TVX_LOG_DEBUG("{} functionKeyID: {}", Q_FUNC_INFO, functionKeyID);
    AvatarLoader *avatars = avatarLoader();
    if (!avatars)
        return;
    // The loader asks once for every key of the hash (for the key's picture), and only on a logged-in stream: a fetch delayed
    // past a logout is dropped, as a stanza on the next stream before its login makes the server close it.
    const auto give = [this, hash, site = TVX_LOG_SITE](const QImage &image) {
        if (image.isNull())
            return;
        site.logDebug("Function key picture {} loaded.", hash);
        const auto giveTo = [&](const YXIFunctionKeyList &keys) {
            for (const YXIFunctionKeyRef &key : keys)
                if (key->imageHash() == hash)
                    key->setImage(image);
        };
        // Matched by hash, not by the ID that asked: if three keys have the same hash, one answer
        // fills all three, including keys that arrived after the request.
        giveTo(m_functionKeys);
        for (const YXIFunctionKeyList &results : std::as_const(m_searches))
            giveTo(results);
    };
    const auto answer = [give, site = TVX_LOG_SITE](const QImage &image, const Error &error) {
        if (image.isNull())
            site.logError("Error getting image for key: {}", error);
        else
            give(image);
    };
    // load can hand back a picture at once, which is given straight away. A null return is passed
    // over silently, while a null image in the later answer is logged as an error.
    give(avatars->load(hash, this, AvatarLoader::Answer(answer), functionKeyID));
}

void TVXFunctionKeyController::functionKeysChanged(const QVariantList &keys)
{
    updateFunctionKeysArray(keys);
}

void TVXFunctionKeyController::receiveFunctionKeyState(const QVariantMap &record)
{
    TVX_LOG_VERBOSE("{} functionKeyDict: {}", Q_FUNC_INFO, RecordValues::describe(record));
    const QVariant position = record.value(YXPFunctionKeyKeyPosition);
    const QVariant id = record.value(YXPFunctionKeyKeyID);
    // Both must be there and match: a record without position or ID matches nothing.
    if (position.isValid() && id.userType() == QMetaType::QString) {
        const qint64 wantedPosition = position.toInt();
        const QString wantedID = id.toString();
        // The list copy holds references to the same key objects, so updating through it changes
        // the real keys. A key in both the own list and a search appears twice and is simply
        // filled again.
        YXIFunctionKeyList candidates = m_functionKeys;
        for (const YXIFunctionKeyList &results : std::as_const(m_searches))
            candidates += results;
        for (const YXIFunctionKeyRef &key : std::as_const(candidates))
            if (key->position() == wantedPosition && key->ID() == wantedID)
                updateFunctionKey(key.data(), record);
    }
    // Sent for each event, even when no key matched.
    emit didChange();
}

namespace {
YXIFunctionKeyRef findIn(const YXIFunctionKeyList &own, const QHash<QString, YXIFunctionKeyList> &searches,
                         const std::function<bool(const YXIFunctionKey &)> &match)
{
    // The own list wins over searches. Among several searches the hash order decides, so which
    // match comes back is not fixed.
    for (const YXIFunctionKeyRef &key : own)
        if (match(*key))
            return key;
    for (const YXIFunctionKeyList &results : searches)
        for (const YXIFunctionKeyRef &key : results)
            if (match(*key))
                return key;
    return {};
}
} // namespace

YXIFunctionKeyRef TVXFunctionKeyController::functionKeyWithID(const QString &ID) const
{
    return findIn(m_functionKeys, m_searches, [&](const YXIFunctionKey &k) { return k.ID() == ID; });
}

YXIFunctionKeyRef TVXFunctionKeyController::functionKeyWithJabberID(const QString &jabberID) const
{
    return findIn(m_functionKeys, m_searches, [&](const YXIFunctionKey &k) { return k.chatID() == jabberID; });
}

void TVXFunctionKeyController::pressKey(const QString &keyID)
{
    if (!m_module)
        return;
    // The callback captures only the log site, so it may run after the controller is gone. A press
    // changes no key here; new states come in as events.
    m_module->pressKey(keyID, {}, [site = TVX_LOG_SITE](const Error &error) {
        if (!error.isNull())
            site.logError("Error pressing function key: {}", error);
    });
}

QString TVXFunctionKeyController::search(const QString &text, TVXFunctionKeysSearchType searchType)
{
    // The server's answer is filed under the ID it carries, and the comparison is case-sensitive,
    // so the ID must come back in just this form: 36 upper-case characters with hyphens and no
    // braces.
    const QString searchID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    updateSearch(text, searchID, searchType);
    // Inserting after the request cannot wipe its answer, because the completion only queues the
    // result for a later turn.
    m_searches.insert(searchID, {});
    return searchID;
}

// Runs again under an existing ID, keeping the old results until the new answer replaces them.
// After a failure, or an empty chat ID, they stay as they were.
void TVXFunctionKeyController::updateSearch(const QString &text, const QString &searchID, TVXFunctionKeysSearchType searchType)
{
    if (!m_module)
        return;
    QPointer<TVXFunctionKeyController> self(this);
    const auto completion = [self](const QVariant &response, const Error &error) {
        if (!error.isNull()) {
            logSearchFailure("Error searching function keys: ", error);
            return;
        }
        if (self)
            later(self, [self, response] { self->searchCompletion(response, Error()); });
    };
    switch (searchType) {
    case TVXFunctionKeysSearchTypeNameOrNumber:
        m_module->searchFuncitonKeys(text, searchID, completion);
        break;
    case TVXFunctionKeysSearchTypeEmail:
        m_module->searchFuncitonKeysByEmail(text, searchID, completion);
        break;
    case TVXFunctionKeysSearchTypeJabberID:
        // The module sends nothing for an empty chat ID, and its completion then never runs.
        if (!text.isEmpty())
            m_module->searchFuncitonKeysByJabberID(text, searchID, completion);
        break;
    }
}

void TVXFunctionKeyController::searchCompletion(const QVariant &response, const Error &error)
{
    if (!error.isNull()) {
        TVX_LOG_ERROR("Error searching function keys: {}", error);
        return;
    }
    const QVariantMap answer = response.toMap();
    const QVariant searchID = answer.value(YXPFunctionKeySearchResultKeySearchID);
    if (searchID.userType() != QMetaType::QString) {
        TVX_LOG_ERROR("Function key search result without searchId received.");
        return;
    }
    YXIFunctionKeyList results;
    // Values of a struct come out sorted by member name as text: members 1, 2 and 10 give the
    // order 1, 10, 2. A plain list keeps the server's order.
    const QVariant resultList = answer.value(YXPFunctionKeySearchResultKeyResultList);
    // The server's result list is a struct of key records; a plain list is read the same way.
    const QVariantList records =
        resultList.userType() == QMetaType::QVariantMap ? resultList.toMap().values() : resultList.toList();
    for (const QVariant &value : records) {
        const QVariantMap record = value.toMap();
        const QString id = RecordValues::string(record, YXPFunctionKeyKeyID);
        YXIFunctionKeyRef key;
        // Reusing the own object lets state events and pictures reach list and results together.
        // The search record is also written into that own key.
        for (const YXIFunctionKeyRef &own : std::as_const(m_functionKeys))
            if (own->ID() == id) {
                key = own;
                break;
            }
        if (!key)
            key = YXIFunctionKey::make();
        updateFunctionKey(key.data(), record);
        results.append(key);
    }
    m_searches.insert(searchID.toString(), results);
    emit searchResultsChanged(searchID.toString());
}

void TVXFunctionKeyController::terminateSearch(const QString &searchID)
{
    // A search ends with the session it ran in: once the connection is going or gone (a quit logs out before its
    // windows close), or when the connection's end already forgot it, there is nothing left to end on the server.
    const bool running = m_searches.remove(searchID);
    // The local entry is already removed at this point, whether or not the server is told. Without
    // a connection manager there is no state to check, so the server is told whenever the search
    // was known.
    if (!running || (m_connectionManager && m_connectionManager->connectionState() != TVXConnectionStateConnected))
        return;
    if (m_module)
        m_module->terminateSearchRequest(searchID, [](const Error &error) {
            if (!error.isNull())
                logSearchFailure("Error terminating search request: ", error);
        });
}
