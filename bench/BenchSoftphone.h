#pragma once

#include "ProsodyServer.h"

#include <QSize>
#include <QString>

class KamailioServer;
class PbxSimulator;
class XvfbServer;

// The loopback servers of the benchmarks that run the program with its softphone registered.
namespace BenchSoftphone {

// The XMPP server's accounts: the telephone server's RPC endpoint (pbxPassword) and user, whose password is kept as
// the program obscures it.
QList<ProsodyServer::Account> accounts(const QString &user, const QString &password, const QString &pbxPassword);
// Starts server with accounts, the registrar with user's softphone account (sipPassword) and a virtual display of one
// screen; false after printing what failed.
bool startServers(ProsodyServer &server, const QList<ProsodyServer::Account> &accounts, KamailioServer &registrar,
                  const QString &user, const QString &sipPassword, XvfbServer &display, QSize screen);
// Logs sim in to server as the RPC endpoint, handing out the registrar to the softphone; false when it did not start.
bool startSimulator(PbxSimulator &sim, const ProsodyServer &server, const QString &pbxPassword,
                    const KamailioServer &registrar, const QString &sipPassword);

} // namespace BenchSoftphone
