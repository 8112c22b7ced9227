/*
 * Keeps a list of weak pointers to editors and, on request, asks them in turn whether they may
 * close. Editors enter through registerForUnsavedChangesReview(), which hands them to the shared
 * controller. A review takes the members alive at its start and links one promise step per member,
 * so each question waits for the answer before it. Editors added during a review are not part of
 * it.
 */
#include "UnsavedChangesController.h"

#include "Editable.h"
#include "Log.h"
#include "Promise.h"

#include <QWidget>
#include <mutex>

namespace {

// Ends the review chain at the first refusal.
const Error ReviewCancelled(QStringLiteral("com.tolvanex.UnsavedChanges"), 1, QStringLiteral("Cancelled"));

Editable *editable(QObject *object)
{
    return dynamic_cast<Editable *>(object);
}

// The window closed when a member agrees: a window controller's own window, or the member itself when it is a
// top-level widget; none for an editor inside a window.
QWidget *windowToClose(QObject *member)
{
    if (!member)
        return nullptr;
    // The cast is not checked here because addObject() admits only objects that adopt Editable.
    if (QWidget *window = editable(member)->controlledWindow())
        return window;
    auto *widget = qobject_cast<QWidget *>(member);
    return widget && widget->isWindow() ? widget : nullptr;
}

} // namespace

void Editable::registerForUnsavedChangesReview()
{
    auto *object = dynamic_cast<QObject *>(this);
    if (!object) {
        TVX_LOG_WARNING("An editor that is not a QObject cannot take part in the review of unsaved changes.");
        return;
    }
    UnsavedChangesController::sharedUnsavedChangesController()->addObject(object);
}

UnsavedChangesController *UnsavedChangesController::sharedUnsavedChangesController()
{
    static UnsavedChangesController *shared = nullptr;
    static std::once_flag once;
    std::call_once(once, [] { shared = new UnsavedChangesController; });
    return shared;
}

UnsavedChangesController::UnsavedChangesController(QObject *parent) : QObject(parent)
{
}

void UnsavedChangesController::addObject(QObject *object)
{
    if (!object || !editable(object))
        return;
    // Entries of destroyed editors have turned null; dropping them here keeps the list from
    // growing with each editor opened and closed.
    m_objects.removeAll(nullptr);
    for (const QPointer<QObject> &member : m_objects)
        if (member == object)
            return;
    m_objects.append(object);
}

QList<QObject *> UnsavedChangesController::objects() const
{
    QList<QObject *> alive;
    for (const QPointer<QObject> &member : m_objects)
        if (member)
            alive.append(member.data());
    return alive;
}

bool UnsavedChangesController::hasUnsavedChanges() const
{
    for (const QPointer<QObject> &member : m_objects)
        if (member && editable(member)->isEdited())
            return true;
    return false;
}

void UnsavedChangesController::reviewUnsavedChanges(std::function<void(bool)> completion)
{
    Promise<void> chain = Promise<void>::fulfilled();
    for (QObject *member : objects()) {
        // The chain outlives this call, so a member may be destroyed before its turn; the weak
        // pointer lets its step notice.
        const QPointer<QObject> guard = member;
        chain = chain.then([guard]() -> Promise<void> {
            Promise<void> step;
            Editable *editor = guard ? editable(guard) : nullptr;
            if (!editor) { // gone meanwhile: nothing to ask
                step.fulfill();
                return step;
            }
            // The answer may come later, so the editor is looked up again through guard. With
            // members A, B and C, if B refuses, A's window has already been closed, C's step is
            // skipped and completion gets false.
            editor->shouldClose([step, guard](bool agreed) {
                if (!agreed) {
                    step.reject(ReviewCancelled);
                    return;
                }
                if (QWidget *window = windowToClose(guard.data()))
                    window->close();
                step.fulfill();
            });
            return step;
        });
    }
    chain.then([completion] { completion(true); }).catchError([completion](const Error &) { completion(false); });
}
