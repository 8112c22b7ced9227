/*
 * Turns what a QXmppClient reports into delayed answers, with the client's signals and extensions
 * as the only source of work once start() has been called. Chat messages go to messageReceived(),
 * invitations are picked out of the raw stanzas and passed to invited(), and offered files reach
 * fileOffered() through the transfer manager. Nearly every reply is put off by a single-shot timer
 * bound to an object, so a pending reply is dropped when that object goes. The room manager's list
 * serves as shared state: it stops a second join and tells a room's address from a person's.
 */
#include "DemoColleague.h"

#include <QBuffer>
#include <QDir>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QXmppClient.h>
#include <QXmppClientExtension.h>
#include <QXmppConfiguration.h>
#include <QXmppMessage.h>
#include <QXmppMucManager.h>
#include <QXmppRosterManager.h>
#include <QXmppTransferManager.h>
#include <QXmppUtils.h>
#include <algorithm>

namespace {

const QString MucUserNamespace = QStringLiteral("http://jabber.org/protocol/muc#user");
const QString ConferenceNamespace = QStringLiteral("jabber:x:conference");

// A file that takes no more than limit bytes.
class BoundedFile : public QFile {
public:
    BoundedFile(const QString &path, qint64 limit) : QFile(path), m_limit(limit) {}

protected:
    // Counts the bytes that really arrive, as the size announced with an offer need not match
    // them. A block that would cross the limit is refused whole: with a limit of 10 and 8 written,
    // a block of 3 returns -1 and writes nothing, while a block of 2 still fits.
    qint64 writeData(const char *data, qint64 length) override
    {
        if (m_written + length > m_limit)
            return -1;
        const qint64 written = QFile::writeData(data, length);
        // A failed write returns -1, which must not lower the count.
        m_written += std::max<qint64>(written, 0);
        return written;
    }

private:
    qint64 m_limit;
    qint64 m_written = 0;
};

} // namespace

// Room invitations, mediated by the room (muc#user) or direct (jabber:x:conference); consumes nothing.
class DemoColleague::Invitations : public QXmppClientExtension {
public:
    explicit Invitations(DemoColleague *colleague) : m_colleague(colleague) {}
    bool handleStanza(const QDomElement &stanza) override
    {
        if (stanza.tagName() != QLatin1String("message"))
            return false;
        // Looks at each x element, since one message can carry both forms of invitation; invited()
        // ignores the second one for the same room.
        for (QDomElement x = stanza.firstChildElement(QStringLiteral("x")); !x.isNull();
             x = x.nextSiblingElement(QStringLiteral("x"))) {
            // In a mediated invitation the sender is the room itself. In a direct one the sender
            // is the person inviting, so the room's address has to come from the jid attribute.
            if (x.namespaceURI() == MucUserNamespace && !x.firstChildElement(QStringLiteral("invite")).isNull())
                m_colleague->invited(QXmppUtils::jidToBareJid(stanza.attribute(QStringLiteral("from"))));
            else if (x.namespaceURI() == ConferenceNamespace && x.hasAttribute(QStringLiteral("jid")))
                m_colleague->invited(QXmppUtils::jidToBareJid(x.attribute(QStringLiteral("jid"))));
        }
        return false;
    }

private:
    DemoColleague *m_colleague;
};

// The client owns the extensions once they are added, so the raw pointers to them stay valid as
// long as the client does.
DemoColleague::DemoColleague(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_client(new QXmppClient(this)), m_rooms(new QXmppMucManager),
      m_transfers(new QXmppTransferManager)
{
    m_client->addExtension(new Invitations(this));
    m_client->addExtension(m_rooms);
    // In-band bytestreams, the client's only method; nobody connects to a bytestream server of ours.
    m_transfers->setSupportedMethods(QXmppTransferJob::InBandMethod);
    m_client->addExtension(m_transfers);
    connect(m_client, &QXmppClient::connected, this, &DemoColleague::connected);
    connect(m_client, &QXmppClient::disconnected, this, &DemoColleague::disconnected);
    connect(m_client, &QXmppClient::messageReceived, this, &DemoColleague::messageReceived);
    connect(m_transfers, &QXmppTransferManager::fileReceived, this, &DemoColleague::fileOffered);
}

DemoColleague::~DemoColleague() = default;

void DemoColleague::start()
{
    QXmppConfiguration config;
    config.setHost(m_options.host);
    config.setPort(m_options.port);
    config.setDomain(m_options.domain);
    config.setUser(m_options.user);
    config.setPassword(m_options.password);
    config.setResource(QStringLiteral("desk"));
    // The connection is given up if the server offers no TLS; the certificates set next let a
    // server certificate signed by the demo's own authority be verified.
    config.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
    config.setCaCertificates(m_options.caCertificates);
    m_client->connectToServer(config);
}

void DemoColleague::say(const QString &to, const QString &text)
{
    QTimer::singleShot(m_options.answerDelayMs, this, [this, to, text] {
        QXmppMessage message(QString(), to, text);
        message.setType(QXmppMessage::Chat);
        m_client->sendPacket(message);
    });
}

void DemoColleague::messageReceived(const QXmppMessage &message)
{
    // Room messages go to the room; invitations to Invitations; what carries no text needs no answer.
    if (message.type() != QXmppMessage::Chat && message.type() != QXmppMessage::Normal)
        return;
    const QString text = message.body().trimmed();
    const QString from = message.from();
    if (text.isEmpty() || QXmppUtils::jidToBareJid(from) == m_client->configuration().jidBare() ||
        !message.mucInvitationJid().isEmpty())
        return;
    const QString partner = QXmppUtils::jidToBareJid(from);
    // A room's own messages (an invitation's text, its occupants' private messages) get no answer.
    for (const QXmppMucRoom *room : m_rooms->rooms())
        if (room->jid() == partner)
            return;
    // The whole trimmed text has to match: " File " asks for the file, "send a file" gets the
    // ordinary answer. The reply goes to the bare address, but the transfer keeps the full one
    // because it needs a particular resource.
    if (text.compare(QLatin1String(FileRequest), Qt::CaseInsensitive) == 0) {
        say(partner, tr("Here you are."));
        QTimer::singleShot(m_options.answerDelayMs, this, [this, from] { sendFile(from); });
        return;
    }
    QString answer = tr("Thanks, got it: \u201c%1\u201d").arg(text.left(200));
    // Keyed by bare address, so a partner who changes device is not told again. An unknown partner
    // reads as false.
    if (!m_greeted.value(partner)) {
        m_greeted.insert(partner, true);
        answer += QLatin1Char('\n') +
                  tr("You can also send me a file, invite me to a room, or write \u201c%1\u201d and I send you one.")
                      .arg(QLatin1String(FileRequest));
    }
    say(partner, answer);
}

// Joins a room once. A repeated invitation must stop before the handlers are connected, or each
// room message would be answered twice. The count is tested before adding, so 17 rooms can be held
// and the next invitation is ignored.
void DemoColleague::invited(const QString &roomJid)
{
    if (roomJid.isEmpty() || m_rooms->rooms().count() > 16)
        return;
    for (QXmppMucRoom *room : m_rooms->rooms())
        if (room->jid() == roomJid)
            return;
    QXmppMucRoom *room = m_rooms->addRoom(roomJid);
    // As the program's users join: the name and the address, which names them by their function key.
    room->setNickName(QStringLiteral("%1 <%2>").arg(m_options.name, m_client->configuration().jidBare()));
    connect(room, &QXmppMucRoom::joined, this, [this, room] {
        QTimer::singleShot(m_options.answerDelayMs, room, [room] { room->sendMessage(tr("Hello everyone!")); });
    });
    connect(room, &QXmppMucRoom::messageReceived, this, [this, room](const QXmppMessage &message) {
        // Only what an occupant says: not our own, nor the history the room replays on joining, nor what the room
        // itself sends (the invitation's text comes from the room's own address).
        const QString occupant = QXmppUtils::jidToResource(message.from());
        // Skipping our own nickname keeps the colleague from answering its own answers without
        // end. A valid stamp marks a delayed message, which is how history is recognised.
        if (message.type() != QXmppMessage::GroupChat || occupant.isEmpty() || occupant == room->nickName() ||
            message.stamp().isValid() || message.body().trimmed().isEmpty())
            return;
        const QString text = message.body().trimmed().left(200);
        QTimer::singleShot(m_options.answerDelayMs, room,
                           [room, text] { room->sendMessage(tr("Noted: \u201c%1\u201d").arg(text)); });
    });
    room->join();
}

// Only the last part of the offered name is used, so "a/b.txt" is stored as "b.txt" inside the
// folder; empty and dot names are refused. The folder is created last, once the other checks have
// passed.
void DemoColleague::fileOffered(QXmppTransferJob *job)
{
    const QString from = QXmppUtils::jidToBareJid(job->jid());
    const QString name = QFileInfo(job->fileName()).fileName();
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || job->fileSize() > m_options.largestFile ||
        !QDir().mkpath(m_options.folder)) {
        job->abort();
        say(from, tr("I could not take that file."));
        return;
    }
    auto *file = new BoundedFile(QDir(m_options.folder).filePath(name), m_options.largestFile);
    // The job owns the file, so deleting the job frees it on each path.
    file->setParent(job);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        job->abort();
        say(from, tr("I could not take that file."));
        return;
    }
    connect(job, &QXmppTransferJob::finished, this, [this, job, file, from, name] {
        // Closing flushes what is still buffered, so the size reported below is the final one.
        file->close();
        if (job->error() == QXmppTransferJob::NoError)
            say(from, tr("Thanks, I received %1 (%2 bytes).").arg(name).arg(file->size()));
        else
            say(from, tr("%1 did not arrive.").arg(name));
        // Deferred, because this runs inside the job's own signal.
        job->deleteLater();
    });
    // Accepted only after finished is connected, so that the outcome cannot be missed.
    job->accept(file);
}

void DemoColleague::sendFile(const QString &fullJid)
{
    const QByteArray text = tr("Notes from %1: this file came through the chat's file transfer.\n").arg(m_options.name).toUtf8();
    auto *data = new QBuffer;
    data->setData(text);
    data->open(QIODevice::ReadOnly);
    QXmppTransferFileInfo info;
    info.setName(QLatin1String(SentFileName));
    // The size in UTF-8 bytes, not characters, as it must equal what the buffer delivers.
    info.setSize(text.size());
    QString to = fullJid;
    // A bare address: the partner's first resource online.
    if (QXmppUtils::jidToResource(to).isEmpty()) {
        const QStringList resources = m_client->findExtension<QXmppRosterManager>()->getResources(to);
        if (resources.isEmpty()) {
            // The buffer has no parent until a job exists, so it is freed by hand here.
            delete data;
            return;
        }
        to += QLatin1Char('/') + resources.first();
    }
    QXmppTransferJob *job = m_transfers->sendFile(to, data, info);
    data->setParent(job);
    connect(job, &QXmppTransferJob::finished, job, &QObject::deleteLater);
}
