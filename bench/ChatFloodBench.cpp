// A chat flood at the program Tolvanex: another account of its server sends 5,000 chat messages in 10 s to a program
// that plays a sound for received messages. After each flood, the program's answers to a ping (on its telephone
// stream, from an account with nothing queued at the server: the sender's own ping waits there behind its messages) and
// to a server event are timed from the last message sent, and so is the program's log line of the last message. Three
// programs, each in a home of its own, flooded in turn, round after round, the order reversed every other round, each
// flood on a fresh server and simulator (each program is started for its flood and quits after it: one program runs in
// a session at a time): the message sound off; on, over a running sound server; on, with the sound server stopped (it
// takes the connection and never answers). Each figure is the median of the rounds, the sound's beside the silent
// program's same figure and its target: the flood costs as much with the sound as without. That third account pings
// the program every 50 ms during each flood: the spread of those answers shows a main thread that waits now and then
// (a single ping after the flood may miss it). Beside the figures: the load average, and the CPU of each program's
// threads during the floods, by name, so that the program's own cost can be told from the machine's.
// Then the server archive's sync of such a conversation, already in the program's archive: the pings of both streams
// during it, against 1 s (archiveSync below).
//   chatflood_bench [sync] [messages] [rounds]   (5,000 messages sent over 10 s; 5 rounds after one untimed; "sync": the
//   sync alone, three rounds at most)
#include "BenchLoopback.h"
#include "BenchProgram.h"
#include "BenchRounds.h"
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
#include <QSet>
#include <QSysInfo>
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
constexpr int SettleMs = 3000;

using BenchLoopback::spinUntil;
using BenchRounds::msSince;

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
    bool settled = false; // the prober's message after the flood was handled: every sound is counted
    int probesSent = 0;
    QList<double> probeMs; // the answers to the prober's pings during the flood, sorted
    double probePercentile(double p) const { return percentile(probeMs, p); }
    QMap<QString, BenchProgram::ThreadUse> threads; // from the flood's start to the last answer, by name
};

// One program: logs in, then takes floods from the sender.
class FloodedProgram {
public:
    enum class Sound { off, playing, stopped };

    // fresh: the home is set up anew (the server archive's earlier messages not to be downloaded); else the program
    // starts again in the home of the one before, its archive and last sync date kept. Waits for the login unless told
    // not to (started() says when the program runs).
    FloodedProgram(const ProsodyServer &server, PbxSimulator &sim, const XvfbServer &display, const QString &folder, Sound sound,
                   bool fresh = true, bool waitForLogin = true)
        : m_sim(sim)
    {
        const QString ca = folder + QStringLiteral("/ca.pem");
        const QString home = folder + QStringLiteral("/home");
        BenchProgram::writeCertificates(ca, server.certificates());
        if (fresh && !BenchProgram::prepareHome(home, User, Password, server.ports().c2s))
            return;
        if (fresh) {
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
            // Only this program reaches it: a silent program started later finds no sound server.
            qunsetenv("PULSE_SERVER");
        }
        m_program = std::make_unique<BenchProgram::Program>(home, ca, environment);
        m_sound = sound;
        if (waitForLogin)
            waitReady();
    }
    bool started() const { return m_program && m_program->process.state() != QProcess::NotRunning; }
    // Waits until both streams are logged in; ready() after.
    bool waitReady()
    {
        if (!m_program->waitForLog("TVXConnectionStateConnected") || !m_program->waitForLog("Chat stream authenticated"))
            return false;
        m_address = rpcAddress();
        if (m_sound == Sound::stopped)
            m_pulse->setStopped(true);
        m_ready = !m_address.isEmpty();
        return m_ready;
    }
    // The program's telephone (RPC) stream as the simulator knows it, once logged in; empty before.
    QString rpcAddress() const
    {
        for (const QString &session : m_sim.sessions())
            if (session.startsWith(User + QLatin1Char('@')))
                return session;
        return {};
    }
    // The program's chat stream, once the log says it is authenticated; empty before.
    QString chatAddress() const
    {
        if (!m_program || !m_program->log.contains("Chat stream authenticated"))
            return {};
        return User + QStringLiteral("@localhost/") + QString::fromLatin1(ChatConstants::ResourcePrefix) + QLatin1Char(' ') +
               QSysInfo::machineHostName();
    }
    BenchProgram::Program &program() { return *m_program; }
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
        const qint64 pid = m_program->process.processId();
        const auto threadsBefore = BenchProgram::threadCounts(pid);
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
        const auto connection = QObject::connect(&prober, &QXmppClient::iqReceived, &prober, [&](const QXmppIq &iq) {
            if (iq.id() == ping.id() && !pinged) {
                pinged = true;
                f.pingMs = msSince(after);
            }
        });
        prober.sendPacket(ping);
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
        f.threads = BenchProgram::threadUse(threadsBefore, BenchProgram::threadCounts(pid), clock.nsecsElapsed() / 1e9);
        QObject::disconnect(connection);
        spinUntil([&] { return probes.isEmpty(); }, 30000);
        QObject::disconnect(probing);
        std::sort(f.probeMs.begin(), f.probeMs.end());
        // The sounds are counted once the program has settled: a message the prober sends now comes after every
        // message of the flood on the same stream, and the program logs a message's sound in the same call as the
        // message, before it handles the next; so every sound of the flood is logged before the prober's message.
        const QByteArray settledLine = QByteArray("Chat message from ") + Prober.toUtf8() + "@localhost.";
        QXmppMessage settle(QString(), to, QStringLiteral("flood %1 settled").arg(round));
        settle.setType(QXmppMessage::Chat);
        prober.sendPacket(settle);
        int settledAt = -1;
        f.settled = spinUntil([&] { return (settledAt = m_program->log.indexOf(settledLine, mark)) >= 0; }, 120000);
        f.sounds = m_program->log.mid(mark, f.settled ? settledAt - mark : -1).count("Chat message sound");
        return f;
    }

private:
    PbxSimulator &m_sim;
    std::unique_ptr<PulseAudioServer> m_pulse;
    std::unique_ptr<BenchProgram::Program> m_program;
    Sound m_sound = Sound::off;
    QString m_address;
    bool m_ready = false;
};

// One flood's servers and clients: a server and a simulator of its own (the server's archive of the earlier floods
// would slow the server down, not the program), the sender and the prober, and the program, started for the flood in
// the home of the earlier ones (one program runs in a session at a time).
struct Stage {
    ProsodyServer server;
    PbxSimulator sim;
    QXmppClient sender;
    QXmppClient prober;
    std::unique_ptr<FloodedProgram> program;

    // False after printing what failed.
    bool start(const char *name, const XvfbServer &display, const QString &folder, FloodedProgram::Sound sound)
    {
        const QList<ProsodyServer::Account> accounts{{QString::fromLatin1(PbxSimulator::User), PbxPassword},
                                                     {User, StreamLoginRules::obscuredPassword(User, Password)},
                                                     {Sender, QStringLiteral("secret-") + Sender},
                                                     {Prober, QStringLiteral("secret-") + Prober}};
        QString error;
        if (!server.start(accounts, &error) ||
            !sim.start(PbxSimulator::Options::loopback(server.ports().c2s, server.certificates(), PbxPassword))) {
            std::fprintf(stderr, "%s: the loopback server or the simulator did not start: %s\n", name, qPrintable(error));
            return false;
        }
        // The sender sends no keep-alive pings: a pong queued behind its own flood would end its stream.
        QXmppConfiguration senderConfig = BenchLoopback::config(server, Sender, QStringLiteral("flood"));
        senderConfig.setKeepAliveInterval(0);
        sender.connectToServer(senderConfig);
        prober.connectToServer(BenchLoopback::config(server, Prober, QStringLiteral("probe")));
        if (!spinUntil([&] { return sender.isConnected() && prober.isConnected(); }, 30000)) {
            std::fprintf(stderr, "%s: the sender or the prober did not log in\n", name);
            return false;
        }
        BenchLoopback::lowDelay(sender);
        BenchLoopback::lowDelay(prober);
        program = std::make_unique<FloodedProgram>(server, sim, display, folder, sound);
        if (!program->ready()) {
            std::fprintf(stderr, "%s: the program did not log in\n%s\n", name, program->log().constData());
            return false;
        }
        BenchLoopback::rest(SettleMs); // what follows the login settles
        return true;
    }
};

// A program's setting and home, kept from flood to flood.
struct Setup {
    const char *name;
    FloodedProgram::Sound sound;
    QTemporaryDir folder;
    int round = 0;
};

// Each figure of a program: the rounds' samples, and the threads' use in each round.
void addFlood(BenchRounds::Side &side, const Flood &f, QList<QMap<QString, BenchProgram::ThreadUse>> &threads)
{
    side.add("ping", f.pingMs);
    side.add("event", f.eventMs);
    side.add("handled", f.loggedMs);
    side.add("probe median", f.probePercentile(0.5));
    side.add("probe 95th", f.probePercentile(0.95));
    side.add("cpu", BenchProgram::total(f.threads).cpuPercent);
    threads.append(f.threads);
}

// Each thread name's median over the rounds (a round without the thread counts as zero).
QMap<QString, BenchProgram::ThreadUse> medianThreads(const QList<QMap<QString, BenchProgram::ThreadUse>> &rounds)
{
    QSet<QString> names;
    for (const auto &round : rounds)
        for (auto it = round.begin(); it != round.end(); ++it)
            names.insert(it.key());
    QMap<QString, BenchProgram::ThreadUse> medians;
    for (const QString &name : names) {
        std::vector<double> cpu, wait, wakeups;
        for (const auto &round : rounds) {
            const BenchProgram::ThreadUse use = round.value(name);
            cpu.push_back(use.cpuPercent);
            wait.push_back(use.waitPercent);
            wakeups.push_back(use.wakeupsPerSecond);
        }
        medians[name] = {BenchRounds::median(cpu), BenchRounds::median(wait), BenchRounds::median(wakeups)};
    }
    return medians;
}

// The server archive's sync of a conversation the local archive holds already: a flood of messages archived live by
// the program and kept by the server's archive, then the program started again in the same home, whose login syncs
// the server's archive from the last sync date less its overlap, so the flood's whole collection is read again, page by
// page, and every message found in the archive. During each sync the prober pings both of the program's streams (chat
// and telephone) and, for scale, the server itself, every 50 ms each; from the sync's start (its log line) until the
// store's writer has checked every downloaded message. One round per start of the program.
struct SyncRound {
    double syncMs = -1;
    int pages = 0;
    int checked = 0;
    QList<double> chat, rpc, server; // the pings' answers, sorted
    QMap<QString, BenchProgram::ThreadUse> threads;
};

SyncRound syncOnce(FloodedProgram &program, QXmppClient &prober, int messages)
{
    SyncRound r;
    QHash<QString, std::pair<QList<double> *, QElapsedTimer>> probes;
    const auto probing = QObject::connect(&prober, &QXmppClient::iqReceived, &prober, [&](const QXmppIq &iq) {
        if (auto it = probes.find(iq.id()); it != probes.end()) {
            if (iq.type() == QXmppIq::Result)
                it->first->append(msSince(it->second));
            probes.erase(it);
        }
    });
    bool syncing = false;
    const auto ping = [&](const QString &to, QList<double> *answers) {
        if (to.isEmpty())
            return;
        QXmppPingIq iq;
        iq.setTo(to);
        probes[iq.id()] = {answers, QElapsedTimer()};
        probes[iq.id()].second.start();
        prober.sendPacket(iq);
    };
    QTimer probe;
    probe.setInterval(ProbeMs);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!syncing)
            return;
        ping(program.chatAddress(), &r.chat);
        ping(program.rpcAddress(), &r.rpc);
        ping(QStringLiteral("localhost"), &r.server);
    });
    probe.start();
    const QByteArray &log = program.program().log;
    const QByteArray handedPrefix = "Chat archive collection with ";
    const QByteArray checkedPrefix = "Chat archive download: ";
    int scanned = 0, handed = 0, handedOfSender = 0;
    QElapsedTimer clock;
    QMap<qint64, BenchProgram::ThreadCounts> threadsBefore;
    const qint64 pid = program.program().process.processId();
    // The numbers of the log's lines since the last look: pages handed to the archive (the flood's sender's apart)
    // and messages checked by the store's writer.
    const auto readOn = [&] {
        for (int end; (end = log.indexOf('\n', scanned)) >= 0; scanned = end + 1) {
            const QByteArray line = log.mid(scanned, end - scanned);
            if (!syncing && line.contains("syncMessageArchive")) {
                syncing = true;
                clock.start();
                threadsBefore = BenchProgram::threadCounts(pid);
            }
            if (const int at = line.indexOf(handedPrefix); at >= 0) {
                const int colon = line.indexOf(": ", at);
                const int n = line.mid(colon + 2).split(' ').value(0).toInt();
                handed += n;
                ++r.pages;
                if (line.mid(at + handedPrefix.size()).startsWith(Sender.toUtf8() + "@localhost"))
                    handedOfSender += n;
            }
            if (const int at = line.indexOf(checkedPrefix); at >= 0)
                r.checked += line.mid(at + checkedPrefix.size()).split(' ').value(0).toInt();
        }
        return syncing && handedOfSender >= messages && r.checked >= handed;
    };
    if (spinUntil(readOn, 900000)) {
        r.syncMs = msSince(clock);
        r.threads = BenchProgram::threadUse(threadsBefore, BenchProgram::threadCounts(pid), r.syncMs / 1000);
    }
    syncing = false;
    probe.stop();
    spinUntil([&] { return probes.isEmpty(); }, 30000);
    QObject::disconnect(probing);
    for (QList<double> *answers : {&r.chat, &r.rpc, &r.server})
        std::sort(answers->begin(), answers->end());
    return r;
}

// Prints the sync case's figures; false when it could not run.
bool archiveSync(const XvfbServer &display, int messages, int rounds)
{
    QTemporaryDir folder;
    Stage stage;
    if (!stage.start("archive sync", display, folder.path(), FloodedProgram::Sound::off))
        return false;
    // The conversation: archived live by the program, kept by the server.
    const Flood f = stage.program->flood(stage.sender, stage.prober, messages, 0);
    std::printf("archive sync: %d messages of a conversation archived live (the last handled %.0f ms after it was sent); "
                "%s\n",
                messages, f.loggedMs, qPrintable(BenchRounds::load()));
    BenchRounds::Side sync("the program syncing", [](BenchRounds::Side &) {});
    for (int round = 1; round <= rounds; ++round) {
        stage.program.reset(); // quits
        stage.program = std::make_unique<FloodedProgram>(stage.server, stage.sim, display, folder.path(),
                                                         FloodedProgram::Sound::off, false, false);
        if (!stage.program->started()) {
            std::fprintf(stderr, "archive sync: the program did not start\n");
            return false;
        }
        const SyncRound r = syncOnce(*stage.program, stage.prober, messages);
        if (r.syncMs < 0) {
            std::fprintf(stderr, "archive sync: the sync did not end within 900 s (%d pages handed, %d checked)\n%s\n", r.pages,
                         r.checked, stage.program->log().right(4000).constData());
            return false;
        }
        const auto worst = [](const QList<double> &sorted) { return sorted.isEmpty() ? -1.0 : sorted.last(); };
        std::printf("archive sync %d: %d pages, %d messages checked, in %.1f s; pings answered during it (median / 95th "
                    "percentile / worst): chat stream %d, %.1f / %.1f / %.1f ms; telephone stream %d, %.1f / %.1f / %.1f ms; "
                    "the server itself %d, %.1f / %.1f / %.1f ms; the program's main thread %.1f %% of a core; %s\n",
                    round, r.pages, r.checked, r.syncMs / 1000, int(r.chat.size()), percentile(r.chat, 0.5),
                    percentile(r.chat, 0.95), worst(r.chat), int(r.rpc.size()), percentile(r.rpc, 0.5), percentile(r.rpc, 0.95),
                    worst(r.rpc), int(r.server.size()), percentile(r.server, 0.5), percentile(r.server, 0.95), worst(r.server),
                    r.threads.value(QStringLiteral("Tolvanex")).cpuPercent, qPrintable(BenchRounds::load()));
        BenchProgram::printThreadUse(qPrintable(QStringLiteral("archive sync %1").arg(round)), r.threads);
        sync.add("chat worst", worst(r.chat));
        sync.add("rpc worst", worst(r.rpc));
        sync.add("server worst", worst(r.server));
        sync.add("seconds", r.syncMs / 1000);
    }
    std::printf("archive sync of a %d-message conversation the archive holds, %d rounds (medians of the rounds' worst "
                "pings):\n",
                messages, rounds);
    BenchRounds::printTarget("the chat stream's worst ping during the sync", sync, "chat worst", 1000);
    BenchRounds::printTarget("the telephone stream's worst ping during the sync", sync, "rpc worst", 1000);
    std::printf("  for scale: the server's own worst ping %.1f ms, the sync %.1f s (medians)\n", sync.median("server worst"),
                sync.median("seconds"));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (!BenchProgram::runInPrivateKeyring(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    // "sync" first: only the archive sync, with its rounds.
    const bool syncOnly = argc > 1 && qstrcmp(argv[1], "sync") == 0;
    const int first = syncOnly ? 2 : 1;
    const int messages = argc > first ? std::max(100, atoi(argv[first])) : 5000;
    const int rounds = argc > first + 1 ? std::max(1, atoi(argv[first + 1])) : 5;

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

    if (syncOnly) {
        BenchRounds::printLoad("at the start");
        const bool ran = archiveSync(display, messages, std::min(rounds, 3));
        BenchRounds::printLoad("at the end");
        return ran ? 0 : 1;
    }

    Setup setups[] = {{"sound off", FloodedProgram::Sound::off, {}},
                      {"sound on", FloodedProgram::Sound::playing, {}},
                      {"sound on, sound server stopped", FloodedProgram::Sound::stopped, {}}};

    BenchRounds::printLoad("at the start");
    bool failed = false;
    QList<QMap<QString, BenchProgram::ThreadUse>> threads[3];
    std::vector<std::unique_ptr<BenchRounds::Side>> sides;
    for (int i = 0; i < 3; ++i) {
        sides.push_back(std::make_unique<BenchRounds::Side>(setups[i].name, [&, i](BenchRounds::Side &side) {
            Setup &setup = setups[i];
            if (failed)
                return;
            Stage stage;
            if (!stage.start(setup.name, display, setup.folder.path(), setup.sound)) {
                failed = true;
                return;
            }
            const int round = ++setup.round;
            const Flood f = stage.program->flood(stage.sender, stage.prober, messages, round);
            std::printf("%s, flood %d: %d messages in %.0f s; after the last one sent, the ping answered in %.0f ms, the "
                        "server event in %.0f ms, the last message handled in %.0f ms; %d message sounds%s; during it, %d of %d "
                        "pings answered in %.1f ms (median), %.1f ms (95th percentile), %.1f ms (worst); %.1f %% CPU; %s\n",
                        setup.name, round, messages, FloodMs / 1000.0, f.pingMs, f.eventMs, f.loggedMs, f.sounds,
                        f.settled ? " (counted once settled)" : " (NOT SETTLED: counted within 120 s)", int(f.probeMs.size()),
                        f.probesSent, f.probePercentile(0.5), f.probePercentile(0.95),
                        f.probeMs.isEmpty() ? -1.0 : f.probeMs.last(), BenchProgram::total(f.threads).cpuPercent,
                        qPrintable(BenchRounds::load()));
            std::fflush(stdout);
            if (round > 1) // the first flood of each is untimed
                addFlood(side, f, threads[i]);
        }));
    }
    BenchRounds::alternate({sides[0].get(), sides[1].get(), sides[2].get()}, rounds);
    if (failed)
        return 1;

    const BenchRounds::Side &silent = *sides[0];
    std::printf("chatflood_bench: %d messages in %.0f s, %d rounds of the three programs in turn (medians of the rounds):\n",
                messages, FloodMs / 1000.0, rounds);
    for (int i = 1; i < 3; ++i) {
        const BenchRounds::Side &side = *sides[i];
        std::printf("%s beside the silent program:\n", side.name().c_str());
        BenchRounds::printRatio("the ping after the flood, from the last message sent", side, silent, "ping", TargetRatio);
        BenchRounds::printRatio("the server event after the flood, from the last message sent", side, silent, "event",
                                TargetRatio);
        BenchRounds::printRatio("the median answer during the flood", side, silent, "probe median", TargetRatio);
        BenchRounds::printRatio("the 95th percentile of the answers during the flood", side, silent, "probe 95th", TargetRatio);
        std::printf("  the last message handled, from the last one sent: %.0f ms (silent program: %.0f ms)\n",
                    side.median("handled"), silent.median("handled"));
    }
    for (int i = 0; i < 3; ++i) {
        std::printf("%s: %.1f %% of a core during a flood\n", sides[i]->name().c_str(), sides[i]->median("cpu"));
        BenchProgram::printThreadUse(qPrintable(QStringLiteral("%1, during a flood").arg(QString::fromUtf8(setups[i].name))),
                                     medianThreads(threads[i]));
    }
    if (!archiveSync(display, messages, 3))
        return 1;
    BenchRounds::printLoad("at the end");
    return 0;
}
