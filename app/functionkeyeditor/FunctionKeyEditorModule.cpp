#include "FunctionKeyEditorModule.h"

#include "ClientContext.h"
#include "TVXFunctionKeyChatBubbleViewController.h"

void FunctionKeyEditorModule::install(ClientContext &context)
{
    context.adoptService<FunctionKeyChatBubbleFactory>(
        std::make_unique<FunctionKeyChatBubbleFactory>(FunctionKeyChatBubbleFactory{
            [](QWidget *parent) { return std::make_unique<TVXFunctionKeyChatBubbleViewController>(parent); }}));
}
