#pragma once

#include "Error.h"

#include <QUrl>
#include <functional>

class QObject;
class QWidget;

// Opens a URL (a mail link, a local document) with the desktop's handler, as the desktop's own "xdg-open" does, and
// tells the caller when nothing took it: no handler for the scheme or file type, a handler that failed, or no opener
// at all. xdg-open may wait for the handler to end (without a desktop environment it runs it in the foreground), so
// failed() can come late; it is not called once context is gone (with no context, always). The URL is one argument of the opener,
// never shell text. Main thread.
namespace TVXDesktopOpener {

// How a window opens URLs: the desktop's handler unless a test sets another; failed() when it was not opened.
using Opener = std::function<void(const QUrl &url, std::function<void()> failed)>;

void open(const QUrl &url, QObject *context, std::function<void()> failed);
// Opens url with opener (the desktop's handler when there is none); when nothing took it, view's window tells the
// user error as a sheet (presentErrorAsSheet), unless view is gone by then; with no view, application-modal.
void openShowingError(const QUrl &url, QWidget *view, const Error &error, const Opener &opener = {});

// What a window shows when the desktop opened nothing: a mail link, a fax document, another local file or folder,
// a web page.
inline const QString ErrorDomain = QStringLiteral("com.tolvanex.Tolvanex-Client.DesktopOpener");
enum ErrorCode { MailNotOpened = 1, DocumentNotOpened = 2, FileNotOpened = 3, PageNotOpened = 4 };
Error mailNotOpenedError();
Error documentNotOpenedError();
Error fileNotOpenedError();
Error pageNotOpenedError();
// The error for url by its kind: mailNotOpenedError for "mailto", fileNotOpenedError for a local file or folder,
// else pageNotOpenedError.
Error notOpenedError(const QUrl &url);

} // namespace TVXDesktopOpener
