#pragma once

#include "ProsodyServer.h"

#include <QXmppConfiguration.h>

class QXmppClient;

#include <gtest/gtest.h>

// A GoogleTest global environment that runs one Prosody for a test executable: started before the first
// test, stopped after the last (also when tests fail). Register it from a test file:
//   static auto *const prosody = ProsodyEnvironment::install({{"alice", "secret-alice"}});
class ProsodyEnvironment : public ::testing::Environment {
public:
    static ProsodyEnvironment *install(QList<ProsodyServer::Account> accounts);
    // The running server of this executable.
    static ProsodyServer &server();
    // A client's configuration for an account of the running server: TLS required, no automatic reconnection.
    static QXmppConfiguration clientConfiguration(const QString &user, const QString &password, const QString &resource);
    // A ping (XEP-0199) from stream to the address to, answered within timeoutMs: what stream sent there before has
    // been handled there.
    static bool pingRoundTrip(QXmppClient &stream, const QString &to, int timeoutMs = 10000);
    // Makes the accounts of a and b subscribe to each other's presence, one way after the other: each asks, the other
    // accepts, and the asker's roster shows the answer before the other way starts. False when the rosters do not
    // reach mutual subscription within timeoutMs each.
    static bool subscribeToEachOther(QXmppClient &a, QXmppClient &b, int timeoutMs = 20000);

    // Makes the two accounts each other's contacts through the running server: each logs in once more and they
    // subscribe to each other. A roster written to the server's files is not read while the server holds that user's
    // roster in memory (a session of the user, or one held for resumption).
    static bool makeContacts(const ProsodyServer::Account &a, const ProsodyServer::Account &b, int timeoutMs = 20000);

    void SetUp() override;
    void TearDown() override;

private:
    explicit ProsodyEnvironment(QList<ProsodyServer::Account> accounts) : m_accounts(std::move(accounts)) {}

    QList<ProsodyServer::Account> m_accounts;
    std::unique_ptr<ProsodyServer> m_server;
};
