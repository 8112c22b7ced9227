#pragma once

#include "ClientModule.h"

// Automation and the side links: the script commands on the session bus, the user's scripts on call and fax
// events, the call-response browser, the key modules' client.
class IntegrationModule : public ClientModule {
public:
    const char *name() const override { return "integration"; }
    void install(ClientContext &context) override;
    void start(ClientContext &context) override;
};
