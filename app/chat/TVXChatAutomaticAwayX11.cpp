// The X11 idle source, apart so that Xlib's macros meet no other header.
#include "TVXChatAutomaticAway.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <memory>

std::optional<qint64> TVXChatAutomaticAway::x11IdleTime(const QByteArray &display)
{
    // One connection, reopened when the display changes. Left open at exit: closing a connection whose server has
    // gone would run Xlib's fatal I/O error handler during exit.
    struct Connection {
        QByteArray name;
        Display *display = nullptr;
        bool hasExtension = false;
    };
    static Connection connection;
    const QByteArray name = display.isEmpty() ? qgetenv("DISPLAY") : display;
    if (name.isEmpty() || name.size() > 256)
        return std::nullopt;
    if (!connection.display || connection.name != name) {
        if (connection.display)
            XCloseDisplay(connection.display);
        connection.display = XOpenDisplay(name.constData());
        connection.name = name;
        int eventBase = 0, errorBase = 0;
        connection.hasExtension = connection.display && XScreenSaverQueryExtension(connection.display, &eventBase, &errorBase);
    }
    if (!connection.display || !connection.hasExtension)
        return std::nullopt;
    std::unique_ptr<XScreenSaverInfo, int (*)(void *)> info(XScreenSaverAllocInfo(), &XFree);
    if (!info || !XScreenSaverQueryInfo(connection.display, DefaultRootWindow(connection.display), info.get()))
        return std::nullopt;
    return qint64(info->idle);
}
