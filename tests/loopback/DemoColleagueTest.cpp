// The demo's colleague on a loopback chat server, seen from the demo user's chat account: it answers, sends a file when
// asked, takes a file it is sent, and joins the rooms it is invited to (by the room or directly) and answers what is
// said there, not the invitation.
#include "DemoColleague.h"
#include "ProsodyServer.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QXmppClient.h>
#include <QXmppConfiguration.h>
#include <QXmppElement.h>
#include <QXmppMessage.h>
#include <QXmppMucManager.h>
#include <QXmppRosterManager.h>
#include <QXmppTransferManager.h>
#include <algorithm>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

TEST(DemoColleague, AnswersSendsAndTakesFilesAndJoinsRoomsItIsInvitedTo)
{
    ProsodyServer server;
    QString error;
    ASSERT_TRUE(server.start(
        {{QStringLiteral("demo"), QStringLiteral("pw-demo")}, {QStringLiteral("robin"), QStringLiteral("pw-robin")}}, &error))
        << error.toStdString();
    ASSERT_TRUE(server.addContacts(QStringLiteral("demo"), QStringLiteral("robin")));

    QTemporaryDir folder;
    DemoColleague::Options options;
    options.port = server.ports().c2s;
    options.user = QStringLiteral("robin");
    options.password = QStringLiteral("pw-robin");
    options.name = QStringLiteral("Robin Miller");
    options.folder = folder.filePath(QStringLiteral("received"));
    options.caCertificates = server.certificates();
    // Long enough for a room's join to be done before the colleague says anything there.
    options.answerDelayMs = 250;
    DemoColleague robin(options);
    bool robinOnline = false;
    QObject::connect(&robin, &DemoColleague::connected, [&] { robinOnline = true; });
    robin.start();
    ASSERT_TRUE(waitUntil([&] { return robinOnline; }, 20000));

    // The demo user's chat account.
    QXmppClient user;
    auto *transfers = new QXmppTransferManager;
    transfers->setSupportedMethods(QXmppTransferJob::InBandMethod);
    user.addExtension(transfers);
    auto *rooms = new QXmppMucManager;
    user.addExtension(rooms);
    QList<QXmppMessage> messages;
    QObject::connect(&user, &QXmppClient::messageReceived, [&](const QXmppMessage &m) {
        if (!m.body().isEmpty() && m.type() != QXmppMessage::GroupChat)
            messages.append(m);
    });
    QXmppConfiguration config;
    config.setHost(QString::fromLatin1(ProsodyServer::Host));
    config.setPort(server.ports().c2s);
    config.setDomain(QString::fromLatin1(ProsodyServer::Domain));
    config.setUser(QStringLiteral("demo"));
    config.setPassword(QStringLiteral("pw-demo"));
    config.setResource(QStringLiteral("desk"));
    config.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
    config.setAutoReconnectionEnabled(false);
    config.setCaCertificates(server.certificates());
    user.connectToServer(config);
    ASSERT_TRUE(waitUntil([&] { return user.isAuthenticated(); }, 20000));
    // Contacts from the start: each sees the other online.
    ASSERT_TRUE(waitUntil(
        [&] { return !user.findExtension<QXmppRosterManager>()->getResources(QStringLiteral("robin@localhost")).isEmpty(); }));
    const auto said = [&](const QString &text) {
        return waitUntil([&] {
            return std::any_of(messages.begin(), messages.end(), [&](const QXmppMessage &m) { return m.body().contains(text); });
        });
    };

    // A message is answered, and the first answer says what else can be tried.
    user.sendMessage(QStringLiteral("robin@localhost"), QStringLiteral("Hello Robin"));
    ASSERT_TRUE(said(QStringLiteral("\u201cHello Robin\u201d")));
    EXPECT_TRUE(messages.first().body().contains(QStringLiteral("invite me to a room")));

    // "file": a file comes.
    QByteArray received;
    QBuffer sink(&received);
    sink.open(QIODevice::WriteOnly);
    bool fileDone = false;
    QObject::connect(transfers, &QXmppTransferManager::fileReceived, [&](QXmppTransferJob *job) {
        EXPECT_EQ(job->fileName(), QString::fromLatin1(DemoColleague::SentFileName));
        QObject::connect(job, &QXmppTransferJob::finished, [&] { fileDone = true; });
        job->accept(&sink);
    });
    user.sendMessage(QStringLiteral("robin@localhost"), QStringLiteral("file"));
    ASSERT_TRUE(waitUntil([&] { return fileDone; }, 20000));
    EXPECT_TRUE(received.contains("Notes from Robin Miller"));

    // A file sent is taken into the colleague's folder, and acknowledged.
    const QByteArray report(5000, 'r');
    auto *data = new QBuffer;
    data->setData(report);
    data->open(QIODevice::ReadOnly);
    QXmppTransferFileInfo info;
    info.setName(QStringLiteral("report.txt"));
    info.setSize(report.size());
    QXmppTransferJob *job = transfers->sendFile(QStringLiteral("robin@localhost/desk"), data, info);
    data->setParent(job);
    ASSERT_TRUE(said(QStringLiteral("I received report.txt (5000 bytes)")));
    QFile stored(folder.filePath(QStringLiteral("received/report.txt")));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), report);

    // Invited to a room, by the room or directly, it joins, greets and answers there.
    for (const bool direct : {false, true}) {
        const QString jid = direct ? QStringLiteral("direct@conference.localhost") : QStringLiteral("team@conference.localhost");
        QXmppMucRoom *room = rooms->addRoom(jid);
        room->setNickName(QStringLiteral("Demo"));
        QStringList roomMessages;
        QObject::connect(room, &QXmppMucRoom::messageReceived, [&](const QXmppMessage &m) { roomMessages.append(m.body()); });
        bool joined = false;
        QObject::connect(room, &QXmppMucRoom::joined, [&] { joined = true; });
        room->join();
        ASSERT_TRUE(waitUntil([&] { return joined; }));
        if (direct) {
            QXmppMessage invitation(QString(), QStringLiteral("robin@localhost"));
            invitation.setMucInvitationJid(jid);
            user.sendPacket(invitation);
        } else {
            // Through the room, as the program invites: the room passes it on with a text of its own.
            QXmppElement reason;
            reason.setTagName(QStringLiteral("reason"));
            reason.setValue(QStringLiteral("join us"));
            QXmppElement invite;
            invite.setTagName(QStringLiteral("invite"));
            invite.setAttribute(QStringLiteral("to"), QStringLiteral("robin@localhost"));
            invite.appendChild(reason);
            QXmppElement x;
            x.setTagName(QStringLiteral("x"));
            x.setAttribute(QStringLiteral("xmlns"), QStringLiteral("http://jabber.org/protocol/muc#user"));
            x.appendChild(invite);
            QXmppMessage invitation(QString(), jid);
            invitation.setType(QXmppMessage::Normal);
            invitation.setExtensions({x});
            user.sendPacket(invitation);
        }
        ASSERT_TRUE(waitUntil([&] {
            return room->participants().contains(jid + QStringLiteral("/Robin Miller <robin@localhost>"));
        })) << direct;
        ASSERT_TRUE(waitUntil([&] { return roomMessages.contains(QStringLiteral("Hello everyone!")); })) << direct;
        room->sendMessage(QStringLiteral("Lunch at noon?"));
        EXPECT_TRUE(waitUntil([&] { return roomMessages.contains(QStringLiteral("Noted: \u201cLunch at noon?\u201d")); }))
            << direct;
        // It answered what was said in the room, and nothing else: the invitation's text stays out of it.
        QStringList answers;
        for (const QString &body : roomMessages)
            if (body.startsWith(QLatin1String("Noted:")))
                answers.append(body);
        EXPECT_EQ(answers, QStringList{QStringLiteral("Noted: \u201cLunch at noon?\u201d")})
            << direct << " " << answers.join(QLatin1Char('|')).toStdString();
    }
    // Nothing came from a room as a chat message.
    for (const QXmppMessage &m : messages)
        EXPECT_FALSE(m.from().contains(QLatin1String("conference"))) << m.body().toStdString();
    user.disconnectFromServer();
}
