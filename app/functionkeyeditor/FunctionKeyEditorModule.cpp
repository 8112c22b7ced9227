#include "FunctionKeyEditorModule.h"

#include "ClientContext.h"
#include "FunctionKeysEditorWindowController.h"
#include "Log.h"
#include "TVXFunctionKeyChatBubbleViewController.h"
#include "TVXFunctionKeysWindowController.h"

void FunctionKeyEditorModule::install(ClientContext &context)
{
    context.adoptService<FunctionKeyChatBubbleFactory>(
        std::make_unique<FunctionKeyChatBubbleFactory>(FunctionKeyChatBubbleFactory{
            [](QWidget *parent) { return std::make_unique<TVXFunctionKeyChatBubbleViewController>(parent); }}));

    auto editor = std::make_shared<QPointer<FunctionKeysEditorWindowController>>();
    context.adoptService<FunctionKeyEditorWindowFactory>(
        std::make_unique<FunctionKeyEditorWindowFactory>(FunctionKeyEditorWindowFactory{[editor]() -> QWidget * {
            if (!*editor) {
                *editor = new FunctionKeysEditorWindowController;
                TVX_LOG_INFO("Function-key editor window opened.");
            }
            return editor->data();
        }}));
    context.setAction(QString::fromLatin1(CloseEditorAction), [editor] {
        if (*editor) {
            TVX_LOG_INFO("Function-key editor window closed at logout.");
            (*editor)->close();
        }
    });
}
