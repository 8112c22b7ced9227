#pragma once

#include "ClientModule.h"

// Call control's module: the call model, conference rooms and CCBS in the context; at launch the call model starts, so that the
// first login already fetches the calls.
class CallsModule : public ClientModule {
public:
    const char *name() const override { return "calls"; }
    void install(ClientContext &context) override;
    void start(ClientContext &context) override;
};
