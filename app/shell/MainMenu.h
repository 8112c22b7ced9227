#pragma once

#include <QObject>

class ProgramMenu;
class Settings;
class WindowSetups;

// The main menu: the program's menu (a ProgramMenu titled "TVXMainMenu") on the quick access bar window, opened
// from its title bar. It is there whether or not a tray shows the status item, unless UIElement is on while one
// does; with no tray it stays even then, as nothing else would lead to it. Without a tray the bar window is its home:
// it is shown at launch and when the tray goes away.
//
// Main thread.
class MainMenu : public QObject {
    Q_OBJECT
public:
    // Takes menu (made for the bar window) as its child; trayAvailable: whether a tray shows the status item now.
    MainMenu(ProgramMenu *menu, Settings *settings, WindowSetups *setups, bool trayAvailable, QObject *parent = nullptr);

    ProgramMenu *programMenu() const { return m_menu; }
    // Whether the bar window carries the menu now.
    bool isPresent() const { return m_present; }
    bool isTrayAvailable() const { return m_trayAvailable; }
    // Follows the tray: a tray that goes away brings up the bar window (after the launch).
    void setTrayAvailable(bool available);
    // The launch is about to bring back the windows of the last session: without a tray the bar window comes first,
    // as when it was left open (its layout, or the default one, closes no window reopened after it).
    void windowsWillReopen();

private:
    // Puts the menu on the bar window or takes it away, as the tray and UIElement say.
    void apply();
    void showHome();

    ProgramMenu *m_menu;
    Settings *m_settings;
    WindowSetups *m_setups;
    bool m_trayAvailable = false;
    bool m_launched = false;
    bool m_present = false;
    bool m_keptForNoTray = false;
};
