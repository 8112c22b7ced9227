#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "WindowSetups.h"

class ConnectionManager;
class QAction;
class QMenu;
class PrimaryPhoneMenu;
class RecentCalls;
class Settings;

// The program's menu of commands, as the tray's status menu and as the main menu on the quick access bar window:
// the connection item, New Call…, the recent-calls and primary-phone submenus, the window items and the View submenu,
// About, preferences, debug log, cache, updates, help, uninstall and quit. What the items do is the owner's (Actions).
// The connection item's title is the owner's too; during an uninstall only quitting is left. Main thread.
class ProgramMenu : public QObject {
    Q_OBJECT
public:
    // The items' actions, by the item's object name ("onConnect", "openNewCallWindow", ...).
    using Actions = QHash<QString, std::function<void()>>;

    // title tells the menus apart ("TVXStatus", "TVXMainMenu"); logName names the menu in the log ("Status menu").
    ProgramMenu(const QString &title, const QString &logName, ConnectionManager *connectionManager, Settings *settings,
                RecentCalls *recentCalls, PrimaryPhoneMenu *primaryPhones, Actions actions, WindowSetups *setups,
                QObject *parent = nullptr);
    ~ProgramMenu() override;

    QMenu *menu() const { return m_menu.get(); }
    // The menu's action with this object name.
    QAction *action(const QString &name) const;

    // The connection item's title ("Connect", "Cancel Connecting", "Disconnect").
    QString connectTitle() const { return m_connectTitle; }
    void setConnectTitle(const QString &title) { m_connectTitle = title; }
    void setUninstalling(bool uninstalling) { m_uninstalling = uninstalling; }
    // The items' titles and states.
    void update();
    // The dial window's shortcut on the New Call… item.
    void updateNewCallShortcut();

private:
    QAction *addAction(const QString &name, const QString &title);
    // The window items: the quick access bar, each registered window's open item, and the View submenu with each
    // window's toggle item and the window-setup items.
    void addWindowMenuItems();
    void addWindowMenuItems(const WindowSetups::Registration &registration);
    // The bookmarks submenu, each time it opens: one item per stored bookmark, or "No Bookmarks".
    void fillBookmarksMenu();

    ConnectionManager *m_connectionManager;
    Settings *m_settings;
    RecentCalls *m_recentCalls;
    PrimaryPhoneMenu *m_primaryPhones;
    Actions m_actions;
    WindowSetups *m_windowSetups;
    std::unique_ptr<QMenu> m_menu;
    QAction *m_connectAction = nullptr;
    QString m_connectTitle;
    bool m_uninstalling = false;
    QMenu *m_recentCallsMenu = nullptr;
    QMenu *m_primaryPhoneMenu = nullptr;
    QMenu *m_bookmarksMenu = nullptr;
    QMenu *m_viewMenu = nullptr;
    QAction *m_viewMenuSeparator = nullptr;
};
