#pragma once

#include "ClientModule.h"

// The managed conferences' module: the conferences window (opened by the bar's Conferences button and the menus'
// "ConferencesWindow" actions), made on first use and kept.
class ConferencesModule : public ClientModule {
public:
    const char *name() const override { return "conferences"; }
    void install(ClientContext &context) override;
};
