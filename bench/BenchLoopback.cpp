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
    return ns > 0 ? n * 1e9 / double(ns) : 0;
}

double windowed(int n, int window, const std::function<void(int)> &start, const std::function<int()> &done)
{
    QElapsedTimer t;
    t.start();
    int sent = 0;
    while (done() < n) {
        while (sent < n && sent - done() < window)
            start(sent++);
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

XMPPYXPModule *startSimulatorAndModule(const ProsodyServer &server, PbxSimulator &sim, QXmppClient &client)
{
    if (!sim.start(PbxSimulator::Options::loopback(server.ports().c2s, server.certificates(),
                                                   QStringLiteral("secret-tolvanex.xmpp.yxi")))) {
        std::fprintf(stderr, "the simulator did not log in\n");
        return nullptr;
    }
    auto *module = new XMPPYXPModule;
    struct LoginWatch : XMPPYXPModuleDelegate {
        bool in = false;
        void xmppYXPModuleDidLogIn(XMPPYXPModule *) override { in = true; }
    } watch;
    module->addDelegate(&watch, nullptr);
    module->activate(&client);
    client.connectToServer(config(server, QStringLiteral("alice"), QStringLiteral("desk")));
    const bool in = spinUntil([&] { return watch.in; }, 20000);
    module->removeDelegate(&watch);
    if (!in) {
        std::fprintf(stderr, "the module did not log in\n");
        return nullptr;
    }
    lowDelay(client);
    return module;
}

} // namespace BenchLoopback
