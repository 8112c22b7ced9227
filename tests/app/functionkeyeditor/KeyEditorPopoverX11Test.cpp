// The key editor popover under the real pointer and keyboard: the probe runs as an X client of a virtual X server
// and clicks and types through the server's own devices (XTest).
#include "X11Probe.h"

TEST(KeyEditorPopoverX11Test, AClickElsewhereInTheEditorWindowClosesThePopover)
{
    runX11Probe(QStringLiteral(TOLVANEX_KEY_EDITOR_POPOVER_PROBE), QSize(1024, 768));
}
