// Remote control's input path: mouse-moved events from a sending module through the loopback Prosody to a
// receiving module's poster (a backend that only notes the arrival), beside two bare QXmpp clients exchanging the
// same messages in the same run (events per second with at most InFlight in flight, median latency); then the poster
// on a virtual X display through XTest against bare XTestFakeMotionEvent calls for the same points. Prints one line
// per figure and whether the ratios hold (module >= 80 % of the bare rate; poster <= 1.2x the bare time). Each
// comparison runs its two sides in turn, round after round (the order reversed every other round) after one untimed
// round of each; each figure is the median of the rounds.
#include "BenchLoopback.h"
#include "BenchRounds.h"
#include "CallController.h"
#include "CallServices.h"
#include "EventPoster.h"
#include "ProsodyServer.h"
#include "RemoteControlModule.h"
#include "ServiceRegistry.h"
#include "X11EventPosterBackend.h"
#include "X11ScreenSource.h"
#include "XMPPYXPModule.h"
#include "XvfbServer.h"
#include "YXPConstants.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QUuid>
#include <QXmppClient.h>
#include <QXmppClientExtension.h>
#include <QXmppPresence.h>
#include <QXmppRosterManager.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int Events = 20000;
constexpr int InFlight = 32;
constexpr int PosterPoints = 200000;

QElapsedTimer clock_;
QVector<qint64> sentAt(Events, 0);
QVector<qint64> latency;
int received = 0;

QPointF pointOf(int i)
{
    return QPointF(i % 1920, (i / 1920) % 1080);
}

int indexOf(QPointF p, int round)
{
    return int(p.y()) * 1920 + int(p.x()) + round * 1920 * 1080;
}

void arrived(int index)
{
    if (index >= 0 && index < Events && sentAt[index]) {
        latency.append(clock_.nsecsElapsed() - sentAt[index]);
        ++received;
    }
}

// Notes each arrival; the display is a plain 1920 x 1080 one, so points come back as sent.
class ArrivalBackend : public EventPosterBackend {
public:
    std::optional<Display> display(quint32) override { return Display{QRectF(0, 0, 1920, 1080), 0}; }
    bool isButtonPressed(int) const override { return false; }
    bool postMouseEvent(const MouseEvent &event) override
    {
        arrived(indexOf(event.point, 0));
        return true;
    }
    void postScrollWheelEvent(qint32, qint32) override {}
    bool postKeyEvent(int, quint64, const QString &) override { return true; }
    int doubleClickIntervalMs() const override { return 400; }
    void setReconfigurationHandler(std::function<void(quint32, bool)>) override {}
};

// The bare receiver: finds the same payload and reads the location the same way the module's reader would.
class BareReceiver : public QXmppClientExtension {
public:
    bool handleStanza(const QDomElement &stanza) override
    {
        const QDomElement event = stanza.firstChildElement(QString::fromLatin1(RemoteControlModule::PayloadElement))
                                      .firstChildElement(QStringLiteral("event"));
        if (event.isNull())
            return false;
        const QDomElement location = event.firstChildElement(QStringLiteral("location"));
        arrived(indexOf(QPointF(location.firstChildElement(QStringLiteral("x")).text().toLongLong(),
                                location.firstChildElement(QStringLiteral("y")).text().toLongLong()),
                        0));
        return true;
    }
};

// The same message the module writes, sent by a bare client.
class BareMessage : public QXmppStanza {
public:
    QPointF point;
    void toXml(QXmlStreamWriter *writer) const override
    {
        writer->writeStartElement(QStringLiteral("message"));
        writer->writeAttribute(QStringLiteral("type"), QStringLiteral("normal"));
        writer->writeAttribute(QStringLiteral("to"), to());
        writer->writeAttribute(QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        writer->writeStartElement(QString::fromLatin1(RemoteControlModule::PayloadElement));
        writer->writeDefaultNamespace(QString::fromLatin1(RemoteControlModule::PayloadNamespace));
        QDomDocument document;
        const QDomElement event = RemoteControlEvent::mouse(RemoteControlEvent::Kind::MouseMoved, point).xmlElement(document);
        writer->writeStartElement(QStringLiteral("event"));
        writer->writeAttribute(QStringLiteral("type"), event.attribute(QStringLiteral("type")));
        writer->writeStartElement(QStringLiteral("location"));
        writer->writeTextElement(QStringLiteral("x"), QString::number(qint64(point.x())));
        writer->writeTextElement(QStringLiteral("y"), QString::number(qint64(point.y())));
        writer->writeEndElement();
        writer->writeEndElement();
        writer->writeEndElement();
        writer->writeEndElement();
    }
};

bool logIn(QXmppClient &client, const ProsodyServer &server, const QString &user, const QString &resource)
{
    client.connectToServer(BenchLoopback::config(server, user, resource));
    const bool ok = BenchLoopback::spinUntil([&] { return client.isConnected(); }, 20000);
    if (ok)
        BenchLoopback::lowDelay(client);
    return ok;
}

bool mutual(QXmppClient &a, QXmppClient &b)
{
    for (auto [from, to] : {std::pair(&a, &b), std::pair(&b, &a)}) {
        QXmppPresence ask(QXmppPresence::Subscribe);
        ask.setTo(to->configuration().jidBare());
        from->sendPacket(ask);
        QXmppPresence grant(QXmppPresence::Subscribed);
        grant.setTo(from->configuration().jidBare());
        to->sendPacket(grant);
    }
    auto *roster = a.findExtension<QXmppRosterManager>();
    return BenchLoopback::spinUntil(
        [&] { return roster->getRosterEntry(b.configuration().jidBare()).subscriptionType() == QXmppRosterIq::Item::Both; },
        20000);
}

struct Figures {
    double rate = 0;
    double medianMs = 0;
};

Figures run(const std::function<void(int)> &send)
{
    received = 0;
    latency.clear();
    std::fill(sentAt.begin(), sentAt.end(), 0);
    const double rate = BenchLoopback::windowed(
        Events, InFlight,
        [&](int i) {
            sentAt[i] = clock_.nsecsElapsed();
            send(i);
        },
        [] { return received; });
    std::sort(latency.begin(), latency.end());
    return {rate, latency.isEmpty() ? 0 : latency.at(latency.size() / 2) / 1e6};
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    clock_.start();
    ProsodyServer server;
    QString error;
    if (!server.start({{QStringLiteral("sender"), QStringLiteral("secret-sender")},
                       {QStringLiteral("receiver"), QStringLiteral("secret-receiver")}},
                      &error)) {
        std::fprintf(stderr, "prosody: %s\n", qPrintable(error));
        return 1;
    }

    // The receiver's call with the sender, CONNECTED, as the call model would hold it.
    NoSoftphone softphone;
    XMPPYXPModule yxp;
    CallController calls(&yxp, &softphone);
    calls.update({{YXPCallKeyID, QStringLiteral("c1")},
                  {YXPCallKeyState, QStringLiteral("CONNECTED")},
                  {YXPCallKeyJabberID, QStringLiteral("sender@localhost")}});
    ServiceRegistry::setCallController(&calls);

    QXmppClient sender, receiver;
    auto *sending = new RemoteControlModule;
    auto *receiving = new RemoteControlModule([](quint32 display) {
        return std::make_unique<EventPoster>(EventPoster::defaultVideoSize(), display, std::make_unique<ArrivalBackend>());
    });
    sender.addExtension(sending);
    receiver.addExtension(receiving);
    if (!logIn(sender, server, QStringLiteral("sender"), QStringLiteral("desk")) ||
        !logIn(receiver, server, QStringLiteral("receiver"), QStringLiteral("desk")) || !mutual(sender, receiver)) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    const QString receiverJID = receiver.configuration().jid();
    sending->subscribe(receiverJID);
    BenchLoopback::spinUntil([&] { return sending->subscriptions().contains(QStringLiteral("receiver@localhost")); });
    receiving->enableRemoteControl(0);
    if (!BenchLoopback::spinUntil([&] { return !sending->enabledJID(receiverJID).isEmpty(); }, 20000)) {
        std::fprintf(stderr, "the receiver's enable never arrived\n");
        return 1;
    }

    QXmppClient bareSender, bareReceiver;
    bareReceiver.addExtension(new BareReceiver);
    if (!logIn(bareSender, server, QStringLiteral("sender"), QStringLiteral("bare")) ||
        !logIn(bareReceiver, server, QStringLiteral("receiver"), QStringLiteral("bare"))) {
        std::fprintf(stderr, "bare login failed\n");
        return 1;
    }
    const QString bareTo = bareReceiver.configuration().jid();

    const auto viaModules = [&] {
        return run([&](int i) {
            sending->send(RemoteControlEvent::mouse(RemoteControlEvent::Kind::MouseMoved, pointOf(i)), receiverJID);
        });
    };
    const auto viaBare = [&] {
        return run([&](int i) {
            BareMessage message;
            message.setTo(bareTo);
            message.point = pointOf(i);
            bareSender.sendPacket(message);
        });
    };
    // One untimed round of each, then rounds of the two in turn, the order reversed every other round; medians.
    constexpr int Rounds = 5;
    BenchRounds::Side module("modules", [&](BenchRounds::Side &side) {
        const Figures m = viaModules();
        side.add("rate", m.rate);
        side.add("latency", m.medianMs);
    });
    BenchRounds::Side bare("bare QXmpp clients", [&](BenchRounds::Side &side) {
        const Figures b = viaBare();
        side.add("rate", b.rate);
        side.add("latency", b.medianMs);
    });
    BenchRounds::printLoad("at the start");
    BenchRounds::alternate({&module, &bare}, Rounds);
    std::printf("remote control mouse-moved events through the loopback Prosody, %d a round, %d in flight, %d rounds:\n", Events,
                InFlight, Rounds);
    BenchRounds::printRatio("events per second", module, bare, "rate", 0.8, BenchRounds::Better::Higher, "/s");
    std::printf("  median latency (no target): modules %.3f ms, bare QXmpp clients %.3f ms (medians of %d)\n",
                module.median("latency"), bare.median("latency"), Rounds);

    // The poster on X against bare XTest motion for the same points.
    XvfbServer xvfb;
    if (!xvfb.start({QSize(1920, 1080)}, &error)) {
        std::fprintf(stderr, "Xvfb: %s\n", qPrintable(error));
        return 1;
    }
    X11ScreenSource::setDisplayName(xvfb.displayName());
    const auto screens = X11ScreenSource::screens();
    if (screens.isEmpty())
        return 1;
    Display *display = XOpenDisplay(xvfb.displayName().toLocal8Bit().constData());
    BenchRounds::Side poster("poster", [&](BenchRounds::Side &side) {
        auto posting = std::make_unique<EventPoster>(EventPoster::defaultVideoSize(), quint32(screens.first().number),
                                                     std::make_unique<X11EventPosterBackend>(xvfb.displayName()));
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < PosterPoints; ++i)
            posting->post(RemoteControlEvent::mouse(RemoteControlEvent::Kind::MouseMoved, pointOf(i)));
        posting.reset(); // its connection is synced before it closes
        side.add("ns", double(timer.nsecsElapsed()) / PosterPoints);
    });
    BenchRounds::Side bareXTest("bare XTestFakeMotionEvent", [&](BenchRounds::Side &side) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < PosterPoints; ++i) {
            const QPointF p = pointOf(i);
            XTestFakeMotionEvent(display, 0, int(p.x()), int(p.y()), CurrentTime);
            XFlush(display);
        }
        XSync(display, False);
        side.add("ns", double(timer.nsecsElapsed()) / PosterPoints);
    });
    BenchRounds::alternate({&poster, &bareXTest}, Rounds);
    XCloseDisplay(display);
    std::printf("the poster on Xvfb, %d moves a round, %d rounds:\n", PosterPoints, Rounds);
    BenchRounds::printRatio("time per move", poster, bareXTest, "ns", 1.2, BenchRounds::Better::Lower, "ns");
    BenchRounds::printLoad("at the end");
    return 0;
}
