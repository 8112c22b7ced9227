/*
 * Lets a benchmark drive its clients and servers by running this thread's Qt event loop while it
 * waits, since sockets living here make progress only then. A run starts the server, then the
 * simulator, then a module logged in as alice, and feeds operations through windowed().
 * SimulatorThread puts the simulator on a PeerThread instead; there it is touched only by work
 * handed to that thread, and its answer count alone is read directly, through an atomic.
 */
#include "BenchLoopback.h"

#include "PbxSimulator.h"
#include "XMPPYXPModule.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSslSocket>
#include <QTimer>
#include <QXmppClient.h>
#include <cstdio>
#include <ctime>

namespace BenchLoopback {

bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // Nothing is connected to this timer: its event alone ends the wait below. Without it, another
    // thread's change, or the timeout itself, would go unnoticed while no event comes.
    QTimer wake;
    wake.start(2);
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void rest(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QXmppConfiguration config(const ProsodyServer &server, const QString &user, const QString &resource)
{
    QXmppConfiguration c;
    c.setHost(QString::fromLatin1(ProsodyServer::Host));
    c.setPort(server.ports().c2s);
    c.setDomain(QString::fromLatin1(ProsodyServer::Domain));
    c.setUser(user);
    c.setPassword(QStringLiteral("secret-") + user);
    c.setResource(resource);
    c.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
    c.setCaCertificates(server.certificates());
    // A lost connection stays lost, so that no second login slips into a measurement.
    c.setAutoReconnectionEnabled(false);
    return c;
}

void lowDelay(QXmppClient &client)
{
    if (auto *socket = client.findChild<QSslSocket *>())
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

double rate(int n, qint64 ns)
{
    // 500 operations in 250,000,000 ns give 2000 per second.
    return ns > 0 ? n * 1e9 / double(ns) : 0;
}

double windowed(int n, int window, const std::function<void(int)> &start, const std::function<int()> &done, bool asleep)
{
    QElapsedTimer t;
    t.start();
    QTimer wake;
    if (asleep)
        wake.start(2);
    int sent = 0;
    while (done() < n) {
        // With n 5 and window 2, operations 0 and 1 start at once, and 2 only after one has
        // finished. done() must count from zero at the call, and window must be at least 1, or
        // nothing starts.
        while (sent < n && sent - done() < window)
            start(sent++);
        if (asleep)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        else
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (t.elapsed() > 300000)
            return 0;
    }
    return rate(n, t.nsecsElapsed());
}

bool startServerForSimulator(ProsodyServer &server)
{
    QString error;
    if (server.start({{QString::fromLatin1(PbxSimulator::User), QStringLiteral("secret-tolvanex.xmpp.yxi")},
                      {QStringLiteral("alice"), QStringLiteral("secret-alice")}},
                     &error))
        return true;
    std::fprintf(stderr, "Prosody did not start: %s\n", qPrintable(error));
    return false;
}

namespace {

PbxSimulator::Options simulatorOptions(const ProsodyServer &server)
{
    return PbxSimulator::Options::loopback(server.ports().c2s, server.certificates(), QStringLiteral("secret-tolvanex.xmpp.yxi"));
}

} // namespace

XMPPYXPModule *startSimulatorAndModule(const ProsodyServer &server, PbxSimulator &sim, QXmppClient &client)
{
    if (!sim.start(simulatorOptions(server))) {
        std::fprintf(stderr, "the simulator did not log in\n");
        return nullptr;
    }
    return startModule(server, client);
}

XMPPYXPModule *startModule(const ProsodyServer &server, QXmppClient &client)
{
    auto *module = new XMPPYXPModule;
    struct LoginWatch : XMPPYXPModuleDelegate {
        bool in = false;
        void xmppYXPModuleDidLogIn(XMPPYXPModule *) override { in = true; }
    } watch;
    module->addDelegate(&watch, nullptr);
    module->activate(&client);
    client.connectToServer(config(server, QStringLiteral("alice"), QStringLiteral("desk")));
    const bool in = spinUntil([&] { return watch.in; }, 20000);
    // Taken off after a timeout too: watch is a local of this function, while the module lives on.
    module->removeDelegate(&watch);
    if (!in) {
        std::fprintf(stderr, "the module did not log in\n");
        return nullptr;
    }
    lowDelay(client);
    return module;
}

PeerThread::PeerThread() : m_context(new QObject)
{
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

PeerThread::~PeerThread()
{
    QObject *context = m_context;
    // The context must be deleted in the thread it lives on. Work posted earlier is ahead of this
    // in the same queue, so it still runs; only then may the thread quit.
    QMetaObject::invokeMethod(
        context, [context] { delete context; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void PeerThread::run(const std::function<void()> &work)
{
    // Work may refer to the caller's locals, as the caller is blocked until it ends. Called from
    // m_thread itself, this would deadlock.
    QMetaObject::invokeMethod(m_context, work, Qt::BlockingQueuedConnection);
}

void PeerThread::post(std::function<void()> work)
{
    // The caller does not wait, so work must own whatever it uses or refer to things that outlive
    // it.
    QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
}

SimulatorThread::~SimulatorThread()
{
    // Done before m_thread is destroyed, while its event loop can still run this; m_sim is null if
    // start() was never called.
    m_thread.run([this] {
        if (m_sim)
            m_sim->stop();
        delete m_sim;
        m_sim = nullptr;
    });
}

bool SimulatorThread::start(const ProsodyServer &server, const std::function<void(PbxSimulator &)> &setUp)
{
    bool started = false;
    m_thread.run([&] {
        m_sim = new PbxSimulator;
        // With m_sim as context the count goes up on the peer thread, while eventAnswers() reads
        // it from another.
        QObject::connect(m_sim, &PbxSimulator::eventAnswered, m_sim, [this] { ++m_answers; });
        if (setUp)
            setUp(*m_sim);
        started = m_sim->start(simulatorOptions(server));
    });
    if (!started)
        std::fprintf(stderr, "the simulator did not log in\n");
    return started;
}

void SimulatorThread::run(const std::function<void(PbxSimulator &)> &work)
{
    m_thread.run([&] { work(*m_sim); });
}

void SimulatorThread::post(std::function<void(PbxSimulator &)> work)
{
    // Needs an earlier start(), which makes m_sim, even when its login then fails.
    m_thread.post([this, work = std::move(work)] { work(*m_sim); });
}

} // namespace BenchLoopback
