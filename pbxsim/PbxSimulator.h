#pragma once

#include "PbxModel.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QSslCertificate>
#include <QTimeZone>
#include <QVariant>
#include <functional>

class QDomElement;
class QXmppClient;
class QXmppPresence;

// The simulated telephone server's RPC endpoint: logs in to the XMPP server as the server's RPC address
// (resource "TOLVANEX"), answers the client's jabber-RPC requests from a plain model, pushes events, and
// serves the chunked file transfers. Where the chat server has it among the user's contacts, the chat presence the
// user's chat sends becomes the user state's, as a telephone server's does. For tests it records every request and
// lets them inject, per method, a fault, an IQ error, no answer or a delay, and send events from a foreign address.
//
// Lives on the thread that creates it (the main thread).
class PbxSimulator : public QObject {
    Q_OBJECT
public:
    static constexpr const char *User = "tolvanex.xmpp.yxi";
    static constexpr const char *Resource = "TOLVANEX";
    static constexpr const char *ForeignResource = "FOREIGN";

    struct Options {
        QString host = QStringLiteral("127.0.0.1");
        quint16 port = 0;
        QString domain = QStringLiteral("localhost");
        QString user = QString::fromLatin1(User);
        QString password;
        QList<QSslCertificate> caCertificates;
        // Also log in a second resource that sends events from an address that is not the endpoint's.
        bool foreignSender = true;

        // A server on this machine: its client port and certificates, and the endpoint's password.
        static Options loopback(quint16 port, const QList<QSslCertificate> &caCertificates, const QString &password,
                                bool foreignSender = false)
        {
            Options options;
            options.port = port;
            options.caCertificates = caCertificates;
            options.password = password;
            options.foreignSender = foreignSender;
            return options;
        }
    };

    struct Request {
        QString from;
        QString id;
        QString method;
        QVariantList parameters;
        QStringList parameterTypes;    // the XML-RPC type of each parameter's value as written ("" when untyped)
        bool hasParamsElement = false; // the method call carried <params> (also when empty)
    };

    // What the endpoint answers to one request.
    struct Reply {
        enum Kind { Value, Fault, IqError, NoAnswer } kind = Value;
        QVariant value;
        QString faultString;
        int faultCode = 1;
        static Reply fault(const QString &text, int code = 1) { return {Fault, {}, text, code}; }
    };

    // The answer the client gave to a pushed event.
    struct EventAnswer {
        QString method;
        QString type; // "result" or "error"
        QVariant value;
    };

    explicit PbxSimulator(QObject *parent = nullptr);
    ~PbxSimulator() override;

    // Connects and logs in; true once the endpoint (and the foreign sender, when asked) are online.
    bool start(const Options &options, int timeoutMs = 20000);
    void stop();
    bool isOnline() const;
    QString jid() const;

    PbxModel &model() { return m_model; }
    // The registrar TLS port handed to softphones: the model's, or without one a port of the simulator's that
    // refuses connections, as a registrar that is down does (never the scheme's default, which nobody here opened).
    quint16 sipPort() const;

    // --- Control channel ---
    QList<Request> requests() const { return m_requests; }
    QList<Request> requests(const QString &method) const;
    void clearRequests() { m_requests.clear(); }

    // Per method; times < 0 means every time, otherwise that many requests.
    void injectFault(const QString &method, const QString &faultString, int times = -1);
    void injectIqError(const QString &method, int times = -1);
    void injectNoAnswer(const QString &method, int times = -1);
    void injectDelay(const QString &method, int msec, int times = -1);
    // Answers method with value (replacing the simulator's own answer).
    void injectAnswer(const QString &method, const QVariant &value, int times = -1);
    void clearInjections();

    // The call model (PbxCalls.cpp). Every change pushes the call-state, conference or CCBS event.
    // An outside number calls the user: RINGING on phoneIDs (every phone of the user when empty); its ID.
    QString scriptIncomingCall(const QString &number, const QStringList &phoneIDs = {}, bool internal = false,
                               const QString &callerName = {});
    // An outside number calls the user's softphone phoneID the way a server may: RINGING is announced at once, and
    // the INVITE goes out only when scriptInviteSoftphone() sends it; its ringing announces nothing more. Its ID.
    QString scriptIncomingCallBeforeInvite(const QString &number, const QString &phoneID);
    // The INVITE of a call scriptIncomingCallBeforeInvite() announced; false when it cannot go out.
    bool scriptInviteSoftphone(const QString &callID);
    // The user's phone places a call, as the server does for a pressed function key: the call's ID.
    QString placeCall(const QString &number, const QString &phoneID = {});
    // Nobody answers: the call ends unanswered (HANGUP without forwarder).
    void scriptRingOut(const QString &callID);
    // The user picks the call up on phoneID.
    void scriptAnswer(const QString &callID, const QString &phoneID);
    // The far end of a call the user placed rings, then picks up.
    void scriptRemoteRinging(const QString &callID);
    void scriptRemoteAnswer(const QString &callID);
    // The other side hangs up.
    void scriptRemoteHangup(const QString &callID);
    // The server gives a call a new ID.
    void scriptCallIDChange(const QString &callID, const QString &newID);
    // A participant enters or changes in a conference room; returns the participant ID.
    QString scriptConferenceParticipant(const QString &roomID, const QString &name, const QString &number,
                                        const QString &state = QStringLiteral("CONNECTED"), const QString &participantID = {});
    // A CCBS booking for callID changes to state (ACTIVE, AVAILABLE, INACTIVE).
    void scriptCCBSBooking(const QString &callID, const QString &state);
    // Any other change of a call the server has (its details, a state the scripts above do not make), pushed.
    void scriptCall(const QString &callID, const std::function<void(PbxCall &)> &change);
    // A door intercom rings the user: its camera's still image at camURL, opened by dtmfCode; its ID.
    QString scriptDoorCall(const QString &number, const QString &camURL, const QString &dtmfCode,
                           const QStringList &phoneIDs = {});
    // The user consults number from callID (on phoneID, the held call's phone when empty): the consultation call
    // (state CONSULT) connects at once, then that call is held (a conference leg waits in CONFERENCE_CONSULT), the
    // two referring to each other; its ID. In that order, so a held call never refers to a call the client has not
    // been told of.
    QString scriptConsultation(const QString &callID, const QString &number, const QString &phoneID = {});
    // The held call and its consultation call become one conference room: the room's participants (the user's leg,
    // its ID the held call's, and the two other parties), then the user's leg in CONFERENCE_ACTIVE (leading the room
    // when admin), then the consultation call's end. The held call leaves its waiting state before its consultation
    // ends, so it never shows waiting for a consultation that is gone (a transfer ends the held call first likewise).
    // Returns the room's ID. A participant's leg hung up (conferencecall.hangupCall) ends, and the last leg of a room
    // ends with it; the leader's own leg hung up ends the whole room.
    QString scriptConference(const QString &consultationCallID, bool admin = true);
    // A participant's record changes (muted, listening, talking, wantToSpeak, state ...), pushed.
    void scriptParticipant(const QString &participantID, const QVariantMap &changes);
    // The state of a call the server still has, or empty.
    QString callState(const QString &callID) const;

    // The server's SIP side (PbxSip::serve attaches one). A call on a softphone of the model makes it INVITE that
    // softphone's SIP user through the registrar with the call's ID in "X-YXI_CALLID"; a call the user places
    // there also carries Call-Info "answer-after=0", since the user started it. One such call at a time.
    struct SipSide {
        std::function<void(const QString &sipUser, const QMap<QString, QString> &headers)> invite;
        std::function<void()> hangUp;
    };
    void setSipSide(SipSide side) { m_sipSide = std::move(side); }
    // What the SIP side's call to the softphone did.
    enum class SipProgress { Ringing, Answered, Ended };
    void sipCallProgress(SipProgress progress);
    // The server call the SIP side carries, or empty.
    QString sipCallID() const { return m_sipCallID; }

    // A softphone registration is announced to the user's other clients. A server may also announce it to the
    // client that registered, before or after answering it (not this one unless asked).
    enum class Echo { None, BeforeAnswer, AfterAnswer };
    Echo softPhoneRegistrationEcho = Echo::None;

    // The fax-state events a sent fax gets (fax.sendFax), in order, pushed to the sender after the answer: each a
    // state of the fax's own id, or of a foreign id (ForeignFaxID), or an event without an id (NoFaxID).
    static constexpr const char *ForeignFaxID = "foreign:";
    static constexpr const char *NoFaxID = "noid:";
    QStringList faxStatesAfterSend{QStringLiteral("SENDING"), QStringLiteral("SENT")};
    // The fax-state event of a fax the server sends.
    QVariantMap faxState(const QString &faxID, const QString &state, const QString &number = QStringLiteral("0301234567")) const;

    // The server's address book, which its REST side keeps: the quick-dial key records of the book's contacts that a
    // name-or-number key search (functionKey.searchFunctionKeys) finds besides the user's keys. Set by the REST side
    // that shares this simulator; none without one.
    std::function<QVariantList(const QString &search)> addressBookSearch;

    QString serverVersion = QStringLiteral("6.8.1.0");
    // The zone the server states (system.getTimeZoneId); dates go out and come in as wall-clock times of it,
    // whatever zone this process has (UTC when the name is unknown).
    QString timeZoneID = QStringLiteral("Europe/Berlin");
    QTimeZone zone() const;
    bool loginAnswer = true;
    bool keepAliveAnswer = true;

    // Faults of the chunked transfers, for tests.
    struct TransferOptions {
        int blockSize = 4000;
        bool corruptBlockDigest = false;
        bool emptyBlocks = false;
        bool omitFileName = false;
        QString fileNameOverride;    // sent instead of the stored name when not empty
        QString completeUploadState; // sent instead of COMPLETED/FAILED when not empty
    } transfer;
    // Uploaded files by transfer ID, once completed with a matching digest.
    QMap<QString, PbxFile> uploads() const { return m_uploads; }

    // Events: to one client address, or to every client that logged in (and subscribed to the event's domain,
    // when subscribedOnly). Returns the stanza id; a given id replaces the fresh one.
    QString sendEvent(const QString &to, const QString &method, const QVariant &argument, const QString &id = {});
    void broadcastEvent(const QString &method, const QVariant &argument, bool subscribedOnly = true);
    // The same event from the foreign sender.
    QString sendForeignEvent(const QString &to, const QString &method, const QVariant &argument);
    // Adds an entry to "callList", "faxList", "voicemailList" or "monitorList" (as its newest) and announces it to
    // the clients.
    void addListEntry(const QString &list, const QVariantMap &entry);
    // A realistic argument for each event of the interface.
    QVariant sampleEvent(const QString &method) const;
    // A method response with stanzaID sent from the foreign sender (an answer from the wrong address).
    void sendForeignResponse(const QString &to, const QString &stanzaID, const QVariant &value);
    // The server's connection reset: every logged-in client is told to log in again.
    void resetConnections();
    // Forgets every login, so the next request of a client gets the not-connected fault.
    void dropSessions() { m_subscriptions.clear(); }
    static QStringList eventMethodNames();
    QList<EventAnswer> eventAnswers() const { return m_eventAnswers; }
    void clearEventAnswers() { m_eventAnswers.clear(); }

    // Client addresses that logged in, and their event-domain subscriptions.
    QStringList sessions() const { return m_subscriptions.keys(); }
    QSet<QString> subscriptions(const QString &client) const { return m_subscriptions.value(client); }

signals:
    void requestReceived(const QString &method);
    // The client answered a pushed event (eventAnswers() holds it).
    void eventAnswered();
    // A call changed and its change was pushed (also its end: state HANGUP, the call is gone after this).
    void callChanged(const PbxCall &call);
    // addListEntry() added an entry to list (also outside any request: a call's end, a sent fax filed).
    void listEntryAdded(const QString &list);

private:
    // The user's chat on the chat server, to which the endpoint is a contact of the user: its presence is the chat
    // presence of the user's state, announced when it changes.
    void presenceReceived(const QXmppPresence &presence);
    // The events of faxStatesAfterSend for a sent fax to number (PbxFaxes.cpp); a fax that ends SENT is filed in the
    // fax list's Sent folder with the uploaded document pdf.
    void pushFaxStates(const QString &to, const QString &faxID, const QString &number, const QString &pdf);
    class Endpoint;
    struct Injection {
        Reply::Kind kind = Reply::Value;
        QVariant value;
        QString faultString;
        int delayMs = 0;
        int times = -1;
    };
    using Handler = std::function<Reply(const Request &)>;

    void addHandlers();
    void addCallHandlers();
    void addListHandlers();
    void pushCall(const PbxCall &call);
    void pushParticipant(const QString &participantID);
    void pushBooking(const QString &callID);
    // A leg leaves its conference room (HANGUP, pushed; the user's own leg ends the user's call with it); when one leg
    // is left in the room, it is dropped too.
    void dropConferenceLeg(const QString &legID);
    // Every leg of the room hangs up, the user's own last.
    void endConferenceRoom(const QString &roomID);
    void announceSoftPhoneRegistration(const QString &registeringClient, const QString &sipUser);
    void handle(const QString &method, Handler handler);
    bool handleStanza(const QDomElement &stanza);
    void answer(const Request &request, const Reply &reply);
    Reply dispatch(const Request &request);
    Reply transferRequest(const Request &request);
    QVariantMap listPage(const QVector<QVariantMap> &entries, const QVariantList &params, int offsetIndex) const;
    QString newCall(const QString &number, const QString &phoneID, const QString &state);
    // A call from number ringing on phoneIDs (every phone of the user when empty), with a new ID; not yet stored.
    PbxCall ringingCall(const QString &number, const QStringList &phoneIDs, bool internal);
    // Starts the SIP side's INVITE when phoneID is a softphone of the model; true when it did.
    bool inviteSoftphone(const QString &callID, const QString &phoneID, bool answerAtOnce);
    void setCallState(const QString &callID, const QString &state);
    bool connectClient(QXmppClient *client, const Options &options, const QString &resource, int timeoutMs);

    PbxModel m_model = PbxModel::sample();
    // Bound on loopback and never listening: a connection to it is refused at once.
    int m_refusingSocket = -1;
    quint16 m_refusingPort = 0;
    mutable QString m_zoneID; // the name m_zone was made from
    mutable QTimeZone m_zone;
    SipSide m_sipSide;
    QString m_sipCallID;
    // Calls announced before their INVITE: their ringing is not announced again.
    QSet<QString> m_announcedBeforeInvite;
    QXmppClient *m_client = nullptr;
    QXmppClient *m_foreign = nullptr;
    QHash<QString, Handler> m_handlers;
    QHash<QString, Injection> m_injections;
    QList<Request> m_requests;
    QHash<QString, QString> m_pushedEvents; // stanza id -> method
    QList<EventAnswer> m_eventAnswers;
    QMap<QString, QSet<QString>> m_subscriptions; // client -> event domains
    // The user's chat streams that are online with their chat presence, the one that spoke last at the end.
    QList<QPair<QString, QString>> m_chatResources;

    struct Download {
        QString fileID;
        qint64 offset = 0;
    };
    struct Upload {
        QVariantMap fileInfo;
        QByteArray data;
    };
    QHash<QString, Download> m_downloads;
    QHash<QString, Upload> m_pendingUploads;
    QMap<QString, PbxFile> m_uploads;
    int m_nextTransfer = 1;
};
