// The popover's frame as the screen shows it: the frame probe runs as an X client of a virtual X server, which has no
// compositing manager.
#include "X11Probe.h"

TEST(PopoverX11Test, OnlyTheFrameCoversWhatLiesBelowWithoutACompositor)
{
    runX11Probe(QStringLiteral(TOLVANEX_POPOVER_FRAME_PROBE), QSize(1024, 768));
}
