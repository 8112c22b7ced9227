#pragma once

#include "ClientModule.h"

// The remote-control subsystem's module: the one RemoteControlModule, the context's RemoteControlModuleProtocol
// and an extension of the RPC stream (through every login), told when the connection manager ends a connection.
class RemoteControlServices : public ClientModule {
public:
    const char *name() const override { return "remotecontrol"; }
    void install(ClientContext &context) override;
};
