#pragma once

#include <QString>
#include <optional>

// A video source the softphone can send: a camera, a screen or the still test picture.
struct TVXVideoCaptureDevice {
    enum Type : quint64 { TestImage = 0, Camera = 1, Screen = 2 };

    // The device name as the stack lists it: the key for finding it there.
    QString name;
    quint64 type = TestImage;
    // The number of a screen source (one monitor of the X display); 0 otherwise.
    quint32 display = 0;

    // The source for a device of the stack's list ("<driver>: <name>"); nothing for drivers that are no source.
    static std::optional<TVXVideoCaptureDevice> fromStackDevice(const QString &stackName);

    bool operator==(const TVXVideoCaptureDevice &other) const
    {
        return type == other.type && name == other.name && display == other.display;
    }
    bool operator!=(const TVXVideoCaptureDevice &other) const { return !(*this == other); }
};
