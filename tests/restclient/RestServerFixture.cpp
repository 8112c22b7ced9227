/*
 * Runs one HTTPS server for a test suite and brings server and client to a known state around each
 * test. The suite's set-up starts the server and publishes plain pointers into the object that
 * owns it; SetUp then clears the model, the recorded requests and the client's static settings. A
 * test that needs a session calls logIn(), which leaves the token in the custom headers until
 * TearDown empties them.
 */
#include "RestServerFixture.h"

#include "TolvanexAPIClientAPI.h"

#include <QCryptographicHash>

PbxRestModel *RestServerTest::model = nullptr;
PbxRestServer *RestServerTest::server = nullptr;
QList<QSslCertificate> RestServerTest::certificate;
std::unique_ptr<LoopbackRestServer> RestServerTest::s_rest;

bool LoopbackRestServer::start(QString *error)
{
    // The certificate comes first because the options need both paths. The model is made before
    // the server, which keeps a plain pointer to it.
    if (!PbxRestServer::makeCertificate(m_folder.path(), &m_certificatePath, &m_keyPath, error))
        return false;
    m_model = std::make_unique<PbxRestModel>();
    m_server = std::make_unique<PbxRestServer>(m_model.get());
    PbxRestServer::Options options;
    options.certificatePath = m_certificatePath;
    options.keyPath = m_keyPath;
    return m_server->start(options, error);
}

void RestServerTest::SetUpTestSuite()
{
    s_rest = std::make_unique<LoopbackRestServer>();
    QString error;
    ASSERT_TRUE(s_rest->start(&error)) << error.toStdString();
    model = s_rest->model();
    server = s_rest->server();
    certificate = QSslCertificate::fromPath(s_rest->certificatePath());
    ASSERT_EQ(certificate.size(), 1);
}

void RestServerTest::TearDownTestSuite()
{
    // The plain pointers are cleared before their owner is destroyed, so they never point to freed
    // objects.
    model = nullptr;
    server = nullptr;
    s_rest.reset();
}

void RestServerTest::SetUp()
{
    // When the suite's set-up failed, the pointers may be null; stopping here avoids the calls
    // through them below.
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
    // The policy keeps its own copy of the list. The check for an empty chain must come first,
    // since first() may not be called on an empty list.
    const auto accepted = certificate;
    return std::make_shared<ServerTrustPolicyManager>(QMap<QString, ServerTrustPolicy>{
        {QStringLiteral("127.0.0.1"), ServerTrustPolicy::customEvaluation([accepted](const ServerTrust &trust, const QString &) {
             return !trust.chain.isEmpty() && trust.chain.first() == accepted.value(0);
         })}});
}

QString RestServerTest::secret(const QString &loginType, const QString &user, const QString &nonce, const QString &password)
{
    // This login type sends user, nonce and password joined and in base64. The other one sends the
    // user, a colon and a hash over user, nonce and the password's hash, with the hashes as hex
    // text.
    if (loginType == QLatin1String("ActiveDirectory"))
        return QString::fromLatin1((user + nonce + password).toUtf8().toBase64());
    const auto sha512 = [](const QString &text) {
        return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha512).toHex());
    };
    return user + QLatin1Char(':') + sha512(user + nonce + sha512(password));
}

bool RestServerTest::logIn(const QString &user, const QString &password)
{
    // The second request starts inside then(), because it needs the nonce of the first; the
    // resulting promise covers both.
    auto token = DefaultAPI::shared().getLogin().then([user, password](const Login::Ptr &challenge) {
        challenge->setSecret(secret(challenge->loginType().rawValue(), user, challenge->nonce(), password));
        return DefaultAPI::shared().login(challenge);
    });
    if (!TestSupport::waitFor(token, 30000) || !token.isFulfilled())
        return false;
    TolvanexAPIClientAPI::customHeaders().insert(QStringLiteral("authToken"), (*token.value())->token());
    return true;
}
