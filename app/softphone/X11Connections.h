#pragma once

#include <QString>
#include <atomic>
#include <mutex>

struct _XDisplay;

// The process's own connections to an X display, safe against the display going away and against threads. Xlib
// ends the process on a protocol error and on a lost connection unless told otherwise: errors raised while a thread
// holds an ErrorTrap are recorded for it, and a lost connection of a display opened here only marks it broken.
// Everything else goes to the handlers that were there before. Any thread.
class QSocketNotifier;

namespace X11Connections {

// Held by every thread of ours while it calls Xlib on one of these displays (they are used on several threads). Xlib's
// extension libraries keep lists of displays for the process that are not safe against threads: a display closed on
// one thread while another thread opened or used one crashed in them.
std::recursive_mutex &mutex();
class Lock {
public:
    Lock() : m_guard(mutex()) {}

private:
    std::lock_guard<std::recursive_mutex> m_guard;
};

// Records the protocol errors raised on this thread while it lives; the last one's code in `error`.
struct ErrorTrap {
    ErrorTrap();
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap &) = delete;
    ErrorTrap &operator=(const ErrorTrap &) = delete;
    int error = 0;
    int *previous;
};

// Opens display `name`; *broken is set (from any thread) when its connection is lost, after which calls on it do
// nothing and it only waits to be closed. The extensions the process uses are asked for here, where a connection
// lost meanwhile is caught (see the source); `firstUse` is run there too, for one more, as a plain function because
// a lost connection jumps back out of it. Null when the display does not answer.
_XDisplay *open(const QString &name, std::atomic_bool *broken, void (*firstUse)(_XDisplay *) = nullptr);
// Closes a display opened by open(); null is ignored.
void close(_XDisplay *display);
// Stops the display's read notifier (its own signal may be running) and closes the display; both are left null.
void close(_XDisplay *&display, QSocketNotifier *&notifier);

} // namespace X11Connections
