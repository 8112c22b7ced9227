#pragma once

#include "YXIFunctionKey.h"
#include "YXPDelegates.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <memory>

class AvatarLoader;
class QTimer;
class ConnectionManager;
class XMPPYXPModule;

// The kinds of server key search; also the tags of the grid's search menu.
enum TVXFunctionKeysSearchType {
    TVXFunctionKeysSearchTypeNameOrNumber = 101,
    TVXFunctionKeysSearchTypeEmail = 102,
    TVXFunctionKeysSearchTypeJabberID = 103,
};

// The one owner of the user's function keys: asks the server for the key list each time the connection reaches
// state 2 (one request at a time, again 1.0 s after a failure while connected), applies key-state events to the
// keys in place, loads the avatars of busy-lamp keys through the connection manager's avatar loader (cache first,
// the server 1.5 s later; one request and one image object per hash), presses keys, and runs server searches under
// UUIDs whose result lists searchResults() serves and searchResultsChanged() announces. Leaving state 2 empties the
// list and every search.
//
// Lives on the main thread: it registers with the RPC module on the main queue, and hands every answer there
// before it touches a key.
class TVXFunctionKeyController : public QObject, public YXPFunctionKeyEventsDelegate {
    Q_OBJECT
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
public:
    static constexpr int RetryDelayMs = 1000;
    static constexpr int ImageDelayMs = 1500;

    // The program context's controller: the function keys module's, made on first use from the context's connection
    // manager, or a replacement set on the context (tests). A context without one (tests that install no
    // modules) gets one made the same way on this read.
    static TVXFunctionKeyController *shared();
    // The controller of the context's connection manager.
    static std::unique_ptr<TVXFunctionKeyController> make();

    explicit TVXFunctionKeyController(ConnectionManager *connectionManager, QObject *parent = nullptr);
    // A controller of a module alone, without connection states (key lists come by event only) and avatars.
    explicit TVXFunctionKeyController(XMPPYXPModule *module, QObject *parent = nullptr);
    ~TVXFunctionKeyController() override;

    ConnectionManager *connectionManager() const;
    bool isLoading() const { return m_loading; }
    YXIFunctionKeyList functionKeys() const { return m_functionKeys; }
    // The open searches' result lists, by search ID.
    QHash<QString, YXIFunctionKeyList> searches() const { return m_searches; }
    bool hasSearch(const QString &searchID) const { return m_searches.contains(searchID); }
    YXIFunctionKeyList searchResults(const QString &searchID) const { return m_searches.value(searchID); }

    // The first key with this ID (or chat ID) in the own list, else in any search's results; none else.
    YXIFunctionKeyRef functionKeyWithID(const QString &ID) const;
    YXIFunctionKeyRef functionKeyWithJabberID(const QString &jabberID) const;

    void pressKey(const QString &keyID);
    // Starts a server search and answers its new ID; its list is empty until the server answers.
    QString search(const QString &text, TVXFunctionKeysSearchType searchType);
    void updateSearch(const QString &text, const QString &searchID, TVXFunctionKeysSearchType searchType);
    void terminateSearch(const QString &searchID);

    // The one completion of every search request (the server's search answer), on the main thread.
    void searchCompletion(const QVariant &response, const Error &error);

    // YXPFunctionKeyEventsDelegate
    void functionKeysChanged(const QVariantList &keys) override;
    void receiveFunctionKeyState(const QVariantMap &key) override;

    // The waits, for tests (milliseconds), and the pending retry of a failed list request (the test's clock:
    // firing it is the retry).
    void setRetryDelay(int msec);
    void setImageDelay(int msec) { m_imageDelayMs = msec; }
    QTimer *retryTimer() const { return m_retryTimer; }
    // The retry is due: a new request when the connection is in state 2.
    void retryFired();

signals:
    void loadingChanged();
    // The own list was replaced or emptied.
    void functionKeysListChanged();
    // A search's result list was replaced (also emptied on disconnect).
    void searchResultsChanged(const QString &searchID);
    // A new list, a key-state event, or a non-empty list emptied on disconnect (the one announcement of these).
    void didChange();

private:
    void connectionStateChanged();
    void setLoading(bool loading);
    void requestFunctionKeys();
    void updateFunctionKey(YXIFunctionKey *key, const QVariantMap &record);
    AvatarLoader *avatarLoader() const;
    // Gives the picture of hash to every key of it.
    void getImageForKey(const QString &functionKeyID, const QString &hash);
    void updateFunctionKeysArray(const QVariantList &records);
    void setFunctionKeys(const YXIFunctionKeyList &keys);
    XMPPYXPModule *module() const;

    QPointer<ConnectionManager> m_connectionManager;
    QPointer<XMPPYXPModule> m_module;
    bool m_loading = false;
    YXIFunctionKeyList m_functionKeys;
    QHash<QString, YXIFunctionKeyList> m_searches;
    QTimer *m_retryTimer;
    int m_imageDelayMs = ImageDelayMs;
};
