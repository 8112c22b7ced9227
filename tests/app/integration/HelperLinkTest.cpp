// The local message link: its framing against cut and hostile frames; the helper link's reconnects against a fake
// helper; fax plug-ins on the listener (states in order, a foreign user refused, a fax sent through the simulator).
#include "ConnectionTestFixture.h"
#include "LocalMessageChannel.h"
#include "Log.h"
#include "TestSupport.h"
#include "XPCConnectionController.h"
#include "YXPConstants.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Builds a frame by hand, so that payloads which are no message can be put before the reader: a
// four-byte big-endian length, then the payload unchanged. "[1,2]" is five bytes, so the frame is
// 00 00 00 05 followed by the text.
QByteArray rawFrame(const QByteArray &payload)
{
    // The four bytes may start uninitialized because the big-endian write below fills all of them.
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), bytes.data());
    return bytes + payload;
}

// A plug-in: a channel to the listener and what it received.
struct Plugin {
    // The channel belongs to this struct. The handler captures this object's address, so a Plugin
    // must stay where it was built: a copy would delete the same channel twice, and its own list
    // would get no messages.
    explicit Plugin(const QString &path) : channel(LocalMessageChannel::connectTo(path))
    {
        QObject::connect(channel, &LocalMessageChannel::messageReceived, [this](const QVariantMap &m) { received.append(m); });
    }
    // The destructor's body runs before the members go, so no message can reach the list after it
    // is destroyed. A null channel is fine here, which lets a test end the link early.
    ~Plugin() { delete channel; }
    // Picks the fax states out of everything received, in order of arrival; replies to requests
    // are passed over. A state message without the expected keys would still count, as an empty
    // string.
    QStringList states() const
    {
        QStringList list;
        for (const QVariantMap &m : received)
            if (m.value(QStringLiteral("op")) == QLatin1String("receiveFaxState"))
                list.append(m.value(QStringLiteral("fax")).toMap().value(YXPFaxKeyState).toString());
        return list;
    }
    LocalMessageChannel *channel;
    QList<QVariantMap> received;
};

} // namespace

TEST(LocalMessageFraming, CutAndHostileFrames)
{
    const QVariantMap message{{QStringLiteral("op"), QStringLiteral("getVersion")}, {QStringLiteral("n"), 3}};
    // Two frames back to back, so that a cut can fall inside a length, inside a payload or exactly
    // between the messages.
    const QByteArray bytes = LocalMessageFraming::frame(message) + LocalMessageFraming::frame({{"op", "x"}});
    // Every cut of two frames gives both messages once all bytes are in.
    for (int cut = 0; cut <= bytes.size(); ++cut) {
        // A new reader for each cut, so no bytes carry over. The cuts at 0 and at the full size
        // put everything into one of the two appends.
        LocalMessageFraming::Reader reader;
        QList<QVariantMap> read;
        // Draining before the rest arrives makes the reader stop on a partial frame. With a cut of
        // 2 it holds half a length: it must give nothing, keep the two bytes and go on once the
        // others follow.
        reader.append(bytes.left(cut));
        while (auto m = reader.next())
            read.append(*m);
        reader.append(bytes.mid(cut));
        while (auto m = reader.next())
            read.append(*m);
        // This has to stop the test on a mismatch, since the next check takes the first element of
        // the list.
        ASSERT_EQ(read.size(), 2) << cut;
        EXPECT_EQ(read.first().value(QStringLiteral("op")).toString(), QStringLiteral("getVersion"));
        // An incomplete frame means waiting for more bytes and must not count as a failure.
        EXPECT_FALSE(reader.failed());
    }
    // The first length claims 2147483647 bytes with hardly any behind it, so it must be refused on
    // the length alone and not waited for. The second really carries one byte more than the bound.
    // The last two are JSON text but no object, which a message has to be.
    const struct {
        const char *name;
        QByteArray bytes;
    } hostile[] = {
        {"too long", QByteArray::fromHex("7fffffff") + "{}"},
        {"just over the bound", rawFrame(QByteArray(LocalMessageFraming::MaxMessageBytes + 1, ' '))},
        {"no JSON", rawFrame("not json")},
        {"an array", rawFrame("[1,2]")},
        {"a string", rawFrame("\"op\"")},
    };
    for (const auto &h : hostile) {
        LocalMessageFraming::Reader reader;
        // A good frame follows the bad one, so a reader that skipped the damage and carried on
        // would return a message and fail the test.
        reader.append(h.bytes + LocalMessageFraming::frame(message));
        EXPECT_FALSE(reader.next()) << h.name;
        EXPECT_TRUE(reader.failed()) << h.name;
        EXPECT_FALSE(reader.next()) << h.name; // stays failed
    }
}

using HelperLinkTest = ConnectionTest;

TEST_F(HelperLinkTest, TheHelperLinkReconnectsAfterItEnds)
{
    QTemporaryDir dir;
    const QString helperPath = dir.filePath(QStringLiteral("helper"));
    auto helper = std::make_unique<LocalMessageServer>();
    ASSERT_TRUE(helper->listen(helperPath));
    QList<LocalMessageChannel *> helpers;
    // Kept as a function because the handlers go with the server object: the second helper has to
    // be wired up anew.
    const auto serve = [&](LocalMessageServer *server) {
        QObject::connect(server, &LocalMessageServer::newChannel, [&](LocalMessageChannel *channel) {
            helpers.append(channel);
            QObject::connect(channel, &LocalMessageChannel::messageReceived, [channel](const QVariantMap &m) {
                if (m.value(QStringLiteral("op")) == QLatin1String("getVersion"))
                    channel->send({{"op", "version"}, {"version", "2.1"}});
            });
        });
    };
    serve(helper.get());
    // Shared with the log handler, which holds its own reference, so the list exists for as long
    // as the handler does.
    auto connectedLines = std::make_shared<QStringList>();
    const int handler =
        Log::addHandler(Log::Level::Debug, [connectedLines](Log::Level, const QString &message, const char *, const char *, int) {
            if (message.startsWith(QStringLiteral("Connected to Portreeve")))
                connectedLines->append(message);
        });
    // A null pointer with a deleter serves as a scope guard: the handler is removed even when a
    // failed ASSERT leaves the test early.
    const std::shared_ptr<void> removeHandler(nullptr, [handler](void *) { Log::removeHandler(handler); });
    XPCConnectionController controller(manager.get(), helperPath, dir.filePath(QStringLiteral("plugins")));
    controller.setReconnectDelay(200);
    QStringList versions;
    int invalidations = 0;
    QObject::connect(&controller, &XPCConnectionController::helperConnected, [&](const QString &v) { versions.append(v); });
    QObject::connect(&controller, &XPCConnectionController::helperInvalidated, [&] { ++invalidations; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return versions.size() == 1; }));
    EXPECT_EQ(controller.helperVersion(), QStringLiteral("2.1"));

    // The helper goes away: invalidated, then tries again and again until one is back.
    helper.reset();
    // One invalidation is the lost link. The second can come only from an attempt made while
    // nobody listens, so waiting for two proves that the controller retries.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return invalidations >= 2; }));
    EXPECT_FALSE(controller.isHelperConnected());
    helper = std::make_unique<LocalMessageServer>();
    serve(helper.get());
    // The same path as before, since the controller keeps trying the one it was given.
    ASSERT_TRUE(helper->listen(helperPath));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return versions.size() == 2; }));
    EXPECT_TRUE(controller.isHelperConnected());
    // The helper that is back answers after an interruption.
    Log::flush();
    // Comparing the joined lines as a whole also proves that the failed attempts in between logged
    // no connection.
    EXPECT_EQ(connectedLines->join(QLatin1Char('|')).toStdString(),
              "Connected to Portreeve version 2.1|Connected to Portreeve version 2.1 after interruption.");
}

TEST_F(HelperLinkTest, PluginsGetFaxStatesInOrderAndSendFaxes)
{
    ASSERT_TRUE(loginAndWait().isFulfilled());
    sim->faxStatesAfterSend = QStringList(); // only the events this test sends
    QTemporaryDir dir;
    // Nothing listens at the helper's path here; the plug-in listener has to work without a
    // helper.
    XPCConnectionController controller(manager.get(), dir.filePath(QStringLiteral("no-helper")),
                                       dir.filePath(QStringLiteral("plugins")));
    // No plug-in: a fax event goes nowhere.
    sim->broadcastEvent(QStringLiteral("yxp.v30.events.fax.receiveFaxState"), sim->faxState("f0", "SENDING"), false);
    // The event must be through before the first plug-in connects. If f0 arrived late, an extra
    // SENDING would stand at the head of the lists compared below.
    ASSERT_TRUE(eventRoundTrip());

    Plugin first(controller.listenerPath());
    // A connected socket is not yet a registered plug-in. Without waiting for the count, the first
    // broadcast could miss it.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return controller.pluginCount() == 1; }));
    Plugin second(controller.listenerPath());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return controller.pluginCount() == 2; }));
    for (const char *state : {"SENDING", "BUSY", "SENT"})
        sim->broadcastEvent(QStringLiteral("yxp.v30.events.fax.receiveFaxState"), sim->faxState("f1", state), false);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return first.states().size() == 3 && second.states().size() == 3; }));
    EXPECT_EQ(first.states(), (QStringList{"SENDING", "BUSY", "SENT"}));
    EXPECT_EQ(second.states(), first.states());

    // A plug-in asks, then sends a PDF as a fax through the server.
    QFile pdf(dir.filePath(QStringLiteral("doc.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write("%PDF-1.4\n%%EOF\n");
    // Closing writes the buffered bytes to disk. The request carries just the path, so the file
    // has to be complete before it is sent.
    pdf.close();
    first.channel->send({{"op", "getIsConnected"}});
    first.channel->send(
        {{"op", "sendFax"}, {"requestID", 7}, {"to", "0301234567"}, {"faxID", "fax-77"}, {"file", pdf.fileName()}});
    // Waits for the fax reply alone. The connection answer is read right after, so this counts on
    // the earlier request having been answered by then.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        for (const QVariantMap &m : first.received)
            if (m.value("op") == QLatin1String("sendFaxReply"))
                return true;
        return false;
    }));
    bool connected = false;
    QVariantMap reply;
    for (const QVariantMap &m : first.received) {
        if (m.value("op") == QLatin1String("isConnected"))
            connected = m.value("connected").toBool();
        if (m.value("op") == QLatin1String("sendFaxReply"))
            reply = m;
    }
    EXPECT_TRUE(connected);
    // The number comes back unchanged, which is how a plug-in matches a reply to its request.
    EXPECT_EQ(reply.value("requestID").toInt(), 7);
    EXPECT_EQ(reply.value("response").toString(), QStringLiteral("fax-77")) << reply.value("error").toString().toStdString();
    const auto sent = sim->requests(QStringLiteral("yxp.v30.requests.fax.sendFax"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().parameters.value(1).toString(), QStringLiteral("fax-77"));

    // One plug-in goes: the later events go to the other only.
    delete first.channel;
    // Cleared because the destructor of Plugin deletes the channel again at the end of the test.
    first.channel = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return controller.pluginCount() == 1; }));
    sim->broadcastEvent(QStringLiteral("yxp.v30.events.fax.receiveFaxState"), sim->faxState("f2", "FAILED"), false);
    // Three states from before and the new one make four.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return second.states().size() == 4; }));
}

// The helper is served on its link as the plug-ins are: it may ask whether the server is connected and send a fax.
TEST_F(HelperLinkTest, TheHelperMaySendFaxesToo)
{
    ASSERT_TRUE(loginAndWait().isFulfilled());
    sim->faxStatesAfterSend = QStringList();
    QTemporaryDir dir;
    QFile pdf(dir.filePath(QStringLiteral("doc.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write("%PDF-1.4\n%%EOF\n");
    pdf.close();
    const QString helperPath = dir.filePath(QStringLiteral("helper"));
    LocalMessageServer helper;
    ASSERT_TRUE(helper.listen(helperPath));
    QList<QVariantMap> received;
    // The requests go out as soon as the controller connects, so this handler must be in place
    // before the controller is created.
    QObject::connect(&helper, &LocalMessageServer::newChannel, [&](LocalMessageChannel *channel) {
        QObject::connect(channel, &LocalMessageChannel::messageReceived,
                         [&received](const QVariantMap &m) { received.append(m); });
        channel->send({{"op", "getIsConnected"}});
        channel->send({{"op", "sendFax"}, {"requestID", 3}, {"to", "0301234567"}, {"faxID", "fax-88"}, {"file", pdf.fileName()}});
    });
    XPCConnectionController controller(manager.get(), helperPath, dir.filePath(QStringLiteral("plugins")));
    // Gives the first message received with this op, or an empty map, which the wait below reads
    // as not yet answered.
    const auto answer = [&](const char *op) {
        for (const QVariantMap &m : received)
            if (m.value("op") == QLatin1String(op))
                return m;
        return QVariantMap();
    };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !answer("sendFaxReply").isEmpty(); }));
    EXPECT_TRUE(answer("isConnected").value("connected").toBool());
    EXPECT_EQ(answer("sendFaxReply").value("requestID").toInt(), 3);
    EXPECT_EQ(answer("sendFaxReply").value("response").toString(), QStringLiteral("fax-88"))
        << answer("sendFaxReply").value("error").toString().toStdString();
    ASSERT_EQ(sim->requests(QStringLiteral("yxp.v30.requests.fax.sendFax")).size(), 1);
}

TEST(HelperLink, APeerOfAnotherUserIsRefused)
{
    QTemporaryDir dir;
    LocalMessageServer server;
    // The peer below is this same process, so allowing the next user id makes its own id the
    // foreign one.
    server.setAllowedUid(uint(::getuid()) + 1);
    ASSERT_TRUE(server.listen(dir.filePath(QStringLiteral("plugins"))));
    QList<uint> refused;
    int accepted = 0;
    QObject::connect(&server, &LocalMessageServer::peerRefused, [&](uint uid) { refused.append(uid); });
    QObject::connect(&server, &LocalMessageServer::newChannel, [&](LocalMessageChannel *) { ++accepted; });
    std::unique_ptr<LocalMessageChannel> peer(LocalMessageChannel::connectTo(server.path()));
    bool ended = false;
    QObject::connect(peer.get(), &LocalMessageChannel::disconnected, [&] { ended = true; });
    // Both ends are awaited: the server reports the refusal, and the peer sees its link closed
    // instead of being left hanging.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !refused.isEmpty() && ended; }));
    EXPECT_EQ(refused.first(), uint(::getuid()));
    EXPECT_EQ(accepted, 0);
}

// A start without a private runtime folder is a session the program runs in: no error in the log. A listener that
// cannot listen where it may is one.
TEST(HelperLink, AStartWithoutARuntimeFolderLogsNoError)
{
    auto errors = std::make_shared<QStringList>();
    const int handler = Log::addHandler(
        Log::Level::Error, [errors](Log::Level, const QString &m, const char *, const char *, int) { errors->append(m); });
    const std::shared_ptr<void> removeHandler(nullptr, [handler](void *) { Log::removeHandler(handler); });
    // Asked separately because qgetenv gives an empty array both for an unset variable and for one
    // set to nothing; the restore below has to tell them apart.
    const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    {
        // The inner scope ends this controller before the variable is put back, so its whole life
        // passes without a runtime folder.
        XPCConnectionController controller(nullptr);
        EXPECT_TRUE(controller.listenerPath().isEmpty());
    }
    if (hadRuntime)
        qputenv("XDG_RUNTIME_DIR", runtime);
    // Messages may still be on their way to the handler; the list is complete only after the
    // flush.
    Log::flush();
    EXPECT_TRUE(errors->isEmpty()) << errors->join('\n').toStdString();

    QTemporaryDir dir;
    // The folder "missing" is not created, so the listener has a path but cannot listen there.
    XPCConnectionController controller(nullptr, dir.filePath(QStringLiteral("no-helper")),
                                       dir.filePath(QStringLiteral("missing/plugins")));
    Log::flush();
    EXPECT_EQ(errors->filter(QStringLiteral("The fax plug-ins cannot connect")).size(), 1) << errors->join('\n').toStdString();
}
