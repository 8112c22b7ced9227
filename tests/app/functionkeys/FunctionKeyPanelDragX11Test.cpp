// The key grid's drag and drop with the pointer of a virtual X server: the probe (a test program of its own, with the
// loopback server and the simulator) runs there and drags with the server's own pointer (XTest).
#include "X11Probe.h"

TEST(FunctionKeyPanelDragX11Test, KeysFilesAndCallsDragAndDropThroughTheGrid)
{
    runX11Probe(QStringLiteral(TOLVANEX_PANEL_DRAG_PROBE), QSize(1024, 768));
}
