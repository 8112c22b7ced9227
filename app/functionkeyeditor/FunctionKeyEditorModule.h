#pragma once

#include "ClientModule.h"

class FunctionKeysEditorWindowController;

// The function-key editor's module: the editor window behind the function-keys window's Edit button (that window
// keeps at most one open) and the action that closes it at logout.
class FunctionKeyEditorModule : public ClientModule {
public:
    // Closes the open editor window (the shell runs it at logout when nothing is unsaved).
    static constexpr const char *CloseEditorAction = "CloseFunctionKeyEditor";

    const char *name() const override { return "functionkeyeditor"; }
    void install(ClientContext &context) override;

    // The shown editor window, found among the application's windows; none while no editor is open.
    static FunctionKeysEditorWindowController *functionKeysEditorWindowController();
};
