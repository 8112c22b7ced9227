/*
 * Keeps a map from the user part of a chat ID to a function key and fills it through searches run
 * by the controller. Starting a search stores a key at once, known or placeholder; when the
 * controller reports results for a remembered search ID, the first result replaces it and
 * didFindFunctionKey follows from the event loop. The connection state drives the rest: connecting
 * repeats the searches, and losing the connection marks the stored keys unavailable.
 */
#include "TVXFunctionKeySearchViewController.h"

#include "ConnectionManager.h"
#include "TVXFunctionKeyController.h"
#include "YXPConstants.h"

namespace {

// The user part and the bare form (user@domain) of a chat ID; empty when it has no user part.
QString userPart(const QString &jabberID)
{
    // An "@" in first place gives no user part, so "@domain" yields an empty string, while
    // "user@domain/desk" yields "user".
    const int at = jabberID.indexOf(QLatin1Char('@'));
    return at > 0 ? jabberID.left(at) : QString();
}

QString bare(const QString &jabberID)
{
    const int slash = jabberID.indexOf(QLatin1Char('/'));
    return slash < 0 ? jabberID : jabberID.left(slash);
}

} // namespace

TVXFunctionKeySearchViewController::TVXFunctionKeySearchViewController(TVXFunctionKeyController *controller, QObject *parent)
    : QObject(parent), m_controller(controller ? controller : TVXFunctionKeyController::shared())
{
    if (!m_controller)
        return;
    connect(m_controller, &TVXFunctionKeyController::searchResultsChanged, this,
            &TVXFunctionKeySearchViewController::searchResultsChanged);
    if (ConnectionManager *manager = m_controller->connectionManager()) {
        connect(manager, &ConnectionManager::connectionStateChanged, this,
                &TVXFunctionKeySearchViewController::connectionStateChanged);
        connectionStateChanged();
    }
}

TVXFunctionKeySearchViewController::~TVXFunctionKeySearchViewController()
{
    stopFunctionKeySearches();
}

YXIFunctionKeyRef TVXFunctionKeySearchViewController::functionKeyForJID(const QString &jabberID) const
{
    if (jabberID.isEmpty())
        return {};
    return m_functionKeys.value(userPart(jabberID));
}

void TVXFunctionKeySearchViewController::startFunctionKeySearchForJID(const QString &jabberID)
{
    const QString user = userPart(jabberID);
    if (user.isEmpty() || !m_controller)
        return;
    const QString bareID = bare(jabberID);
    // A key already stored here wins, then one the controller knows; a placeholder is built only
    // when both are null.
    YXIFunctionKeyRef key = m_functionKeys.value(user);
    if (!key)
        key = m_controller->functionKeyWithJabberID(bareID);
    if (!key) {
        key = YXIFunctionKey::make();
        key->setName(QString());
        key->setState(YXPFunctionKeyStateUnavailable);
        key->setType(YXPFunctionKeyTypeBusyLampField);
        key->setChatID(bareID);
    }
    m_functionKeys.insert(user, key);
    m_functionKeySearchIDs.append(m_controller->search(bareID, TVXFunctionKeysSearchTypeJabberID));
}

void TVXFunctionKeySearchViewController::stopFunctionKeySearches()
{
    // The list is copied and emptied first, so a result signal raised while a search is being
    // terminated matches no ID and searchResultsChanged ignores it.
    const QStringList ids = m_functionKeySearchIDs;
    m_functionKeySearchIDs.clear();
    if (m_controller)
        for (const QString &id : ids)
            m_controller->terminateSearch(id);
}

void TVXFunctionKeySearchViewController::didFindFunctionKey(const YXIFunctionKeyRef &)
{
}

void TVXFunctionKeySearchViewController::searchResultsChanged(const QString &searchID)
{
    // The controller reports searches by ID, so results of a search not started here are dropped.
    if (!m_functionKeySearchIDs.contains(searchID) || !m_controller)
        return;
    const YXIFunctionKeyList results = m_controller->searchResults(searchID);
    if (results.isEmpty())
        return;
    const YXIFunctionKeyRef key = results.first();
    m_functionKeys.insert(userPart(key->chatID()), key);
    // Queued with this as context: the call is dropped if the object is destroyed first, and the
    // lambda holds its own key reference.
    QMetaObject::invokeMethod(
        this, [this, key] { didFindFunctionKey(key); }, Qt::QueuedConnection);
}

void TVXFunctionKeySearchViewController::connectionStateChanged()
{
    const int state = m_controller->connectionManager()->connectionState();
    if (state == TVXConnectionStateConnected) {
        // Starting a search inserts into m_functionKeys, so the loop runs over a copy whose
        // iterators stay valid.
        const auto keys = m_functionKeys;
        for (const YXIFunctionKeyRef &key : keys)
            if (!key->chatID().isEmpty())
                startFunctionKeySearchForJID(key->chatID());
        return;
    }
    if (state != TVXConnectionStateNone)
        return;
    for (const YXIFunctionKeyRef &key : std::as_const(m_functionKeys)) {
        key->setState(YXPFunctionKeyStateUnavailable);
        if (!key->hasUserState())
            continue;
        const QVariantMap old = key->userState();
        // The user state is rebuilt, not edited: presence becomes unavailable, the entries named
        // below are carried over if present, and the others vanish.
        QVariantMap state{{YXPUserStateKeyChatPresence, YXPChatPresenceUnavailable}};
        for (const QString &kept : {YXPUserStateKeyAvatarHash, YXPUserStateKeyDoNotDisturbSetting, YXPUserStateKeyTelephonyState,
                                    YXPUserStateKeyRedirectAlwaysActive})
            if (old.contains(kept))
                state.insert(kept, old.value(kept));
        key->setUserState(state);
    }
}
