#pragma once

#include "TVXDesktopOpener.h"

#include <QUrl>
#include <QWidget>
#include <functional>

class ConnectionManager;
class QLabel;
class QTextBrowser;

// The "About" pane: the product's name and version, with the server's edition while connected, and the information
// page shipped with the program, whose links to the web open in the browser. Main thread.
class AboutPreferences : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString version READ version NOTIFY versionChanged)
public:
    static constexpr const char *PageResource = ":/tolvanex/shell/About.html";

    explicit AboutPreferences(ConnectionManager *connectionManager, QWidget *parent = nullptr);

    // "<name> Version <version>", with " Basic Edition" or " Premium Edition" while connected.
    QString version() const { return m_version; }
    QString versionInternal() const { return m_versionInternal; }
    QTextBrowser *webView() const { return m_webView; }
    // Opens URLs that are not the page's own (the desktop's handler unless set); the pane tells when none opened.
    void setURLOpener(TVXDesktopOpener::Opener opener) { m_urlOpener = std::move(opener); }
    // A link of the page: file URLs load in place, others go to the desktop.
    void decidePolicyForNavigation(const QUrl &url);

signals:
    void versionChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateVersion();

    ConnectionManager *m_connectionManager;
    QString m_version;
    QString m_versionInternal;
    QLabel *m_versionLabel;
    QTextBrowser *m_webView;
    TVXDesktopOpener::Opener m_urlOpener;
    QList<QMetaObject::Connection> m_observations;
};
