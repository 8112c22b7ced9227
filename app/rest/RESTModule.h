#pragma once

#include "ClientModule.h"

// The REST facade's module: the facade by its type (TVXRESTAPI) and the texts of REST errors.
class RESTModule : public ClientModule {
public:
    const char *name() const override { return "rest"; }
    void install(ClientContext &context) override;
};
