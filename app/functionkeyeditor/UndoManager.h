#pragma once

#include <QObject>
#include <functional>
#include <vector>

// Undo by registered actions, for models whose steps are "put the old state back": every registration made
// during one pass of the event loop forms one undo step (the group closes when control returns to the loop).
// Undoing a step runs its actions newest first; what they register meanwhile becomes the redo step, and what a
// redo registers the next undo step. Registration can be switched off for a while: the calls nest, and each
// disableUndoRegistration() must be ended by one enableUndoRegistration().
//
// Main thread only.
class UndoManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY changed)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY changed)
public:
    using Action = std::function<void()>;

    explicit UndoManager(QObject *parent = nullptr);
    ~UndoManager() override;

    // Ignored while registration is off. A registration outside undo and redo clears the redo steps.
    void registerUndo(Action action);
    void disableUndoRegistration();
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const { return m_disableCount == 0; }

    // Closes the open group first, so the step just made can be undone at once. Neither runs while registration is
    // off, as the opposite step could not be recorded.
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    bool isUndoing() const { return m_state == State::undoing; }
    bool isRedoing() const { return m_state == State::redoing; }
    // Forgets every step, open or closed.
    void removeAllActions();

    // Ends the open group now instead of at the next pass of the event loop.
    void closeGroup();
    size_t undoCount() const { return m_undoStack.size() + (m_open.empty() ? 0 : 1); }
    size_t redoCount() const { return m_redoStack.size(); }

signals:
    // An undo or redo step came or went.
    void changed();

private:
    using Group = std::vector<Action>;
    enum class State { normal, undoing, redoing };
    void run(std::vector<Group> &from, std::vector<Group> &to, State state);
    void scheduleClose();

    std::vector<Group> m_undoStack;
    std::vector<Group> m_redoStack;
    Group m_open;
    bool m_closeScheduled = false;
    int m_disableCount = 0;
    State m_state = State::normal;
};
