/*
 * Carries files between the user and chat partners over the client's XMPP stream and posts
 * notifications about them. sendFile and sendImage end in sendData, which records the job in
 * m_outgoing and leaves its result to outgoingFinished. A partner's offer passes refusalOf, a
 * question window and answerOffer, which records it in m_incoming and lets the job write a
 * temporary file that incomingFinished moves into place. Both finished handlers take the record
 * out of its map before they report, so a job is reported once.
 */
#include "TVXChatFileTransfer.h"

#include "ChatConstants.h"
#include "Error.h"
#include "Log.h"
#include "LogSite.h"
#include "NotificationCenter.h"
#include "TVXAlertWindow.h"
#include "TVXChatWindowController.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <QWindow>
#include <QXmppClient.h>
#include <QXmppClientExtension.h>
#include <QXmppSocks.h>
#include <QXmppTransferManager.h>
#include <QXmppUtils.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString StanzaErrorNamespace = QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas");

// The code of an error stanza: its legacy code, else its condition's.
int errorCodeOf(const QDomElement &iq)
{
    // A legacy code outside 100 to 999 or not a number is ignored: code "abc" beside a forbidden
    // condition gives 403. Without a usable code and a known condition the result is 500.
    const QDomElement error = iq.firstChildElement(QStringLiteral("error"));
    bool ok = false;
    const int code = error.attribute(QStringLiteral("code")).toInt(&ok);
    if (ok && code >= 100 && code <= 999)
        return code;
    static const QHash<QString, int> conditions = {
        {QStringLiteral("bad-request"), 400},
        {QStringLiteral("forbidden"), 403},
        {QStringLiteral("item-not-found"), 404},
        {QStringLiteral("recipient-unavailable"), 404},
        {QStringLiteral("remote-server-not-found"), 404},
        {QStringLiteral("not-allowed"), 405},
        {QStringLiteral("not-acceptable"), 406},
        {QStringLiteral("feature-not-implemented"), 501},
        {QStringLiteral("service-unavailable"), 503},
    };
    // The descriptive text element shares the conditions' namespace, so the table lookup is needed
    // as well to pass over it.
    for (QDomElement c = error.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        if (c.namespaceURI() == StanzaErrorNamespace && conditions.contains(c.tagName()))
            return conditions.value(c.tagName());
    return 500;
}

// Shortens an overlong address without checking it, before it reaches logs, the question or a
// notification.
QString jidText(const QString &jid)
{
    return jid.left(ChatConstants::MaxJidCharacters);
}

} // namespace

// The error stanzas partners answered with, by sender: QXmpp reports a refused offer only as an abort, so the
// answer tells a decline (403) from an absent partner (503, ...). Sees every stanza, consumes none.
class TVXChatFileTransfer::PeerErrors : public QXmppClientExtension {
public:
    // Entries leave through take only when an outgoing transfer to that address ends, so the table
    // needs a bound of its own.
    static constexpr int MaxRemembered = 64;
    bool handleStanza(const QDomElement &element) override
    {
        // An error to any iq request counts, not only the answer to an offer, so the remembered
        // code is the sender's latest one.
        if (element.tagName() != QLatin1String("iq") || element.attribute(QStringLiteral("type")) != QLatin1String("error"))
            return false;
        const QString from = element.attribute(QStringLiteral("from"));
        if (from.isEmpty() || from.size() > ChatConstants::MaxJidCharacters)
            return false;
        // When the table is full, a new sender empties it altogether, while a sender already in it
        // just gets its code replaced.
        if (m_codes.size() >= MaxRemembered && !m_codes.contains(from.toLower()))
            m_codes.clear();
        m_codes.insert(from.toLower(), errorCodeOf(element));
        return false;
    }
    // Reads the code and forgets it, so one answer explains at most one failed transfer. Case is
    // ignored here as it is when storing.
    std::optional<int> take(const QString &jid)
    {
        const auto found = m_codes.find(jid.toLower());
        if (found == m_codes.end())
            return std::nullopt;
        const int code = *found;
        m_codes.erase(found);
        return code;
    }

private:
    QHash<QString, int> m_codes;
};

// The stream's transfer manager, advertising stream initiation, in-band and SOCKS5 bytestreams and the file profile,
// in that order.
class TVXChatFileTransfer::TransferManager : public QXmppTransferManager {
public:
    // The list is fixed here and does not follow the methods set with setSupportedMethods.
    QStringList discoveryFeatures() const override
    {
        return {QStringLiteral("http://jabber.org/protocol/si"), QStringLiteral("http://jabber.org/protocol/ibb"),
                QStringLiteral("http://jabber.org/protocol/bytestreams"),
                QStringLiteral("http://jabber.org/protocol/si/profile/file-transfer")};
    }
};

// A received file as it arrives: a temporary file beside its place that takes no more than limit bytes.
class TVXChatFileTransfer::ReceivedFile : public QTemporaryFile {
public:
    ReceivedFile(const QString &templateName, qint64 limit) : QTemporaryFile(templateName), m_limit(limit) {}
    // QTemporaryFile keeps its open with a mode protected, hence this wrapper. Without buffering,
    // a full disk shows in the write that meets it and not in a later flush.
    bool openForWriting() { return open(QIODevice::ReadWrite | QIODevice::Unbuffered); }
    bool overflowed() const { return m_overflowed; }
    std::function<void()> onOverflow;

protected:
    qint64 writeData(const char *data, qint64 length) override
    {
        // A block that would pass the limit is refused whole: with a limit of 1000 and 900
        // written, a block of 200 returns -1 and the file stays at 900. The flag makes later
        // blocks fail too, even small ones, and lets onOverflow run only once.
        if (m_overflowed || m_written + length > m_limit) {
            if (!m_overflowed) {
                m_overflowed = true;
                if (onOverflow)
                    onOverflow();
            }
            return -1;
        }
        const qint64 written = QTemporaryFile::writeData(data, length);
        // Counts what was really written, so a short or failed write does not use up the limit.
        if (written > 0)
            m_written += written;
        return written;
    }

private:
    qint64 m_limit;
    qint64 m_written = 0;
    bool m_overflowed = false;
};

// What is known of an accepted offer between answerOffer and incomingFinished. The notifications
// report offeredName as the partner sent it, while safeName is the one used on disk. It owns the
// file the job writes into, so it must live until the job has finished.
struct TVXChatFileTransfer::Incoming {
    QString offeredName;
    QString safeName;
    QString from;
    QString folder;
    std::unique_ptr<ReceivedFile> file;
};

TVXChatFileTransfer::TVXChatFileTransfer(TVXChatWindowController *chatController, QObject *parent)
    : QObject(parent), m_chatController(chatController)
{
    QXmppClient *stream = chatController->stream();
    m_peerErrors = new PeerErrors;
    // Placed before the other extensions: the client stops at the first one that handles a stanza,
    // so the transfer manager could otherwise take the error answer before it is noted. The client
    // owns its extensions once they are added.
    stream->insertExtension(0, m_peerErrors);
    // The listener: asks about every offer itself; in-band bytestreams only.
    m_manager = new TransferManager;
    m_manager->setSupportedMethods(QXmppTransferJob::InBandMethod);
    stream->addExtension(m_manager);
    // SOCKS5 is never used, so nobody may connect to its server.
    if (auto *socks = m_manager->findChild<QXmppSocksServer *>())
        socks->close();
    connect(m_manager, &QXmppTransferManager::fileReceived, this, &TVXChatFileTransfer::offerReceived);
}

TVXChatFileTransfer::~TVXChatFileTransfer()
{
    // The questions are not children of this object and would outlive it. Entries whose window is
    // already gone are null, and deleting null does nothing.
    for (const auto &question : std::as_const(m_questions))
        delete question.data();
    if (m_chatController) {
        QXmppClient *stream = m_chatController->stream();
        // removeExtension also destroys the extension, so neither pointer is deleted here or
        // usable afterwards.
        stream->removeExtension(m_manager);
        stream->removeExtension(m_peerErrors);
    }
}

TVXChatWindowController *TVXChatFileTransfer::chatController() const
{
    return m_chatController;
}

QString TVXChatFileTransfer::downloadsFolder() const
{
    return m_downloadsFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) : m_downloadsFolder;
}

QList<TVXAlertWindow *> TVXChatFileTransfer::openQuestions() const
{
    // Windows that are gone have left null pointers and are passed over, so the limit in
    // offerReceived counts existing windows only.
    QList<TVXAlertWindow *> open;
    for (const auto &question : m_questions)
        if (question)
            open.append(question);
    return open;
}

void TVXChatFileTransfer::post(const char *name, const QVariantMap &userInfo)
{
    NotificationCenter::defaultCenter()->post(QString::fromLatin1(name), this, userInfo);
}

// --- Names

std::optional<QString> TVXChatFileTransfer::safeFileName(const QString &offered)
{
    if (offered.contains(QChar(0)))
        return std::nullopt;
    // Both separators count on every platform, since the sender may use another one:
    // "C:\docs\.plan.txt" leaves ".plan.txt", which the steps below turn into "plan.txt".
    const int slash = std::max(offered.lastIndexOf(QLatin1Char('/')), offered.lastIndexOf(QLatin1Char('\\')));
    const QString last = offered.mid(slash + 1);
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String(".."))
        return std::nullopt;
    QString name;
    name.reserve(last.size());
    for (const QChar c : last) {
        // Format characters include the marks that reverse the reading direction, which could make
        // a name look as if it had another extension.
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            continue;
        name.append(c);
    }
    // Leading dots would hide the file. Dots and blanks go in any mix, so ". .a" becomes "a", and
    // a name of dots only ends up empty and is refused.
    while (!name.isEmpty() && (name.at(0) == QLatin1Char('.') || name.at(0).isSpace()))
        name.remove(0, 1);
    name = name.trimmed();
    if (name.isEmpty())
        return std::nullopt;
    // The limit counts UTF-8 bytes and not characters, so a name with many accented letters
    // reaches it sooner.
    if (name.toUtf8().size() > MaxFileNameBytes) {
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        QString extension = dot > 0 ? name.mid(dot) : QString();
        // An ending of more than 32 bytes, dot included, is not kept as an extension; the name is
        // then cut as a whole.
        if (extension.toUtf8().size() > 32)
            extension.clear();
        QString base = dot > 0 && !extension.isEmpty() ? name.left(dot) : name;
        while (!base.isEmpty() && (base + extension).toUtf8().size() > MaxFileNameBytes) {
            base.chop(1);
            // A character outside the basic plane takes two units. The chop removed its second
            // half, so the first must go too, or the name would end in a broken character.
            if (!base.isEmpty() && base.at(base.size() - 1).isHighSurrogate())
                base.chop(1);
        }
        name = base + extension;
    }
    return name;
}

namespace {

std::pair<QString, QString> baseAndExtension(const QString &name)
{
    // A dot at the start does not begin an extension, and only the last one splits: "a.tar.gz"
    // gives "a.tar" and ".gz".
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {name, QString()};
    return {name.left(dot), name.mid(dot)};
}

QString candidate(const QString &folder, const QString &name, int counter)
{
    // The first try is the plain name; for "plan.txt" the counter 2 gives "plan-2.txt".
    if (counter <= 1)
        return QDir(folder).filePath(name);
    const auto [base, extension] = baseAndExtension(name);
    return QDir(folder).filePath(base + QLatin1Char('-') + QString::number(counter) + extension);
}

bool pathTaken(const QString &path)
{
    const QFileInfo info(path);
    // exists follows a link and says no when its target is missing, yet the link still occupies
    // the name.
    return info.exists() || info.isSymLink();
}

} // namespace

// Only a look: the path can be taken before the caller uses it, which is why moveIntoPlace
// searches for itself. The result is empty when all numbers up to MaxNameCounter are in use.
QString TVXChatFileTransfer::availablePath(const QString &folder, const QString &name)
{
    for (int counter = 1; counter <= MaxNameCounter; ++counter) {
        const QString path = candidate(folder, name, counter);
        if (!pathTaken(path))
            return path;
    }
    return {};
}

QString TVXChatFileTransfer::moveIntoPlace(const QString &temporaryPath, const QString &folder, const QString &name,
                                           QString *error)
{
    // Both ways of moving below work only within one file system, so the temporary file has to lie
    // on the same one as the folder. On failure the result is empty and the temporary file is left
    // for the caller to remove.
    const QByteArray from = QFile::encodeName(temporaryPath);
    for (int counter = 1; counter <= MaxNameCounter; ++counter) {
        const QString path = candidate(folder, name, counter);
        if (pathTaken(path))
            continue;
        const QByteArray to = QFile::encodeName(path);
        // Never over an existing file, also when one appears between the look and the move.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return path;
        // The name was taken after the look, so the next number is tried.
        if (errno == EEXIST)
            continue;
        // The kernel or the file system does not support a rename that refuses to replace. A hard
        // link also fails with EEXIST on a taken name, so linking and then unlinking keeps the
        // same promise in two steps.
        if (errno == EINVAL || errno == ENOSYS) {
            if (::link(from.constData(), to.constData()) == 0) {
                ::unlink(from.constData());
                return path;
            }
            if (errno == EEXIST)
                continue;
        }
        // errno is that of the last failed call: link's if the fallback ran, otherwise
        // renameat2's. Such an error ends the search without trying further numbers.
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    if (error)
        *error = QStringLiteral("no free file name");
    return {};
}

QString TVXChatFileTransfer::refusalOf(const QString &offeredName, qint64 offeredSize)
{
    // The reason returned is meant for the log; empty means the user may be asked. The length is
    // tested before safeFileName so that a huge name is not worked through. offerReceived and
    // answerOffer dereference the result of safeFileName unchecked and rely on this test having
    // passed. A size of 0 is let through.
    if (offeredName.isEmpty())
        return QStringLiteral("no file name");
    if (offeredName.size() > MaxOfferedNameCharacters)
        return QStringLiteral("file name too long");
    if (!safeFileName(offeredName))
        return QStringLiteral("no usable file name");
    if (offeredSize < 0 || offeredSize > MaxIncomingFileBytes)
        return QStringLiteral("file too large");
    return {};
}

// --- Sending

void TVXChatFileTransfer::sendFile(const QUrl &fileURL, const QString &fullJID)
{
    TVX_LOG_DEBUG("sendFile fileURL: {} JID: {}", fileURL.toString(), fullJID);
    // A URL that is not local gets an empty path here and is refused below, as are folders. These
    // cases end with a beep and post no notification.
    auto file = std::make_unique<QFile>(fileURL.isLocalFile() ? fileURL.toLocalFile() : QString());
    const QFileInfo info(file->fileName());
    if (!fileURL.isLocalFile() || !info.isFile() || !file->open(QIODevice::ReadOnly)) {
        TVX_LOG_INFO("File {} cannot be read; nothing sent.", fileURL.toString());
        QApplication::beep();
        return;
    }
    // Read before the call: arguments are evaluated in no fixed order, so file could already be
    // moved from when its size is asked for.
    const qint64 size = file->size();
    sendData(std::move(file), size, fileURL, info.fileName(), fullJID);
}

void TVXChatFileTransfer::sendImage(const QImage &image, const QString &fullJID)
{
    TVX_LOG_DEBUG("sendImage image: {}x{} JID: {}", image.width(), image.height(), fullJID);
    auto buffer = std::make_unique<QBuffer>();
    buffer->open(QIODevice::ReadWrite);
    if (image.isNull() || !image.save(buffer.get(), "PNG")) {
        QApplication::beep();
        return;
    }
    // Saving leaves the position at the end of the PNG, and the transfer has to read from the
    // start.
    buffer->seek(0);
    const qint64 size = buffer->size();
    sendData(std::move(buffer), size, std::nullopt, tr("Image") + QStringLiteral(".png"), fullJID);
}

QVariantMap TVXChatFileTransfer::outgoingInfo(const Outgoing &transfer) const
{
    QVariantMap info{{QString::fromLatin1(ChatFileTransferKeys::FileName), transfer.fileName},
                     {QString::fromLatin1(ChatFileTransferKeys::JID), transfer.jid}};
    // An image sent from memory has no URL, so receivers of the notifications must expect the
    // entry to be missing.
    if (transfer.fileURL)
        info.insert(QString::fromLatin1(ChatFileTransferKeys::FileURL), *transfer.fileURL);
    return info;
}

void TVXChatFileTransfer::sendData(std::unique_ptr<QIODevice> data, qint64 size, const std::optional<QUrl> &fileURL,
                                   const QString &fileName, const QString &fullJID)
{
    // This function owns the data until a job takes it. The start is posted before anything can
    // fail, so a failure below comes after its start notification.
    const Outgoing transfer{fileName, fileURL, fullJID};
    post(TVXChatFileTransferWillStartOutgoingFileTransferNotification, outgoingInfo(transfer));
    QXmppTransferFileInfo info;
    info.setName(fileName);
    info.setSize(size);
    if (fileURL)
        info.setDate(QFileInfo(fileURL->toLocalFile()).lastModified());
    QXmppTransferJob *job = nullptr;
    // Without an address, a controller or a login no job is made: the data is freed on return, and
    // the branch below reports the failure.
    if (!fullJID.isEmpty() && m_chatController && m_chatController->isAuthenticated()) {
        job = m_manager->sendFile(fullJID, data.get(), info);
        if (job)
            data.release(); // the job owns it now
    }
    // A job can come back already finished. Connecting to its finished signal could then be too
    // late, so the failure is reported here and the job never enters m_outgoing.
    if (!job || job->state() == QXmppTransferJob::FinishedState) {
        TVX_LOG_INFO("File transfer of {} to {} could not start.", fileName, fullJID);
        if (job)
            job->deleteLater();
        post(TVXChatFileTransferOutgoingFileTransferDidFailNotification, outgoingInfo(transfer));
        return;
    }
    TVX_LOG_INFO("File {} offered to {}.", fileName, fullJID);
    m_outgoing.insert(job, transfer);
    // As a child of the job the timer goes away with it, so it cannot fire for a job that no
    // longer exists.
    auto *answerTimer = new QTimer(job);
    answerTimer->setSingleShot(true);
    connect(answerTimer, &QTimer::timeout, this, [this, job, site = TVX_LOG_SITE] {
        const auto found = m_outgoing.find(job);
        if (found == m_outgoing.end() || !found->offered)
            return;
        site.logInfo("File {} offered to {} was not answered; offer withdrawn.", found->fileName, found->jid);
        // Set before the abort, so that outgoingFinished finds it whenever it runs and reports a
        // timeout, not a plain abort.
        found->timedOut = true;
        job->abort();
    });
    answerTimer->start(m_offerTimeoutMs);
    connect(job, &QXmppTransferJob::stateChanged, this, [this, job, answerTimer](QXmppTransferJob::State state) {
        // Reaching either state means the offer was accepted. The timeout no longer applies, and
        // the cleared flag later tells outgoingFinished that an abort came after the acceptance.
        if (state == QXmppTransferJob::StartState || state == QXmppTransferJob::TransferState) {
            answerTimer->stop();
            if (auto found = m_outgoing.find(job); found != m_outgoing.end())
                found->offered = false;
        }
    });
    connect(job, &QXmppTransferJob::finished, this, [this, job] { outgoingFinished(job); });
}

QString TVXChatFileTransfer::failureReason(int errorCode, const QString &name)
{
    switch (errorCode) {
    case RejectedErrorCode:
        return tr("%1 declined the file.").arg(name);
    // errorCodeOf gives 404 for three conditions, among them an unavailable recipient, so that
    // code shares this text.
    case UnreachableErrorCode:
    case 404:
        return tr("%1 could not be reached on the chat.").arg(name);
    case TimedOutErrorCode:
        return tr("%1 did not answer the offer.").arg(name);
    case AbortedErrorCode:
        return tr("The transfer was stopped before the end.");
    case CorruptErrorCode:
        return tr("The file did not arrive as it was sent.");
    case FileAccessErrorCode:
        return tr("The file could not be read.");
    case WriteErrorCode:
        return tr("The file could not be saved in the Downloads folder.");
    default:
        return tr("The chat could not carry the file (error %1).").arg(errorCode);
    }
}

void TVXChatFileTransfer::outgoingFinished(QXmppTransferJob *job)
{
    const auto found = m_outgoing.find(job);
    if (found == m_outgoing.end())
        return;
    // Copied because the erase below invalidates found. With the entry gone before the
    // notification is posted, a receiver may start another transfer at once.
    const Outgoing transfer = *found;
    m_outgoing.erase(found);
    job->disconnect(this);
    // This runs inside a signal of the job, so the job may only be deleted later.
    job->deleteLater();
    // Taken after a success too, so that an old error from this partner does not explain a later
    // failure.
    const std::optional<int> peerCode = m_peerErrors->take(job->jid());
    const QXmppTransferJob::Error jobError = job->error();
    TVX_LOG_DEBUG("outgoingFinished sender: {} error: {}", transfer.jid, int(jobError));
    if (jobError == QXmppTransferJob::NoError) {
        TVX_LOG_INFO("File {} sent to {}.", transfer.fileName, transfer.jid);
        post(TVXChatFileTransferOutgoingFileTransferDidSucceedNotification, outgoingInfo(transfer));
        return;
    }
    int code = ProtocolErrorCode;
    // Traced for an offer still open: an answer of 403 becomes a rejection, and 503 a failure with
    // that code. Without an answer, an abort gives ProtocolErrorCode while the offer is open and
    // AbortedErrorCode once it was accepted. A timeout goes before any answer.
    switch (jobError) {
    case QXmppTransferJob::AbortError:
        // A refused offer comes back as an abort; only the partner's answer says it was a decline (403): an absent
        // resource is 503, an offer withdrawn unanswered 408.
        if (transfer.timedOut)
            code = TimedOutErrorCode;
        else
            code = peerCode.value_or(transfer.offered ? ProtocolErrorCode : AbortedErrorCode);
        break;
    case QXmppTransferJob::FileAccessError:
        code = FileAccessErrorCode;
        break;
    case QXmppTransferJob::FileCorruptError:
        code = CorruptErrorCode;
        break;
    default:
        code = peerCode.value_or(ProtocolErrorCode);
        break;
    }
    const QString description = failureReason(code, QXmppUtils::jidToUser(transfer.jid));
    QVariantMap info = outgoingInfo(transfer);
    info.insert(QString::fromLatin1(ChatFileTransferKeys::Error),
                QVariant::fromValue(Error(QString::fromLatin1(ErrorDomain), code, description)));
    // A decline has a notification of its own, but its info carries the Error entry just like a
    // failure.
    if (code == RejectedErrorCode) {
        TVX_LOG_INFO("File {} rejected by {}.", transfer.fileName, transfer.jid);
        post(TVXChatFileTransferOutgoingFileTransferWasRejectedNotification, info);
    } else {
        TVX_LOG_INFO("File {} to {} failed ({}).", transfer.fileName, transfer.jid, code);
        post(TVXChatFileTransferOutgoingFileTransferDidFailNotification, info);
    }
}

// --- Receiving

void TVXChatFileTransfer::offerReceived(QXmppTransferJob *job)
{
    // The job sends its answer (403 when refused) as it finishes; then it goes.
    connect(job, &QXmppTransferJob::finished, job, &QObject::deleteLater);
    const QString from = jidText(job->jid());
    const QString offered = job->fileName();
    const QString refusal = refusalOf(offered, job->fileSize());
    // A missing name is a refusal as well, but is logged as an error and without the sender.
    if (offered.isEmpty()) {
        TVX_LOG_ERROR("Reveived incoming file transfer offer without file name.");
        job->abort();
        return;
    }
    if (!refusal.isEmpty()) {
        TVX_LOG_WARNING("File transfer offer from {} rejected: {}.", from, refusal);
        job->abort();
        return;
    }
    // Bounds the number of windows partners can put on the screen; further offers are declined
    // without asking.
    if (openQuestions().size() >= MaxOpenQuestions) {
        TVX_LOG_WARNING("File transfer offer from {} rejected: {} offers are waiting already.", from, MaxOpenQuestions);
        job->abort();
        return;
    }
    // The user is asked about the cleaned name, the one the file will be stored under, perhaps
    // with a number added.
    const QString name = *safeFileName(offered);
    const QString sender = m_chatController ? m_chatController->displayNameForJID(from) : QXmppUtils::jidToUser(from);
    TVXAlert alert;
    alert.messageText = tr("%1 is sending file \u201C%2\u201D").arg(sender, name);
    alert.informativeText = tr("Do you want to accept this file?");
    alert.buttons = QStringList{tr("Accept File"), tr("Reject File")};
    alert.style = TVXAlertStyle::informational;
    auto *question = new TVXAlertWindow(alert);
    question->setObjectName(QStringLiteral("fileTransferQuestion"));
    // The window deletes itself when closed, so m_questions does not own it.
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setWindowModality(Qt::NonModal);
    m_questions.append(question);
    // The job can be deleted while the question is open; answerOffer then gets null and does
    // nothing.
    const QPointer<QXmppTransferJob> offer(job);
    // Result 0 accepts and any other declines. If the end of the job closed the question, offer is
    // already null, so the result does not matter.
    connect(question, &QDialog::finished, this, [this, offer, question](int result) {
        m_questions.removeAll(question);
        answerOffer(offer, result == 0);
    });
    // The stream may end the job before the answer (it is gone): the question goes with it.
    connect(job, &QObject::destroyed, question, [question] { question->reject(); });
    // The keyboard comes a turn after the window is on the screen; keys typed before go to the window that had it.
    connect(qApp, &QGuiApplication::focusWindowChanged, question, [question, site = TVX_LOG_SITE](QWindow *focus) {
        // focus is null when no window of the application has the keyboard, and windowHandle is
        // null before the window is created; the first test keeps the two from matching.
        if (focus && focus == question->windowHandle())
            site.logDebug("File transfer question has the keyboard.");
    });
    question->show();
    question->raise();
    question->activateWindow();
    TVX_LOG_INFO("File transfer offer of {} from {} asked.", name, from);
    TVX_LOG_DEBUG("File transfer question: {}", alert.messageText);
    emit questionShown(question);
}

void TVXChatFileTransfer::answerOffer(QXmppTransferJob *job, bool accept)
{
    // An answer can come late: the job may be gone or no longer waiting for one, and then there is
    // nothing left to accept or decline.
    if (!job || job->state() != QXmppTransferJob::OfferState)
        return;
    const QString from = jidText(job->jid());
    if (!accept) {
        TVX_LOG_INFO("File transfer offer from {} rejected.", from);
        job->abort();
        return;
    }
    auto incoming = std::make_shared<Incoming>();
    incoming->offeredName = job->fileName();
    incoming->safeName = *safeFileName(incoming->offeredName);
    incoming->from = from;
    incoming->folder = downloadsFolder();
    if (incoming->folder.isEmpty()) {
        TVX_LOG_WARNING("No Downloads folder; file transfer offer from {} rejected.", from);
        job->abort();
        return;
    }
    // A failure to create the folder is not tested here; it shows when the file is opened below.
    QDir().mkpath(incoming->folder);
    // An offer of 5000 bytes may write exactly 5000. A size of 0 does not serve as a limit, so the
    // general maximum applies instead.
    const qint64 limit = job->fileSize() > 0 ? job->fileSize() : MaxIncomingFileBytes;
    // Created in the destination folder so that the final move stays within one file system. The
    // leading dot hides the file while it arrives, and the X's are replaced to make the name
    // unique.
    incoming->file =
        std::make_unique<ReceivedFile>(QDir(incoming->folder).filePath(QStringLiteral(".tolvanex-XXXXXX.part")), limit);
    if (!incoming->file->openForWriting()) {
        const QString reason = incoming->file->errorString();
        TVX_LOG_WARNING("File from {} cannot be written into {}: {}", from, incoming->folder, reason);
        job->abort();
        // The user has already accepted and expects a file, so this failure is posted with the
        // path the file would have had. A declined offer is only logged.
        post(TVXChatFileTransferIncomingFileTransferDidFailNotification,
             {{QString::fromLatin1(ChatFileTransferKeys::FileName), incoming->offeredName},
              {QString::fromLatin1(ChatFileTransferKeys::FileURL),
               QUrl::fromLocalFile(QDir(incoming->folder).filePath(incoming->safeName))},
              {QString::fromLatin1(ChatFileTransferKeys::JID), from},
              {QString::fromLatin1(ChatFileTransferKeys::Error),
               QVariant::fromValue(Error(QString::fromLatin1(ErrorDomain), WriteErrorCode, reason))}});
        return;
    }
    // The file's callback must not keep or assume a living job. The job is also the context of the
    // queued call, which is dropped if the job is destroyed first.
    const QPointer<QXmppTransferJob> guarded(job);
    incoming->file->onOverflow = [guarded] {
        // More than offered: the transfer stops (from the event loop, not inside the job's own write).
        QMetaObject::invokeMethod(
            guarded.data(),
            [guarded] {
                if (guarded)
                    guarded->abort();
            },
            Qt::QueuedConnection);
    };
    // Recorded and connected before accept, so that even a job finishing at once finds its entry.
    m_incoming.insert(job, incoming);
    // The deleteLater connected in offerReceived only schedules the deletion, so the job still
    // exists when this handler runs.
    connect(job, &QXmppTransferJob::finished, this, [this, job] { incomingFinished(job); });
    TVX_LOG_INFO("File transfer offer of {} from {} accepted.", incoming->safeName, from);
    // The job gets a plain pointer; the entry in m_incoming keeps the file alive until the job has
    // finished.
    job->accept(incoming->file.get());
}

void TVXChatFileTransfer::incomingFinished(QXmppTransferJob *job)
{
    const auto found = m_incoming.find(job);
    if (found == m_incoming.end())
        return;
    // A reference of its own: the erase below drops the map's, and the file is still needed.
    const std::shared_ptr<Incoming> incoming = *found;
    m_incoming.erase(found);
    ReceivedFile &file = *incoming->file;
    // Closing keeps the file and its name, both of which the move below needs.
    file.close();
    const QXmppTransferJob::Error jobError = job->error();
    TVX_LOG_DEBUG("incomingFinished sender: {} error: {} name: {}", incoming->from, int(jobError), incoming->offeredName);
    // The common end of the failures: the partial file is removed before the notification goes
    // out. A URL is passed only when storing at that path was what failed.
    const auto failed = [&](int code, const QString &description, const std::optional<QUrl> &url) {
        file.remove();
        QVariantMap info{{QString::fromLatin1(ChatFileTransferKeys::FileName), incoming->offeredName},
                         {QString::fromLatin1(ChatFileTransferKeys::JID), incoming->from},
                         {QString::fromLatin1(ChatFileTransferKeys::Error),
                          QVariant::fromValue(Error(QString::fromLatin1(ErrorDomain), code, description))}};
        if (url)
            info.insert(QString::fromLatin1(ChatFileTransferKeys::FileURL), *url);
        post(TVXChatFileTransferIncomingFileTransferDidFailNotification, info);
    };
    // Tested before the job's own error, because the overflow makes the job fail too and would
    // otherwise be reported as an abort or a write failure.
    if (file.overflowed()) {
        TVX_LOG_WARNING("File {} from {} was larger than offered; dropped.", incoming->safeName, incoming->from);
        failed(CorruptErrorCode, QStringLiteral("More data came than the offer announced."), std::nullopt);
        return;
    }
    if (jobError != QXmppTransferJob::NoError) {
        // A file access error means writing failed here, whereas outgoingFinished takes the same
        // error for a failed read.
        const int code = jobError == QXmppTransferJob::AbortError         ? AbortedErrorCode
                         : jobError == QXmppTransferJob::FileCorruptError ? CorruptErrorCode
                         : jobError == QXmppTransferJob::FileAccessError  ? WriteErrorCode
                                                                          : ProtocolErrorCode;
        TVX_LOG_INFO("File {} from {} failed ({}).", incoming->safeName, incoming->from, code);
        failed(code, QStringLiteral("The file transfer failed."), std::nullopt);
        return;
    }
    QString error;
    // If "plan.txt" exists, the file becomes "plan-2.txt", so the success notification carries the
    // path returned here and not the one first intended.
    const QString path = moveIntoPlace(file.fileName(), incoming->folder, incoming->safeName, &error);
    if (path.isEmpty()) {
        TVX_LOG_WARNING("File {} from {} cannot be stored: {}", incoming->safeName, incoming->from, error);
        failed(WriteErrorCode, error, QUrl::fromLocalFile(QDir(incoming->folder).filePath(incoming->safeName)));
        return;
    }
    // The file has left its temporary name. Otherwise the destructor would still try to remove
    // whatever is found under that name.
    file.setAutoRemove(false);
    TVX_LOG_INFO("File {} from {} stored as {}.", incoming->offeredName, incoming->from, path);
    post(TVXChatFileTransferIncomingFileTransferDidSucceedNotification,
         {{QString::fromLatin1(ChatFileTransferKeys::FileName), incoming->offeredName},
          {QString::fromLatin1(ChatFileTransferKeys::FileURL), QUrl::fromLocalFile(path)},
          {QString::fromLatin1(ChatFileTransferKeys::JID), incoming->from}});
}
