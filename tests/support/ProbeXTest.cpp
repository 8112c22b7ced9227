/*
 * Turns key taps, clicks and pointer steps into XTest requests on an X connection passed around as
 * an untyped pointer. open() yields that pointer, or null when no display can be reached, and the
 * other functions need it non-null. Each input function ends with XSync, so the server has
 * processed its requests on return, though the receiving application may not have.
 */
#include "ProbeXTest.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace xtest {

void *open()
{
    return XOpenDisplay(nullptr);
}

void close(void *display)
{
    XCloseDisplay(static_cast<Display *>(display));
}

void tapKey(void *display, unsigned long keysym)
{
    auto *d = static_cast<Display *>(display);
    // A keycode names a key, not a character: the keysym of a capital letter presses the same key
    // as the small one, without Shift.
    const KeyCode code = XKeysymToKeycode(d, keysym);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
}

void tapKey(void *display, unsigned long modifier, unsigned long keysym)
{
    auto *d = static_cast<Display *>(display);
    const KeyCode held = XKeysymToKeycode(d, modifier);
    XTestFakeKeyEvent(d, held, True, CurrentTime);
    tapKey(display, keysym);
    XTestFakeKeyEvent(d, held, False, CurrentTime);
    XSync(d, False);
}

void click(void *display, int x, int y)
{
    auto *d = static_cast<Display *>(display);
    // Screen -1 means the one the pointer is on.
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
}

void press(void *display, int x, int y)
{
    auto *d = static_cast<Display *>(display);
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
}

void moveTo(void *display, int x, int y)
{
    auto *d = static_cast<Display *>(display);
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XSync(d, False);
}

void release(void *display)
{
    auto *d = static_cast<Display *>(display);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
}

} // namespace xtest
