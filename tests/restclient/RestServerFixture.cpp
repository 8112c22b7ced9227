#include "RestServerFixture.h"

#include "TolvanexAPIClientAPI.h"

#include <QCryptographicHash>

PbxRestModel *RestServerTest::model = nullptr;
PbxRestServer *RestServerTest::server = nullptr;
QList<QSslCertificate> RestServerTest::certificate;
QString RestServerTest::certificateFolder;
std::unique_ptr<QTemporaryDir> RestServerTest::s_folder;

void RestServerTest::SetUpTestSuite()
{
    s_folder = std::make_unique<QTemporaryDir>();
    certificateFolder = s_folder->path();
    QString certificatePath, keyPath, error;
    ASSERT_TRUE(PbxRestServer::makeCertificate(certificateFolder, &certificatePath, &keyPath, &error)) << error.toStdString();
    certificate = QSslCertificate::fromPath(certificatePath);
    ASSERT_EQ(certificate.size(), 1);
    model = new PbxRestModel;
    server = new PbxRestServer(model);
    PbxRestServer::Options options;
    options.certificatePath = certificatePath;
    options.keyPath = keyPath;
    ASSERT_TRUE(server->start(options, &error)) << error.toStdString();
}

void RestServerTest::TearDownTestSuite()
{
    delete server;
    server = nullptr;
    delete model;
    model = nullptr;
    s_folder.reset();
}

void RestServerTest::SetUp()
{
    ASSERT_TRUE(server && server->isRunning());
    model->reset();
    model->loginType = QStringLiteral("Internal");
    server->clearRequests();
    server->clearInjections();
    TolvanexAPIClientAPI::setBasePath(server->baseURL());
    TolvanexAPIClientAPI::setCustomHeaders({{QStringLiteral("X-Version"), QStringLiteral("2")}});
    TolvanexAPIClientAPI::setServerTrustPolicyManager(trustingManager());
    TolvanexAPIClientAPI::setCredential(std::nullopt);
}

void RestServerTest::TearDown()
{
    TolvanexAPIClientAPI::setCustomHeaders({});
    TolvanexAPIClientAPI::setServerTrustPolicyManager(nullptr);
}

std::shared_ptr<ServerTrustPolicyManager> RestServerTest::trustingManager()
{
    const auto accepted = certificate;
    return std::make_shared<ServerTrustPolicyManager>(QMap<QString, ServerTrustPolicy>{
        {QStringLiteral("127.0.0.1"), ServerTrustPolicy::customEvaluation([accepted](const ServerTrust &trust, const QString &) {
             return !trust.chain.isEmpty() && trust.chain.first() == accepted.value(0);
         })}});
}

QString RestServerTest::secret(const QString &loginType, const QString &user, const QString &nonce, const QString &password)
{
    if (loginType == QLatin1String("ActiveDirectory"))
        return QString::fromLatin1((user + nonce + password).toUtf8().toBase64());
    const auto sha512 = [](const QString &text) {
        return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha512).toHex());
    };
    return user + QLatin1Char(':') + sha512(user + nonce + sha512(password));
}

bool RestServerTest::logIn(const QString &user, const QString &password)
{
    auto token = DefaultAPI::shared().getLogin().then([user, password](const Login::Ptr &challenge) {
        challenge->setSecret(secret(challenge->loginType().rawValue(), user, challenge->nonce(), password));
        return DefaultAPI::shared().login(challenge);
    });
    if (!TestSupport::waitFor(token, 30000) || !token.isFulfilled())
        return false;
    TolvanexAPIClientAPI::customHeaders().insert(QStringLiteral("authToken"), (*token.value())->token());
    return true;
}
