#pragma once

#include "ClientModule.h"

// The chat's module: the archive, the chat controller (as ChatControllerProtocol and as the chat presence the bar's
// menu sets), the body cache, the chat window "VXChatWindow" and the chat settings' defaults. At start the archive
// follows MessageArchiving and the chat stream follows the server connection: connected at state 2, disconnected
// at 0 and 3.
class ChatModule : public ClientModule {
public:
    const char *name() const override { return "chat"; }
    void install(ClientContext &context) override;
    void start(ClientContext &context) override;
};
