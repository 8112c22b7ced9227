#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>

class QFileDialog;
class ClientContext;
class QMenu;
class Settings;
class TVXQuickAccessBarWindowController;

// The feature windows by identifier and how they come back: the registry the feature subsystems fill with their
// windows (each made on first use and kept; one released when closed is destroyed once closed, unless docked, and
// made again when next opened), opening a window by identifier, the quick access bar window as the
// container of the dockable ones with the layout kept in the settings (or the default layout), window setups saved
// to and loaded from files, and the windows reopened at launch that were shown at the last quit.
//
// A window's identifier is also its frame autosave name; its visibility is kept under the identifier followed by
// "Visible" (a browser window's: "-Visible").
//
// Main thread only.
class WindowSetups : public QObject {
    Q_OBJECT
public:
    // A feature window as its subsystem registers it.
    struct Registration {
        QString identifier; // "VXCallListViewControllerWindow"
        QString actionName; // "CallListWindow": the menu actions are "open" and "toggle" followed by it
        QString title;      // the menu items' title
        std::function<QWidget *()> makeWindow;
    };

    static constexpr const char *BrowserWindowPrefix = "VXBrowserWindow";
    static constexpr const char *DefaultViewResource = ":/tolvanex/shell/DefaultView.plist";
    // The windows reopened at launch, in this order (registered ones of other identifiers follow).
    static const QStringList &reopenOrder();

    explicit WindowSetups(Settings *settings, QObject *parent = nullptr);
    ~WindowSetups() override;

    void registerWindow(const Registration &registration);
    // Registers the context's windows (and those registered later), serves the context's window look-ups and
    // bar-button toggles from here, and takes the quick access bar's view from the context's provider.
    void followContext(ClientContext &context);
    QList<Registration> registrations() const { return m_registrations; }
    // The window of an identifier, made when it is not made yet; none for an identifier nobody registered.
    QWidget *window(const QString &identifier);
    // The window of an identifier when it is made already.
    QWidget *existingWindow(const QString &identifier) const;
    // Fronts the window with that identifier without activating it when it is made and hidden, else runs its open
    // action; "VXBrowserWindow-" followed by a configuration's "ID" opens that browser configuration through the
    // context's browser (ServiceRegistry::browserController()). Unknown identifiers and configurations are logged.
    void openWindowWithIdentifier(const QString &identifier);
    // The menu actions of a registered window: activate and show it / close it when shown, else show it.
    void openWindow(const QString &identifier);
    void toggleWindow(const QString &identifier);

    // Makes the quick access bar window (the container of the dockable windows) with the saved layout, falling back
    // to the default layout, and shows it; a made one is shown.
    void openQuickAccessBarWindow();
    TVXQuickAccessBarWindowController *quickAccessBarWindowController() const { return m_quickAccessBar.get(); }
    // The main menu the quick access bar window offers (now, or once it is made); none takes it away.
    void setMainMenu(QMenu *menu);
    // The default layout: its windows opened and docked, every other dockable window closed 10 ms later.
    void restoreDefaultView();
    // Writes the container's setup to a file; false (logged, with a beep) when it cannot be written.
    bool saveWindowSetup(const QString &path);
    // Opens the setup's windows and docks them as in the file; a file that is no setup changes nothing (logged,
    // with a beep). Other windows stay as they are.
    bool loadWindowSetup(const QString &path);
    // The same with a file dialog on the container window, opened in setupFolder().
    void saveWindowSetupWithPanel();
    void loadWindowSetupWithPanel();
    // Where the file dialogs open: the user's documents folder, else the program's data folder.
    static QString setupFolder();
    // At launch: the quick access bar window (and full screen) when it was shown, then every window shown at the
    // last quit that is not docked (docked ones come back with the layout), then the browser windows.
    void reopenWindows();
    // The tray icon was clicked: true when a window of the application (not docked) is shown, which is then
    // brought up; else the quick access bar window opens and the answer is false.
    bool applicationShouldHandleReopen();
    // From now on no window writes its frame, visibility or layout.
    void applicationWillTerminate();

    // For tests: the default layout file and the beep.
    void setDefaultViewPath(const QString &path) { m_defaultViewPath = path; }
    void setBeep(std::function<void()> beep) { m_beep = std::move(beep); }
    static QString visibilityKey(const QString &identifier);

signals:
    void windowRegistered(const WindowSetups::Registration &registration);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Destroys a made window that is released when closed, once it is closed and not docked.
    void releaseClosedWindow(const QString &identifier);
    const Registration *registration(const QString &identifier) const;
    // The container window, made without a layout when it is not made yet.
    void makeQuickAccessBarWindow();
    void openBrowserWindow(const QString &identifier);
    // Shows a file dialog of the container window as its other dialogs show: a sheet hanging from its title bar.
    void beginPanel(QFileDialog *panel);
    void beep();

    Settings *m_settings;
    QList<Registration> m_registrations;
    QHash<QString, QPointer<QWidget>> m_windows;
    std::vector<std::unique_ptr<QWidget>> m_ownedWindows;
    std::unique_ptr<TVXQuickAccessBarWindowController> m_quickAccessBar;
    QPointer<QMenu> m_mainMenu;
    QPointer<ClientContext> m_context;
    std::function<void()> m_beep;
    QString m_defaultViewPath = QString::fromLatin1(DefaultViewResource);
};
