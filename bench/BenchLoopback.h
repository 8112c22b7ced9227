#pragma once

#include "ProsodyServer.h"

#include <QString>
#include <QThread>
#include <QXmppConfiguration.h>
#include <atomic>
#include <functional>
#include <memory>

class PbxSimulator;
class QXmppClient;
class XMPPYXPModule;

// Shared pieces of the loopback benchmarks: event-loop spinning, client configuration, rates.
namespace BenchLoopback {

// Runs the event loop until done() holds; false after timeoutMs. It spins: a processor stays busy.
bool spinUntil(const std::function<bool()> &done, int timeoutMs = 120000);
// Runs the event loop until done() holds, asleep while no event comes (woken every 2 ms to look again, for what another
// thread does); false after timeoutMs. For figures of this thread's processor time, which a spinning wait would fill.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 120000);
// Runs the event loop for ms, asleep while no event comes: for a period in which the machine's processors must be left
// to what is measured.
void rest(int ms);
// The processor time this thread has used so far, in ns.
qint64 threadCpuNs();
// A TLS client of the loopback server for user (password "secret-" + user).
QXmppConfiguration config(const ProsodyServer &server, const QString &user, const QString &resource);
// No Nagle delay on a client's socket, as on the simulator's and the server's.
void lowDelay(QXmppClient &client);
double rate(int n, qint64 ns);
// Runs n operations with at most window of them in flight (a steady stream rather than one burst); start(i)
// begins one, done() says how many have finished. Returns operations per second.
// asleep: waits as waitUntil does (for this thread's processor time), else spins.
double windowed(int n, int window, const std::function<void(int)> &start, const std::function<int()> &done, bool asleep = false);

// Starts server with the simulator's account and alice's; false after printing what failed.
bool startServerForSimulator(ProsodyServer &server);
// Logs sim in to server as the RPC endpoint, then a module on client as alice, and waits for its RPC login.
// Returns the module (owned by client), or null after printing what failed.
XMPPYXPModule *startSimulatorAndModule(const ProsodyServer &server, PbxSimulator &sim, QXmppClient &client);
// Logs a module in on client as alice (the simulator already serving) and waits for its RPC login; the module (owned by
// client), or null after printing what failed.
XMPPYXPModule *startModule(const ProsodyServer &server, QXmppClient &client);

// The far end of a loopback comparison (the simulator, a bare peer) on a thread of its own, so that this thread's
// processor time is the near end's own. What work makes lives on that thread and is used there only.
class PeerThread {
public:
    PeerThread();
    ~PeerThread();
    PeerThread(const PeerThread &) = delete;
    PeerThread &operator=(const PeerThread &) = delete;
    // Runs work there and waits for it (this thread's events wait meanwhile).
    void run(const std::function<void()> &work);
    // Queues work there.
    void post(std::function<void()> work);

private:
    QThread m_thread;
    QObject *m_context; // lives on m_thread
};

// The simulator on a peer thread of its own: made, logged in, stopped and deleted there; its answered events counted.
class SimulatorThread {
public:
    ~SimulatorThread();
    // Logs the simulator in to server as the RPC endpoint, after setUp(sim) ran there; false after printing what failed.
    bool start(const ProsodyServer &server, const std::function<void(PbxSimulator &)> &setUp = {});
    // Runs work with the simulator there and waits for it; post() queues it.
    void run(const std::function<void(PbxSimulator &)> &work);
    void post(std::function<void(PbxSimulator &)> work);
    // The client's answers to pushed events so far.
    int eventAnswers() const { return m_answers.load(); }

private:
    PeerThread m_thread;
    PbxSimulator *m_sim = nullptr; // lives on m_thread
    std::atomic<int> m_answers{0};
};

} // namespace BenchLoopback
