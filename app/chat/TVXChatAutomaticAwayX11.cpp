// The X11 idle source, apart so that Xlib's macros meet no other header.
#include "TVXChatAutomaticAway.h"

#include "LateLibrary.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <memory>

namespace {

// The screen saver extension's library, loaded at the first idle query.
struct ScreenSaverLibrary {
    ScreenSaverLibrary()
    {
        using LateLibrary::function;
        loaded = LateLibrary::load("libXss.so.1",
                                   {function("XScreenSaverQueryExtension", queryExtension),
                                    function("XScreenSaverAllocInfo", allocInfo), function("XScreenSaverQueryInfo", queryInfo)},
                                   "the automatic away has no idle time");
    }
    decltype(&XScreenSaverQueryExtension) queryExtension;
    decltype(&XScreenSaverAllocInfo) allocInfo;
    decltype(&XScreenSaverQueryInfo) queryInfo;
    bool loaded;
};

const ScreenSaverLibrary &screenSaver()
{
    static const ScreenSaverLibrary library;
    return library;
}

} // namespace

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
    const ScreenSaverLibrary &xss = screenSaver();
    if (name.isEmpty() || name.size() > 256 || !xss.loaded)
        return std::nullopt;
    if (!connection.display || connection.name != name) {
        if (connection.display)
            XCloseDisplay(connection.display);
        connection.display = XOpenDisplay(name.constData());
        connection.name = name;
        int eventBase = 0, errorBase = 0;
        connection.hasExtension = connection.display && xss.queryExtension(connection.display, &eventBase, &errorBase);
    }
    if (!connection.display || !connection.hasExtension)
        return std::nullopt;
    std::unique_ptr<XScreenSaverInfo, int (*)(void *)> info(xss.allocInfo(), &XFree);
    if (!info || !xss.queryInfo(connection.display, DefaultRootWindow(connection.display), info.get()))
        return std::nullopt;
    return qint64(info->idle);
}
