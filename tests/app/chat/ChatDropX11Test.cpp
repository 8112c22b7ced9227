// Files dropped on a conversation with the pointer of a virtual X server: the probe (a test program of its own, with
// the loopback chat server) runs there, drags with the server's own pointer (XTest) and hears its bell.
#include "X11Probe.h"

TEST(ChatDropX11Test, AFileForAPartnerAtNoResourceRingsTheBell)
{
    runX11Probe(QStringLiteral(TOLVANEX_CHAT_DROP_PROBE), QSize(1024, 768));
}
