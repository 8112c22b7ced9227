/*
 * Gives each test a logged-in connection and a REST server in a known state. One HTTPS server is
 * started for the suite, while its model, recorded requests and injected faults are reset before
 * each test. SetUp() prepares the server's data, the advertised port and the certificate trust
 * first, then clears the REST client's process-wide settings, and logs in last. TearDown() removes
 * what would otherwise reach the next test through the shared model and the static settings.
 */
#include "RESTFacadeFixture.h"

#include "ClientContext.h"

#include "ProsodyEnvironment.h"
#include "RESTServices.h"
#include "Response.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "TolvanexAPIClientAPI.h"
#include "TrustEvaluator.h"
#include "YXPConstants.h"

#include <QSslConfiguration>

// Each fixture object takes its rest pointer and restModel reference from here when it is
// constructed, so the server object has to exist before the first test and outlive the last.
std::unique_ptr<LoopbackRestServer> RESTFacadeTest::s_rest;

void RESTFacadeTest::SetUpTestSuite()
{
    RESTServices::install();
    s_rest = std::make_unique<LoopbackRestServer>();
    QString error;
    ASSERT_TRUE(s_rest->start(&error)) << error.toStdString();
}

void RESTFacadeTest::TearDownTestSuite()
{
    s_rest.reset();
}

void RESTFacadeTest::SetUp()
{
    ConnectionTest::SetUp();
    // A failed ASSERT in the base class returns from that function alone, so it has to be asked
    // for here.
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(rest->isRunning());
    restModel.reset();
    restModel.loginType = QStringLiteral("Internal");
    restModel.share(sim.get());
    rest->clearRequests();
    rest->clearInjections();
    // The connection's account is a user of the server too.
    PbxUser user = restModel.users().all().first();
    // A copy of the first user under its own ID and login. The number IDs are zeroed so that it
    // does not keep those of the user it was copied from.
    user.id = UserID;
    user.login = QString::fromLatin1(User);
    user.internalNumberID = 0;
    user.externalNumberID = 0;
    restModel.users().add(user);
    restModel.passwords.insert(QString::fromLatin1(User), QString::fromLatin1(Password));

    sim->model().webServerConfiguration.insert(YXPWebServerConfigurationKeyHTTPSPort, rest->port());
    sim->model().webServerConfiguration.insert(YXPWebServerConfigurationKeyHTTPSActive, true);
    trustRESTCertificate(true);

    TolvanexAPIClientAPI::setBasePath(QString());
    TolvanexAPIClientAPI::setCustomHeaders({});
    TolvanexAPIClientAPI::setServerTrustPolicyManager(nullptr);
    api = ClientContext::program().service<TVXRESTAPI>();
    ASSERT_EQ(static_cast<RESTAPIProtocol *>(api), ServiceRegistry::restAPI());
    ASSERT_EQ(api, TVXRESTAPI::sharedRESTAPI());

    beforeLogin();
    const Promise<void> login = loginAndWait();
    ASSERT_TRUE(login.isFulfilled()) << login.error()->toString().toStdString();
    ASSERT_EQ(manager->connectionState(), TVXConnectionStateConnected);
}

void RESTFacadeTest::TearDown()
{
    ConnectionTest::TearDown();
    // The model lives as long as the suite, the simulator it shares does not.
    restModel.share(nullptr);
    TolvanexAPIClientAPI::setCustomHeaders({});
    TolvanexAPIClientAPI::setServerTrustPolicyManager(nullptr);
    Settings::standard()->removeObject(QString::fromLatin1(TrustEvaluator::AllowInvalidCertificatesKey));
}

void RESTFacadeTest::trustRESTCertificate(bool trust)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Starts from the saved authorities, not the current ones, so a call with false really drops a
    // certificate added earlier.
    QList<QSslCertificate> authorities = savedSsl.caCertificates() + ProsodyEnvironment::server().certificates();
    if (trust)
        authorities += QSslCertificate::fromPath(s_rest->certificatePath());
    config.setCaCertificates(authorities);
    QSslConfiguration::setDefaultConfiguration(config);
}

QStringList RESTFacadeTest::requestLog() const
{
    QStringList log;
    // Cuts the base path off: "/rest/users/me" is logged as "GET /users/me".
    for (const auto &request : rest->requests())
        log.append(request.method + QLatin1Char(' ') + request.path.mid(int(qstrlen(PbxRestServer::BasePath))));
    return log;
}

int RESTFacadeTest::statusOf(const std::optional<Error> &error)
{
    // Gives 0 both for no error and for an error that holds no REST response.
    const auto response = error ? ErrorResponse::from(*error) : std::nullopt;
    return response ? response->status : 0;
}
