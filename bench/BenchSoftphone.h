#pragma once

#include "ProsodyServer.h"

#include <QMap>
#include <QSize>
#include <QString>

class KamailioServer;
class PbxSimulator;
class XvfbServer;

// The loopback servers of the benchmarks that run the program with its softphone registered.
namespace BenchSoftphone {

// The XMPP server's accounts: the telephone server's RPC endpoint (pbxPassword), user, whose password is kept as the
// program obscures it, and the bare stack's.
QList<ProsodyServer::Account> accounts(const QString &user, const QString &password, const QString &pbxPassword);
// Starts server with accounts, the registrar with user's and the bare stack's softphone accounts (sipPassword) and a
// virtual display of one screen; false after printing what failed.
bool startServers(ProsodyServer &server, const QList<ProsodyServer::Account> &accounts, KamailioServer &registrar,
                  const QString &user, const QString &sipPassword, XvfbServer &display, QSize screen);
// Logs sim in to server as the RPC endpoint, handing out the registrar to the softphone; false when it did not start.
bool startSimulator(PbxSimulator &sim, const ProsodyServer &server, const QString &pbxPassword, const KamailioServer &registrar,
                    const QString &sipPassword);

// The bare stack the program is built on (bare_stack: Qt Widgets with one window, the SIP engine, the XMPP client), for
// a BenchProgram::Program beside the program; it logs in and registers with accounts of its own, so that the program
// sees nothing of it.
QString bareStackProgram();
QMap<QString, QString> bareStackEnvironment(const ProsodyServer &server, const KamailioServer &registrar,
                                            const QString &sipPassword);
// The bare stack's XMPP user and SIP user.
QString bareStackUser();
QString bareStackSipUser();
// What the bare stack prints once logged in, once registered.
constexpr const char *BareStackLoggedIn = "Baseline: XMPP stream logged in";
constexpr const char *BareStackRegistered = "Baseline: SIP account registered";

} // namespace BenchSoftphone
