#pragma once

// The X server's own keyboard and pointer through XTest, on a connection of the probe's own (DISPLAY). Kept apart
// from the probes' sources, where Xlib's macros would meet Qt's names.
namespace xtest {
void *open();
void close(void *display);
void tapKey(void *display, unsigned long keysym);
// Taps keysym while modifier (a modifier key's keysym: XK_Control_L, ...) is held.
void tapKey(void *display, unsigned long modifier, unsigned long keysym);
void click(void *display, int x, int y);
// The pointer's parts of a drag: the first button pressed at a point, the pointer moved, the button released.
void press(void *display, int x, int y);
void moveTo(void *display, int x, int y);
void release(void *display);
} // namespace xtest
