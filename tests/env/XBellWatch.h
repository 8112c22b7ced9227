#pragma once

#include <QString>

struct _XDisplay;

// The X server's bell as a desktop's visual bell sees it: every ring (a client's Bell request, as an application's
// beep makes) on a display, through the keyboard extension's bell notices, on a connection of its own. Lives on the
// thread that made it.
class XBellWatch {
public:
    // Watches display (empty: DISPLAY's).
    explicit XBellWatch(const QString &display = {});
    ~XBellWatch();
    XBellWatch(const XBellWatch &) = delete;
    XBellWatch &operator=(const XBellWatch &) = delete;

    // Whether the display and its keyboard extension answered.
    bool isOpen() const { return m_display; }
    // The rings heard since the watch began (reads what has arrived).
    int rings();

private:
    _XDisplay *m_display = nullptr;
    int m_xkbEvent = 0;
    int m_rings = 0;
};
