#pragma once

class QMimeData;

// What a drag out of a view writes: a new drag's data, owned by the caller.
class TVXPasteboardWriting {
public:
    virtual ~TVXPasteboardWriting() = default;
    virtual QMimeData *mimeData() const = 0;
};
