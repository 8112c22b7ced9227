/*
 * Turns the outcome notifications of file transfers into archived chat messages, and such messages
 * back into records for display. The constructor subscribes to every row of the Events table;
 * handle() finds the row again by name, checks the user info against it and inserts one message,
 * with toXml() supplying its stanza. fromXml() reads that stanza back, and title() words the
 * record for the user. The event is stored as an untranslated key in the body and translated only
 * in title(), so the two must keep the same wording.
 */
#include "TVXChatFileTransferMessages.h"

#include "ChatConstants.h"
#include "Error.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "TVXChatFileTransfer.h"
#include "TVXMessageArchivingCoreDataStorage.h"

#include <QCoreApplication>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QXmppClient.h>
#include <QXmppUtils.h>

namespace {

struct Event {
    const char *notification;
    bool outgoing;
    const char *body;
    // Required drops a notification that carries no URL, Optional archives it either way, and
    // Never leaves the URL out of the record even when one was posted.
    enum { Optional, Required, Never } fileURL;
    // When true, the notification is dropped unless its "error" entry holds an Error.
    bool error;
};

// The five outcomes in the order they are observed.
const Event Events[] = {
    {TVXChatFileTransferOutgoingFileTransferDidSucceedNotification, true, "File sent", Event::Optional, false},
    {TVXChatFileTransferOutgoingFileTransferDidFailNotification, true, "File transfer failed", Event::Optional, true},
    {TVXChatFileTransferOutgoingFileTransferWasRejectedNotification, true, "File transfer rejected", Event::Required, true},
    {TVXChatFileTransferIncomingFileTransferDidSucceedNotification, false, "File received", Event::Required, false},
    {TVXChatFileTransferIncomingFileTransferDidFailNotification, false, "File transfer failed", Event::Never, true},
};

// Compares the exact type because QVariant would also convert a number to a string.
bool isString(const QVariant &value)
{
    return value.userType() == QMetaType::QString;
}

} // namespace

// Translates the event and, for a failure with a known code, appends the reason: "File transfer
// failed" with 408 becomes "File transfer failed (no answer)". An event outside the four keys is
// returned unchanged. The failure is recognised as keys[2], so the order of the array matters.
QString ChatFileTransferRecord::title() const
{
    // The four keys, so a translation table finds them.
    static const char *const keys[] = {QT_TRANSLATE_NOOP("Chat", "File sent"), QT_TRANSLATE_NOOP("Chat", "File received"),
                                       QT_TRANSLATE_NOOP("Chat", "File transfer failed"),
                                       QT_TRANSLATE_NOOP("Chat", "File transfer rejected")};
    QString title = event;
    for (const char *key : keys)
        if (event == QLatin1String(key))
            title = QCoreApplication::translate("Chat", key);
    // A failure says why, where its code tells.
    if (event == QLatin1String(keys[2]) && errorCode) {
        // Stays null for codes without a wording, such as 500, and the title then has no
        // parentheses.
        const char *why = nullptr;
        switch (*errorCode) {
        case TVXChatFileTransfer::TimedOutErrorCode:
            why = QT_TRANSLATE_NOOP("Chat", "no answer");
            break;
        case TVXChatFileTransfer::UnreachableErrorCode:
        case 404:
            why = QT_TRANSLATE_NOOP("Chat", "not reachable");
            break;
        case TVXChatFileTransfer::AbortedErrorCode:
            why = QT_TRANSLATE_NOOP("Chat", "stopped");
            break;
        case TVXChatFileTransfer::CorruptErrorCode:
            why = QT_TRANSLATE_NOOP("Chat", "incomplete");
            break;
        case TVXChatFileTransfer::WriteErrorCode:
            why = QT_TRANSLATE_NOOP("Chat", "not saved");
            break;
        case TVXChatFileTransfer::FileAccessErrorCode:
            why = QT_TRANSLATE_NOOP("Chat", "not readable");
            break;
        default:
            break;
        }
        if (why)
            title += QStringLiteral(" (%1)").arg(QCoreApplication::translate("Chat", why));
    }
    return title;
}

// An empty address leaves its attribute out. The writer escapes markup characters, so names
// containing an ampersand survive the round trip.
QString ChatFileTransferRecord::toXml(const QString &from, const QString &to) const
{
    QString xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartElement(QStringLiteral("message"));
    writer.writeAttribute(QStringLiteral("type"), QString::fromLatin1(ChatConstants::FileTransferType));
    if (!to.isEmpty())
        writer.writeAttribute(QStringLiteral("to"), to);
    if (!from.isEmpty())
        writer.writeAttribute(QStringLiteral("from"), from);
    writer.writeTextElement(QStringLiteral("body"), event);
    writer.writeTextElement(QStringLiteral("fileName"), fileName);
    if (fileURL)
        writer.writeTextElement(QStringLiteral("fileURL"), QString::fromUtf8(fileURL->toEncoded()));
    if (errorCode) {
        writer.writeStartElement(QStringLiteral("error"));
        writer.writeAttribute(QStringLiteral("type"), QStringLiteral("cancel"));
        writer.writeAttribute(QStringLiteral("code"), QString::number(*errorCode));
        writer.writeEndElement();
    }
    writer.writeEndElement();
    return xml;
}

// Gives nothing for text that is too long, malformed, of another message type or without a body. A
// missing file name, URL or error still yields a record.
std::optional<ChatFileTransferRecord> ChatFileTransferRecord::fromXml(const QString &xml)
{
    if (xml.size() > MaxStanzaCharacters)
        return std::nullopt;
    QXmlStreamReader reader(xml);
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("message") ||
        reader.attributes().value(QStringLiteral("type")) != QLatin1String(ChatConstants::FileTransferType))
        return std::nullopt;
    ChatFileTransferRecord record;
    bool hasBody = false;
    // Each branch must read its element to the end; otherwise the next call would meet the child's
    // end tag, return false and end the loop early.
    while (reader.readNextStartElement()) {
        const auto name = reader.name();
        if (name == QLatin1String("body")) {
            record.event = reader.readElementText();
            hasBody = true;
        } else if (name == QLatin1String("fileName")) {
            record.fileName = reader.readElementText();
        } else if (name == QLatin1String("fileURL")) {
            const QUrl url = QUrl::fromEncoded(reader.readElementText().toUtf8(), QUrl::StrictMode);
            // Only a local file is ever shown, revealed or previewed.
            if (url.isValid() && url.isLocalFile() && !url.toLocalFile().isEmpty())
                record.fileURL = url;
        } else if (name == QLatin1String("error")) {
            bool ok = false;
            const int code = reader.attributes().value(QStringLiteral("code")).toInt(&ok);
            // An unreadable code becomes 0 rather than unset, so the record still counts as having
            // an error, though title() finds no reason for it.
            record.errorCode = ok ? code : 0;
            reader.skipCurrentElement();
        } else {
            reader.skipCurrentElement();
        }
    }
    // The loop ends the same way at the closing tag and on a parse error, so only this check tells
    // a truncated stanza from a complete one.
    if (reader.hasError() || !hasBody)
        return std::nullopt;
    return record;
}

TVXChatFileTransferMessages::TVXChatFileTransferMessages(QXmppClient *stream,
                                                         TVXMessageArchivingCoreDataStorage *messageArchivingStorage,
                                                         QObject *parent)
    : QObject(parent), m_stream(stream), m_storage(messageArchivingStorage)
{
    for (const Event &event : Events)
        NotificationCenter::defaultCenter()->addObserver(this, QString::fromLatin1(event.notification),
                                                         [this](const Notification &n) { handle(n); });
}

// The handlers capture this, so they have to be removed before the object goes.
TVXChatFileTransferMessages::~TVXChatFileTransferMessages()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
}

// Archives one outcome. Incomplete or wrongly typed user info, or a missing stream or storage,
// ends it without a record.
void TVXChatFileTransferMessages::handle(const Notification &notification)
{
    const Event *event = nullptr;
    for (const Event &e : Events)
        if (notification.name == QLatin1String(e.notification))
            event = &e;
    if (!event || notification.userInfo.isEmpty() || !m_stream || !m_storage)
        return;
    const QVariantMap &info = notification.userInfo;
    const QVariant fileName = info.value(QString::fromLatin1(ChatFileTransferKeys::FileName));
    const QVariant jid = info.value(QString::fromLatin1(ChatFileTransferKeys::JID));
    const QVariant url = info.value(QString::fromLatin1(ChatFileTransferKeys::FileURL));
    const QVariant error = info.value(QString::fromLatin1(ChatFileTransferKeys::Error));
    if (!isString(fileName) || !isString(jid) || jid.toString().isEmpty())
        return;
    const bool hasURL = url.userType() == QMetaType::QUrl;
    if (event->fileURL == Event::Required && !hasURL)
        return;
    if (event->error && error.userType() != qMetaTypeId<Error>())
        return;
    const QString fullJID = jid.toString().left(ChatConstants::MaxJidCharacters);
    const QString partner = QXmppUtils::jidToBareJid(fullJID).toLower();
    const QString own = m_stream->configuration().jidBare().toLower();
    if (partner.isEmpty() || own.isEmpty())
        return;

    ChatFileTransferRecord record;
    record.event = QString::fromLatin1(event->body);
    // Escaping lengthens the text, up to six characters for a quotation mark. At an eighth of the
    // limit, the name fills at most three quarters of what fromXml() accepts.
    record.fileName = fileName.toString().left(ChatFileTransferRecord::MaxStanzaCharacters / 8);
    // A URL that is not local is left out, as fromXml() would ignore it, but the message is still
    // archived.
    if (hasURL && event->fileURL != Event::Never && url.toUrl().isLocalFile())
        record.fileURL = url.toUrl();
    if (event->error)
        record.errorCode = error.value<Error>().code();

    ArchivedChatMessage message;
    message.streamBareJidStr = own;
    message.bareJidStr = partner;
    message.body = record.event;
    message.timestamp = m_storage->now();
    message.outgoing = event->outgoing;
    message.type = QString::fromLatin1(ChatConstants::FileTransferType);
    message.from = event->outgoing ? QString() : fullJID;
    // The partner goes into "to" for a sent file and "from" for a received one; our own address is
    // left out.
    message.stanza = event->outgoing ? record.toXml(QString(), fullJID) : record.toXml(fullJID, QString());
    if (m_storage->insert(message) == 0)
        TVX_LOG_ERROR("Cannot archive the file transfer record of {}.", record.fileName);
}
