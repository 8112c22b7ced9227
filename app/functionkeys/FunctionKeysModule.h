#pragma once

#include "ClientModule.h"

// The function keys' module: the key controller (started at launch, before the login), the function-keys window, the function-key
// search action and the quick access bar's content.
class FunctionKeysModule : public ClientModule {
public:
    // The context's action that opens the function-keys window for a search.
    static constexpr const char *SearchFunctionKeysAction = "SearchFunctionKeys";

    const char *name() const override { return "functionkeys"; }
    void install(ClientContext &context) override;
    void start(ClientContext &context) override;
};
