// Whether a window is covered, as the X server stacks windows: the stacking probe runs as an X client of a virtual X
// server.
#include "X11Probe.h"

TEST(WindowStackingX11Test, CoveredWindowsAndOtherThreadsErrorTraps)
{
    runX11Probe(QStringLiteral(TOLVANEX_WINDOW_STACKING_PROBE), QSize(1024, 768));
}
