#include "TVXBrowserViewController.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <memory>
#include <utility>

namespace {

const QUrl ErrorPageURL(QStringLiteral("about:blank"));

// Where a line of the log is written: the operation, named in the lambdas, whose own name is "operator()".
struct LineSite {
    const char *file;
    const char *function;
    int line;
};
#define TVX_BROWSER_SITE(function) (LineSite{__FILE__, function, __LINE__})

void log(const TVXBrowserViewHost &host, int level, LineSite site, const QString &line)
{
    if (host.log)
        host.log(level, site.file, site.function, site.line, line);
}

} // namespace

// The page: its navigation, new-window and certificate decisions.
class TVXBrowserPage : public QWebEnginePage {
public:
    explicit TVXBrowserPage(TVXBrowserViewController *view) : QWebEnginePage(view), m_view(view) {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        log(m_view->m_host, 0, TVX_BROWSER_SITE(__func__),
            QStringLiteral("webView decidePolicyForNavigationAction: %1 type %2 main frame %3")
                .arg(url.toDisplayString(QUrl::RemoveQuery))
                .arg(int(type))
                .arg(isMainFrame));
        if (type == NavigationTypeReload && (m_view->m_errorShown || this->url().isEmpty() || this->url() == ErrorPageURL)) {
            QMetaObject::invokeMethod(
                m_view, [view = m_view] { view->loadConfiguredURL(); }, Qt::QueuedConnection);
            return false;
        }
        if (isMainFrame && url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https") &&
            url.scheme() != QLatin1String("about") && url.scheme() != QLatin1String("data")) {
            log(m_view->m_host, 0, TVX_BROWSER_SITE(__func__), QStringLiteral("Not loaded in the browser: %1").arg(url.scheme()));
            return false;
        }
        return true;
    }

    // A link for a new window opens here.
    QWebEnginePage *createWindow(WebWindowType) override { return this; }

    bool certificateError(const QWebEngineCertificateError &error) override
    {
        log(m_view->m_host, 0, TVX_BROWSER_SITE(__func__),
            QStringLiteral("webView didReceiveAuthenticationChallenge: %1 %2").arg(error.url().host(), error.errorDescription()));
        if (!error.isOverridable() || !m_view->m_host.askServerTrust) {
            QMetaObject::invokeMethod(
                m_view, [view = m_view] { view->showErrorPage(); }, Qt::QueuedConnection);
            return false;
        }
        auto deferred = std::make_shared<QWebEngineCertificateError>(error);
        deferred->defer();
        QPointer<TVXBrowserViewController> view(m_view);
        // A sheet of the window's parent window when it has one, else of the window.
        QWidget *window = m_view->window();
        if (window->parentWidget())
            window = window->parentWidget()->window();
        m_view->m_host.askServerTrust(error.certificateChain(), error.url().host(), window, [deferred, view](bool trusted) {
            if (trusted) {
                deferred->ignoreCertificateError();
                return;
            }
            deferred->rejectCertificate();
            if (view)
                view->showErrorPage();
        });
        return true;
    }

private:
    TVXBrowserViewController *m_view;
};

TVXBrowserViewController::TVXBrowserViewController(const QUrl &url, const TVXBrowserViewHost &host, QWidget *parent)
    : QWidget(parent), m_url(url), m_host(host)
{
    setMinimumSize(240, 180);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_webView = new QWebEngineView(this);
    m_page = new TVXBrowserPage(this);
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    m_webView->setPage(m_page);
    layout->addWidget(m_webView);
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (m_errorShown) {
            emit pageLoaded(false);
            return;
        }
        if (!ok) {
            log(m_host, 1, TVX_BROWSER_SITE("loadFinished"),
                QStringLiteral("Error loading page in web view: %1")
                    .arg(m_page->requestedUrl().toDisplayString(QUrl::RemoveQuery)));
            showErrorPage();
            return;
        }
        log(m_host, 0, TVX_BROWSER_SITE("loadFinished"),
            QStringLiteral("Page loaded in web view: %1").arg(m_page->url().toDisplayString(QUrl::RemoveQuery)));
        emit pageLoaded(true);
    });
}

TVXBrowserViewController::~TVXBrowserViewController() = default;

void TVXBrowserViewController::setURL(const QUrl &url)
{
    m_url = url;
    if (isVisible())
        loadConfiguredURL();
}

void TVXBrowserViewController::loadConfiguredURL()
{
    m_errorShown = false;
    m_page->load(m_url);
}

void TVXBrowserViewController::reloadPage()
{
    m_page->triggerAction(QWebEnginePage::Reload);
}

void TVXBrowserViewController::showErrorPage()
{
    log(m_host, 0, TVX_BROWSER_SITE(__func__),
        QStringLiteral("The error page shows for %1").arg(m_url.toDisplayString(QUrl::RemoveQuery)));
    m_errorShown = true;
    m_page->setHtml(m_host.errorPageHTML, ErrorPageURL);
}

void TVXBrowserViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each time the window is shown (not when the window system merely maps it again) the configured page is
    // loaded afresh.
    if (!event->spontaneous())
        loadConfiguredURL();
}

extern "C" Q_DECL_EXPORT QWidget *tvxMakeBrowserView(const QUrl &url, QWidget *parent, const TVXBrowserViewHost *host,
                                                     TVXBrowserViewControllerProtocol **content)
{
    static bool first = true;
    if (std::exchange(first, false)) {
        // The program's windows draw without OpenGL: the web view's scene is then drawn in software, or it never
        // shows (set before the first scene is made, so only here, at the first view).
        if (QCoreApplication::testAttribute(Qt::AA_ForceRasterWidgets))
            QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        // Every page uses the default profile: its files go where the program keeps its own, before the first page.
        QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
        if (host && !host->storagePath.isEmpty())
            profile->setPersistentStoragePath(host->storagePath);
        if (host && !host->cachePath.isEmpty())
            profile->setCachePath(host->cachePath);
    }
    auto *view = new TVXBrowserViewController(url, host ? *host : TVXBrowserViewHost(), parent);
    if (content)
        *content = view;
    return view;
}
