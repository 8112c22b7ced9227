/*
 * Decides whether the editor window may close at once or must first wait for the user's answer
 * about unsaved edits. A close of the window itself goes through windowShouldClose(), an outside
 * caller uses shouldClose() with a completion; both ask through askShouldSave() and store through
 * saveChanges(). The answers arrive later through promises, so the callbacks hold the window by
 * QPointer and test it first. The modified mark decides whether to ask, and m_asking keeps
 * windowShouldClose() from putting the question a second time.
 */
#include "FunctionKeysEditorWindowController.h"

#include "FunctionKeyEditorConstants.h"
#include "FunctionKeysEditorViewController.h"
#include "Log.h"
#include "TVXAlertViewController.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>
#include <algorithm>

FunctionKeysEditorWindowController::FunctionKeysEditorWindowController(TVXRESTAPI *api, QWidget *parent)
    : TVXThemeWindow(parent), m_content(new FunctionKeysEditorViewController(api, this))
{
    setObjectName(QStringLiteral("FunctionKeysEditorWindow"));
    setIdentifier(QString::fromLatin1(FrameAutosaveName));
    // "[*]": Qt's place for the modified mark, which follows the model's edited state.
    setTitle(QCoreApplication::translate(FunctionKeyEditorConstants::TranslationContext, "Edit Function Keys") +
             QStringLiteral("[*]"));
    // Set before the size is chosen below, so that sizeHint() can take the content into account: a
    // hint of 900 gives a width of 900, one of 600 gives 760.
    setContentView(m_content);
    setTitlebarSeparator(false);
    // Wide enough for the key types and the grid's whole columns.
    resize(std::max(760, sizeHint().width()), 420);
    setMinimumSize(520, 260);
    setFrameAutosaveName(QString::fromLatin1(FrameAutosaveName));
    setDelegate(this);
    registerForUnsavedChangesReview();
}

FunctionKeysEditorWindowController::~FunctionKeysEditorWindowController()
{
    // The delegate is this object, and the base destructor runs after this part is gone, so the
    // link is cut while the object is still whole.
    setDelegate(nullptr);
}

void FunctionKeysEditorWindowController::showEvent(QShowEvent *event)
{
    TVXThemeWindow::showEvent(event);
    activateWindow();
    // Once it is on the screen (its first paint) it asks for the keyboard again: a request made before the
    // window is mapped can go unanswered.
    m_activatePending = true;
}

bool FunctionKeysEditorWindowController::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        TVX_LOG_INFO("Function-key editor window is active.");
    if (event->type() == QEvent::Paint && m_activatePending) {
        m_activatePending = false;
        // Queued, so the request runs from the event loop after this paint; the flag is cleared
        // first, so one showing asks once.
        QMetaObject::invokeMethod(this, &QWidget::activateWindow, Qt::QueuedConnection);
    }
    return TVXThemeWindow::event(event);
}

void FunctionKeysEditorWindowController::closeEvent(QCloseEvent *event)
{
    // Spontaneous closes come from the window system. The close() calls in this class are not
    // spontaneous, so they pass here without a second question.
    if (event->spontaneous() && !windowShouldClose(this)) {
        event->ignore();
        return;
    }
    TVXThemeWindow::closeEvent(event);
    if (event->isAccepted())
        m_content->release();
}

bool FunctionKeysEditorWindowController::windowShouldClose(TVXThemeWindow *)
{
    if (!isWindowModified())
        return true;
    if (m_asking)
        return false;
    QPointer<FunctionKeysEditorWindowController> self(this);
    askShouldSave().then([self](const AskShouldSaveAlert::Response &response) {
        if (!self)
            return;
        switch (response) {
        case AskShouldSaveAlert::Response::save:
            self->saveChanges().then([self] {
                if (self) {
                    // Cleared before close(), since a set mark would make windowShouldClose() ask
                    // again.
                    self->setWindowModified(false);
                    self->close();
                }
            });
            break;
        case AskShouldSaveAlert::Response::cancel:
            break;
        case AskShouldSaveAlert::Response::dontSave:
            self->setWindowModified(false);
            self->close();
            break;
        }
    });
    // The answer is not in yet, so this close is refused; the callback above closes the window
    // later if the answer allows it.
    return false;
}

void FunctionKeysEditorWindowController::shouldClose(std::function<void(bool)> completion)
{
    if (!isWindowModified()) {
        close();
        completion(true);
        return;
    }
    QPointer<FunctionKeysEditorWindowController> self(this);
    askShouldSave().then([self, completion](const AskShouldSaveAlert::Response &response) {
        if (!self) {
            // With the window gone there is nothing left to keep open, so the caller may go on.
            completion(true);
            return;
        }
        switch (response) {
        case AskShouldSaveAlert::Response::cancel:
            completion(false);
            break;
        case AskShouldSaveAlert::Response::dontSave:
            self->setWindowModified(false);
            completion(true);
            break;
        case AskShouldSaveAlert::Response::save:
            self->saveChanges()
                .then([self, completion] {
                    if (self)
                        self->setWindowModified(false);
                    completion(true);
                })
                .catchError([completion](const Error &) { completion(false); });
            break;
        }
    });
}

Promise<AskShouldSaveAlert::Response> FunctionKeysEditorWindowController::askShouldSave()
{
    Promise<AskShouldSaveAlert::Response> answer;
    m_asking = true;
    TVX_LOG_INFO("Function-key editor asks whether to save.");
    AskShouldSaveAlert alert(QCoreApplication::translate(FunctionKeyEditorConstants::TranslationContext,
                                                         "your function key configuration", "Save changes?"));
    QPointer<FunctionKeysEditorWindowController> self(this);
    alert.beginSheetModal(this, [answer, self](AskShouldSaveAlert::Response response) {
        // Reset before the answer is handed on, so that code acting on it finds the question
        // settled.
        if (self)
            self->m_asking = false;
        answer.fulfill(response);
    });
    return answer;
}

Promise<void> FunctionKeysEditorWindowController::saveChanges()
{
    FunctionKeysEditorViewModel *model = m_content->viewModel();
    // Without a loaded model there is nothing to store; the fulfilled promise lets a waiting close
    // go on as after a save.
    if (!model || !m_content->isLoaded())
        return Promise<void>::fulfilled();
    QPointer<FunctionKeysEditorWindowController> self(this);
    return model->save().catchError([self](const Error &error) {
        if (self)
            self->presentSaveError(error);
    });
}

void FunctionKeysEditorWindowController::presentSaveError(const Error &error)
{
    TVX_LOG_INFO("Function-key editor could not save: {}", error.toString());
    presentErrorAsSheet(this, error);
}
