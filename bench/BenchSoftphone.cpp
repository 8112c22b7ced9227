/*
 * Gives the loopback servers, the simulator and the bare stack accounts, ports and passwords that
 * match. startServers takes the list that accounts builds; startSimulator and bareStackEnvironment
 * then read ports from the servers, so they come after it. The same sipPassword belongs in all
 * three calls, and the same pbxPassword in accounts and startSimulator.
 */
#include "BenchSoftphone.h"

#include "KamailioServer.h"
#include "PbxSimulator.h"
#include "StreamLoginRules.h"
#include "XvfbServer.h"

#include <cstdio>

namespace BenchSoftphone {

namespace {

const QString BareStackUser = QStringLiteral("bare");
const QString BareStackPassword = QStringLiteral("secret-bare");

} // namespace

QList<ProsodyServer::Account> accounts(const QString &user, const QString &password, const QString &pbxPassword)
{
    // The bare stack's password goes in as it is, since bareStackEnvironment hands over the same
    // constant.
    return {{QString::fromLatin1(PbxSimulator::User), pbxPassword},
            {user, StreamLoginRules::obscuredPassword(user, password)},
            {BareStackUser, BareStackPassword}};
}

bool startServers(ProsodyServer &server, const QList<ProsodyServer::Account> &accounts, KamailioServer &registrar,
                  const QString &user, const QString &sipPassword, XvfbServer &display, QSize screen)
{
    QString error;
    // The first failure skips the remaining starts, so error holds that server's message. Servers
    // already started are not stopped here.
    if (!server.start(accounts, &error) ||
        !registrar.start({{user + QStringLiteral("-soft"), sipPassword}, {BareStackUser + QStringLiteral("-soft"), sipPassword}},
                         &error) ||
        !display.start({screen}, &error)) {
        std::fprintf(stderr, "a loopback server did not start: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

bool startSimulator(PbxSimulator &sim, const ProsodyServer &server, const QString &pbxPassword, const KamailioServer &registrar,
                    const QString &sipPassword)
{
    if (!sim.start(PbxSimulator::Options::loopback(server.ports().c2s, server.certificates(), pbxPassword)))
        return false;
    // The model is filled in only after a successful start, with the registrar's TLS host and
    // port.
    sim.model().sipRealm = QString::fromLatin1(KamailioServer::TlsHost);
    sim.model().sipPort = registrar.tlsPort();
    sim.model().softPhonePassword = sipPassword;
    return true;
}

QString bareStackProgram()
{
    // BARE_STACK must expand to a string literal, because QStringLiteral builds its string at
    // compile time.
    return QStringLiteral(BARE_STACK);
}

QString bareStackUser()
{
    return BareStackUser;
}

QString bareStackSipUser()
{
    // The suffix must match the account startServers gives the registrar: "bare" becomes
    // "bare-soft".
    return BareStackUser + QStringLiteral("-soft");
}

QMap<QString, QString> bareStackEnvironment(const ProsodyServer &server, const KamailioServer &registrar,
                                            const QString &sipPassword)
{
    // Environment values are text, so the ports are written as decimal numbers.
    return {{QStringLiteral("BARE_STACK_XMPP_PORT"), QString::number(server.ports().c2s)},
            {QStringLiteral("BARE_STACK_XMPP_USER"), BareStackUser},
            {QStringLiteral("BARE_STACK_XMPP_PASSWORD"), BareStackPassword},
            {QStringLiteral("BARE_STACK_SIP_HOST"), QString::fromLatin1(KamailioServer::TlsHost)},
            {QStringLiteral("BARE_STACK_SIP_PORT"), QString::number(registrar.tlsPort())},
            {QStringLiteral("BARE_STACK_SIP_USER"), BareStackUser + QStringLiteral("-soft")},
            {QStringLiteral("BARE_STACK_SIP_PASSWORD"), sipPassword}};
}

} // namespace BenchSoftphone
