#pragma once

#include "Error.h"
#include "MulticastDelegate.h"
#include "XMPPJabberRPCModule.h"
#include "YXPConstants.h"
#include "YXPDelegates.h"

#include <QDateTime>
#include <QSet>
#include <QUrl>
#include <QVariant>
#include <QXmppClientExtension.h>
#include <functional>

class DispatchQueue;
class QTimer;

// Codes of YXPErrorDomain that this library makes.
enum YXPErrorCode {
    YXPErrorCodeFileTransfer = 0,       // a chunked transfer failed
    YXPErrorCodeServerNotSupported = 1, // the server cannot serve this client (no login/version request, or too old)
    YXPErrorCodeInvalidArgument = 2,    // a request was refused before sending (a required argument was empty)
};

// The completion forms of the requests. Every completion runs on the module queue.
using YXPResultCompletion = std::function<void(const QVariant &result, const Error &error)>;
using YXPErrorCompletion = std::function<void(const Error &error)>;
using YXPFlagCompletion = std::function<void(bool flag, const Error &error)>;
using YXPURLCompletion = std::function<void(const QUrl &url, const Error &error)>;

// A delegate operation of the event table: whether a delegate adopts the operation's protocol, and the call
// of the operation with the event's argument.
struct YXPEventOperation {
    bool (*adopts)(YXPDelegate *delegate);
    void (*deliver)(YXPDelegate *delegate, const QVariant &argument);
};
using YXPEventSelector = const YXPEventOperation *;

// The client side of the server's jabber-RPC interface, as an extension of one QXmppClient (the RPC stream):
// the request writer with completions matched by stanza id and sender, time-outs, re-login on the server's
// not-connected fault, the login sequence with its version check, the keep-alive, the server's time zone for
// dates, and the dispatch of server events to delegates through the class-wide event table.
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

    // Time-out of a request (default 60 s) and keep-alive interval (default 45 s), in milliseconds.
    int requestTimeout() const;
    void setRequestTimeout(int msec);
    int keepAliveInterval() const { return m_keepAliveInterval; }
    void setKeepAliveInterval(int msec) { m_keepAliveInterval = msec; }

    // Delegates, each called on its own queue (the main queue when null).
    void addDelegate(YXPDelegate *delegate, DispatchQueue *queue);
    void removeDelegate(YXPDelegate *delegate);

    // The request writer: every request goes through it. parameters are positional; completion may be empty.
    void RPCWithMethodName(const QString &methodName, const QVariantList &parameters = {}, YXPResultCompletion completion = {});

    // The class-wide event table (full event method name to delegate operation), filled once when the
    // library is loaded.
    static void addSelector(YXPEventSelector selector, const QString &eventMethodName);
    static YXPEventSelector selectorForMethodName(const QString &eventMethodName);

    // Login and keep-alive; the module runs these itself.
    void login();
    bool serverVersionIsValid(const QString &version) const;
    void getTimeZone();
    void startKeepAliveTimer();
    void stopKeepAliveTimer();
    void keepAliveTimerFired();
    void reset() override;

    // Call
    void getCallIDs(YXPResultCompletion completion = {});
    void getCallState(const QString &callID, YXPResultCompletion completion = {});
    void placeCallWithPhone(const QString &number, const QString &phoneID = {}, const QString &callID = {},
                            YXPResultCompletion completion = {});
    void placeCallWithNumber(const QString &number, const QString &originatingNumber, const QString &callID = {},
                             YXPResultCompletion completion = {});
    void hangupCall(const QString &callID, YXPFlagCompletion completion = {});
    void hold(const QString &callID, YXPErrorCompletion completion);
    void resume(const QString &callID, const QString &phoneID, YXPErrorCompletion completion);
    void accept(const QString &callID, const QString &phoneID, YXPErrorCompletion completion);
    void conference(const QString &callID, const QString &phoneID, YXPErrorCompletion completion);
    void forward(const QString &callID, const QString &extension, YXPErrorCompletion completion);
    void transfer(const QString &callID, const QString &parkedID, YXPErrorCompletion completion);
    void switchPhone(const QString &callID, YXPErrorCompletion completion);
    void monitor(const QString &callID, YXPErrorCompletion completion);
    void parkAndOrbitCall(const QString &callID, const QString &parkAndOrbitNumber, const QString &phone,
                          YXPErrorCompletion completion);
    void callVoicemailBox(const QString &voicemailBox, YXPErrorCompletion completion);
    void grabVoicemailBoxCaller(const QString &callID, const QString &phoneID, YXPErrorCompletion completion);
    void transferCall(const QString &callID, const QString &voicemailBox, YXPErrorCompletion completion);
    void getCurrentMessageWaitingState(YXPErrorCompletion completion);
    void playDTMFInCall(const QString &callID, const QString &digits, YXPErrorCompletion completion);
    void getImageOfHash(const QString &hash, YXPResultCompletion completion = {});
    void placeConsultationCall(const QString &number, const QString &phoneID, const QString &callID,
                               const QString &callIDReference, YXPResultCompletion completion = {});
    void transferConsultationCall(const QString &callID, YXPErrorCompletion completion);
    void transferToConferenceConsultationCall(const QString &callID, YXPErrorCompletion completion);

    // CCBSCall
    void CCBS(const QString &callID, YXPFlagCompletion completion = {});
    void getAllCCBSCalls(YXPResultCompletion completion = {});
    void getCCBSAccountState(YXPResultCompletion completion = {});
    void removeAvailableCCBS(const QString &ccbsID, YXPErrorCompletion completion = {});

    // ConferenceCall
    void allCanSpeakInRoom(const QString &roomID, YXPErrorCompletion completion = {});
    void allHearInRoom(const QString &roomID, YXPErrorCompletion completion = {});
    void callNumberToConference(const QString &roomID, const QString &number, YXPErrorCompletion completion = {});
    void getAllConferenceCallsInRoom(const QString &roomID, YXPResultCompletion completion = {});
    void getAllConferences(YXPResultCompletion completion = {});
    void hangupConferenceCall(const QString &conferenceCallID, YXPErrorCompletion completion = {});
    void joinToConference(const QString &roomID, const QString &phoneID = {}, YXPErrorCompletion completion = {});
    void leaveConference(const QString &roomID, YXPErrorCompletion completion = {});
    void listenToConference(const QString &conferenceCallID, bool listen, YXPErrorCompletion completion = {});
    void muteToConference(const QString &conferenceCallID, bool mute, YXPErrorCompletion completion = {});
    void onlyOneCanSpeakInRoom(const QString &roomID, YXPErrorCompletion completion = {});
    void quitConference(const QString &roomID, YXPErrorCompletion completion = {});
    void startManagedConference(const QString &conferenceID, const QString &phoneID = {}, YXPErrorCompletion completion = {});
    void transferToConference(const QString &roomID, const QString &callID, YXPErrorCompletion completion = {});
    void wantToTalkToConference(const QString &callID, YXPErrorCompletion completion = {});

    // List queries; restrictions and order may be empty.
    void getCallListStartBefore(const QDateTime &startBefore, const QDateTime &startAfter, const QString &directionRestriction,
                                const QString &resultRestriction, const QString &groupRestriction, const QString &orderProperty,
                                const QString &orderDirection, int countOffset, int countLimit,
                                YXPResultCompletion completion = {});
    void getFaxListReceivedBefore(const QDateTime &receivedBefore, const QDateTime &receivedAfter,
                                  const QString &folderRestriction, const QString &groupRestriction, const QString &orderProperty,
                                  const QString &orderDirection, int countOffset, int countLimit,
                                  YXPResultCompletion completion = {});
    void getMonitorListStartBefore(const QDateTime &startBefore, const QDateTime &startAfter, const QString &orderProperty,
                                   const QString &orderDirection, int countOffset, int countLimit,
                                   YXPResultCompletion completion = {});
    void getVoicemailListStartBefore(const QDateTime &startBefore, const QDateTime &startAfter, const QString &mailboxRestriction,
                                     const QString &folderRestriction, const QString &orderProperty,
                                     const QString &orderDirection, int countOffset, int countLimit,
                                     YXPResultCompletion completion = {});

    // CallList
    void deleteCallListEntry(const QString &entryID, YXPErrorCompletion completion = {});
    void deleteCallListEntries(const QStringList &entryIDs, YXPErrorCompletion completion = {});
    void placeCallbackCall(const QString &entryID, const QString &phoneID = {}, const QString &callID = {},
                           YXPResultCompletion completion = {});

    // Fax
    void getFaxIDs(YXPResultCompletion completion = {});
    void getFaxState(const QString &faxID, YXPResultCompletion completion = {});
    void sendFax(const QString &number, const QString &faxID, const QString &textFileID, const QString &PDFFileID,
                 YXPResultCompletion completion = {});
    // Uploads the local PDF file, then sends the fax with it.
    void sendFax(const QString &number, const QString &faxID, const QUrl &fileURL, YXPResultCompletion completion);

    // FaxList
    void deleteFaxListEntry(const QString &entryID, YXPErrorCompletion completion = {});
    void deleteFaxListEntries(const QStringList &entryIDs, YXPErrorCompletion completion = {});
    void moveFaxListEntry(const QString &entryID, const QString &destinationFolder, YXPErrorCompletion completion = {});
    void moveFaxListEntries(const QStringList &entryIDs, const QString &destinationFolder, YXPErrorCompletion completion = {});
    void getFaxFileURL(const QString &entryID, YXPURLCompletion completion);
    void getFaxFileID(const QString &entryID, YXPResultCompletion completion = {});

    // MonitorList
    void deleteMonitorListEntry(const QString &entryID, YXPErrorCompletion completion = {});
    void deleteMonitorListEntries(const QStringList &entryIDs, YXPErrorCompletion completion = {});
    void getMonitorFileURL(const QString &entryID, YXPResultCompletion completion = {});
    void getMonitorFileID(const QString &entryID, YXPResultCompletion completion = {});

    // VoicemailList
    void deleteVoicemailListEntry(const QString &entryID, YXPErrorCompletion completion = {});
    void deleteVoicemailListEntries(const QStringList &entryIDs, YXPErrorCompletion completion = {});
    void moveVoicemailListEntry(const QString &entryID, const QString &destinationFolder, YXPErrorCompletion completion = {});
    void moveVoicemailListEntries(const QStringList &entryIDs, const QString &destinationFolder,
                                  YXPErrorCompletion completion = {});
    void getVoicemailFileURL(const QString &entryID, YXPURLCompletion completion);
    void getVoicemailFileID(const QString &entryID, YXPResultCompletion completion = {});
    void callVoicemailWithNumber(const QString &entryID, const QString &originatingNumber, YXPErrorCompletion completion = {});
    void callVoicemailWithPhone(const QString &entryID, const QString &phoneID = {}, YXPErrorCompletion completion = {});
    void getMailboxes(YXPResultCompletion completion = {});
    void callMailboxWithNumber(const QString &mailboxID, const QString &originatingNumber, YXPErrorCompletion completion = {});
    void callMailboxWithPhone(const QString &mailboxID, const QString &phoneID, YXPErrorCompletion completion = {});

    // File fetch: the entry's file ID, then a chunked download. The result is the file's bytes (QByteArray),
    // or with a target folder the URL of the stored file (QUrl).
    void getFaxFile(const QString &entryID, YXPResultCompletion completion);
    void getFaxFile(const QString &entryID, const QUrl &directoryURL, YXPResultCompletion completion);
    void getVoicemailFile(const QString &entryID, YXPResultCompletion completion);
    void getVoicemailFile(const QString &entryID, const QUrl &directoryURL, YXPResultCompletion completion);
    void getMonitorFile(const QString &entryID, YXPResultCompletion completion);
    void getMonitorFile(const QString &entryID, const QUrl &directoryURL, YXPResultCompletion completion);

    // Connection
    void login(YXPFlagCompletion completion);
    void logout(YXPErrorCompletion completion = {});
    void keepAlive(YXPFlagCompletion completion);

    // Service
    void getProvidedEvents(YXPResultCompletion completion = {});
    void getProvidedRequests(YXPResultCompletion completion = {});
    void providesEvents(const QStringList &events, YXPFlagCompletion completion);
    void providesRequests(const QStringList &requests, YXPFlagCompletion completion);
    // events is sent as it is: the application passes one event-domain name.
    void subscribeEvents(const QVariant &events, YXPFlagCompletion completion);
    void unsubscribeEvents(const QVariant &events, YXPErrorCompletion completion = {});

    // System
    void getPermissions(const QString &filter = {}, YXPResultCompletion completion = {});
    void requestPermission(const QString &permission, YXPFlagCompletion completion);
    void getGlobalLineConfiguration(YXPResultCompletion completion = {});
    void getServerVersion(YXPResultCompletion completion = {});
    void getWebServerConfiguration(YXPResultCompletion completion = {});
    void getTimeZoneID(YXPResultCompletion completion = {});

    // UserState
    void getAvatarImage(YXPResultCompletion completion = {});
    void getUserName(YXPResultCompletion completion = {});
    void getUserState(YXPResultCompletion completion = {});
    void setAvatarImage(const QVariant &image, YXPErrorCompletion completion = {});
    void setAvatarImageFile(const QVariant &file, YXPErrorCompletion completion = {});
    void setChatPresenceMessage(const QString &message, YXPErrorCompletion completion = {});
    void setDoNotDisturbSetting(bool enabled, YXPErrorCompletion completion = {});

    // Phone
    void getAvailableDisplayNumbers(YXPResultCompletion completion = {});
    void getAvailableServerAddresses(YXPResultCompletion completion = {});
    void getCallWaitingIndication(YXPFlagCompletion completion);
    void getDisplayNumberID(YXPResultCompletion completion = {});
    void getPhoneIDs(YXPResultCompletion completion = {});
    void getPrimaryPhoneID(YXPResultCompletion completion = {});
    void registerSIPPhone(const QVariantMap &settings, YXPResultCompletion completion = {});
    void registerSIPPhone(const QVariantMap &settings, const QVariantMap &pushNotificationSettings,
                          YXPResultCompletion completion = {});
    void setCallWaitingIndication(bool enabled, YXPErrorCompletion completion = {});
    void setDisplayNumberID(const QString &displayNumberID, YXPErrorCompletion completion = {});
    void setPrimaryPhoneID(const QString &phoneID, YXPErrorCompletion completion = {});

    // Group
    void getGroupSettings(YXPResultCompletion completion = {});
    void setGroupSetting(const QVariantMap &setting, YXPErrorCompletion completion = {});
    void setGroupSettings(const QVariantList &settings, YXPErrorCompletion completion = {});

    // Redirect
    void getRedirectSettings(const QString &restriction = {}, const QString &groupRestriction = {},
                             const QString &orderProperty = {}, const QString &orderDirection = {},
                             YXPResultCompletion completion = {});
    void setRedirectSettings(const QVariantList &settings, YXPErrorCompletion completion = {});
    void setRedirectSetting(const QVariantMap &setting, YXPErrorCompletion completion = {});

    // FMCPhone
    void deleteFMCPhone(const QString &fmcID, YXPErrorCompletion completion = {});
    void getFMCPhones(YXPResultCompletion completion = {});
    void saveFMCPhone(const QVariantMap &phone, YXPErrorCompletion completion = {});

    // FunctionKey
    void getAllFunctionKeys(YXPResultCompletion completion = {});
    void getCallInfoForKey(const QString &keyID, YXPResultCompletion completion = {});
    void getContactInfoForKey(const QString &keyID, YXPResultCompletion completion = {});
    void getFunctionKeys(YXPResultCompletion completion = {});
    void getImageForKey(const QString &keyID, YXPResultCompletion completion = {});
    void getRedirectSettingsForKey(const QString &keyID, YXPResultCompletion completion = {});
    void pressKey(const QString &keyID, const QVariantList &parameters = {}, YXPErrorCompletion completion = {});
    void searchFuncitonKeys(const QString &searchTerm, const QString &searchID, YXPResultCompletion completion = {});
    void searchFuncitonKeysByEmail(const QString &email, const QString &searchID, YXPResultCompletion completion = {});
    // An empty chat address sends nothing and completes with YXPErrorCodeInvalidArgument.
    void searchFuncitonKeysByJabberID(const QString &jabberID, const QString &searchID, YXPResultCompletion completion = {});
    void terminateSearchRequest(const QString &searchID, YXPErrorCompletion completion = {});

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
    void jabberRPCDidReceiveSetIQ(const QDomElement &iq) override;

    bool isAuthenticated() const;
    void streamDidAuthenticate();
    void streamDidDisconnect();
    void relogin();
    void runLogin();
    void finishLogin(quint64 run, bool success, const Error &error);
    void fetchFile(const QString &entryID, const QString &idMethod, const QString &prefix, const QUrl &directoryURL,
                   YXPResultCompletion completion);

    DispatchQueue *m_queue;
    XMPPJabberRPCModule *m_jabberRPCModule;
    QString m_YXIJID;
    QString m_ownJID; // the stream's full address, as the "from" of answers
    QHash<QString, YXPResultCompletion> m_completionBlocks;
    QSet<QString> m_reloginLogoutIDs;
    QTimer *m_keepAliveTimerSource = nullptr;
    int m_keepAliveInterval = 45000;
    QString m_minServerVersion = QStringLiteral("6.3");
    MulticastDelegate<YXPDelegate> m_delegates;
    QList<QMetaObject::Connection> m_streamConnections;

    // One login run at a time: a trigger during a run makes the run start over before it reports.
    bool m_loginRunning = false;
    bool m_loginAgain = false;
    quint64 m_loginRun = 0;
};
