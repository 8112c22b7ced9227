// Real drags between real windows: the drag probe runs as an X client of a virtual X server, where the server's
// own pointer (XTest) drags the windows.
#include "X11Probe.h"

TEST(DockingX11Test, WindowsDockAndUndockUnderTheRealPointer)
{
    runX11Probe(QStringLiteral(TOLVANEX_DOCKING_PROBE), QSize(1400, 900));
}
