#include "TVXFunctionKeysWindowController.h"

#include "ClientContext.h"

#include "Log.h"
#include "TVXFunctionKeyController.h"
#include "TVXFunctionKeyView.h"
#include "TVXFunctionKeysViewController.h"
#include "TVXFunctionKeysViewModel.h"
#include "TVXThemeWindow.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>

TVXFunctionKeysWindowController::TVXFunctionKeysWindowController(TVXFunctionKeyController *controller, QWidget *parent)
    : TVXDockableWindow(parent), m_controller(controller ? controller : TVXFunctionKeyController::shared())
{
    setIdentifier(QString::fromLatin1(Identifier));
    setTitle(tr("Function Keys"));
    m_grid = new TVXFunctionKeysViewController(m_controller);
    m_grid->setEditAction([this] { openFunctionKeyEditorWindow(); });
    setContentView(m_grid);
    setMinimumSize(200, 150);
    // Its place comes from the kept frame, else from the first showing (centred on the pointer's screen).
    resize(520, 420);
}

TVXFunctionKeysWindowController::~TVXFunctionKeysWindowController() = default;

QLineEdit *TVXFunctionKeysWindowController::searchField() const
{
    return m_grid->searchField();
}

void TVXFunctionKeysWindowController::showWithSearchFieldFocused()
{
    makeKeyAndOrderFront();
    activateWindow();
    searchField()->setFocus(Qt::ShortcutFocusReason);
}

void TVXFunctionKeysWindowController::pressFunctionKey(QWidget *sender)
{
    if (auto *view = qobject_cast<TVXFunctionKeyView *>(sender))
        m_grid->viewModel()->pressKey(view->ID());
}

void TVXFunctionKeysWindowController::openFunctionKeyEditorWindow()
{
    if (!m_editor) {
        const auto *editor = ClientContext::program().service<FunctionKeyEditorWindowFactory>();
        if (!editor || !editor->make) {
            TVX_LOG_INFO("The function-key editor is not available in this build.");
            return;
        }
        m_editor = editor->make();
        if (!m_editor)
            return;
        m_editor->setAttribute(Qt::WA_DeleteOnClose);
        m_editor->installEventFilter(this);
    }
    // In front and with the keyboard, also when it was open behind other windows.
    TVXShowWindow(m_editor);
}

bool TVXFunctionKeysWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // The editor's window has closed: Qt hides a window once its close is accepted (a close the editor refuses, to
    // ask about unsaved edits, leaves it shown), and a window minimised by the desktop is hidden spontaneously.
    if (watched == m_editor && event->type() == QEvent::Hide && !event->spontaneous()) {
        m_editor->removeEventFilter(this);
        m_editor = nullptr;
        TVX_LOG_INFO("The function-keys window lets its closed editor go.");
    }
    return TVXDockableWindow::eventFilter(watched, event);
}
