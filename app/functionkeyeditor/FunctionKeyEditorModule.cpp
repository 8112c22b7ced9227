/*
 * Registers with the client context a factory that makes editor windows and an action that closes
 * the shown one. No pointer to the window is kept here: the action searches the application's
 * top-level widgets each time it runs, and does nothing when no editor is visible.
 */
#include "FunctionKeyEditorModule.h"

#include "ClientContext.h"
#include "FunctionKeysEditorWindowController.h"
#include "Log.h"
#include "LogSite.h"
#include "TVXFunctionKeysWindowController.h"

#include <QApplication>

FunctionKeysEditorWindowController *FunctionKeyEditorModule::functionKeysEditorWindowController()
{
    // A closed window can stay in this list until it is deleted, so only a visible one counts as
    // the open editor.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *editor = qobject_cast<FunctionKeysEditorWindowController *>(window); editor && editor->isVisible())
            return editor;
    return nullptr;
}

void FunctionKeyEditorModule::install(ClientContext &context)
{
    // The function-keys window keeps the one it made and asks for another only once that one has closed.
    context.adoptService<FunctionKeyEditorWindowFactory>(
        std::make_unique<FunctionKeyEditorWindowFactory>(FunctionKeyEditorWindowFactory{[site = TVX_LOG_SITE]() -> QWidget * {
            site.logInfo("Function-key editor window opened.");
            return new FunctionKeysEditorWindowController;
        }}));
    context.setAction(QString::fromLatin1(CloseEditorAction), [site = TVX_LOG_SITE] {
        if (FunctionKeysEditorWindowController *editor = functionKeysEditorWindowController()) {
            site.logInfo("Function-key editor window closed at logout.");
            editor->close();
        }
    });
}
