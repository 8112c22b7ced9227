/*
 * Builds one menu of commands and keeps its titles, check marks and enabled states in step with
 * the connection, the permissions, the settings and the registered windows. Items are known by
 * their object names: addAction() uses the name to pick the owner's function, action() to find the
 * item again, and update() to choose the rule that enables it. The items of registered windows
 * call WindowSetups directly instead. The submenus for recent calls, primary phones and bookmarks
 * are filled as they open, while enabled states change when update() runs. The owner therefore
 * calls update() after setConnectTitle() or setUninstalling(), which only store a value.
 */
#include "ProgramMenu.h"

#include "ConnectionManager.h"
#include "GlobalShortcuts.h"
#include "Log.h"
#include "LogSite.h"
#include "PrimaryPhoneMenu.h"
#include "RecentCalls.h"
#include "ServiceProtocols.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "TVXViewExtensions.h"
#include "YXPConstants.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>

namespace {

// A menu opened by a mouse press (the tray's right-click, the menu button) ignores the release of that same click:
// at a screen edge the menu can open under the pointer, and the release would choose whatever item landed there.
class OpeningClickGuard : public QObject {
public:
    using QObject::QObject;

protected:
    // m_pending covers one opening of the menu. For a right-click on the tray, the press, the Show
    // and the release come in that order: Show finds a button held and sets the flag, and the
    // release is swallowed. The next click begins with its own press, which clears the flag, so
    // its release chooses an item. A menu opened from the keyboard is shown with no button down
    // and swallows nothing.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            m_pending = QGuiApplication::mouseButtons() != Qt::NoButton;
            break;
        case QEvent::Hide:
        case QEvent::MouseButtonPress: // a click of its own inside the menu counts
            m_pending = false;
            break;
        case QEvent::MouseButtonRelease:
            if (m_pending) {
                m_pending = false;
                TVX_LOG_DEBUG("The menu ignores the release of the click that opened it.");
                // True ends the event here, so QMenu does not see the release and triggers no
                // item.
                return true;
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_pending = false;
};

} // namespace

// The order of the steps matters: addWindowMenuItems() runs update() for each window already
// registered, and update() dereferences m_connectAction and m_recentCallsMenu. Both must exist
// before the window items are added.
ProgramMenu::ProgramMenu(const QString &title, const QString &logName, ConnectionManager *connectionManager, Settings *settings,
                         RecentCalls *recentCalls, PrimaryPhoneMenu *primaryPhones, Actions actions, WindowSetups *setups,
                         QObject *parent)
    : QObject(parent), m_connectionManager(connectionManager), m_settings(settings), m_recentCalls(recentCalls),
      m_primaryPhones(primaryPhones), m_actions(std::move(actions)), m_windowSetups(setups), m_menu(std::make_unique<QMenu>()),
      m_connectTitle(tr("Connect"))
{
    m_menu->setTitle(title);
    m_menu->setObjectName(title);
    m_connectAction = addAction(QStringLiteral("onConnect"), m_connectTitle);
    m_menu->addSeparator();
    addAction(QStringLiteral("openNewCallWindow"), tr("New Call…"));
    m_recentCallsMenu = m_menu->addMenu(tr("Recent Calls"));
    m_recentCallsMenu->setObjectName(QStringLiteral("TVXRecentCalls"));
    m_recentCallsMenu->menuAction()->setObjectName(QStringLiteral("recentCalls"));
    // aboutToShow comes before the submenu appears, so it lists the calls as they stand at that
    // moment.
    QObject::connect(m_recentCallsMenu, &QMenu::aboutToShow, this,
                     [this] { m_recentCalls->fillRecentCallsMenu(m_recentCallsMenu); });
    m_primaryPhoneMenu = m_menu->addMenu(tr("Primary Phone"));
    m_primaryPhoneMenu->setObjectName(QStringLiteral("TVXPrimaryPhone"));
    m_primaryPhoneMenu->menuAction()->setObjectName(QStringLiteral("primaryPhone"));
    QObject::connect(m_primaryPhoneMenu, &QMenu::aboutToShow, this,
                     [this] { m_primaryPhones->fillPrimaryPhoneMenu(m_primaryPhoneMenu); });
    addAction(QStringLiteral("acceptCall"), tr("Accept Call"));
    // The desktop's form of the services entry: dials the text selected in any program.
    addAction(QStringLiteral("dialWithClient"), tr("Dial Selected Text"));
    m_menu->addSeparator();
    addWindowMenuItems();
    m_bookmarksMenu = m_menu->addMenu(tr("Bookmarks"));
    m_bookmarksMenu->setObjectName(QStringLiteral("TVXBrowserMenu"));
    m_bookmarksMenu->menuAction()->setObjectName(QStringLiteral("bookmarks"));
    QObject::connect(m_bookmarksMenu, &QMenu::aboutToShow, this, &ProgramMenu::fillBookmarksMenu);
    m_menu->addSeparator();
    addAction(QStringLiteral("showAbout"), tr("About %1").arg(QGuiApplication::applicationDisplayName()));
    addAction(QStringLiteral("openPreferences"), tr("Preferences…"));
    auto *debug = m_menu->addAction(tr("Debug Log"));
    debug->setObjectName(QStringLiteral("onDebug"));
    debug->setCheckable(true);
    // Set before toggled is connected, so that building the menu does not write the setting back.
    debug->setChecked(m_settings->boolForKey(SettingsKeys::DebugEnabled));
    QObject::connect(debug, &QAction::toggled, this, [this](bool on) { m_settings->setValue(SettingsKeys::DebugEnabled, on); });
    // The other menu (or the preferences) may have switched it.
    QObject::connect(m_settings, &Settings::valueChanged, debug, [this, debug](const QString &key) {
        // setChecked() emits toggled only on a real change. A click stores the value, valueChanged
        // comes back with the state the item already has, and the chain ends there.
        if (key == QLatin1String(SettingsKeys::DebugEnabled))
            debug->setChecked(m_settings->boolForKey(SettingsKeys::DebugEnabled));
    });
    // update() compares this name letter by letter, and the owner's function is found under it, so
    // the spelling must change in all these places or in none.
    addAction(QStringLiteral("requestYXIProvScoutisioningPerimission"), tr("Request Softphone Permission"));
    addAction(QStringLiteral("emptyCache"), tr("Empty Cache"));
    addAction(QStringLiteral("checkForUpdates"), tr("Check for Updates…"));
    addAction(QStringLiteral("showHelp"), tr("Help"));
    addAction(QStringLiteral("onDeinstall"), tr("Uninstall…"));
    m_menu->addSeparator();
    addAction(QStringLiteral("terminate"), tr("Quit"));
    // The guard is a child of this object, and children are deleted after the members, so m_menu
    // is gone before its filter is.
    m_menu->installEventFilter(new OpeningClickGuard(this));
    tvx_logMenuUse(m_menu.get(), [logName] { return logName; });
    // The chat items follow the instant-messaging permission, the softphone request the connection and its grant.
    QObject::connect(m_connectionManager, &ConnectionManager::permissionsChanged, this, &ProgramMenu::update);
    // Sets the states for the first time; if no window is registered yet, nothing has run update()
    // so far.
    update();
}

// Defined here, where QMenu is a complete type: unique_ptr needs that to delete the menu, and the
// header only declares the class.
ProgramMenu::~ProgramMenu() = default;

void ProgramMenu::fillBookmarksMenu()
{
    // Without this, each opening would append the whole list again. The old items belong to the
    // submenu and are deleted with their lambdas.
    m_bookmarksMenu->clear();
    const QVariantList bookmarks = m_settings->arrayForKey(SettingsKeys::BrowserBookmarks);
    for (const QVariant &entry : bookmarks) {
        const QVariantMap bookmark = entry.toMap();
        // The lambda holds its own copy of the bookmark, so the item opens what it showed even if
        // the setting has changed since. The browser is looked up at the click, not while filling.
        QAction *item =
            m_bookmarksMenu->addAction(bookmark.value(QStringLiteral("name")).toString(), this, [bookmark, site = TVX_LOG_SITE] {
                if (BrowserControllerProtocol *browser = ServiceRegistry::browserController())
                    browser->openBrowserWindow(bookmark);
                else
                    site.logError("No browser windows here to open {}.", bookmark.value(QStringLiteral("ID")).toString());
            });
        item->setObjectName(QStringLiteral("openBrowserWindow"));
        item->setData(bookmark);
    }
    if (bookmarks.isEmpty())
        m_bookmarksMenu->addAction(tr("No Bookmarks"))->setEnabled(false);
}

// The function is copied out of m_actions now, so a later change to the map does not reach the
// item. A name without an entry yields an empty function, and the item then does nothing when
// chosen.
QAction *ProgramMenu::addAction(const QString &name, const QString &title)
{
    const std::function<void()> run = m_actions.value(name);
    QAction *item = m_menu->addAction(title, this, [run] {
        if (run)
            run();
    });
    item->setObjectName(name);
    return item;
}

void ProgramMenu::addWindowMenuItems()
{
    WindowSetups *setups = m_windowSetups;
    // Must be in the map before addAction() reads it; it replaces a function the owner passed
    // under the same name.
    m_actions.insert(QStringLiteral("openQuickAccessBarWindow"), [setups] { setups->openQuickAccessBarWindow(); });
    addAction(QStringLiteral("openQuickAccessBarWindow"), tr("Quick Access Bar"));
    m_viewMenu = m_menu->addMenu(tr("View"));
    m_viewMenu->setObjectName(QStringLiteral("TVXViewMenu"));
    m_viewMenu->menuAction()->setObjectName(QStringLiteral("viewMenu"));
    // A fixed anchor, created first: toggle items are inserted before it and the setup items
    // follow it, so a window registered later still joins the upper group.
    m_viewMenuSeparator = m_viewMenu->addSeparator();
    const auto viewItem = [this](const char *name, const QString &title, std::function<void()> action) {
        QAction *item = m_viewMenu->addAction(title, this, std::move(action));
        item->setObjectName(QString::fromLatin1(name));
    };
    viewItem("saveWindowSetup", tr("Save Window Setup…"), [setups] { setups->saveWindowSetupWithPanel(); });
    viewItem("loadWindowSetup", tr("Load Window Setup…"), [setups] { setups->loadWindowSetupWithPanel(); });
    viewItem("restoreDefaultView", tr("Restore Default View"), [setups] { setups->restoreDefaultView(); });
    // Each window's toggle item shows whether the window is shown.
    QObject::connect(m_viewMenu, &QMenu::aboutToShow, this, [this, setups] {
        // A window that existingWindow() does not find counts as not shown. setChecked() does not
        // emit triggered, so refreshing the marks toggles no window.
        for (const WindowSetups::Registration &r : setups->registrations())
            if (QAction *toggle = action(QStringLiteral("toggle") + r.actionName))
                toggle->setChecked(setups->existingWindow(r.identifier) && setups->existingWindow(r.identifier)->isVisible());
    });
    // Windows registered before the menu was built get their items here, later ones through the
    // signal below.
    for (const WindowSetups::Registration &r : setups->registrations())
        addWindowMenuItems(r);
    QObject::connect(setups, &WindowSetups::windowRegistered, this,
                     [this](const WindowSetups::Registration &r) { addWindowMenuItems(r); });
}

// Gives the window an open item in the main menu and a toggle item in View. With the actionName
// "ChatWindow" they are named openChatWindow and toggleChatWindow, the two names update() ties to
// the chat permission.
void ProgramMenu::addWindowMenuItems(const WindowSetups::Registration &registration)
{
    WindowSetups *setups = m_windowSetups;
    // A copy, because the lambdas live on after the registration reference has ended.
    const QString identifier = registration.identifier;
    auto *open = new QAction(registration.title, m_menu.get());
    open->setObjectName(QStringLiteral("open") + registration.actionName);
    QObject::connect(open, &QAction::triggered, this, [setups, identifier] { setups->openWindow(identifier); });
    // Placing it right before View keeps the open items in order of registration. insertAction()
    // does not take ownership, hence the parent given to the constructor.
    m_menu->insertAction(m_viewMenu->menuAction(), open);
    auto *toggle = new QAction(registration.title, m_viewMenu);
    toggle->setObjectName(QStringLiteral("toggle") + registration.actionName);
    toggle->setCheckable(true);
    QObject::connect(toggle, &QAction::triggered, this, [setups, identifier] { setups->toggleWindow(identifier); });
    m_viewMenu->insertAction(m_viewMenuSeparator, toggle);
    // A new action starts enabled; this applies the permission and uninstall rules to it at once.
    update();
}

// findChild() also searches the submenus, so the toggle items in View are found too. The result is
// null when no item has the name.
QAction *ProgramMenu::action(const QString &name) const
{
    return m_menu->findChild<QAction *>(name);
}

void ProgramMenu::update()
{
    const int state = m_connectionManager->connectionState();
    m_connectAction->setText(m_connectTitle);
    m_connectAction->setEnabled(state != TVXConnectionStateDisconnecting);
    // During an uninstall only quitting is left; the Connect item, the chat items and the softphone request keep
    // their own rules.
    const QStringList permissions = m_connectionManager->permissions();
    // Example: connected with only YXPPermissionInstantMessaging granted, the chat items and the
    // softphone request are enabled. Once YXPPermissionYXIProvScoutisioning is granted too, or the
    // connection is lost, the request is disabled.
    const bool chat = permissions.contains(YXPPermissionInstantMessaging);
    const bool softphoneRequest =
        state == TVXConnectionStateConnected && !permissions.contains(YXPPermissionYXIProvScoutisioning);
    const auto enable = [&](QAction *item) {
        const QString name = item->objectName();
        if (name == QLatin1String("openChatWindow") || name == QLatin1String("toggleChatWindow"))
            item->setEnabled(chat);
        else if (name == QLatin1String("requestYXIProvScoutisioningPerimission"))
            item->setEnabled(softphoneRequest);
        else
            item->setEnabled(!m_uninstalling || name == QLatin1String("terminate"));
    };
    // The connection item is left out because the general rule in enable() would overrule the
    // state set above.
    for (QAction *item : m_menu->actions())
        if (item != m_connectAction && !item->isSeparator())
            enable(item);
    // Only the chat toggle has a rule of its own in View; during an uninstall the loop above
    // disables the View entry as a whole.
    if (m_viewMenu)
        for (QAction *item : m_viewMenu->actions())
            if (item->objectName() == QLatin1String("toggleChatWindow"))
                enable(item);
    // Must come after the loop, which has just set this entry by the general rule alone. The list
    // is read now, so the state is as recent as the last update().
    m_recentCallsMenu->menuAction()->setEnabled(!m_uninstalling && !m_recentCalls->recentCalls().isEmpty());
}

void ProgramMenu::updateNewCallShortcut()
{
    QAction *item = action(QStringLiteral("openNewCallWindow"));
    const QVariant value = m_settings->value(SettingsKeys::CallWindowShortcut);
    if (!item || !value.isValid())
        return; // a removed shortcut leaves the item as it is
    const auto shortcut = SettingsKeys::unarchiveShortcut(value);
    // A stored value without a key code unarchives to nothing, which clears the item's shortcut.
    item->setShortcut(shortcut ? GlobalShortcuts::keySequence(*shortcut) : QKeySequence());
}
