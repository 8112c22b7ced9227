#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class QXmppTransferJob;
class QXmppTransferManager;
class TVXAlertWindow;
class TVXChatWindowController;

// The outcomes of file transfers, posted on the default notification centre with the TVXChatFileTransfer as object.
// User info: "fileName" (QString, the name offered), "fileURL" (QUrl: the sent file, or where a received file was
// stored; none for pasted images), "JID" (QString: the partner's full JID, the sender's for incoming files) and
// "error" (Error).
inline constexpr const char *TVXChatFileTransferWillStartOutgoingFileTransferNotification =
    "TVXChatFileTransferWillStartOutgoingFileTransferNotification";
inline constexpr const char *TVXChatFileTransferOutgoingFileTransferDidFailNotification =
    "TVXChatFileTransferOutgoingFileTransferDidFailNotification";
inline constexpr const char *TVXChatFileTransferOutgoingFileTransferWasRejectedNotification =
    "TVXChatFileTransferOutgoingFileTransferWasRejectedNotification";
inline constexpr const char *TVXChatFileTransferOutgoingFileTransferDidSucceedNotification =
    "TVXChatFileTransferOutgoingFileTransferDidSucceedNotification";
inline constexpr const char *TVXChatFileTransferIncomingFileTransferDidFailNotification =
    "TVXChatFileTransferIncomingFileTransferDidFailNotification";
inline constexpr const char *TVXChatFileTransferIncomingFileTransferDidSucceedNotification =
    "TVXChatFileTransferIncomingFileTransferDidSucceedNotification";

namespace ChatFileTransferKeys {
inline constexpr const char *FileName = "fileName";
inline constexpr const char *FileURL = "fileURL";
inline constexpr const char *JID = "JID";
inline constexpr const char *Error = "error";
} // namespace ChatFileTransferKeys

// Sends files and images to chat partners and receives theirs over the chat stream: stream initiation with the file
// profile (XEP-0095, XEP-0096), the data in-band (XEP-0047) only. SOCKS5 bytestreams are advertised, never used.
// An offer is asked about in a question that blocks nothing; an accepted file streams into a temporary file beside
// its place in the Downloads folder and gets its name (name-2.ext, name-3.ext, ... when taken; nothing is ever
// overwritten) once complete. Offers without a usable name, too large, or beyond the questions already open are
// rejected unasked. An offer of ours that nobody answers is withdrawn after offerTimeout() and fails with 408.
//
// Main thread: the stream's transfer manager and every job live there, and the outcome notifications are posted
// from it.
class TVXChatFileTransfer : public QObject {
    Q_OBJECT
public:
    // Bounds on what an offer may be.
    static constexpr qint64 MaxIncomingFileBytes = qint64(2) << 30;
    static constexpr int MaxOfferedNameCharacters = 1024;
    static constexpr int MaxFileNameBytes = 255;
    static constexpr int MaxOpenQuestions = 8;
    static constexpr int MaxNameCounter = 9999;

    // Error codes in the "error" entry (domain ErrorDomain).
    static constexpr const char *ErrorDomain = "com.tolvanex.ChatFileTransfer";
    enum ErrorCode {
        RejectedErrorCode = 403,    // the partner declined
        UnreachableErrorCode = 503, // nobody at the partner's address takes files (also 404 from the server)
        TimedOutErrorCode = 408,    // nobody answered the offer
        AbortedErrorCode = 410,     // the other side stopped the transfer
        CorruptErrorCode = 422,     // size or hash did not match, or more data came than offered
        ProtocolErrorCode = 500,    // the transfer protocol failed
        FileAccessErrorCode = 1,    // a local file could not be read
        WriteErrorCode = 2,         // the received file could not be written
    };

    explicit TVXChatFileTransfer(TVXChatWindowController *chatController, QObject *parent = nullptr);
    ~TVXChatFileTransfer() override;

    TVXChatWindowController *chatController() const;
    QXmppTransferManager *incomingFileTransfer() const { return m_manager; }
    int activeFileTransferCount() const { return m_outgoing.size() + m_incoming.size(); }

    // The folder received files go to: the user's Downloads folder unless set (tests, the program's TOLVANEX_HOME).
    void setDownloadsFolder(const QString &folder) { m_downloadsFolder = folder; }
    QString downloadsFolder() const;

    // fullJID: the partner's full JID. A file that cannot be read beeps and posts nothing.
    void sendFile(const QUrl &fileURL, const QString &fullJID);
    // Sent as "Image.png" (the word localised), without a file URL.
    void sendImage(const QImage &image, const QString &fullJID);

    // The accept questions open now (oldest first).
    QList<TVXAlertWindow *> openQuestions() const;

    // How long an offer of ours waits for the partner's answer before it is withdrawn.
    static constexpr int DefaultOfferTimeoutMs = 120000;
    void setOfferTimeout(int ms) { m_offerTimeoutMs = ms; }
    int offerTimeout() const { return m_offerTimeoutMs; }

    // Why a transfer failed, for the user: one sentence naming the partner by name (a rejection says that it was
    // declined).
    static QString failureReason(int errorCode, const QString &name);

    // The offered name as one safe file name: its last path component (after '/' or '\'), control and format
    // characters and leading dots removed, cut to MaxFileNameBytes of UTF-8 keeping the extension; none for "",
    // ".", "..", a name holding NUL, or nothing left.
    static std::optional<QString> safeFileName(const QString &offered);
    // folder joined with name, else name's base with "-2", "-3", ... and its extension: the first path where nothing
    // is; empty when MaxNameCounter is passed.
    static QString availablePath(const QString &folder, const QString &name);
    // Why an offer is refused unasked (empty when it may be asked): no name, no safe name, too long, too large.
    static QString refusalOf(const QString &offeredName, qint64 offeredSize);
    // Moves the finished temporary file to the first free name in its folder without overwriting anything; the
    // final path, or empty with error set.
    static QString moveIntoPlace(const QString &temporaryPath, const QString &folder, const QString &name, QString *error);

signals:
    // An offer is being asked about (its question is open).
    void questionShown(TVXAlertWindow *question);

private:
    struct Outgoing {
        QString fileName;
        std::optional<QUrl> fileURL;
        QString jid;
        bool offered = true;   // still in the offer when it ended
        bool timedOut = false; // withdrawn unanswered
    };
    struct Incoming;
    class PeerErrors;
    class TransferManager;
    class ReceivedFile;

    void sendData(std::unique_ptr<QIODevice> data, qint64 size, const std::optional<QUrl> &fileURL, const QString &fileName,
                  const QString &fullJID);
    void offerReceived(QXmppTransferJob *job);
    void answerOffer(QXmppTransferJob *job, bool accept);
    void outgoingFinished(QXmppTransferJob *job);
    void incomingFinished(QXmppTransferJob *job);
    QVariantMap outgoingInfo(const Outgoing &transfer) const;
    void post(const char *name, const QVariantMap &userInfo);

    QPointer<TVXChatWindowController> m_chatController;
    QXmppTransferManager *m_manager = nullptr;
    PeerErrors *m_peerErrors = nullptr;
    QString m_downloadsFolder;
    QHash<QXmppTransferJob *, Outgoing> m_outgoing;
    QHash<QXmppTransferJob *, std::shared_ptr<Incoming>> m_incoming;
    QList<QPointer<TVXAlertWindow>> m_questions;
    int m_offerTimeoutMs = DefaultOfferTimeoutMs;
};
