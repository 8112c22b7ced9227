// The simulator serves RPC and REST from one model: a change made over one is seen over the other.
#include "../rpc/RpcTestFixture.h"

#include "DefaultAPI.h"
#include "PbxRestModel.h"
#include "PbxRestServer.h"
#include "TestSupport.h"
#include "TolvanexAPIClientAPI.h"
#include "YXPConstants.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

class SharedModelTest : public RpcTest {
protected:
    void SetUp() override
    {
        RpcTest::SetUp();
        QString certificatePath, keyPath, error;
        ASSERT_TRUE(PbxRestServer::makeCertificate(folder.path(), &certificatePath, &keyPath, &error)) << error.toStdString();
        restModel.share(sim.get());
        ASSERT_TRUE(rest.start({QStringLiteral("127.0.0.1"), 0, certificatePath, keyPath}, &error)) << error.toStdString();
        const auto accepted = QSslCertificate::fromPath(certificatePath).value(0);
        TolvanexAPIClientAPI::setBasePath(rest.baseURL());
        TolvanexAPIClientAPI::setCustomHeaders({{QStringLiteral("X-Version"), QStringLiteral("2")}});
        TolvanexAPIClientAPI::setServerTrustPolicyManager(
            std::make_shared<ServerTrustPolicyManager>(QMap<QString, ServerTrustPolicy>{
                {QStringLiteral("127.0.0.1"),
                 ServerTrustPolicy::customEvaluation(
                     [accepted](const ServerTrust &trust, const QString &) { return trust.chain.value(0) == accepted; })}}));
        connectClient();
        logIn();
    }
    void TearDown() override
    {
        TolvanexAPIClientAPI::setCustomHeaders({});
        TolvanexAPIClientAPI::setServerTrustPolicyManager(nullptr);
        rest.stop();
        RpcTest::TearDown();
    }

    void logIn()
    {
        const auto hex = [](const QString &text) {
            return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha512).toHex());
        };
        auto token = DefaultAPI::shared().getLogin().then([hex](const Login::Ptr &challenge) {
            const QString user = QStringLiteral("alex");
            challenge->setSecret(user + QLatin1Char(':') + hex(user + challenge->nonce() + hex(QStringLiteral("secret"))));
            return DefaultAPI::shared().login(challenge);
        });
        ASSERT_TRUE(TestSupport::waitFor(token, 30000));
        ASSERT_TRUE(token.isFulfilled());
        TolvanexAPIClientAPI::customHeaders().insert(QStringLiteral("authToken"), (*token.value())->token());
    }

    QVariantList rpcPhones()
    {
        QVariantList phones;
        bool done = false;
        module->getFMCPhones([&](const QVariant &result, const Error &error) {
            EXPECT_TRUE(error.isNull());
            phones = result.toList();
            done = true;
        });
        EXPECT_TRUE(TestSupport::waitUntil([&] { return done; }, 30000));
        return phones;
    }

    QTemporaryDir folder;
    PbxRestModel restModel;
    PbxRestServer rest{&restModel};
};

TEST_F(SharedModelTest, AMobilePhoneChangedOverRestIsSeenOverRpc)
{
    auto phones = DefaultAPI::shared().getFmcPhones(QStringLiteral("1"));
    ASSERT_TRUE(TestSupport::waitFor(phones, 30000));
    ASSERT_TRUE(phones.isFulfilled());
    ASSERT_EQ(phones.value()->size(), 1u);
    FmcPhone::Ptr phone = phones.value()->front()->copy();
    EXPECT_EQ(phone->id(), QStringLiteral("fmc1"));
    phone->setNumber(QStringLiteral("+491709999999"));
    auto put = DefaultAPI::shared().putFmcPhone(phone->id(), phone);
    ASSERT_TRUE(TestSupport::waitFor(put, 30000));
    ASSERT_TRUE(put.isFulfilled());

    const auto rpc = rpcPhones();
    ASSERT_EQ(rpc.size(), 1);
    EXPECT_EQ(rpc.first().toMap().value(YXPFMCPhoneKeyFMCID).toString(), QStringLiteral("fmc1"));
    EXPECT_EQ(rpc.first().toMap().value(YXPFMCPhoneKeyNumber).toString(), QStringLiteral("+491709999999"));
    EXPECT_EQ(rpc.first().toMap().value(YXPFMCPhoneKeySchedules).toList().size(), 1);
}

TEST_F(SharedModelTest, AMobilePhoneAddedOverRpcIsSeenOverRest)
{
    QVariantMap added = sim->model().fmcPhones.first().toMap();
    added.insert(YXPFMCPhoneKeyFMCID, QStringLiteral("fmc2"));
    added.insert(YXPFMCPhoneKeyNumber, QStringLiteral("+491700000002"));
    bool saved = false;
    module->saveFMCPhone(added, [&](const Error &error) {
        EXPECT_TRUE(error.isNull());
        saved = true;
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return saved; }, 30000));

    auto phone = DefaultAPI::shared().getFmcPhone(QStringLiteral("fmc2"));
    ASSERT_TRUE(TestSupport::waitFor(phone, 30000));
    ASSERT_TRUE(phone.isFulfilled()) << phone.error()->toString().toStdString();
    EXPECT_EQ((*phone.value())->number(), QStringLiteral("+491700000002"));
    EXPECT_EQ((*phone.value())->fmcSchedule().size(), 1u);
}
