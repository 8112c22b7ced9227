#pragma once

#include "TVXBrowserController.h"
#include "TVXBrowserViewHost.h"
#include "TVXThemeWindow.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

class QWidget;
class TVXBrowserViewControllerProtocol;

// One browser configuration's window: a themed window "VXBrowserWindow-<ID>" titled with the record's "name",
// showing the record's "URL" as a web page (the web view module, loaded on the first such window) or, for a
// door-camera bookmark ("isRurerure"), as the camera's reloading image. Like every themed window it keeps its
// frame under its identifier (the frame autosave name) and its visibility under the identifier followed by "-Visible". A changed
// record reloads the page (same kind) or rebuilds the content (kind changed), keeping the window's frame. Zoomed, a door camera's
// window fits its picture under the title bar, its top-left corner staying put; a web page's takes the screen.
//
// Main thread only.
class TVXBrowserWindowController : public QObject, public TVXBrowserWindowProtocol, public TVXThemeWindowDelegate {
    Q_OBJECT
public:
    static constexpr const char *IdentifierPrefix = "VXBrowserWindow-";

    TVXBrowserWindowController(const QVariantMap &config, const TVXBrowserViewHost &host, QObject *parent = nullptr);
    ~TVXBrowserWindowController() override;

    QVariantMap config() const override { return m_config; }
    void setConfig(const QVariantMap &config) override;
    void updateURL(const QUrl &url) override;
    void showWindow() override;
    void closeWindow() override;

    QString identifier() const;
    TVXThemeWindow *window() const;
    TVXBrowserViewControllerProtocol *contentViewController() const { return m_content; }
    QWidget *contentView() const;

    QRect windowWillUseStandardFrame(TVXThemeWindow *window, const QRect &defaultFrame) override;

    // The error page of the program's resources.
    static QString errorPageHTML();
    // Where the web view module is looked for: next to the program, else where the build put it.
    static QString browserViewModulePath();

private:
    void updateViewController();

    QVariantMap m_config;
    TVXBrowserViewHost m_host;
    QPointer<TVXThemeWindow> m_window;
    TVXBrowserViewControllerProtocol *m_content = nullptr;
};
