// Automation figures, each beside a bare form of the same work in the same run:
//  - GetCallIDs over a private session bus through the program's single-instance object and its command table,
//    against a bare QtDBus method answering the same list;
//  - one call event fanned out to 20 user scripts, against bare QProcess starts of the same 20 (the arguments made from
//    the event within the clock on both sides, the scripts' output to the null device on both);
//  - 10,000 fax states to four plug-ins over the local link, against bare QLocalSocket writes of the same frames.
// Each comparison runs its two sides in turns, round after round (the order reversed every other round), after one
// untimed round of each; each figure is the median of the rounds, printed beside its target with a verdict.
#include "BenchRounds.h"
#include "DesktopSession.h"
#include "LocalMessageChannel.h"
#include "TVXRunUserAppleScriptTasks.h"
#include "XPCConnectionController.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

const QStringList CallIDs{QStringLiteral("call-1"), QStringLiteral("call-2"), QStringLiteral("call-3")};

bool waitFor(const std::function<bool()> &done, int timeoutMs = 120000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// The bare method: answers the list at once.
class BareService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tolvanex.Bare")
public slots:
    Q_SCRIPTABLE QStringList GetCallIDs() { return CallIDs; }
};

// Calls method count times from a thread of its own over a connection of its own; the seconds taken.
double callsFromThread(const QString &address, const QString &service, const QString &path, const QString &interface, int count)
{
    double seconds = -1;
    QThread *thread = QThread::create([&] {
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("bench-client"));
        QDBusInterface remote(service, path, interface, bus);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < count; ++i) {
            QDBusReply<QStringList> reply = remote.call(QStringLiteral("GetCallIDs"));
            if (!reply.isValid() || reply.value() != CallIDs) {
                std::fprintf(stderr, "bad answer: %s\n", qPrintable(reply.error().message()));
                return;
            }
        }
        seconds = timer.nsecsElapsed() / 1e9;
    });
    thread->start();
    waitFor([&] { return thread->isFinished(); });
    delete thread;
    QDBusConnection::disconnectFromBus(QStringLiteral("bench-client"));
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;

    // --- The bus: a private daemon.
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!daemon.waitForStarted() || !waitFor([&] { return daemon.canReadLine(); }, 10000)) {
        std::fprintf(stderr, "no dbus-daemon\n");
        return 1;
    }
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("bench-server"));
    SingleInstance instance;
    instance.setCommands([](const QString &name) -> SingleInstance::Command {
        if (name != QLatin1String("GetCallIDs"))
            return {};
        return [](const QVariant &, const QVariantMap &, std::function<void(const QVariant &)> resume, auto) {
            resume(QVariant(CallIDs));
            return 0;
        };
    });
    BareService bare;
    bus.registerService(QStringLiteral("com.tolvanex.Bench"));
    bus.registerObject(QStringLiteral("/ours"), &instance, QDBusConnection::ExportScriptableSlots);
    bus.registerObject(QStringLiteral("/bare"), &bare, QDBusConnection::ExportScriptableSlots);
    constexpr int Calls = 1000;
    const auto callsSide = [&](const char *name, const QString &path, const QString &interface) {
        return BenchRounds::Side(name, [&address, path, interface](BenchRounds::Side &side) {
            const double seconds = callsFromThread(address, QStringLiteral("com.tolvanex.Bench"), path, interface, Calls);
            if (seconds < 0)
                std::exit(1);
            side.add("ms", 1000 * seconds);
        });
    };
    BenchRounds::Side ourCalls =
        callsSide("command table", QStringLiteral("/ours"), QString::fromLatin1(SingleInstance::ServiceName));
    BenchRounds::Side bareCalls = callsSide("bare QtDBus method", QStringLiteral("/bare"), QStringLiteral("com.tolvanex.Bare"));
    BenchRounds::printLoad("at the start");
    BenchRounds::alternate({&ourCalls, &bareCalls}, 7);
    BenchRounds::printRatio("GetCallIDs x1000 over the bus", ourCalls, bareCalls, "ms", 1.3);

    // --- 20 scripts on one call event.
    const QString scripts = dir.filePath(QStringLiteral("MonitorScripts"));
    QDir().mkpath(scripts);
    for (int i = 0; i < 20; ++i) {
        QFile script(scripts + QStringLiteral("/script-%1").arg(i, 2, 10, QLatin1Char('0')));
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\ncat > /dev/null\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }
    TVXRunUserAppleScriptTasks tasks(nullptr, scripts);
    int finished = 0;
    QObject::connect(&tasks, &TVXRunUserAppleScriptTasks::scriptFinished, [&] { ++finished; });
    const QVariantMap call{{QStringLiteral("id"), QStringLiteral("c1")},
                           {QStringLiteral("caller"), false},
                           {QStringLiteral("callerNumber"), QStringLiteral("0301234567")},
                           {QStringLiteral("state"), QStringLiteral("RINGING")}};
    BenchRounds::Side ourScripts("user scripts", [&](BenchRounds::Side &side) {
        QElapsedTimer timer;
        timer.start();
        finished = 0;
        tasks.receiveCallState(call);
        waitFor([&] { return finished == 20; });
        side.add("ms", BenchRounds::msSince(timer));
    });
    // Both sides make the scripts' arguments from the event inside the clock (the program's side takes the event).
    BenchRounds::Side bareScripts("bare QProcess starts", [&](BenchRounds::Side &side) {
        QElapsedTimer timer;
        timer.start();
        const auto invocation = TVXRunUserAppleScriptTasks::callInvocation(call);
        int bareFinished = 0;
        std::vector<std::unique_ptr<QProcess>> processes;
        for (const QString &path : tasks.scriptPaths()) {
            auto process = std::make_unique<QProcess>();
            QObject::connect(process.get(), qOverload<int, QProcess::ExitStatus>(&QProcess::finished), [&] { ++bareFinished; });
            QProcess *raw = process.get();
            // The output where the program sends it.
            raw->setStandardOutputFile(QProcess::nullDevice());
            raw->setStandardErrorFile(QProcess::nullDevice());
            QObject::connect(raw, &QProcess::started, [raw, &invocation] {
                raw->write(invocation.input);
                raw->closeWriteChannel();
            });
            raw->start(path, invocation.arguments);
            processes.push_back(std::move(process));
        }
        waitFor([&] { return bareFinished == 20; });
        side.add("ms", BenchRounds::msSince(timer));
    });
    BenchRounds::alternate({&ourScripts, &bareScripts}, 9);
    BenchRounds::printRatio("one call event to 20 scripts", ourScripts, bareScripts, "ms", 1.2);

    // --- 10,000 fax states to four plug-ins.
    constexpr int States = 10000;
    XPCConnectionController controller(nullptr, dir.filePath(QStringLiteral("no-helper")),
                                       dir.filePath(QStringLiteral("plugins")));
    const QVariantMap fax{{QStringLiteral("id"), QStringLiteral("fax-1")},
                          {QStringLiteral("state"), QStringLiteral("SENDING")},
                          {QStringLiteral("sentPages"), 1},
                          {QStringLiteral("totalPages"), 3}};
    const QByteArray frame =
        LocalMessageFraming::frame({{QStringLiteral("op"), QStringLiteral("receiveFaxState")}, {QStringLiteral("fax"), fax}});
    // The plug-ins of both runs only count the bytes they receive.
    std::vector<std::unique_ptr<QLocalSocket>> plugins;
    std::vector<qint64> received(4, 0);
    for (int i = 0; i < 4; ++i) {
        plugins.push_back(std::make_unique<QLocalSocket>());
        QLocalSocket *p = plugins.back().get();
        QObject::connect(p, &QLocalSocket::readyRead, [p, &received, i] { received[i] += p->readAll().size(); });
        p->connectToServer(controller.listenerPath());
    }
    waitFor([&] { return controller.pluginCount() == 4; });

    QLocalServer server;
    server.listen(dir.filePath(QStringLiteral("bare")));
    std::vector<std::unique_ptr<QLocalSocket>> clients;
    std::vector<QLocalSocket *> served;
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        while (QLocalSocket *s = server.nextPendingConnection())
            served.push_back(s);
    });
    std::vector<qint64> bytes(4, 0);
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<QLocalSocket>());
        QLocalSocket *c = clients.back().get();
        QObject::connect(c, &QLocalSocket::readyRead, [c, &bytes, i] { bytes[i] += c->readAll().size(); });
        c->connectToServer(server.fullServerName());
    }
    waitFor([&] { return served.size() == 4; });

    const auto allReceived = [&](const std::vector<qint64> &counts) {
        return std::all_of(counts.begin(), counts.end(), [&](qint64 n) { return n == qint64(frame.size()) * States; });
    };
    BenchRounds::Side ourFaxes("fax plug-in link", [&](BenchRounds::Side &side) {
        std::fill(received.begin(), received.end(), 0);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < States; ++i)
            controller.receiveFaxState(fax);
        waitFor([&] { return allReceived(received); });
        side.add("ms", BenchRounds::msSince(timer));
    });
    BenchRounds::Side bareFaxes("bare QLocalSocket writes", [&](BenchRounds::Side &side) {
        std::fill(bytes.begin(), bytes.end(), 0);
        QElapsedTimer timer;
        timer.start();
        // Each state framed as it comes, as the program does, then written to every socket.
        for (int i = 0; i < States; ++i) {
            const QByteArray framed = LocalMessageFraming::frame(
                {{QStringLiteral("op"), QStringLiteral("receiveFaxState")}, {QStringLiteral("fax"), fax}});
            for (QLocalSocket *s : served)
                s->write(framed);
        }
        waitFor([&] { return allReceived(bytes); });
        side.add("ms", BenchRounds::msSince(timer));
    });
    BenchRounds::alternate({&ourFaxes, &bareFaxes}, 7);
    BenchRounds::printRatio("10,000 fax states to four plug-ins", ourFaxes, bareFaxes, "ms", 1.5);
    BenchRounds::printLoad("at the end");

    daemon.kill();
    daemon.waitForFinished();
    return 0;
}

#include "AutomationBench.moc"
