/*
 * Pulls message history from the server page by page over the XMPP stream and hands it to the
 * local archive. syncMessageArchive fixes the start date and asks for the first list page;
 * handleStanza then matches replies to m_pending by id and passes them to handleList or
 * handleChat. Both may send the next request, so the replies themselves drive the paging.
 * m_syncing and the timer follow the list requests alone, so collections can still arrive after
 * syncFinished. The static read functions work on the XML alone and keep no state.
 */
#include "TVXMessageArchivingSync.h"

#include "ChatConstants.h"
#include "Log.h"
#include "Settings.h"
#include "TVXMessageArchiving.h"
#include "TVXMessageArchivingCoreDataStorage.h"

#include <QDomDocument>
#include <QDomElement>
#include <QUuid>
#include <QXmlStreamWriter>
#include <QXmppClient.h>
#include <QXmppElement.h>
#include <QXmppIq.h>
#include <QXmppUtils.h>

namespace {

const QString ArchiveNamespace = QString::fromLatin1(ChatConstants::ArchiveNamespace);
// Result Set Management (XEP-0059): requests carry max and index, replies carry first with its
// index, and count.
const QString RsmNamespace = QStringLiteral("http://jabber.org/protocol/rsm");
const QString LastSyncDateKey = QString::fromLatin1(ChatConstants::MessageArchivingLastSyncDateKey);

QDomElement archiveChild(const QDomElement &iq, const QString &name)
{
    // The tag name alone is not enough: a child of the same name in another namespace is passed
    // over. A null element means there was no match.
    for (QDomElement child = iq.firstChildElement(name); !child.isNull(); child = child.nextSiblingElement(name))
        if (child.namespaceURI() == ArchiveNamespace)
            return child;
    return {};
}

// A non-negative integer of at most 18 digits, else -1.
qint64 readUnsigned(const QString &text)
{
    const QString trimmed = text.trimmed();
    // 18 digits always fit a qint64, whose largest value has 19, so the conversion below cannot
    // overflow.
    if (trimmed.isEmpty() || trimmed.size() > 18)
        return -1;
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    return ok && value >= 0 ? value : -1;
}

bool validBareJid(const QString &jid)
{
    // A domain without a user part passes; a JID with a resource does not, so callers holding a
    // full JID strip it first.
    return !jid.isEmpty() && jid.size() <= ChatConstants::MaxJidCharacters && !QXmppUtils::jidToDomain(jid).isEmpty() &&
           QXmppUtils::jidToResource(jid).isEmpty();
}

QString escaped(const QString &text)
{
    // Also turns double quotes into entities, which the double-quoted attributes in the requests
    // depend on.
    return text.toHtmlEscaped();
}

} // namespace

TVXMessageArchivingSync::TVXMessageArchivingSync(TVXMessageArchiving *messageArchiving, Settings *settings)
    : m_messageArchiving(messageArchiving), m_settings(settings)
{
    // One shot for each list page: getListWithOffset starts it again with every request.
    m_listTimer.setSingleShot(true);
    QObject::connect(&m_listTimer, &QTimer::timeout, this, &TVXMessageArchivingSync::listTimedOut);
}

TVXMessageArchivingSync::~TVXMessageArchivingSync() = default;

QString TVXMessageArchivingSync::ownBareJid() const
{
    if (m_messageArchiving)
        return m_messageArchiving->streamBareJid();
    QXmppClient *stream = const_cast<TVXMessageArchivingSync *>(this)->client();
    return stream ? stream->configuration().jidBare().toLower() : QString();
}

bool TVXMessageArchivingSync::fromOwnServer(const QString &from) const
{
    if (from.isEmpty())
        return true;
    const QString own = ownBareJid();
    const QString sender = from.toLower();
    return sender == own || sender == QXmppUtils::jidToDomain(own);
}

void TVXMessageArchivingSync::syncMessageArchive()
{
    TVX_LOG_DEBUG("{}", "syncMessageArchive");
    if (m_syncing) {
        TVX_LOG_ERROR("{} Sync already in progress.", "syncMessageArchive");
        return;
    }
    m_syncing = true;
    m_listPages = 0;
    const QDateTime last = m_settings ? m_settings->value(LastSyncDateKey).toDateTime() : QDateTime();
    // A saved date of 12:00:00 gives a start of 10:59:00. The value is fixed here for the whole
    // run, because handleChat moves the saved date while later pages are still being asked for,
    // and their indexes count within the same date filter.
    if (last.isValid())
        m_startDate = last.toUTC().addSecs(-StartOverlapSeconds);
    else
        m_startDate.reset();
    getListWithOffset(0);
}

QString TVXMessageArchivingSync::requestXml(const QString &id, const QString &child, const QString &attributes, int offset)
{
    // The attributes go in as they are: the caller escapes the values and begins the string with a
    // space. The page size fills max and the offset fills index.
    return QStringLiteral("<iq type=\"get\" id=\"%1\"><%2 xmlns=\"%3\"%4><set xmlns=\"%5\"><max>%6</max><index>%7</index>"
                          "</set></%2></iq>")
        .arg(escaped(id), child, ArchiveNamespace, attributes, RsmNamespace)
        .arg(PageSize)
        .arg(offset);
}

QString TVXMessageArchivingSync::send(const QString &child, const QString &attributes, int offset)
{
    QXmppClient *stream = client();
    if (!stream || !stream->isConnected())
        return {};
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDomDocument document;
    // Parsed with namespace processing on, so that the elements carry their namespace when they
    // are written out again. A request that does not parse is not sent, and the empty id tells the
    // caller so.
    if (!document.setContent(requestXml(id, child, attributes, offset), true))
        return {};
    QXmppIq iq(QXmppIq::Get);
    iq.setId(id);
    // Only the payload is taken from the parsed text; QXmppIq writes its own iq element around it,
    // with the same id that the caller files in m_pending.
    iq.setExtensions({QXmppElement(document.documentElement().firstChildElement())});
    stream->sendPacket(iq);
    return id;
}

void TVXMessageArchivingSync::getListWithOffset(int offset)
{
    // Without a start date the attribute is left out and the list is not limited by date.
    const QString start =
        m_startDate ? QStringLiteral(" start=\"%1\"").arg(QXmppUtils::datetimeToString(*m_startDate)) : QString();
    const QString id = send(QStringLiteral("list"), start, offset);
    if (id.isEmpty()) {
        endRun("no stream");
        return;
    }
    ++m_listPages;
    Request request;
    request.kind = Request::List;
    request.offset = offset;
    // At most one list request is awaited. Forgetting the previous id means a late reply to it is
    // no longer recognised and cannot start a second chain of pages.
    m_pending.remove(m_pendingListId);
    m_pendingListId = id;
    m_pending.insert(id, request);
    m_listTimer.start(m_listTimeoutMs);
}

void TVXMessageArchivingSync::getChatWithWith(const QString &with, const QString &start, int offset)
{
    const QString attributes = QStringLiteral(" with=\"%1\" start=\"%2\"").arg(escaped(with), escaped(start));
    const QString id = send(QStringLiteral("retrieve"), attributes, offset);
    // Nothing is recorded for a request that was not sent, and the run goes on: unlike a list
    // request, a retrieve neither starts the timer nor ends the run.
    if (id.isEmpty())
        return;
    Request request;
    request.kind = Request::Retrieve;
    request.offset = offset;
    request.with = with;
    request.start = start;
    m_pending.insert(id, request);
}

void TVXMessageArchivingSync::endRun(const char *why)
{
    m_listTimer.stop();
    // Only the list request is forgotten. Retrieve requests stay in m_pending, so their replies
    // are still archived after the run has ended.
    m_pending.remove(m_pendingListId);
    m_pendingListId.clear();
    if (!m_syncing)
        return;
    // Cleared before the signal, so that a slot connected to syncFinished can start the next run
    // at once.
    m_syncing = false;
    TVX_LOG_DEBUG("Chat archive sync ended: {}.", why);
    emit syncFinished();
}

void TVXMessageArchivingSync::listTimedOut()
{
    TVX_LOG_WARNING("The server did not answer the chat archive's list request within {} ms.", m_listTimeoutMs);
    // This also drops the request's id, so an answer that comes after the time-out is left to
    // other handlers.
    endRun("no answer");
}

bool TVXMessageArchivingSync::handleStanza(const QDomElement &element)
{
    if (element.tagName() != QLatin1String("iq"))
        return false;
    const QString id = element.attribute(QStringLiteral("id"));
    const auto it = m_pending.constFind(id);
    // False leaves the stanza to the client's other handlers; true means it has been dealt with
    // here.
    if (it == m_pending.constEnd())
        return false;
    const QString type = element.attribute(QStringLiteral("type"));
    TVX_LOG_DEBUG("{} sender: {} iq: {} {}", "handleStanza", element.attribute(QStringLiteral("from")).left(256), type, id);
    // The entry stays in m_pending and the timer keeps running, so a forged reply cannot use up
    // the id: the server's real answer is still accepted afterwards.
    if (!fromOwnServer(element.attribute(QStringLiteral("from")))) {
        // Anyone could send it: forged history is never written.
        TVX_LOG_WARNING("Chat archive reply from {} dropped.", element.attribute(QStringLiteral("from")).left(256));
        return true;
    }
    if (type != QLatin1String("result") && type != QLatin1String("error"))
        return false;
    // Copied before the removal, which invalidates the iterator. The handlers below also insert
    // new requests into the same hash.
    const Request request = it.value();
    m_pending.remove(id);
    if (request.kind == Request::List) {
        // Stopped before handleList runs, since that may start the timer again for the next page.
        m_listTimer.stop();
        m_pendingListId.clear();
        const QDomElement list = archiveChild(element, QStringLiteral("list"));
        if (type == QLatin1String("error") || list.isNull())
            endRun("the list request failed");
        else
            handleList(request, element, list);
    } else {
        const QDomElement chat = archiveChild(element, QStringLiteral("chat"));
        if (type == QLatin1String("error") || chat.isNull())
            TVX_LOG_WARNING("Chat archive collection with {} skipped: the server did not give it.", request.with.left(256));
        else
            handleChat(request, chat);
    }
    return true;
}

TVXMessageArchivingSync::Page TVXMessageArchivingSync::readPage(const QDomElement &parent)
{
    Page page;
    const QDomElement set = parent.firstChildElement(QStringLiteral("set"));
    // Only the first set child is looked at. Its absence leaves present false, and a missing or
    // unreadable number stays -1; both callers take either as a reason to stop paging.
    if (set.isNull() || set.namespaceURI() != RsmNamespace)
        return page;
    page.present = true;
    const QDomElement first = set.firstChildElement(QStringLiteral("first"));
    if (!first.isNull())
        page.index = readUnsigned(first.attribute(QStringLiteral("index")));
    const QDomElement count = set.firstChildElement(QStringLiteral("count"));
    if (!count.isNull())
        page.count = readUnsigned(count.text());
    return page;
}

QList<TVXMessageArchivingSync::Collection> TVXMessageArchivingSync::readList(const QDomElement &list)
{
    QList<Collection> collections;
    for (QDomElement chat = list.firstChildElement(QStringLiteral("chat")); !chat.isNull();
         chat = chat.nextSiblingElement(QStringLiteral("chat"))) {
        const QString with = chat.attribute(QStringLiteral("with"));
        const QString start = chat.attribute(QStringLiteral("start"));
        // The JID may carry a resource, so its bare form is checked but the original is kept. Both
        // strings are stored as received because the retrieve request sends them back to name the
        // collection.
        if (!validBareJid(QXmppUtils::jidToBareJid(with)) || with.size() > ChatConstants::MaxJidCharacters ||
            !QXmppUtils::datetimeFromString(start).isValid() || start.size() > 64)
            continue;
        collections.append({with, start});
    }
    return collections;
}

void TVXMessageArchivingSync::handleList(const Request &request, const QDomElement &iq, const QDomElement &list)
{
    Q_UNUSED(iq);
    const QList<Collection> collections = readList(list);
    // Requested before the paging checks, so the collections of the last page, or of one with bad
    // paging data, are fetched too.
    for (const Collection &collection : collections)
        getChatWithWith(collection.with, collection.start, 0);
    const Page page = readPage(list);
    // A page that adds nothing, or does not start where it was asked to, ends the run: a false count cannot
    // page forever.
    if (collections.isEmpty() || !page.present || page.index != request.offset || page.count < 0) {
        endRun("last page");
        return;
    }
    // With a count of 45 the limit is 25: indexes 0 and 20 lead to pages 20 and 40, and 40 ends
    // the run. With a count of 40 the page at 20 is already the last.
    if (page.index < page.count - PageSize && m_listPages < MaxListPages)
        getListWithOffset(int(page.index + PageSize));
    else
        endRun("last page");
}

QList<TVXMessageArchivingSync::ArchivedMessage> TVXMessageArchivingSync::readCollection(const QDomElement &chat,
                                                                                        const QString &with,
                                                                                        const QDateTime &start,
                                                                                        const QString &ownBareJid)
{
    QList<ArchivedMessage> messages;
    const QString bareWith = QXmppUtils::jidToBareJid(with).toLower();
    if (!validBareJid(bareWith) || !start.isValid())
        return messages;
    const bool room = QXmppUtils::jidToDomain(bareWith).startsWith(QLatin1String(ChatConstants::RoomDomainPrefix));
    // All sent messages come before all received ones, so the result is not in time order; the
    // stamps carry the order.
    for (const bool outgoing : {true, false}) {
        const QString name = outgoing ? QStringLiteral("to") : QStringLiteral("from");
        for (QDomElement element = chat.firstChildElement(name); !element.isNull(); element = element.nextSiblingElement(name)) {
            // Counted from the start of the collection, not from the previous message: a start of
            // 10:00:00 and 90 secs give 10:01:30. A missing, unreadable or too large value dates
            // the message at the start itself.
            qint64 secs = readUnsigned(element.attribute(QStringLiteral("secs")));
            if (secs < 0 || secs > MaxSecs)
                secs = 0;
            QXmppMessage message;
            const QDomElement body = element.firstChildElement(QStringLiteral("body"));
            if (!body.isNull())
                message.setBody(body.text().left(ChatConstants::MaxBodyCharacters));
            if (room) {
                QString sender = outgoing ? ownBareJid : element.attribute(QStringLiteral("jid"));
                if (sender.size() > ChatConstants::MaxJidCharacters || sender.contains(QLatin1Char('/')))
                    sender.clear();
                message.setType(QXmppMessage::GroupChat);
                message.setTo(bareWith);
                message.setFrom(sender.isEmpty() ? bareWith : bareWith + QLatin1Char('/') + sender);
            } else {
                // Only the other party's side is filled in; the outgoing flag returned with the
                // message tells the direction.
                message.setType(QXmppMessage::Chat);
                if (outgoing)
                    message.setTo(bareWith);
                else
                    message.setFrom(bareWith);
            }
            message.setStamp(start.addSecs(secs));
            messages.append({message, outgoing});
        }
    }
    return messages;
}

void TVXMessageArchivingSync::handleChat(const Request &request, const QDomElement &chat)
{
    // The collection asked for, whatever the reply names.
    const QDateTime start = QXmppUtils::datetimeFromString(request.start).toUTC();
    const QList<ArchivedMessage> messages = readCollection(chat, request.with, start, ownBareJid());
    // The page goes to the store's worker as one batch.
    QList<TVXMessageArchiving::Archived> batch;
    batch.reserve(messages.size());
    for (const ArchivedMessage &archived : messages)
        batch.append(TVXMessageArchiving::Archived{addMessage(archived.message, archived.message.stamp(), archived.outgoing),
                                                   archived.outgoing});
    if (m_messageArchiving)
        m_messageArchiving->archiveMessagesInBackground(batch);
    TVX_LOG_DEBUG("Chat archive collection with {}: {} messages handed to the archive.", request.with.left(256), messages.size());
    emit collectionPageStored(messages.size());

    const Page page = readPage(chat);
    // The same paging rule as for lists, except that stopping here ends this collection only. A
    // missing count is -1 and never passes.
    if (!messages.isEmpty() && page.present && page.index == request.offset && page.index < page.count - PageSize &&
        request.pages < MaxRetrievePages) {
        getChatWithWith(request.with, request.start, int(page.index + PageSize));
        // getChatWithWith files the new request with pages at 0, so the count is carried over
        // here; otherwise MaxRetrievePages would never be reached. If nothing was sent, no entry
        // matches.
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
            if (it->kind == Request::Retrieve && it->with == request.with && it->start == request.start &&
                it->offset == int(page.index + PageSize))
                it->pages = request.pages + 1;
    }

    if (m_settings && start.isValid()) {
        const QDateTime last = m_settings->value(LastSyncDateKey).toDateTime();
        // Replies may concern older collections than the one saved, so the date is replaced only
        // by a later one. It is the collection's start, not the time of its last message.
        if (!last.isValid() || start > last)
            m_settings->setValue(LastSyncDateKey, start);
    }
}

QXmppMessage TVXMessageArchivingSync::addMessage(const QXmppMessage &message, const QDateTime &date, bool outgoing)
{
    TVX_LOG_DEBUG("{} message from {} to {} messageDate: {} outgoing: {}", "addMessage", message.from().left(256),
                  message.to().left(256), date.toString(Qt::ISODate), int(outgoing));
    QXmppMessage stamped = message;
    stamped.setStamp(date);
    return stamped;
}
