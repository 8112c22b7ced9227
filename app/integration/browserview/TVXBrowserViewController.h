#pragma once

#include "TVXBrowserViewHost.h"
#include "TVXRurerureImageViewController.h"

#include <QWidget>

class QWebEngineView;
class TVXBrowserPage;

// The content of a browser window for web pages: one web view showing one configured address, loaded afresh each
// time the window is shown. A page that fails to load shows the error page; reloading the error page loads the
// configured address again; links that ask for a new window open in this view, and scripts may not open windows; a
// certificate the system does not vouch for is put to the user (refused: the error page). At least 240 x 180.
//
// Main thread only.
class TVXBrowserViewController : public QWidget, public TVXBrowserViewControllerProtocol {
    Q_OBJECT
public:
    TVXBrowserViewController(const QUrl &url, const TVXBrowserViewHost &host, QWidget *parent = nullptr);
    ~TVXBrowserViewController() override;

    QUrl URL() const override { return m_url; }
    // Loads url now when the view is on screen, else when it is shown.
    void setURL(const QUrl &url) override;

    QWebEngineView *webView() const { return m_webView; }
    bool isErrorPageShown() const { return m_errorShown; }
    void showErrorPage();
    void loadConfiguredURL();
    // As the user's reload (menu or keyboard) does.
    Q_INVOKABLE void reloadPage();

signals:
    // A load ended: the page, or the error page.
    void pageLoaded(bool ok);

protected:
    void showEvent(QShowEvent *event) override;

private:
    friend class TVXBrowserPage;
    QUrl m_url;
    TVXBrowserViewHost m_host;
    QWebEngineView *m_webView = nullptr;
    TVXBrowserPage *m_page = nullptr;
    bool m_errorShown = false;
};
