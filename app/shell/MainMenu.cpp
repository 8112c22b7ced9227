/*
 * Decides whether the quick access bar window carries the program's menu, from the UIElement
 * setting and whether a tray is available. A change of either runs apply(), which works out the
 * answer afresh and hands over the menu or null. Showing the bar window is separate: it happens
 * only without a tray, and for a lost tray only once windowsWillReopen() has marked the launch.
 */
#include "MainMenu.h"

#include "Log.h"
#include "ProgramMenu.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "TVXQuickAccessBarWindowController.h"
#include "TVXWindowDockingAreaView.h"
#include "WindowSetups.h"

MainMenu::MainMenu(ProgramMenu *menu, Settings *settings, WindowSetups *setups, bool trayAvailable, QObject *parent)
    : QObject(parent), m_menu(menu), m_settings(settings), m_setups(setups), m_trayAvailable(trayAvailable)
{
    m_menu->setParent(this);
    QObject::connect(m_settings, &Settings::valueChanged, this, [this](const QString &key) {
        if (key == QLatin1String(SettingsKeys::UIElement))
            apply();
    });
    apply();
}

void MainMenu::setTrayAvailable(bool available)
{
    if (available == m_trayAvailable)
        return;
    m_trayAvailable = available;
    // Runs before showHome(), so the bar window already has its menu when it comes up.
    apply();
    if (!available && m_launched)
        showHome();
}

void MainMenu::windowsWillReopen()
{
    m_launched = true;
    if (!m_trayAvailable)
        showHome();
}

void MainMenu::apply()
{
    const bool uiElement = m_settings->boolForKey(SettingsKeys::UIElement);
    const bool keptForNoTray = uiElement && !m_trayAvailable;
    if (keptForNoTray && !m_keptForNoTray)
        TVX_LOG_INFO("UIElement is on, but no system tray shows the status item: the main menu stays on the quick access "
                     "bar window.");
    m_keptForNoTray = keptForNoTray;
    // Off in one case only: UIElement on with a tray available. UIElement on without a tray gives
    // false || true, so the menu stays.
    const bool present = !uiElement || !m_trayAvailable;
    if (present != m_present)
        TVX_LOG_DEBUG("{}", present ? "The main menu is on the quick access bar window." : "The main menu is off (UIElement).");
    m_present = present;
    m_setups->setMainMenu(present ? m_menu->menu() : nullptr);
}

void MainMenu::showHome()
{
    TVXQuickAccessBarWindowController *bar = m_setups->quickAccessBarWindowController();
    if (bar && bar->isWindowLoaded() && bar->window()->isVisible())
        return;
    TVX_LOG_INFO("No system tray: the quick access bar window shows, with the main menu.");
    m_setups->openQuickAccessBarWindow();
}
