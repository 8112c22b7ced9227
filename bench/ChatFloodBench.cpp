// A chat flood at the program Tolvanex: another account of its server sends 5,000 chat messages in 10 s, twice, to a
// program that plays a sound for received messages. After each flood, the program's answers to a ping (on its
// telephone stream) and to a server event are timed from the last message sent. Three programs, one after another:
// the message sound off; on, over a running sound server; on, with the sound server stopped (it takes the
// connection and never answers), each on a fresh server. Each figure beside its target: the flood costs as much with
// the sound as without. A third account pings the program every 50 ms during each flood: the spread of those answers
// shows a main thread that waits now and then (a single ping after the flood may miss it).
//   chatflood_bench [messages]   (5,000 by default, sent over 10 s)
#include "BenchLoopback.h"
#include "BenchProgram.h"
#include "ChatConstants.h"
#include "NotificationServer.h"
#include "PbxSimulator.h"
#include "ProsodyServer.h"
#include "PulseAudioServer.h"
#include "Settings.h"
#include "StreamLoginRules.h"
#include "TrayStandIn.h"
#include "XvfbServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmppClient.h>
#include <QXmppConfiguration.h>
#include <QXmppMessage.h>
#include <QXmppPingIq.h>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

const QString User = QStringLiteral("2001");
const QString Password = QStringLiteral("secret-2001");
const QString PbxPassword = QStringLiteral("secret-pbx");
const QString Sender = QStringLiteral("mallory");
const QString Prober = QStringLiteral("prober");
constexpr int FloodMs = 10000;
constexpr int ProbeMs = 50;
constexpr double TargetRatio = 1.5;

using BenchLoopback::spinUntil;

double msSince(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// p of a sorted list; -1 when empty.
double percentile(const QList<double> &sorted, double p)
{
    return sorted.isEmpty() ? -1 : sorted.at(std::min<int>(sorted.size() - 1, int(p * sorted.size())));
}

struct Flood {
    double pingMs = -1;   // the ping's answer, from the last message sent
    double eventMs = -1;  // the server event's answer, from the last message sent
    double loggedMs = -1; // the program's log line of the last message, from the last message sent
    int sounds = 0;
    int probesSent = 0;
    QList<double> probeMs; // the answers to the prober's pings during the flood, sorted
    double probePercentile(double p) const { return percentile(probeMs, p); }
};

// One program: logs in, then takes floods from the sender.
class FloodedProgram {
public:
    enum class Sound { off, playing, stopped };

    FloodedProgram(const ProsodyServer &server, PbxSimulator &sim, const XvfbServer &display, const QString &folder, Sound sound)
        : m_sim(sim)
    {
        const QString ca = folder + QStringLiteral("/ca.pem");
        const QString home = folder + QStringLiteral("/home");
        BenchProgram::writeCertificates(ca, server.certificates());
        if (!BenchProgram::prepareHome(home, User, Password, server.ports().c2s))
            return;
        {
            Settings settings(home + QStringLiteral("/config/tolvanex.conf"));
            settings.setValue(QString::fromLatin1(ChatConstants::MessageReceivedSoundKey),
                              sound == Sound::off ? QString() : QString::fromLatin1(ChatConstants::DefaultSoundName));
            // The server's archive of the floods before this program is not downloaded: each starts alike.
            settings.setValue(QString::fromLatin1(ChatConstants::MessageArchivingLastSyncDateKey),
                              QDateTime::currentDateTimeUtc());
            settings.sync();
        }
        QMap<QString, QString> environment{{QStringLiteral("DISPLAY"), display.displayName()},
                                           {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")}};
        if (sound != Sound::off) {
            QString error;
            m_pulse = std::make_unique<PulseAudioServer>();
            if (!m_pulse->start(&error)) {
                std::fprintf(stderr, "no sound server: %s\n", qPrintable(error));
                return;
            }
            environment.insert(QStringLiteral("PULSE_SERVER"), m_pulse->serverAddress());
        }
        m_program = std::make_unique<BenchProgram::Program>(home, ca, environment);
        if (!m_program->waitForLog("TVXConnectionStateConnected") || !m_program->waitForLog("Chat stream authenticated"))
            return;
        for (const QString &session : sim.sessions())
            if (session.startsWith(User + QLatin1Char('@')))
                m_address = session;
        if (sound == Sound::stopped)
            m_pulse->setStopped(true);
        m_ready = !m_address.isEmpty();
    }
    ~FloodedProgram()
    {
        if (m_pulse)
            m_pulse->setStopped(false);
        if (m_program)
            m_program->quit();
    }
    bool ready() const { return m_ready; }
    QByteArray log() const { return m_program ? m_program->log : QByteArray(); }

    // Sends messages evenly over FloodMs while the prober pings every ProbeMs, then the ping and the event.
    Flood flood(QXmppClient &sender, QXmppClient &prober, int messages, int round)
    {
        Flood f;
        QHash<QString, QElapsedTimer> probes;
        const auto probing = QObject::connect(&prober, &QXmppClient::iqReceived, &prober, [&](const QXmppIq &iq) {
            if (auto it = probes.find(iq.id()); it != probes.end()) {
                f.probeMs.append(msSince(*it));
                probes.erase(it);
            }
        });
        QTimer probe;
        probe.setInterval(ProbeMs);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            QXmppPingIq ping;
            ping.setTo(m_address);
            probes[ping.id()].start();
            ++f.probesSent;
            prober.sendPacket(ping);
        });
        probe.start();
        const int mark = m_program->log.size();
        const QString to = User + QStringLiteral("@localhost");
        QElapsedTimer clock;
        clock.start();
        int sent = 0;
        QTimer pace;
        pace.setInterval(10);
        QObject::connect(&pace, &QTimer::timeout, [&] {
            const int due = std::min(messages, int(qint64(messages) * clock.elapsed() / FloodMs) + 1);
            for (; sent < due; ++sent) {
                QXmppMessage message(QString(), to, QStringLiteral("flood %1 message %2").arg(round).arg(sent));
                message.setType(QXmppMessage::Chat);
                sender.sendPacket(message);
            }
        });
        pace.start();
        spinUntil([&] { return sent >= messages; }, 10 * FloodMs);
        pace.stop();
        probe.stop();
        QElapsedTimer after;
        after.start();
        QXmppPingIq ping;
        ping.setTo(m_address);
        bool pinged = false;
        const auto connection = QObject::connect(&sender, &QXmppClient::iqReceived, &sender, [&](const QXmppIq &iq) {
            if (iq.id() == ping.id() && !pinged) {
                pinged = true;
                f.pingMs = msSince(after);
            }
        });
        sender.sendPacket(ping);
        const int answers = m_sim.eventAnswers().size();
        m_sim.sendEvent(m_address, QStringLiteral("yxp.v30.events.phone.primaryPhoneChangedEvent"),
                        QStringLiteral("SIP/flood-%1").arg(round));
        // The program's lines of the flood's messages, counted as they come (the log grows by megabytes).
        const QByteArray handledLine = QByteArray("Chat message from ") + Sender.toUtf8() + "@localhost.";
        int handled = 0;
        int scanned = mark;
        const auto countHandled = [&] {
            for (int at; (at = m_program->log.indexOf(handledLine, scanned)) >= 0; scanned = at + handledLine.size())
                ++handled;
            return handled;
        };
        spinUntil(
            [&] {
                if (f.eventMs < 0 && m_sim.eventAnswers().size() > answers)
                    f.eventMs = msSince(after);
                if (f.loggedMs < 0 && countHandled() >= messages)
                    f.loggedMs = msSince(after);
                return pinged && f.eventMs >= 0 && f.loggedMs >= 0;
            },
            600000);
        QObject::disconnect(connection);
        spinUntil([&] { return probes.isEmpty(); }, 30000);
        QObject::disconnect(probing);
        std::sort(f.probeMs.begin(), f.probeMs.end());
        f.sounds = m_program->log.mid(mark).count("Chat message sound");
        return f;
    }

private:
    PbxSimulator &m_sim;
    std::unique_ptr<PulseAudioServer> m_pulse;
    std::unique_ptr<BenchProgram::Program> m_program;
    QString m_address;
    bool m_ready = false;
};

} // namespace

int main(int argc, char **argv)
{
    if (!BenchProgram::runInPrivateKeyring(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    const int messages = argc > 1 ? std::max(100, atoi(argv[1])) : 5000;

    XvfbServer display;
    QString error;
    if (!display.start({QSize(1024, 768)}, &error)) {
        std::fprintf(stderr, "the display did not start: %s\n", qPrintable(error));
        return 1;
    }
    TrayStandIn tray(display.displayName());
    NotificationServer notifications;
    if (!tray.start(QRect(0, 0, 24, 24)) || !notifications.start()) {
        std::fprintf(stderr, "the tray or the notification server did not start\n");
        return 1;
    }

    const struct {
        FloodedProgram::Sound sound;
        const char *name;
    } cases[] = {{FloodedProgram::Sound::off, "sound off"},
                 {FloodedProgram::Sound::playing, "sound on"},
                 {FloodedProgram::Sound::stopped, "sound on, sound server stopped"}};
    double silentPing = 0;
    QList<double> silentProbes; // both floods' answers to the prober, sorted
    for (const auto &c : cases) {
        // A server and a simulator of its own for each program: the server's archive of the earlier floods would
        // slow the server down, not the program.
        ProsodyServer server;
        const QList<ProsodyServer::Account> accounts{{QString::fromLatin1(PbxSimulator::User), PbxPassword},
                                                     {User, StreamLoginRules::obscuredPassword(User, Password)},
                                                     {Sender, QStringLiteral("secret-") + Sender},
                                                     {Prober, QStringLiteral("secret-") + Prober}};
        PbxSimulator sim;
        if (!server.start(accounts, &error) ||
            !sim.start(PbxSimulator::Options::loopback(server.ports().c2s, server.certificates(), PbxPassword))) {
            std::fprintf(stderr, "the loopback server or the simulator did not start: %s\n", qPrintable(error));
            return 1;
        }
        // The sender sends no keep-alive pings: a pong queued behind its own flood would end its stream.
        QXmppClient sender;
        QXmppConfiguration senderConfig = BenchLoopback::config(server, Sender, QStringLiteral("flood"));
        senderConfig.setKeepAliveInterval(0);
        const auto logInSender = [&] {
            if (sender.isConnected())
                return true;
            sender.connectToServer(senderConfig);
            if (!spinUntil([&] { return sender.isConnected(); }, 30000))
                return false;
            BenchLoopback::lowDelay(sender);
            return true;
        };
        QXmppClient prober;
        prober.connectToServer(BenchLoopback::config(server, Prober, QStringLiteral("probe")));
        if (!spinUntil([&] { return prober.isConnected(); }, 30000)) {
            std::fprintf(stderr, "the prober did not log in\n");
            return 1;
        }
        BenchLoopback::lowDelay(prober);
        QList<double> probes; // both floods' answers to the prober, sorted
        QTemporaryDir folder;
        FloodedProgram program(server, sim, display, folder.path(), c.sound);
        if (!program.ready()) {
            std::fprintf(stderr, "%s: the program did not log in\n%s\n", c.name, program.log().constData());
            return 1;
        }
        for (int round = 1; round <= 2; ++round) {
            if (!logInSender()) {
                std::fprintf(stderr, "the sender did not log in again\n");
                return 1;
            }
            const Flood f = program.flood(sender, prober, messages, round);
            probes += f.probeMs;
            std::sort(probes.begin(), probes.end());
            if (c.sound == FloodedProgram::Sound::off && round == 2) {
                silentPing = f.pingMs;
                silentProbes = probes;
            }
            std::printf("%s, flood %d: %d messages in %.0f s; after the last one sent, the ping answered in %.0f ms, the "
                        "server event in %.0f ms, the last message handled in %.0f ms; %d message sounds\n",
                        c.name, round, messages, FloodMs / 1000.0, f.pingMs, f.eventMs, f.loggedMs, f.sounds);
            std::printf(
                "%s, flood %d: during it, %d of %d pings answered in %.1f ms (median), %.1f ms (95th percentile), %.1f ms "
                "(worst)\n",
                c.name, round, int(f.probeMs.size()), f.probesSent, f.probePercentile(0.5), f.probePercentile(0.95),
                f.probeMs.isEmpty() ? -1.0 : f.probeMs.last());
            if (c.sound != FloodedProgram::Sound::off && round == 2 && silentPing > 0) {
                const double ratio = std::max(f.pingMs, f.eventMs) / std::max(1.0, silentPing);
                std::printf("%s: answers after the flood %.2fx the silent program's (target: within %.1fx): %s\n", c.name, ratio,
                            TargetRatio, ratio <= TargetRatio ? "met" : "not met");
                // Both floods' answers together: one flood's few slowest answers vary from run to run.
                for (const double p : {0.5, 0.95}) {
                    const double during = percentile(probes, p) / std::max(1.0, percentile(silentProbes, p));
                    std::printf("%s: the %s of the answers during both floods %.2fx the silent program's (target: within "
                                "%.1fx): %s\n",
                                c.name, p == 0.5 ? "median" : "95th percentile", during, TargetRatio,
                                during <= TargetRatio ? "met" : "not met");
                }
            }
            std::fflush(stdout);
        }
    }
    return 0;
}
