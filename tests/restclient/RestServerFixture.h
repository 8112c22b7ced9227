#pragma once

#include "DefaultAPI.h"
#include "PbxRestModel.h"
#include "PbxRestServer.h"
#include "TestSupport.h"

#include <QSslCertificate>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// The simulator's REST server over HTTPS on loopback from a model of its own, with a certificate made at start
// in a temporary folder.
class LoopbackRestServer {
public:
    bool start(QString *error);
    PbxRestModel *model() const { return m_model.get(); }
    PbxRestServer *server() const { return m_server.get(); }
    QString certificatePath() const { return m_certificatePath; }
    QString keyPath() const { return m_keyPath; }

private:
    QTemporaryDir m_folder;
    QString m_certificatePath;
    QString m_keyPath;
    std::unique_ptr<PbxRestModel> m_model;
    std::unique_ptr<PbxRestServer> m_server;
};

// The simulator's REST server over HTTPS on loopback, one per test suite, with a certificate made at start.
// Each test starts from the sample data with no session, the client pointed at the server, the interface version
// header set and a trust manager that accepts exactly the test certificate.
class RestServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Logs in with the nonce exchange for the server's login type and keeps the token as the "authToken" header.
    static bool logIn(const QString &user = QStringLiteral("alex"), const QString &password = QStringLiteral("secret"));
    // The secret the client sends for a challenge.
    static QString secret(const QString &loginType, const QString &user, const QString &nonce, const QString &password);
    // Accepts exactly the test certificate.
    static std::shared_ptr<ServerTrustPolicyManager> trustingManager();

    // Waits for a promise and gives its error, if any.
    template <typename T>
    static std::optional<Error> settle(const Promise<T> &promise)
    {
        EXPECT_TRUE(TestSupport::waitFor(promise, 30000));
        return promise.error();
    }

    static PbxRestModel *model;
    static PbxRestServer *server;
    static QList<QSslCertificate> certificate;

private:
    static std::unique_ptr<LoopbackRestServer> s_rest;
};
