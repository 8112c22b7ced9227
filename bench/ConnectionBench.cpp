// Time from ConnectionManager::login() to state 2 (TLS, SASL with the digest form, the RPC login and the whole
// initialisation chain against the PBX simulator), beside a bare QXmpp client's TLS login in the same run: the two in
// turn, round after round (the order reversed every other round) after one untimed round of each; medians.
//   connection_bench [ROUNDS]   (20)
#include "BenchRounds.h"
#include "ConnectionManager.h"
#include "Credentials.h"
#include "PbxSimulator.h"
#include "ProsodyServer.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "StreamLoginRules.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QXmppClient.h>
#include <QXmppConfiguration.h>
#include <algorithm>
#include <cstdio>

namespace {

// Runs the calling thread's event loop until done() holds, and gives false once timeoutMs has
// passed. done() is asked before the clock, so a condition that already holds returns true without
// handling an event.
bool spinUntil(const std::function<bool()> &done, int timeoutMs = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        // Without WaitForMoreEvents this returns at once when nothing is pending, so the loop
        // polls rather than sleeps and done() is asked again soon after the event that fulfils it.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // Both variables are set before QApplication is constructed, because Qt chooses its platform
    // plugin there.
    qputenv("TOLVANEX_HOME", home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // At least 3 rounds: an argument of 1, or one that is no number (atoi gives 0), runs 3.
    const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 20;

    const QString user = QStringLiteral("2001");
    const QString password = QStringLiteral("secret-2001");
    ProsodyServer server;
    QString error;
    // The user's account is registered with the obscured form of the password, while the
    // credentials further down hold the plain one; the account of the bare client keeps its
    // password as it is.
    if (!server.start({{QString::fromLatin1(PbxSimulator::User), QStringLiteral("secret-pbx")},
                       {user, StreamLoginRules::obscuredPassword(user, password)},
                       {QStringLiteral("bare"), QStringLiteral("secret-bare")}},
                      &error)) {
        std::fprintf(stderr, "Prosody did not start: %s\n", qPrintable(error));
        return 1;
    }
    // Sockets take the default configuration when they are made, so the server's certificates go
    // in before either client exists.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(server.certificates());
    QSslConfiguration::setDefaultConfiguration(ssl);

    PbxSimulator sim;
    if (!sim.start(PbxSimulator::Options::loopback(server.ports().c2s, server.certificates(), QStringLiteral("secret-pbx")))) {
        std::fprintf(stderr, "the simulator did not log in\n");
        return 1;
    }

    // Bare: TCP, STARTTLS, SASL and resource binding of a plain client.
    QXmppClient client;
    QXmppConfiguration config;
    config.setHost(QString::fromLatin1(ProsodyServer::Host));
    config.setPort(server.ports().c2s);
    config.setDomain(QString::fromLatin1(ProsodyServer::Domain));
    config.setUser(QStringLiteral("bare"));
    config.setPassword(QStringLiteral("secret-bare"));
    config.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
    // A reconnection of the client's own accord would raise the count of connections outside a
    // round and end a later wait too early.
    config.setAutoReconnectionEnabled(false);
    // Counts rather than flags, because one client serves all rounds: the second round starts at 1
    // and waits for 2.
    int connected = 0;
    int disconnected = 0;
    QObject::connect(&client, &QXmppClient::connected, [&] { ++connected; });
    QObject::connect(&client, &QXmppClient::disconnected, [&] { ++disconnected; });

    Settings *s = Settings::standard();
    s->setValue(ConnectionManager::UserNameKey, user);
    s->setValue(ConnectionManager::ServerNameKey, QString::fromLatin1(ProsodyServer::Domain));
    s->setValue(ConnectionManager::ServerPortKey, server.ports().c2s);
    Credentials credentials;
    credentials.setSavePassword(false);
    credentials.setPassword(password);
    ServiceRegistry::setCredentials(&credentials);
    ConnectionManager manager;
    ServiceRegistry::setConnectionManager(&manager);

    // Shared by both sides: after one failure the remaining rounds return at once instead of each
    // waiting out the 30 seconds.
    bool failed = false;
    BenchRounds::Side bare("bare QXmpp TLS login", [&](BenchRounds::Side &side) {
        if (failed)
            return;
        const int before = connected, gone = disconnected;
        QElapsedTimer t;
        t.start();
        client.connectToServer(config);
        if (!spinUntil([&] { return connected > before; })) {
            std::fprintf(stderr, "the bare client did not log in\n");
            failed = true;
            return;
        }
        // Taken before the disconnect, so that closing the stream is not part of the figure.
        side.add("ms", t.nsecsElapsed() / 1e6);
        client.disconnectFromServer();
        spinUntil([&] { return disconnected > gone; });
    });
    BenchRounds::Side full("login to state 2", [&](BenchRounds::Side &side) {
        if (failed)
            return;
        QElapsedTimer t;
        t.start();
        manager.login();
        if (!spinUntil([&] { return manager.connectionState() == TVXConnectionStateConnected; })) {
            std::fprintf(stderr, "the connection manager did not reach state 2\n");
            failed = true;
            return;
        }
        side.add("ms", t.nsecsElapsed() / 1e6);
        manager.logout();
        // The next round must not start while the state is still connected, or its wait would end
        // at once with a figure near zero.
        spinUntil([&] { return manager.connectionState() == TVXConnectionStateNone; });
    });
    BenchRounds::printLoad("at the start");
    BenchRounds::alternate({&full, &bare}, runs);
    // The registry was given the addresses of locals, so both are taken back before main returns,
    // on the failing path too.
    ServiceRegistry::setConnectionManager(nullptr);
    ServiceRegistry::setCredentials(nullptr);
    if (failed)
        return 1;

    std::printf("login to state 2 (TLS + RPC login + initialisation chain) beside a bare QXmpp TLS login, %d rounds in turn:\n",
                runs);
    BenchRounds::printRatio("login", full, bare, "ms", 3);
    const double f = full.median("ms");
    // The unrounded median is compared: 999.96 prints as 1000.0 ms and still counts as met. A
    // missed target leaves the exit code at 0.
    std::printf("  login to state 2: median %.1f ms (target: under 1000 ms): %s\n", f, f < 1000 ? "met" : "MISSED");
    BenchRounds::printLoad("at the end");
    return 0;
}
