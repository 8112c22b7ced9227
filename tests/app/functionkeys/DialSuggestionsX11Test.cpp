// The dial field's contact suggestions under the real keyboard focus: the probe runs as an X client of a virtual X
// server and types through the server's own keyboard (XTest).
#include "X11Probe.h"

TEST(DialSuggestionsX11Test, KeysMoveThroughThePopUpWhileTheFieldKeepsTheFocus)
{
    runX11Probe(QStringLiteral(TOLVANEX_DIAL_SUGGESTIONS_PROBE), QSize(1024, 768));
}
