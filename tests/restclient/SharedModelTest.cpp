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

// The demo's REST login is the RPC side's user: a login by that name finds the user, with the RPC side's name,
// internal and external numbers and phones.
TEST(SharedUser, TheDemoLoginIsTheRpcSidesUser)
{
    PbxSimulator sim;
    const PbxModel &rpc = sim.model();
    PbxRestModel model;
    QStringList phones;
    for (const PbxPhone &phone : rpc.phones)
        phones.append(phone.id);
    model.adoptSharedUser(QStringLiteral("demo"), rpc.userName, rpc.ownNumber,
                          rpc.lineConfiguration.value(YXPGlobalLineConfigurationKeyDeposit).toString(), phones);
    model.passwords.insert(QStringLiteral("demo"), QStringLiteral("demo-pw"));
    const auto call = [&](const char *method, const QStringList &segments, const QByteArray &body = {},
                          const QString &token = {}) {
        PbxRestCall c;
        c.method = QString::fromLatin1(method);
        c.segments = segments;
        c.body = body;
        c.headers.insert(QStringLiteral("x-version"), QStringLiteral("2"));
        if (!token.isEmpty())
            c.headers.insert(QStringLiteral("authtoken"), token);
        const PbxRestReply reply = model.handle(c);
        EXPECT_LT(reply.status, 300) << method << " " << segments.join(QLatin1Char('/')).toStdString();
        return nlohmann::json::parse(reply.body.isEmpty() ? QByteArray("null") : reply.body);
    };
    const auto hex = [](const QString &text) {
        return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha512).toHex());
    };
    const QString nonce = QString::fromStdString(call("GET", {QStringLiteral("login")})["nonce"].get<std::string>());
    const QString secret = QStringLiteral("demo:") + hex(QStringLiteral("demo") + nonce + hex(QStringLiteral("demo-pw")));
    const nlohmann::json login =
        call("POST", {QStringLiteral("login")},
             QByteArray::fromStdString(nlohmann::json{{"nonce", nonce.toStdString()}, {"secret", secret.toStdString()}}.dump()));
    const QString token = QString::fromStdString(login.value("token", std::string()));
    ASSERT_FALSE(token.isEmpty());

    const nlohmann::json me = call("GET", {QStringLiteral("users"), QStringLiteral("me")}, {}, token);
    EXPECT_EQ(me.value("id", 0), PbxRestModel::SharedUserID);
    EXPECT_EQ(me.value("login", std::string()), "demo");
    EXPECT_EQ(QString::fromStdString(me.value("firstName", std::string()) + " " + me.value("familyName", std::string())),
              rpc.userName);
    const nlohmann::json numbers =
        call("GET", {QStringLiteral("users"), QStringLiteral("1"), QStringLiteral("phonenumberconfig")}, {}, token);
    QStringList signalNumbers;
    for (const auto &n : numbers["possibleSignalnumbers"])
        signalNumbers.append(QString::fromStdString(n.value("number", std::string())));
    EXPECT_EQ(signalNumbers, (QStringList{QStringLiteral("1234562001"), QStringLiteral("2001")}));
    const nlohmann::json keyPhones =
        call("GET", {QStringLiteral("functionkeysets"), QStringLiteral("0"), QStringLiteral("phones")}, {}, token);
    EXPECT_EQ(keyPhones, (nlohmann::json{"SIP/2001", "SIP/2001-soft"}));
}
