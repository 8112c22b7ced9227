#pragma once

#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <functional>
#include <memory>

#include "WindowSetups.h"

class ConnectionManager;
class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class RecentCalls;
class Settings;

// The tray icon and its menu: the connection item, New Call…, the recent-calls and primary-phone submenus, the
// window items and the View submenu, preferences, debug log, cache, updates, help, uninstall and quit; the icon
// follows the connection state and the voicemail count, and unread chat messages animate it. What the items do is
// the delegate's (Actions). Main thread.
class StatusItem : public QObject {
    Q_OBJECT
public:
    // The menu items' actions, by the item's object name ("onConnect", "openNewCallWindow", ...).
    using Actions = QHash<QString, std::function<void()>>;

    StatusItem(ConnectionManager *connectionManager, Settings *settings, RecentCalls *recentCalls, Actions actions,
               QObject *parent = nullptr);
    ~StatusItem() override;

    // Makes the menu (with the windows of setups) and the icon, shown once a tray is there.
    void setup(WindowSetups *setups);
    bool isSetUp() const { return m_statusMenu != nullptr; }
    // The items' titles and states, the icon and its tool tip.
    void update();
    // Hides the icon (at quit).
    void hide();

    // The connection item's title ("Connect", "Cancel Connecting", "Disconnect").
    QString connectTitle() const { return m_connectTitle; }
    void setConnectTitle(const QString &title) { m_connectTitle = title; }
    // During an uninstall only quitting is left, and a click on the icon brings up nothing.
    void setUninstalling(bool uninstalling) { m_uninstalling = uninstalling; }

    QMenu *menu() const { return m_statusMenu.get(); }
    // The menu's action with this object name.
    QAction *action(const QString &name) const;
    // The dial window's shortcut on the New Call… item.
    void updateNewCallShortcut();

    // The image by name ("menu-icon", "menu-icon-orange", "menu-icon-offline") and the badge.
    QString imageName() const { return m_imageName; }
    QString badgeLabel() const { return m_badgeLabel; }
    QIcon icon() const;
    // The tool tip: the product and the connection ("Tolvanex BQC Client — Connected"), then the voicemail count.
    QString toolTip() const;
    // The tool tip the tray icon shows now; empty before setup().
    QString shownToolTip() const;
    // The image; a badge label is drawn on it, and an animation frame (1 to 7) adds the chat mark.
    static QPixmap image(const QString &name, const QString &badge = {}, int frame = 0);

    // Unread chat messages animate the icon: seven frames every 32 ticks of 0.33 s while any are unread.
    void chatNewMessagesCountChanged(int count);
    void startAnimation();
    void stopAnimation();
    void animationTimerFired();
    bool isAnimating() const;
    // 0: the normal image; 1 to 7: an animation frame.
    int animationFrame() const { return m_animationFrame; }

private:
    QAction *addAction(const QString &name, const QString &title);
    // The window items: the quick access bar, each registered window's open item, and the View submenu with each
    // window's toggle item and the window-setup items.
    void addWindowMenuItems();
    void addWindowMenuItems(const WindowSetups::Registration &registration);

    ConnectionManager *m_connectionManager;
    Settings *m_settings;
    RecentCalls *m_recentCalls;
    Actions m_actions;
    WindowSetups *m_windowSetups = nullptr;
    std::unique_ptr<QMenu> m_statusMenu;
    QAction *m_connectAction = nullptr;
    QSystemTrayIcon *m_statusItem = nullptr;
    QString m_connectTitle;
    bool m_uninstalling = false;
    QMenu *m_recentCallsMenu = nullptr;
    QMenu *m_primaryPhoneMenu = nullptr;
    QMenu *m_viewMenu = nullptr;
    QAction *m_viewMenuSeparator = nullptr;
    QString m_imageName;
    QString m_badgeLabel;
    QTimer *m_animationTimer = nullptr;
    int m_animationCounter = 0;
    int m_animationFrame = 0;
};
