#pragma once

#include "Error.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimeZone>
#include <QTimer>
#include <QVariant>
#include <map>
#include <vector>

#include <QXmppRpcIq.h>

class QDomElement;
class QXmppClient;

// A jabber-RPC method call that always carries a "params" element, empty when there are no parameters
// (QXmpp leaves it out then).
class YXPRpcInvokeIq : public QXmppRpcInvokeIq {
protected:
    void toXmlElementFromChild(QXmlStreamWriter *writer) const override;
};

// Receives what the jabber-RPC layer reads from the stream.
class XMPPJabberRPCModuleDelegate {
public:
    virtual ~XMPPJabberRPCModuleDelegate() = default;
    // The method response to a request: its first value (invalid when there was none).
    virtual void jabberRPCDidReceiveMethodResponse(const QString &stanzaID, const QVariant &result) = 0;
    // A fault, an error stanza or the time-out of a request.
    virtual void jabberRPCDidReceiveError(const QString &stanzaID, const Error &error) = 0;
};

// The XEP-0009 layer under XMPPYXPModule: writes method calls with fresh stanza ids, matches answers by
// stanza id and sender, times requests out, and reads XML-RPC values (also for the module's incoming method
// calls). Dates are written and read as wall-clock times of one process-wide zone (XML-RPC dates carry none).
//
// Lives on the thread of its QXmppClient (the main queue); the delegate is called there.
class XMPPJabberRPCModule : public QObject {
    Q_OBJECT
public:
    // Errors of this layer.
    static const QString ErrorDomain;
    enum ErrorCode { ErrorCodeFault = 1, ErrorCodeTimeout = 2, ErrorCodeStanzaError = 3 };
    // User-info keys of a fault error.
    static const QString FaultStringKey; // "faultString"
    static const QString FaultCodeKey;   // "faultCode"
    // User-info key of an error stanza's condition.
    static const QString ConditionKey;

    explicit XMPPJabberRPCModule(XMPPJabberRPCModuleDelegate *delegate, QObject *parent = nullptr);
    ~XMPPJabberRPCModule() override;

    // Milliseconds after which an unanswered request fails; 60000 by default.
    int defaultTimeout() const { return m_timeout; }
    void setDefaultTimeout(int msec) { m_timeout = msec; }

    void activate(QXmppClient *client);
    void deactivate();
    QXmppClient *client() const { return m_client; }

    // A method call to `to` with a fresh stanza id; its dates written in timeZone(), or in zone when given.
    static YXPRpcInvokeIq methodCall(const QString &to, const QString &method, const QVariantList &parameters);
    static YXPRpcInvokeIq methodCall(const QString &to, const QString &method, const QVariantList &parameters,
                                     const QTimeZone &zone);
    // Sends the call and starts its time-out (the default one unless timeoutMs is given). Answers count only from
    // the address it was sent to.
    void sendRpcIQ(const QXmppRpcInvokeIq &iq, int timeoutMs = -1);
    int pendingCount() const { return int(m_pending.size()); }

    // Answers (responses and errors) to the requests sent; true when the stanza was one.
    bool handleStanza(const QDomElement &stanza);
    // The methodCall element of an incoming method call (an IQ of type "set" holding a jabber-RPC query), or a
    // null element when the stanza is none.
    static QDomElement methodCallOf(const QDomElement &stanza);

    // Whether two full XMPP addresses name the same resource: user and domain compared without case, the
    // resource exactly.
    static bool isSameAddress(const QString &a, const QString &b);

    // Struct maps kept for later reads, so that a struct parameter read with the pool goes into the nodes of a kept
    // map instead of new ones: a map is taken again once nothing else holds it (its delegates let go of it), and its
    // nodes are overwritten member by member while the members come in its order; the rest is read as usual. Server
    // events carry the same members time after time, so this saves an allocation per member. Only maps of a bounded
    // size are kept, and at most Capacity of them: the events of a burst, read before any is delivered.
    //
    // Lives on the reader's queue; the maps handed out may travel to and be let go of on any thread.
    class StructPool {
    public:
        static constexpr int Capacity = 128;
        // The bound on a kept map's weight, in units of about 16 bytes: a value is one, a string or key one more per 8
        // characters.
        static constexpr int MaxWeight = 2048;

        StructPool();
        // A map that nothing else holds, to be read into; an empty map when the next kept one is still held.
        QVariantMap take();
        // Keeps map (once read, weighing weight) for a later take, in place of the oldest kept one.
        void keep(const QVariantMap &map, int weight);
        // key as the pool's one string of that text, so that the kept maps' keys are the few strings every read
        // compares with (and finds in the cache), not the ones of the events they came in; key itself once
        // MaxKeys are known.
        QString key(const QString &key);
        static constexpr int MaxKeys = 1024;
        // Lets go of every kept map and key.
        void clear();

    private:
        std::vector<QVariantMap> m_maps; // a ring: take and keep work on m_next
        size_t m_next = 0;
        QSet<QString> m_keys;
    };

    // The "params" element of a method call or response as one value: one parameter gives its value, several
    // give a list, none gives an invalid value. With a pool, a struct parameter is read into one of its maps.
    static QVariant readParams(const QDomElement &params, StructPool *pool = nullptr);
    // One XML-RPC "value" element. Unknown types and malformed text read as an invalid value; an empty string
    // stays an empty string; a date without offset is read in timeZone(). Arrays and structs nested deeper than
    // MaxValueDepth read as invalid values.
    static QVariant readValue(const QDomElement &value);
    // The same, reading a date without offset in zone (a peer that keeps a zone of its own).
    static QVariant readValue(const QDomElement &value, const QTimeZone &zone);
    static constexpr int MaxValueDepth = 64;
    // The text of an element that holds only text, without walking and joining (else its joined text).
    static QString leafText(const QDomElement &element);

    // The zone in which dates are written and read (process-wide; the local zone until set).
    static void setTimeZone(const QTimeZone &zone);
    static QTimeZone timeZone();
    // value as it is written: dates as wall-clock times of timeZone() (or of zone), null strings as empty ones.
    static QVariant toWire(const QVariant &value);
    static QVariant toWire(const QVariant &value, const QTimeZone &zone);

private:
    struct Pending {
        QString to;
        qint64 deadline = 0; // on m_clock
    };
    // One timer for all pending requests, set to the earliest deadline.
    void scheduleTimeouts();
    void expireTimeouts();

    XMPPJabberRPCModuleDelegate *m_delegate;
    QXmppClient *m_client = nullptr;
    int m_timeout = 60000;
    QHash<QString, Pending> m_pending;
    std::multimap<qint64, QString> m_deadlines;
    QElapsedTimer m_clock;
    QTimer m_timeoutTimer;
};
