#pragma once

#include "../../restclient/RestServerFixture.h"
#include "../connection/ConnectionTestFixture.h"
#include "TVXRESTAPI.h"
#include "TestSupport.h"

// The real connection manager logged in to the loopback chat server and the simulator, whose REST side runs over
// HTTPS from the simulator's model; the web-server configuration names its port. The REST client starts with no
// settings, so the facade sets it up itself. The REST certificate is trusted like the system's unless a test says
// otherwise.
class RESTFacadeTest : public ConnectionTest {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;
    // Runs before the login of SetUp(): the place to change what the simulator grants.
    virtual void beforeLogin() {}

    // The requests that reached the REST server, as "METHOD /path" below /rest.
    QStringList requestLog() const;
    // Trusts (or stops trusting) the REST certificate as the system would, keeping the chat server's.
    void trustRESTCertificate(bool trust);

    // Waits until the promise settles.
    template <typename T>
    static Promise<T> settle(const Promise<T> &promise)
    {
        EXPECT_TRUE(TestSupport::waitFor(promise, 30000)) << "the promise did not settle";
        return promise;
    }
    static int statusOf(const std::optional<Error> &error);

    static constexpr qint64 UserID = 7;

    TVXRESTAPI *api = nullptr;
    // One REST server for the suite (its keep-alive connections would hold up a stop after every test).
    static std::unique_ptr<LoopbackRestServer> s_rest;
    PbxRestServer *rest = s_rest->server();
    PbxRestModel &restModel = *s_rest->model();
};
