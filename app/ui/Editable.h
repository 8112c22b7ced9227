#pragma once

#include <functional>

// An editor that may hold unsaved changes (edits that exist only on screen until saved to the server); asked
// before its window closes, before a logout and before the application quits.
//
// Main thread only.
class Editable {
public:
    virtual ~Editable() = default;
    // True while the editor holds edits that are not saved.
    virtual bool isEdited() const = 0;
    // Decides, possibly after asking the user and saving, whether the editor may close, and calls completion
    // exactly once: true when it may (saved or discarded), false when the user cancelled.
    virtual void shouldClose(std::function<void(bool)> completion) = 0;

    // Enters the editor in the shared UnsavedChangesController (the adopter must be a QObject; any other is
    // ignored). It leaves the registry by itself when it is destroyed.
    void registerForUnsavedChangesReview();
};
