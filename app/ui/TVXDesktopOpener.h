#pragma once

#include "Error.h"

#include <QUrl>
#include <functional>

class QObject;

// Opens a URL (a mail link, a local document) with the desktop's handler, as the desktop's own "xdg-open" does, and
// tells the caller when nothing took it: no handler for the scheme or file type, a handler that failed, or no opener
// at all. xdg-open may wait for the handler to end (without a desktop environment it runs it in the foreground), so
// failed() can come late; it is not called once context is gone. The URL is one argument of the opener, never
// shell text. Main thread.
namespace TVXDesktopOpener {

// How a window opens URLs: the desktop's handler unless a test sets another; failed() when it was not opened.
using Opener = std::function<void(const QUrl &url, std::function<void()> failed)>;

void open(const QUrl &url, QObject *context, std::function<void()> failed);

// What a window shows when the desktop opened nothing: a mail link, or a document.
inline const QString ErrorDomain = QStringLiteral("com.tolvanex.Tolvanex-Client.DesktopOpener");
enum ErrorCode { MailNotOpened = 1, DocumentNotOpened = 2 };
Error mailNotOpenedError();
Error documentNotOpenedError();

} // namespace TVXDesktopOpener
