#pragma once

#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <functional>
#include <memory>

#include "ProgramMenu.h"
#include "WindowSetups.h"

class ConnectionManager;
class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class PrimaryPhoneMenu;
class RecentCalls;
class Settings;

// The tray icon and its menu (a ProgramMenu titled "TVXStatus"); the icon follows the connection state and the
// voicemail count, and unread chat messages animate it. The icon docks into a system tray whenever one is there:
// the item follows a tray that starts, goes away or comes back, and says so (trayAvailableChanged). What the items
// do is the delegate's (Actions). Main thread.
class StatusItem : public QObject {
    Q_OBJECT
public:
    using Actions = ProgramMenu::Actions;

    StatusItem(ConnectionManager *connectionManager, Settings *settings, RecentCalls *recentCalls,
               PrimaryPhoneMenu *primaryPhones, Actions actions, QObject *parent = nullptr);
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
    void setConnectTitle(const QString &title);
    // During an uninstall only quitting is left, and a click on the icon brings up nothing.
    void setUninstalling(bool uninstalling);

    QMenu *menu() const;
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

    // Whether a system tray shows the item (as far as the desktop tells; checked again on every change it reports).
    bool isTrayAvailable() const { return m_trayAvailable; }
    // Where the desktop's tray is looked for: QSystemTrayIcon::isSystemTrayAvailable unless set (tests).
    void setTrayProbe(std::function<bool()> probe) { m_trayProbe = std::move(probe); }
    // How often the tray is looked for while there is none, where X does not tell of its tray.
    static constexpr int TrayCheckIntervalMs = 2000;

public slots:
    // Looks again now, and tells a change.
    void checkTray();

signals:
    void trayAvailableChanged(bool available);

private:
    void followTray();

    ConnectionManager *m_connectionManager;
    Settings *m_settings;
    RecentCalls *m_recentCalls;
    PrimaryPhoneMenu *m_primaryPhones;
    Actions m_actions;
    WindowSetups *m_windowSetups = nullptr;
    ProgramMenu *m_statusMenu = nullptr;
    QSystemTrayIcon *m_statusItem = nullptr;
    QString m_connectTitle;
    bool m_uninstalling = false;
    std::function<bool()> m_trayProbe;
    bool m_trayAvailable = false;
    QTimer *m_trayCheck = nullptr; // none where X tells of its tray
    QString m_imageName;
    QString m_badgeLabel;
    QTimer *m_animationTimer = nullptr;
    int m_animationCounter = 0;
    int m_animationFrame = 0;
};
