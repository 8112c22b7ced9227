#pragma once

#include "ClientModule.h"

// The server connection's module: the prompts it asks the user through (message boxes, the certificate dialog).
class ConnectionModule : public ClientModule {
public:
    const char *name() const override { return "connection"; }
    void install(ClientContext &context) override;
};
