#pragma once

#include "ClientModule.h"

// The softphone's module: the engine's controller and its views in the context, the ringer of call control, the alert
// sound library (the ringer's sound folders) and the SoftPhone preferences pane.
class SoftphoneModule : public ClientModule {
public:
    const char *name() const override { return "softphone"; }
    void install(ClientContext &context) override;
    void start(ClientContext &context) override;
};
