#pragma once

#include "ClientModule.h"

// The call windows' module: call placing for the call model and for missed-call notifications, the call windows' function-key
// tabs and the get-call-state command on the session bus.
class CallWindowModule : public ClientModule {
public:
    const char *name() const override { return "callwindow"; }
    void install(ClientContext &context) override;
    void start(ClientContext &context) override;
};
