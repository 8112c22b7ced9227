// The stream guard on a real client's stream: STARTTLS, login and stream management through it, and stanzas
// another account sends through the loopback server.
#include "XmppStreamGuard.h"
#include "Log.h"
#include "ProsodyEnvironment.h"
#include "TestSupport.h"
#include "XmppStreamClosing.h"

#include <QMutex>
#include <QSignalSpy>
#include <QXmppClient.h>
#include <QXmppConfiguration.h>
#include <QXmppLogger.h>
#include <QXmppMessage.h>
#include <QXmppOutgoingClient.h>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

auto *const prosody = ProsodyEnvironment::install({{"guarded", "secret-guarded"}, {"mallory", "secret-mallory"}});

const QString GuardedJid = QStringLiteral("guarded@localhost/desk");
const QString MalloryJid = QStringLiteral("mallory@localhost/evil");

QXmppConfiguration configuration(const QString &user, const QString &resource)
{
    return ProsodyEnvironment::clientConfiguration(user, QStringLiteral("secret-") + user, resource);
}

QByteArray nested(int levels)
{
    return QByteArray("<a>").repeated(levels) + QByteArray("</a>").repeated(levels);
}

// The guarded client gets 64 levels and 64 KiB: a flat stanza over the byte bound still passes the server's.
constexpr XmppStreamScanner::Limits TestLimits{64, 64 * 1024};

class StreamGuard : public ::testing::Test {
protected:
    QXmppClient guarded;
    XmppStreamGuard *guard = XmppStreamGuard::attach(&guarded, TestLimits);
    QXmppClient mallory;
    // Written by the logging thread.
    mutable QMutex warningsMutex;
    QStringList warnings;
    QStringList bodies;
    QStringList pongs;
    // What came back to mallory as undelivered, by id.
    QStringList bouncedMessages;
    QStringList failedIqs;
    int logHandler = -1;

    void SetUp() override
    {
        ASSERT_NE(guard, nullptr);
        if (qEnvironmentVariableIsSet("XMPP_LOG"))
            guarded.logger()->setLoggingType(QXmppLogger::StdoutLogging);
        logHandler =
            Log::addHandler(Log::Level::Warning, [this](Log::Level, const QString &message, const char *, const char *, int) {
                QMutexLocker lock(&warningsMutex);
                warnings.append(message);
            });
        QObject::connect(&guarded, &QXmppClient::messageReceived, &guarded,
                         [this](const QXmppMessage &message) { bodies.append(message.body()); });
        QObject::connect(&mallory, &QXmppClient::iqReceived, &mallory, [this](const QXmppIq &iq) {
            if (iq.type() == QXmppIq::Result)
                pongs.append(iq.id());
            else if (iq.type() == QXmppIq::Error)
                failedIqs.append(iq.id());
        });
        QObject::connect(&mallory, &QXmppClient::messageReceived, &mallory, [this](const QXmppMessage &message) {
            if (message.type() == QXmppMessage::Error)
                bouncedMessages.append(message.id());
        });
        guarded.connectToServer(configuration(QStringLiteral("guarded"), QStringLiteral("desk")));
        mallory.connectToServer(configuration(QStringLiteral("mallory"), QStringLiteral("evil")));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return guarded.isConnected() && mallory.isConnected(); }, 20000));
    }
    void TearDown() override
    {
        Log::removeHandler(logHandler);
        guarded.disconnectFromServer();
        mallory.disconnectFromServer();
    }

    // Raw bytes on mallory's stream, as written.
    void send(const QByteArray &xml)
    {
        mallory.findChild<QXmppOutgoingClient *>(QString(), Qt::FindDirectChildrenOnly)->sendData(xml);
    }
    void sendMessage(const QByteArray &body)
    {
        send("<message to='" + GuardedJid.toUtf8() + "' type='chat' id='" + body + "'><body>" + body + "</body></message>");
    }
    // A ping to the guarded client; true once its answer came back.
    bool pingAnswered(const QByteArray &id, int timeoutMs = 10000)
    {
        send("<iq type='get' id='" + id + "' to='" + GuardedJid.toUtf8() + "'><ping xmlns='urn:xmpp:ping'/></iq>");
        return TestSupport::waitUntil([&] { return pongs.contains(QString::fromLatin1(id)); }, timeoutMs);
    }
    // The later event of a test on what the server bounced after the guarded client left: a ping to its address
    // fails; what the server bounced came before.
    bool pingToTheGoneClientFailed()
    {
        send("<iq type='get' id='gone' to='" + GuardedJid.toUtf8() + "'><ping xmlns='urn:xmpp:ping'/></iq>");
        return TestSupport::waitUntil([&] { return failedIqs.contains(QStringLiteral("gone")); });
    }
    bool warned(const QString &text) const
    {
        Log::flush(); // warnings reach the handler on the logging thread
        QMutexLocker lock(&warningsMutex);
        return std::any_of(warnings.begin(), warnings.end(), [&](const QString &w) { return w.contains(text); });
    }
};

} // namespace

// The guard is the socket everybody finds; the client connects through STARTTLS, logs in and closes as before.
TEST_F(StreamGuard, ClientConnectsAndClosesThroughTheGuard)
{
    EXPECT_EQ(guarded.findChild<QSslSocket *>(), guard);
    EXPECT_EQ(XmppStreamGuard::attach(&guarded, TestLimits), guard);
    EXPECT_TRUE(guard->isEncrypted());
    EXPECT_EQ(guarded.state(), QXmppClient::ConnectedState);
    EXPECT_TRUE(guarded.isAuthenticated());

    sendMessage("plain");
    EXPECT_TRUE(TestSupport::waitUntil([&] { return bodies.contains(QStringLiteral("plain")); }));
    EXPECT_TRUE(pingAnswered("ping-plain"));
    EXPECT_EQ(guard->skippedCount(), 0);

    QSignalSpy disconnected(&guarded, &QXmppClient::disconnected);
    guarded.disconnectFromServer();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return disconnected.count() == 1; }));
    EXPECT_EQ(guarded.state(), QXmppClient::DisconnectedState);
}

// Stanzas over a bound are skipped and their sender logged; the session stays up, a ping right after is answered,
// and the messages after them arrive intact.
TEST_F(StreamGuard, StanzaOverABoundIsSkippedAndTheStreamGoesOn)
{
    struct Case {
        const char *name;
        QByteArray payload;
        const char *reason;
    };
    const Case cases[] = {
        {"6,000 levels, no body", nested(6000), "nested deeper than 64 levels"},
        {"6,000 levels with a body", "<body>deep</body>" + nested(6000), "nested deeper than 64 levels"},
        {"65 levels", nested(64), "nested deeper than 64 levels"},
        {"a flat 100 KB body", "<body>" + QByteArray(100 * 1000, 'x') + "</body>", "larger than 65536 bytes"},
    };
    int round = 0;
    for (const Case &c : cases) {
        ++round;
        const qint64 skipped = guard->skippedCount();
        send("<message to='" + GuardedJid.toUtf8() + "' id='big-" + QByteArray::number(round) + "'>" + c.payload + "</message>");
        const QByteArray after = "after-" + QByteArray::number(round);
        sendMessage(after);
        EXPECT_TRUE(pingAnswered("ping-" + QByteArray::number(round))) << c.name;
        EXPECT_TRUE(TestSupport::waitUntil([&] { return bodies.contains(QString::fromLatin1(after)); })) << c.name;
        EXPECT_TRUE(guarded.isConnected()) << c.name;
        // With a body the server's archive may refuse the stanza itself; when it came, it was skipped.
        if (guard->skippedCount() > skipped) {
            EXPECT_TRUE(warned(QStringLiteral("Skipped an incoming <message> from ") + MalloryJid)) << c.name;
            EXPECT_TRUE(warned(QString::fromLatin1(c.reason))) << c.name;
        } else {
            EXPECT_TRUE(c.payload.startsWith("<body>")) << c.name << ": not delivered";
        }
        EXPECT_FALSE(bodies.contains(QStringLiteral("deep"))) << c.name;
    }
}

// A skipped stanza still counts among the stanzas received (XEP-0198): the acknowledgements cover everything the
// server sent, so when the session ends the server has nothing left to bounce (the last stanza received, here a
// ping already answered, would come back to its sender as undelivered otherwise).
TEST_F(StreamGuard, SkippedStanzaCountsAmongTheStanzasReceived)
{
    ASSERT_TRUE(TestSupport::waitUntil([&] { return guarded.streamManagementState() != QXmppClient::NoStreamManagement; }));
    // The guarded client's traffic, as its stream reads and writes it.
    QStringList traffic;
    auto *logger = new QXmppLogger(&guarded);
    logger->setLoggingType(QXmppLogger::SignalLogging);
    logger->setMessageTypes(QXmppLogger::AnyMessage);
    guarded.setLogger(logger);
    QObject::connect(logger, &QXmppLogger::message, &guarded, [&](QXmppLogger::MessageType type, const QString &text) {
        if (type == QXmppLogger::ReceivedMessage || type == QXmppLogger::SentMessage)
            traffic.append((type == QXmppLogger::SentMessage ? QStringLiteral("sent ") : QStringLiteral("received ")) + text);
    });
    send("<message to='" + GuardedJid.toUtf8() + "' id='deep'>" + nested(100) + "</message>");
    sendMessage("once");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return bodies.contains(QStringLiteral("once")); }));
    ASSERT_TRUE(pingAnswered("acknowledged"));
    ASSERT_EQ(guard->skippedCount(), 1);
    // The server counts what the client has received by its acknowledgements, which it asks for in its own time: the
    // session ends once the client has acknowledged the ping (and with it the skipped stanza before it).
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const auto ping = std::find_if(traffic.cbegin(), traffic.cend(), [](const QString &line) {
            return line.startsWith(QLatin1String("received ")) && line.contains(QLatin1String("acknowledged"));
        });
        return std::any_of(ping, traffic.cend(), [](const QString &line) {
            return line.startsWith(QLatin1String("sent <a ")) && line.contains(QLatin1String("urn:xmpp:sm:3"));
        });
    })) << traffic.join(QLatin1Char('\n')).toStdString();

    QSignalSpy disconnected(&guarded, &QXmppClient::disconnected);
    guarded.disconnectFromServer();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return disconnected.count() == 1; }));
    ASSERT_TRUE(pingToTheGoneClientFailed());
    EXPECT_EQ(failedIqs, QStringList{QStringLiteral("gone")}) << failedIqs.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(bouncedMessages.isEmpty()) << bouncedMessages.join(QLatin1Char(' ')).toStdString();
}

// A stream closed as a message is handled, before the server asked for an acknowledgement of what came with it,
// acknowledges all that first: the server takes it as delivered and bounces nothing to its senders (here a ping
// answered and a skipped stanza before the message).
TEST_F(StreamGuard, ClosedStreamAcknowledgesWhatItHandled)
{
    ASSERT_TRUE(TestSupport::waitUntil([&] { return guarded.streamManagementState() != QXmppClient::NoStreamManagement; }));
    QObject::connect(&guarded, &QXmppClient::messageReceived, &guarded, [&](const QXmppMessage &message) {
        if (message.body() == QLatin1String("last"))
            closeXmppStream(&guarded, 20000, [] { return true; });
    });
    QSignalSpy disconnected(&guarded, &QXmppClient::disconnected);
    send("<message to='" + GuardedJid.toUtf8() + "' id='deep'>" + nested(100) + "</message>");
    send("<iq type='get' id='handled' to='" + GuardedJid.toUtf8() + "'><ping xmlns='urn:xmpp:ping'/></iq>");
    sendMessage("last");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return disconnected.count() == 1; }, 20000));
    EXPECT_TRUE(bodies.contains(QStringLiteral("last")));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return pongs.contains(QStringLiteral("handled")); }));
    EXPECT_EQ(guard->skippedCount(), 1);
    ASSERT_TRUE(pingToTheGoneClientFailed());
    EXPECT_EQ(failedIqs, QStringList{QStringLiteral("gone")}) << failedIqs.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(bouncedMessages.isEmpty()) << bouncedMessages.join(QLatin1Char(' ')).toStdString();
}
