#pragma once

class QWidget;

// Where a window stands among the desktop's windows, as the window system stacks them.
//
// Main thread only.

// Whether a shown window of its own lies partly under another shown window (of this program or another; menus and
// tool tips do not count). Always false on a platform that does not tell its stacking order.
bool TVXIsWindowCovered(const QWidget *window);
// What a quick access bar button does with its window: a shown window of its own that something covers, or that is
// minimised, comes to the front; otherwise it is toggled (TVXToggleWindow: a shown window closes, a hidden one shows).
void TVXRaiseOrToggleWindow(QWidget *window);
