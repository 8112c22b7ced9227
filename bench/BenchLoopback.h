#pragma once

#include "ProsodyServer.h"

#include <QString>
#include <QXmppConfiguration.h>
#include <functional>

class PbxSimulator;
class QXmppClient;
class XMPPYXPModule;

// Shared pieces of the loopback benchmarks: event-loop spinning, client configuration, rates.
namespace BenchLoopback {

// Runs the event loop until done() holds; false after timeoutMs. It spins: a processor stays busy.
bool spinUntil(const std::function<bool()> &done, int timeoutMs = 120000);
// Runs the event loop for ms, asleep while no event comes: for a period in which the machine's processors must be left
// to what is measured.
void rest(int ms);
// A TLS client of the loopback server for user (password "secret-" + user).
QXmppConfiguration config(const ProsodyServer &server, const QString &user, const QString &resource);
// No Nagle delay on a client's socket, as on the simulator's and the server's.
void lowDelay(QXmppClient &client);
double rate(int n, qint64 ns);
// Runs n operations with at most window of them in flight (a steady stream rather than one burst); start(i)
// begins one, done() says how many have finished. Returns operations per second.
double windowed(int n, int window, const std::function<void(int)> &start, const std::function<int()> &done);

// Starts server with the simulator's account and alice's; false after printing what failed.
bool startServerForSimulator(ProsodyServer &server);
// Logs sim in to server as the RPC endpoint, then a module on client as alice, and waits for its RPC login.
// Returns the module (owned by client), or null after printing what failed.
XMPPYXPModule *startSimulatorAndModule(const ProsodyServer &server, PbxSimulator &sim, QXmppClient &client);

} // namespace BenchLoopback
