#pragma once

#include <functional>

// An editor that may hold unsaved changes; asked before its window closes.
class Editable {
public:
    virtual ~Editable() = default;
    virtual bool isEdited() const = 0;
    // Calls completion with true when the editor may close (after saving or discarding), false on cancel.
    virtual void shouldClose(std::function<void(bool)> completion) = 0;
};
