#include "TVXFunctionKeysWindowController.h"

#include "Log.h"
#include "TVXFunctionKeyController.h"
#include "TVXFunctionKeyView.h"
#include "TVXFunctionKeysViewController.h"
#include "TVXFunctionKeysViewModel.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>

namespace {
std::function<QWidget *()> g_editorFactory;
} // namespace

void TVXFunctionKeysWindowController::setEditorWindowFactory(std::function<QWidget *()> factory)
{
    g_editorFactory = std::move(factory);
}

TVXFunctionKeysWindowController::TVXFunctionKeysWindowController(TVXFunctionKeyController *controller, QWidget *parent)
    : TVXDockableWindow(parent), m_controller(controller ? controller : TVXFunctionKeyController::shared())
{
    const QRect frame = geometry();
    setIdentifier(QString::fromLatin1(Identifier));
    setTitle(tr("Function Keys"));
    m_grid = new TVXFunctionKeysViewController(m_controller);
    m_grid->setEditAction([this] { openFunctionKeyEditorWindow(); });
    setContentView(m_grid);
    setMinimumSize(200, 150);
    if (frame.isValid())
        setGeometry(frame);
    else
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
        if (!g_editorFactory) {
            TVX_LOG_INFO("The function-key editor is not available in this build.");
            return;
        }
        m_editor = g_editorFactory();
        if (!m_editor)
            return;
        m_editor->setAttribute(Qt::WA_DeleteOnClose);
        m_editor->installEventFilter(this);
    }
    m_editor->show();
    m_editor->raise();
}

bool TVXFunctionKeysWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor && event->type() == QEvent::Close) {
        m_editor->removeEventFilter(this);
        m_editor = nullptr;
    }
    return TVXDockableWindow::eventFilter(watched, event);
}
