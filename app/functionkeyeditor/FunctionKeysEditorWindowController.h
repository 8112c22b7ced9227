#pragma once

#include "AskShouldSaveAlert.h"
#include "Editable.h"
#include "Promise.h"
#include "TVXThemeWindow.h"

class FunctionKeysEditorViewController;
class TVXRESTAPI;

// The function-key editor's window: a themed window without title-bar separator whose frame is kept under
// "FunctionKeysEditorWindow", marked modified while its model holds unsaved edits. It enters the registry of editors
// with unsaved changes, and closing it with edits asks "Save", "Cancel" or "Don't Save" first: save closes only when
// the save succeeded (a failure is shown and the window stays open and edited), cancel keeps it, don't save closes
// it and drops the edits. Everything inside belongs to its content controller.
//
// Main thread only.
class FunctionKeysEditorWindowController : public TVXThemeWindow, public Editable, private TVXThemeWindowDelegate {
    Q_OBJECT
public:
    static constexpr const char *FrameAutosaveName = "FunctionKeysEditorWindow";

    explicit FunctionKeysEditorWindowController(TVXRESTAPI *api = nullptr, QWidget *parent = nullptr);
    ~FunctionKeysEditorWindowController() override;

    FunctionKeysEditorViewController *contentViewController() const { return m_content; }

    // Editable: the window's modified mark; asking, saving or discarding as the user answers.
    void shouldClose(std::function<void(bool)> completion) override;
    QWidget *controlledWindow() const override { return const_cast<FunctionKeysEditorWindowController *>(this); }

    // The save question as a sheet on the window.
    Promise<AskShouldSaveAlert::Response> askShouldSave();
    // Saves through the content's model (no progress sheet, no copy); a failure is shown and passed on.
    Promise<void> saveChanges();
    void presentSaveError(const Error &error);

protected:
    // A close from the desktop (its close button or menu) asks first, as the title bar's does.
    void closeEvent(QCloseEvent *event) override;
    // Shown from the keys window's Edit button, it takes the keyboard.
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    bool windowShouldClose(TVXThemeWindow *window) override;

    FunctionKeysEditorViewController *m_content;
    bool m_asking = false;
    bool m_activatePending = false;
};
