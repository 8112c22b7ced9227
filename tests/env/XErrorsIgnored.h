#pragma once

#include <X11/Xlib.h>

// X errors are ignored while it lives: a window of another client can go between two questions about it (the
// program replaces or closes its windows as it likes), which is no fault of the asking; Xlib's own handler would end
// the process.
class XErrorsIgnored {
public:
    explicit XErrorsIgnored(Display *display)
        : m_display(display), m_previous(XSetErrorHandler([](Display *, XErrorEvent *) { return 0; }))
    {
    }
    ~XErrorsIgnored()
    {
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
    }
    XErrorsIgnored(const XErrorsIgnored &) = delete;
    XErrorsIgnored &operator=(const XErrorsIgnored &) = delete;

private:
    Display *m_display;
    XErrorHandler m_previous;
};
