#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <functional>

class QWidget;
class TVXBrowserViewControllerProtocol;

// What the program gives the web view module (loaded on the first browser window, so that the web engine stays out
// of the process until then): the server-trust question and the error page.
struct TVXBrowserViewHost {
    // Asks the user whether to trust a certificate chain the system does not vouch for, as a sheet of window;
    // answer(true) trusts.
    std::function<void(const QList<QSslCertificate> &chain, const QString &host, QWidget *window,
                       std::function<void(bool)> answer)>
        askServerTrust;
    // The error page's HTML.
    QString errorPageHTML;
    // The program's log: level 0 debug, 1 error; the file, function and line of the operation that writes it.
    std::function<void(int level, const char *file, const char *function, int line, const QString &message)> log;
    // Where the web engine keeps the pages' cookies and storage, and its cache: folders of the program's own. The
    // first view sets them for the process; empty leaves the web engine's own choice.
    QString storagePath;
    QString cachePath;
};

// The module's one entry point: a web view for url, child of parent, and (in content) the same object as the window
// controller talks to it.
using TVXMakeBrowserView = QWidget *(*)(const QUrl &url, QWidget *parent, const TVXBrowserViewHost *host,
                                        TVXBrowserViewControllerProtocol **content);
inline constexpr const char *TVXMakeBrowserViewSymbol = "tvxMakeBrowserView";
