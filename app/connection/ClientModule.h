#pragma once

class ClientContext;

// A subsystem as the program plugs it in: one per subsystem folder, named in the program's module list
// (app/shell/ClientModules.cpp) in the order they install. install() registers the subsystem's services, windows,
// preferences panes, notification providers and routes, bar buttons, bus commands, stream extensions and settings
// defaults in the context, and starts nothing; start() runs at the end of the launch, in list order, where the
// subsystem begins its work (before the login at launch).
//
// Main thread.
class ClientModule {
public:
    virtual ~ClientModule() = default;
    virtual const char *name() const = 0;
    virtual void install(ClientContext &context) = 0;
    virtual void start(ClientContext &) {}
};
