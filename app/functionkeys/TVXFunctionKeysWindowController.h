#pragma once

#include "PlaceCall.h"
#include "TVXDockableWindow.h"
#include "TVXPressFunctionKeyAction.h"
#include "TVXWindowDockingAreaView.h"
#include "WindowIdentifiers.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QLineEdit;
class TVXFunctionKeyController;
class TVXFunctionKeysViewController;

// The function-keys window ("VXFunctionKeysWindow"): the key grid with its search field. It takes the press that
// key views and tile menus send up: an idle busy lamp or a quick dial places a call through the key, any other key
// is pressed on the server. Its edit button opens the function-key editor's window, once.
//
// Main thread only.
// Makes a new function-key editor window: the key editor's module sets it in the program's context.
struct FunctionKeyEditorWindowFactory {
    std::function<QWidget *()> make;
};

class TVXFunctionKeysWindowController : public TVXDockableWindow,
                                        public TVXPressFunctionKeyActionProtocol,
                                        public PlaceCallInjectable {
    Q_OBJECT
public:
    static constexpr const char *Identifier = WindowIdentifiers::FunctionKeys;

    explicit TVXFunctionKeysWindowController(TVXFunctionKeyController *controller = nullptr, QWidget *parent = nullptr);
    ~TVXFunctionKeysWindowController() override;

    TVXFunctionKeysViewController *functionKeysViewController() const { return m_grid; }
    QLineEdit *searchField() const;
    // Shows the window and puts the cursor into its search field (the function-key search shortcut).
    void showWithSearchFieldFocused();

    void pressFunctionKey(QWidget *sender) override;

    // The one editor window of this window: made by the program's FunctionKeyEditorWindowFactory on first use and
    // kept until it has closed; while it is open, Edit brings the same window forward.
    void openFunctionKeyEditorWindow();
    QWidget *editorWindowController() const { return m_editor; }

private:
    bool eventFilter(QObject *watched, QEvent *event) override;

    QPointer<TVXFunctionKeyController> m_controller;
    TVXFunctionKeysViewController *m_grid;
    QPointer<QWidget> m_editor;
};
