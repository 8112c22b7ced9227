#pragma once

#include "DispatchQueue.h"
#include "Error.h"
#include "XMPPJabberRPCModule.h"
#include "YXPConstants.h"
#include "YXPDelegateRegistry.h"
#include "YXPDelegates.h"

#include <QDateTime>
#include <QSet>
#include <QUrl>
#include <QVariant>
#include <QXmppClientExtension.h>
#include <functional>
#include <memory>

class QTimer;
class YXPEventAnswerIq;

// Codes of YXPErrorDomain that this library makes.
enum YXPErrorCode {
    YXPErrorCodeFileTransfer = 0,       // a chunked transfer failed
    YXPErrorCodeServerNotSupported = 1, // the server cannot serve this client (no login/version request, or too old)
    YXPErrorCodeInvalidArgument = 2,    // a request was refused before sending (a required argument was empty)
    YXPErrorCodeModuleGone = 3,         // the module was destroyed before it could send a request or go on with one
};

// The completion forms of the requests. Every completion runs on the module queue.
using YXPResultCompletion = std::function<void(const QVariant &result, const Error &error)>;
using YXPErrorCompletion = std::function<void(const Error &error)>;
using YXPFlagCompletion = std::function<void(bool flag, const Error &error)>;
using YXPURLCompletion = std::function<void(const QUrl &url, const Error &error)>;

// A delegate operation of the event table: whether a delegate adopts the operation's protocol, and the call
// of the operation with the event's argument (nothing when the delegate does not adopt it); the protocol's number in
// events.table, and the call on a delegate already seen as that protocol.
struct YXPEventOperation {
    bool (*adopts)(YXPDelegate *delegate);
    void (*deliver)(YXPDelegate *delegate, const QVariant &argument);
    int protocol;
    void (*call)(void *adopted, const QVariant &argument);
};
using YXPEventSelector = const YXPEventOperation *;

// The client side of the server's jabber-RPC interface, as an extension of one QXmppClient (the RPC stream):
// the request writer with completions matched by stanza id and sender, time-outs, re-login on the server's
// not-connected fault, the login sequence with its version check, the keep-alive, the server's time zone for
// dates, and the dispatch of server events to delegates through the class-wide event table (generated from
// events.table). The module reads a server event itself (the jabber-RPC layer only matches answers) and hands it to
// the delegates that adopt its protocol on their queues: the events read before a queue gets to them reach that
// queue's delegates in one queued run, in order (YXPDelegateRegistry). A completion runs in its turn among them: a
// caller that applies answers and events on arrival applies them in the order in which they were read.
//
// Lives on the main queue, with its client: every completion and every callback of the library runs there, and
// work that is "asynchronous on the module queue" is a queued invocation on it. The request operations may be
// called from any thread. The client owns the module once it is activated (QXmpp's extension ownership).
class XMPPYXPModule : public QXmppClientExtension, public YXPConnectionEventsDelegate, private XMPPJabberRPCModuleDelegate {
    Q_OBJECT
public:
    // queue must be the queue of the client's thread; the main queue when null.
    explicit XMPPYXPModule(DispatchQueue *queue = nullptr);
    ~XMPPYXPModule() override;

    DispatchQueue *moduleQueue() const { return m_queue; }

    // Adds the module to client (which takes ownership) and follows its stream.
    void activate(QXmppClient *client);
    // Logs out when authenticated, stops the keep-alive and stops following the stream; the client keeps the
    // module until it is destroyed or removed from it.
    void deactivate();

    XMPPJabberRPCModule *jabberRPCModule() const { return m_jabberRPCModule; }
    QString YXIJID() const { return m_YXIJID; }
    void setYXIJID(const QString &jid) { m_YXIJID = jid; }
    QString minServerVersion() const { return m_minServerVersion; }
    void setMinServerVersion(const QString &version) { m_minServerVersion = version; }
    int pendingCompletionCount() const { return int(m_completionBlocks.size()); }
    bool isKeepAliveRunning() const;

    // Time-out of a request (default 60 s) and keep-alive interval (default 45 s), in milliseconds. A keep-alive
    // not answered when the next one is due has failed.
    int requestTimeout() const;
    void setRequestTimeout(int msec);
    int keepAliveInterval() const { return m_keepAliveInterval; }
    void setKeepAliveInterval(int msec) { m_keepAliveInterval = msec; }

    // Delegates, each called on its own queue (the main queue when null).
    void addDelegate(YXPDelegate *delegate, DispatchQueue *queue);
    void removeDelegate(YXPDelegate *delegate);

    // The request writer: every request goes through it. parameters are positional; completion may be empty.
    void RPCWithMethodName(const QString &methodName, const QVariantList &parameters = {}, YXPResultCompletion completion = {});

    // The class-wide event table: the delegate operation of a full event method name, or null. A constant
    // look-up, built once.
    static YXPEventSelector selectorForMethodName(const QString &eventMethodName);

    // Login and keep-alive; the module runs these itself.
    void login();
    bool serverVersionIsValid(const QString &version) const;
    void getTimeZone();
    void startKeepAliveTimer();
    void stopKeepAliveTimer();
    void keepAliveTimerFired();
    void reset() override;

    // The requests, one member per row of requests.table (generated).
#ifndef Q_MOC_RUN
#include "XMPPYXPModuleRequestMembers.inc"
#endif

    // The chunk requests of a file transfer (the transfer classes drive them).
    void initializeDownload(const QString &fileID, const QString &methodNamePrefix, YXPResultCompletion completion);
    void continueDownload(const QString &transferID, const QString &methodNamePrefix, YXPResultCompletion completion);
    void completeDownload(const QString &transferID, const QString &methodNamePrefix, YXPResultCompletion completion);
    void initializeUpload(const QVariantMap &fileInfo, const QString &methodNamePrefix, YXPResultCompletion completion);
    void continueUpload(const QString &transferID, const QString &methodNamePrefix, const QByteArray &data,
                        const QByteArray &digest, YXPResultCompletion completion);
    void completeUpload(const QString &transferID, const QString &methodNamePrefix, const QByteArray &digest,
                        YXPResultCompletion completion);

    // The extension interface.
    QStringList discoveryFeatures() const override;
    bool handleStanza(const QDomElement &stanza) override;

protected:
    void setClient(QXmppClient *client) override;

private:
    void jabberRPCDidReceiveMethodResponse(const QString &stanzaID, const QVariant &result) override;
    void jabberRPCDidReceiveError(const QString &stanzaID, const Error &error) override;
    // A server event: answered at once, then handed to the delegates on their queues.
    void handleEvent(const QDomElement &iq, const QDomElement &methodCall);

    // The error of a request whose module was destroyed before it could send it or go on with it.
    static Error moduleGone();
    bool isAuthenticated() const;
    void streamDidAuthenticate();
    void streamDidDisconnect();
    void relogin();
    void runLogin();
    void finishLogin(quint64 run, bool success, const Error &error);
    using FileIDRequest = void (XMPPYXPModule::*)(const QString &entryID, YXPResultCompletion completion);
    // The request writer with a time-out of its own (the default one when negative).
    void sendRequest(const QString &methodName, const QVariantList &parameters, YXPResultCompletion completion, int timeoutMs);
    void fetchFile(const QString &entryID, FileIDRequest idRequest, const QString &prefix, const QUrl &directoryURL,
                   YXPResultCompletion completion);

    DispatchQueue *m_queue;
    XMPPJabberRPCModule *m_jabberRPCModule;
    QString m_YXIJID;
    QString m_ownJID; // the stream's full address, as the "from" of answers
    // The answer to every event: made once, its id and addresses set for each.
    std::unique_ptr<YXPEventAnswerIq> m_eventAnswer;
    // The records of events read before, whose nodes the next events are read into once delivered.
    XMPPJabberRPCModule::StructPool m_eventRecords;
    QHash<QString, YXPResultCompletion> m_completionBlocks;
    // The login session each pending request was sent in; a new stream and each login start a new one.
    QHash<QString, quint64> m_sentInSession;
    quint64 m_session = 0;
    QTimer *m_keepAliveTimerSource = nullptr;
    int m_keepAliveInterval = 45000;
    QString m_minServerVersion = QStringLiteral("6.3");
    YXPDelegateRegistry m_delegates;
    QList<QMetaObject::Connection> m_streamConnections;

    // One login run at a time: a trigger during a run makes the run start over before it reports.
    bool m_loginRunning = false;
    bool m_loginAgain = false;
    quint64 m_loginRun = 0;
};
