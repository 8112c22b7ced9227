#pragma once

#include "ConnectionManager.h"
#include "Credentials.h"
#include "PbxSimulator.h"
#include "ProsodyServer.h"
#include "ServiceProtocols.h"

#include <QSslConfiguration>
#include <gtest/gtest.h>
#include <memory>

// The softphone engine stands in here by a recorder: no SIP stack runs in these tests.
class RecordingSIPController : public SIPControllerProtocol {
public:
    QString server;
    uint port = 0;
    std::optional<QString> user;
    QString password;
    QStringList addresses;
    int connects = 0;
    int disconnects = 0;
    void setServer(const QString &s) override { server = s; }
    void setPort(uint p) override { port = p; }
    std::optional<QString> userName() const override { return user; }
    void setUserName(const std::optional<QString> &u) override { user = u; }
    void setPassword(const QString &p) override { password = p; }
    void setAvailableServerAddresses(const QStringList &a) override { addresses = a; }
    void connect() override { ++connects; }
    void disconnect() override { ++disconnects; }
};

// Records what the manager tells its delegate, in order.
class RecordingManagerDelegate : public ConnectionManagerDelegate {
public:
    QStringList events;
    QList<Error> failures;
    QList<std::optional<Error>> disconnects;
    void connectionManagerDidDisconnectWithError(ConnectionManager *, const std::optional<Error> &error) override
    {
        events.append(QStringLiteral("didDisconnect"));
        disconnects.append(error);
    }
    void connectionManagerDidLogIn(ConnectionManager *) override { events.append(QStringLiteral("didLogIn")); }
    void connectionManagerLogInDidFail(ConnectionManager *, const Error &error) override
    {
        events.append(QStringLiteral("logInDidFail"));
        failures.append(error);
        if (onLogInDidFail)
            onLogInDidFail();
    }
    std::function<void()> onLogInDidFail; // runs inside the failure callback
};

// Another client of the same user on the loopback server, logged in to the server's interface (as another
// program on another desk would be).
class OtherSession {
public:
    OtherSession();
    ~OtherSession();
    // Connects and logs in; true once the simulator counts the session.
    bool logIn(PbxSimulator *sim, int timeoutMs = 20000);
    // Registers this user's softphone; true once the server answered.
    bool registerSoftPhone(int timeoutMs = 20000);

private:
    std::unique_ptr<QXmppClient> m_client;
    XMPPYXPModule *m_module = nullptr;
};

// The loopback server (one per program) with the simulator and a numeric account whose stored password is the
// digest form; a fresh connection manager per test, registered as the application's.
class ConnectionTest : public ::testing::Test {
public:
    static constexpr const char *User = "2001";
    static constexpr const char *Password = "secret-2001";
    // The accounts of the loopback server.
    static QList<ProsodyServer::Account> accounts();

protected:
    void SetUp() override;
    void TearDown() override;

    // Starts (or restarts) the simulator against the running server.
    bool startSimulator();
    // The account's settings and nothing else.
    void resetSettings();
    // A fresh connection manager, registered as the application's.
    void makeManager();
    // Trusts the server's certificate as the system would; off for the trust tests.
    void trustServerCertificate(bool trust);
    // The server's certificate untrusted, and a user who answers the certificate dialog with accept.
    void distrustServer(bool accept);
    int certificatePrompts = 0;
    // Logs in and waits until the promise settles.
    Promise<void> loginAndWait(int timeoutMs = 30000);
    // The later event of a test that proves something does not happen: an event the simulator sends now, handled by
    // the manager (it sets the primary phone to a mark). What the simulator sent or answered before has been handled.
    bool eventRoundTrip();
    QList<int> states;

    std::unique_ptr<PbxSimulator> sim;
    std::unique_ptr<ConnectionManager> manager;
    std::unique_ptr<Credentials> credentials;
    RecordingSIPController sip;
    RecordingManagerDelegate delegate;
    QSslConfiguration savedSsl;
};
