#pragma once

#include "ClientModule.h"

// The shell's own parts as a module: the desktop notifications' controller and the shell's notification providers,
// the desktop's effects (beep, URLs). The shell's preferences panes, status item and windows belong to
// ClientAppDelegate, which registers its panes itself.
class ShellModule : public ClientModule {
public:
    const char *name() const override { return "shell"; }
    void install(ClientContext &context) override;
};
