#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct _MSFactory;

// The cameras of the machine as video sources under names that stay the same when device nodes are numbered anew
// (a camera unplugged and plugged in again, a reboot): the camera's own name, with its bus position when two
// cameras share a name. The stack's V4L2 capture does the capturing; the stack's own entries, named by device
// node, are not offered.
namespace V4L2Cameras {

inline constexpr const char *Driver = "V4L2Camera";

struct Device {
    QString node;    // "/dev/video2"
    QString card;    // the camera's name as its driver reports it
    QString busInfo; // where it is attached, e.g. "usb-0000:00:14.0-2"
};

// The video capture nodes among devNames in folder (not memory-to-memory converters or outputs), in node order.
QList<Device> scan(const QString &folder = QStringLiteral("/dev"));
// The source name of each device: its card, or "card (bus)" when another device has the same card; the node when
// the card is empty.
QStringList names(const QList<Device> &devices);

// Lists the cameras among the video sources of a core's media factory ("V4L2Camera: <name>").
void registerWith(_MSFactory *factory);

} // namespace V4L2Cameras
