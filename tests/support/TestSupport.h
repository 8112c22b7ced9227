#pragma once

#include "Promise.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QTemporaryDir>
#include <functional>

class TVXAlertWindow;
class QWidget;

namespace TestSupport {

// Runs the event loop until condition holds or timeoutMs passes; returns whether it holds.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000);

// Runs the event loop until promise is settled; returns false on time-out.
template <typename T>
bool waitFor(const Promise<T> &promise, int timeoutMs = 10000)
{
    return waitUntil([&] { return !promise.isPending(); }, timeoutMs);
}

// Runs the event loop until everything posted to the main thread before this call has run (queued calls, queued
// signals, zero-time timers, deferred deletions): what the code under test queued by now has happened. The later
// event for a test that proves something does not happen on the main queue.
bool drainMainQueue(int timeoutMs = 10000);

// Screenshot programs: waits until window is shown on the screen and painted, so a grab of the screen shows it.
bool waitUntilPainted(QWidget *window, int timeoutMs = 10000);

// Screenshot programs: waits until window is painted and saves its part of the screen as a PNG at path, printing the
// path; false (with the reason on stderr) when the window was not shown or the file cannot be written.
bool saveWindowPicture(QWidget *window, const QString &path);

// The program's alert shown as a sheet of window (or, with no window, any visible one), waiting for it up to
// timeoutMs; null when none appears.
TVXAlertWindow *waitForSheet(QWidget *window, int timeoutMs = 10000);
// Clicks the button titled button of the sheet waitForSheet() finds; false when there is no such sheet or button.
bool answerSheet(QWidget *window, const QString &button, int timeoutMs = 10000);

// A landscape picture of size, red with a blue middle square as high as the picture: the part a round avatar keeps.
QImage landscapePicture(const QSize &size);
// image as the bytes of a PNG file.
QByteArray pngData(const QImage &image);

// Screenshot programs: saves a picture and prints its path, or tells why it could not.
bool savePicture(const QPixmap &picture, const QString &path);

// The source tree's root (for fixtures and configs).
QString sourceDir();

// Makes path a folder standing for the system's data folders (XDG_DATA_DIRS): nothing of the machine's but its MIME
// database (file types), linked from the folders XDG_DATA_DIRS names now. Answers path.
QString makeSystemDataFolder(const QString &path);

// The desktop's opener standing in while it lives: PATH is a folder of its own (then the system's /usr/bin and /bin),
// whose xdg-open records the URL it was given and ends with exitCode (non-zero: nothing took the URL). PATH comes
// back when it goes.
class XdgOpenStandIn {
public:
    explicit XdgOpenStandIn(int exitCode);
    ~XdgOpenStandIn();
    XdgOpenStandIn(const XdgOpenStandIn &) = delete;
    XdgOpenStandIn &operator=(const XdgOpenStandIn &) = delete;
    // The URL xdg-open was run with; empty before it ran.
    QString opened() const;

private:
    // Made by its own name and mode: no other user can place a program on this PATH.
    QTemporaryDir m_dir;
    QString m_folder;
    QByteArray m_path;
};

} // namespace TestSupport
