#pragma once

#include "ClientModule.h"

#include <QWidget>
#include <functional>
#include <memory>

class TVXFunctionKeyChatBubbleViewController;

// Makes the chat's function-key tile (one per transcript, used as a stamp); the program's context serves it.
struct FunctionKeyChatBubbleFactory {
    std::function<std::unique_ptr<TVXFunctionKeyChatBubbleViewController>(QWidget *parent)> make;
};

// The function-key editor's module: the editor model and its parts, and the chat's function-key tile.
class FunctionKeyEditorModule : public ClientModule {
public:
    const char *name() const override { return "functionkeyeditor"; }
    void install(ClientContext &context) override;
};
