#pragma once

#include "ClientModule.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class FunctionKeysEditorWindowController;
class TVXFunctionKeyChatBubbleViewController;

// Makes the chat's function-key tile (one per transcript, used as a stamp); the program's context serves it.
struct FunctionKeyChatBubbleFactory {
    std::function<std::unique_ptr<TVXFunctionKeyChatBubbleViewController>(QWidget *parent)> make;
};

// The function-key editor's module: the editor window behind the function-keys window's Edit button (one at a
// time: while one is open the factory hands out the same), the action that closes it at logout, and the chat's
// function-key tile.
class FunctionKeyEditorModule : public ClientModule {
public:
    // Closes the open editor window (the shell runs it at logout when nothing is unsaved).
    static constexpr const char *CloseEditorAction = "CloseFunctionKeyEditor";

    const char *name() const override { return "functionkeyeditor"; }
    void install(ClientContext &context) override;
};
