/*
 * Keeps the history as two stacks of action groups plus one open group that takes new
 * registrations. In the normal state a registration opens or extends that group, and a zero timer
 * moves it to the undo stack. undo() and redo() share run(), which pops a step from one stack,
 * plays it and pushes what was registered meanwhile onto the other.
 */
#include "UndoManager.h"

#include <QPointer>
#include <QTimer>

UndoManager::UndoManager(QObject *parent) : QObject(parent)
{
}

UndoManager::~UndoManager() = default;

void UndoManager::registerUndo(Action action)
{
    if (!action || m_disableCount > 0)
        return;
    if (m_state == State::normal) {
        const bool hadRedo = !m_redoStack.empty();
        m_redoStack.clear();
        const bool opened = m_open.empty();
        m_open.push_back(std::move(action));
        scheduleClose();
        // Later actions of the same group leave canUndo() and canRedo() as they were, so three
        // registrations in one pass signal once.
        if (opened || hadRedo)
            emit changed();
        return;
    }
    // Inside undo() or redo(): run() collects these into the opposite step.
    m_open.push_back(std::move(action));
}

void UndoManager::disableUndoRegistration()
{
    ++m_disableCount;
}

void UndoManager::enableUndoRegistration()
{
    // A surplus call is ignored, so the count cannot fall below zero.
    if (m_disableCount > 0)
        --m_disableCount;
}

void UndoManager::scheduleClose()
{
    if (m_closeScheduled)
        return;
    m_closeScheduled = true;
    QPointer<UndoManager> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->m_closeScheduled = false;
            self->closeGroup();
        }
    });
}

void UndoManager::closeGroup()
{
    // While a step runs, m_open holds the opposite step in the making; a timer firing then must
    // not file it as an undo step.
    if (m_open.empty() || m_state != State::normal)
        return;
    m_undoStack.push_back(std::move(m_open));
    m_open.clear();
}

void UndoManager::run(std::vector<Group> &from, std::vector<Group> &to, State state)
{
    closeGroup();
    if (from.empty())
        return;
    Group step = std::move(from.back());
    from.pop_back();
    // The actions register the opposite step; nothing else may be open meanwhile.
    Group outer = std::move(m_open);
    m_open.clear();
    const State before = m_state;
    m_state = state;
    // Actions registered as A, B, C run as C, B, A, so the latest change is taken back first.
    for (auto it = step.rbegin(); it != step.rend(); ++it)
        (*it)();
    m_state = before;
    // Actions that register nothing leave no opposite step.
    if (!m_open.empty())
        to.push_back(std::move(m_open));
    m_open = std::move(outer);
    emit changed();
}

void UndoManager::undo()
{
    // While registration is off the redo step could not be recorded: the history would lose it.
    if (m_state != State::normal || m_disableCount > 0)
        return;
    run(m_undoStack, m_redoStack, State::undoing);
}

void UndoManager::redo()
{
    if (m_state != State::normal || m_disableCount > 0)
        return;
    run(m_redoStack, m_undoStack, State::redoing);
}

bool UndoManager::canUndo() const
{
    return !m_undoStack.empty() || !m_open.empty();
}

bool UndoManager::canRedo() const
{
    return !m_redoStack.empty();
}

void UndoManager::removeAllActions()
{
    const bool had = canUndo() || canRedo();
    m_undoStack.clear();
    m_redoStack.clear();
    m_open.clear();
    if (had)
        emit changed();
}
