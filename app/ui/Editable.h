#pragma once

#include <QWidget>
#include <functional>

// An editor that may hold unsaved changes (edits that exist only on screen until saved to the server); asked
// before its window closes, before a logout and before the application quits.
//
// Main thread only.
class Editable {
public:
    virtual ~Editable() = default;
    // True while the editor holds edits that are not saved. A window controller's default: its window's edited
    // flag (false while it has no window).
    virtual bool isEdited() const
    {
        const QWidget *window = controlledWindow();
        return window && window->isWindowModified();
    }
    // Decides, possibly after asking the user and saving, whether the editor may close, and calls completion
    // exactly once: true when it may (saved or discarded), false when the user cancelled.
    virtual void shouldClose(std::function<void(bool)> completion) = 0;
    // The window of an editor that is a window controller (a QObject that owns its window): a review closes it
    // once the editor agrees. Null for other editors and while the window is not loaded.
    virtual QWidget *controlledWindow() const { return nullptr; }

    // Enters the editor in the shared UnsavedChangesController (the adopter must be a QObject; any other is
    // ignored). It leaves the registry by itself when it is destroyed.
    void registerForUnsavedChangesReview();
};
