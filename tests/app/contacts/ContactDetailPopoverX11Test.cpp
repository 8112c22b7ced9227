// The contact detail popover's closing under the real pointer and keyboard of a virtual X server.
#include "X11Probe.h"

TEST(ContactDetailPopoverX11Test, EscapeAClickElsewhereAndAnotherWindowCloseIt)
{
    runX11Probe(QStringLiteral(TOLVANEX_CONTACT_DETAIL_POPOVER_PROBE), QSize(1024, 768));
}
