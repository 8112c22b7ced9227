/*
 * Makes the application's windows on demand from registered factories, keeps them by identifier,
 * and saves and restores the layout of those docked in the quick access bar's window.
 * followContext brings the registrations in, and window() makes and remembers a window for the
 * open and toggle calls. The bar's window is the container of the dockable windows; whichever is
 * made first, the two are linked once both exist. Layouts name their windows by identifier, and
 * openWindowWithIdentifier turns a name into a window. Call followContext before the bar is made,
 * or no module can supply its view.
 */
#include "WindowSetups.h"

#include "ClientContext.h"

#include "ConfigurationFile.h"
#include "Log.h"
#include "LogSite.h"
#include "Paths.h"
#include "PropertyList.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "TVXDockableWindow.h"
#include "TVXQuickAccessBarWindowController.h"
#include "TVXThemeWindow.h"
#include "TVXUIEnvironment.h"
#include "TVXWindowDockingAreaView.h"
#include "TVXWindowStacking.h"
#include "WindowIdentifiers.h"
#include "WindowSetupFile.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>

// Outside any namespace, as Q_INIT_RESOURCE requires: the default layout is compiled into this static library.
static void initShellResources()
{
    Q_INIT_RESOURCE(shell);
}

namespace {

// The order matters to openBrowserWindow: an ID found under the first key hides the same ID under
// the second.
const QStringList &browserConfigurationKeys()
{
    static const QStringList keys{QString::fromLatin1(SettingsKeys::BrowserBookmarks),
                                  QString::fromLatin1(SettingsKeys::BrowserCallResponseURLs)};
    return keys;
}

// A window that counts for the tray click: a shown window of the application's own, not a menu or tool tip.
bool isApplicationWindow(const QWidget *window)
{
    if (!window->isVisible() || !window->isWindow() || qobject_cast<const QMenu *>(window))
        return false;
    const Qt::WindowType type = window->windowType();
    return type != Qt::ToolTip && type != Qt::Popup && type != Qt::SplashScreen && type != Qt::Desktop;
}

} // namespace

const QStringList &WindowSetups::reopenOrder()
{
    static const QStringList order{
        QString::fromLatin1(WindowIdentifiers::FunctionKeys),  QString::fromLatin1(WindowIdentifiers::CallList),
        QString::fromLatin1(WindowIdentifiers::VoicemailList), QString::fromLatin1(WindowIdentifiers::FaxList),
        QString::fromLatin1(WindowIdentifiers::Redirect),      QString::fromLatin1(WindowIdentifiers::AddressBook),
        QString::fromLatin1(WindowIdentifiers::FMC),           QString::fromLatin1(WindowIdentifiers::Chat),
        QString::fromLatin1(WindowIdentifiers::ChatHistory),   QString::fromLatin1(WindowIdentifiers::Conferences),
    };
    return order;
}

WindowSetups::WindowSetups(Settings *settings, QObject *parent)
    : QObject(parent), m_settings(settings), m_beep(QApplication::beep)
{
    // Once per process, however many instances are made, and before restoreDefaultView can read
    // the built-in layout.
    static std::once_flag once;
    std::call_once(once, initShellResources);
    TVXUIEnvironment::shared()->setSettings(settings);
}

WindowSetups::~WindowSetups()
{
    // The docked windows leave the container before either goes.
    m_quickAccessBar.reset();
    m_ownedWindows.clear();
}

// This is the settings key that window() binds and reopenWindows reads, so both must get it from
// here. An identifier X gives "XVisible"; a browser window's, ending in "-7", gives one ending in
// "-7-Visible".
QString WindowSetups::visibilityKey(const QString &identifier)
{
    if (identifier.startsWith(QLatin1String(BrowserWindowPrefix)))
        return identifier + QStringLiteral("-Visible");
    return identifier + QStringLiteral("Visible");
}

// The first registration of an identifier wins: a second one, or an empty identifier, is logged
// and dropped without the signal.
void WindowSetups::registerWindow(const Registration &registration)
{
    if (registration.identifier.isEmpty() || this->registration(registration.identifier)) {
        TVX_LOG_ERROR("Window identifier registered twice or empty: {}", registration.identifier);
        return;
    }
    m_registrations.append(registration);
    emit windowRegistered(registration);
}

// The pointer leads into m_registrations, so use it at once: a later registerWindow may move the
// elements.
const WindowSetups::Registration *WindowSetups::registration(const QString &identifier) const
{
    for (const Registration &r : m_registrations)
        if (r.identifier == identifier)
            return &r;
    return nullptr;
}

QWidget *WindowSetups::existingWindow(const QString &identifier) const
{
    return m_windows.value(identifier);
}

// Gives the window already made, else makes it. Null when the identifier is not registered, has no
// factory, or the factory gives nothing; that failure is not remembered, so the next call tries
// again.
QWidget *WindowSetups::window(const QString &identifier)
{
    if (QWidget *made = existingWindow(identifier))
        return made;
    const Registration *r = registration(identifier);
    if (!r || !r->makeWindow)
        return nullptr;
    QWidget *window = r->makeWindow();
    if (!window)
        return nullptr;
    // m_ownedWindows owns the window and m_windows finds it by identifier; whoever drops one entry
    // must drop the other, as releaseClosedWindow does.
    m_ownedWindows.emplace_back(window);
    m_windows.insert(identifier, window);
    // Without a bar there is no container to set yet; makeQuickAccessBarWindow then catches up on
    // the windows made before it.
    if (auto *dockable = qobject_cast<TVXDockableWindow *>(window); dockable && m_quickAccessBar)
        dockable->setContainerWindow(m_quickAccessBar->window());
    if (auto *themed = qobject_cast<TVXThemeWindow *>(window)) {
        // Only empty names are filled in, so a window that chose its own keeps it. The visibility
        // key below uses the registered identifier in either case, because reopenWindows looks it
        // up by that one.
        if (themed->identifier().isEmpty())
            themed->setIdentifier(identifier);
        if (themed->frameAutosaveName().isEmpty())
            themed->setFrameAutosaveName(identifier);
        themed->bindVisibility(visibilityKey(identifier), false);
        // Only these windows are watched for being hidden; the others stay in m_windows and are
        // shown again when next opened.
        if (themed->isReleasedWhenClosed())
            themed->installEventFilter(this);
    }
    return window;
}

bool WindowSetups::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide && watched->isWidgetType()) {
        // Once the close has run its course (the visibility written, focus moved on).
        const QString identifier = m_windows.key(static_cast<QWidget *>(watched));
        // The timer carries the identifier, not the pointer: by the time it fires the window may
        // be gone, and releaseClosedWindow looks it up afresh. The event itself goes on as usual.
        if (!identifier.isEmpty())
            QTimer::singleShot(0, this, [this, identifier] { releaseClosedWindow(identifier); });
    }
    return QObject::eventFilter(watched, event);
}

// Runs one turn of the event loop after the hide, so it checks everything again: the window may
// have been shown meanwhile, or released by an earlier hide. While the application terminates,
// windows are left to the destructor.
void WindowSetups::releaseClosedWindow(const QString &identifier)
{
    QWidget *window = existingWindow(identifier);
    if (!window || window->isVisible() || TVXUIEnvironment::shared()->isTerminating())
        return;
    // A docked window keeps its pane and comes back with the container.
    if (auto *dockable = qobject_cast<TVXDockableWindow *>(window); dockable && dockable->isDocked())
        return;
    const auto owned = std::find_if(m_ownedWindows.begin(), m_ownedWindows.end(),
                                    [window](const std::unique_ptr<QWidget> &made) { return made.get() == window; });
    if (owned == m_ownedWindows.end())
        return;
    // Ownership is given up before the erase, which would otherwise delete the window on the spot;
    // deleteLater leaves that to the event loop. With the m_windows entry gone, the next window()
    // call makes a new one.
    owned->release();
    m_ownedWindows.erase(owned);
    m_windows.remove(identifier);
    window->deleteLater();
    TVX_LOG_INFO("Window {} closed: its widgets are freed.", identifier);
}

// Looks first for a window made here, then for a dockable window made elsewhere, then for a
// registration, and last for the browser prefix. A window that exists is only shown if hidden; one
// already showing is neither raised nor activated. The container calls this for the windows a
// layout names.
void WindowSetups::openWindowWithIdentifier(const QString &identifier)
{
    QWidget *made = existingWindow(identifier);
    if (!made)
        made = TVXDockableWindow::windowWithIdentifier(identifier);
    if (made) {
        if (made->isHidden()) {
            if (auto *themed = qobject_cast<TVXThemeWindow *>(made))
                themed->orderFront();
            else
                made->show();
        }
        return;
    }
    if (registration(identifier)) {
        openWindow(identifier);
        return;
    }
    if (identifier.startsWith(QLatin1String(BrowserWindowPrefix))) {
        openBrowserWindow(identifier);
        return;
    }
    TVX_LOG_ERROR("Unknown window identifier: {}", identifier);
}

void WindowSetups::openBrowserWindow(const QString &identifier)
{
    // The one extra character skipped is the hyphen that reopenWindows puts between prefix and ID:
    // with a prefix of n characters, "prefix-42" from position n + 1 gives "42".
    const QString id = identifier.mid(int(qstrlen(BrowserWindowPrefix)) + 1);
    for (const QString &key : browserConfigurationKeys()) {
        for (const QVariant &entry : m_settings->arrayForKey(key)) {
            const QVariantMap configuration = entry.toMap();
            if (configuration.value(QStringLiteral("ID")).toString() != id)
                continue;
            if (BrowserControllerProtocol *browser = ServiceRegistry::browserController())
                browser->openBrowserWindow(configuration);
            else
                TVX_LOG_ERROR("No browser windows here to open {}.", id);
            // The first match ends the search even when no browser controller is there, so the
            // "not found" message below is kept for an ID in neither list.
            return;
        }
    }
    TVX_LOG_ERROR("Browser config {} not found.", id);
}

void WindowSetups::openWindow(const QString &identifier)
{
    TVXShowWindow(window(identifier));
}

void WindowSetups::toggleWindow(const QString &identifier)
{
    TVXToggleWindow(window(identifier));
}

// Makes the bar without showing it or restoring a layout; once it exists, further calls do
// nothing. Callers use it to be sure that m_quickAccessBar is set.
void WindowSetups::makeQuickAccessBarWindow()
{
    if (m_quickAccessBar)
        return;
    // m_context is null until followContext has run. A bar made before that stays plain, since it
    // is not built again.
    auto *bar = m_context ? m_context->service<TVXQuickAccessBarViewProvider>() : nullptr;
    if (!bar)
        TVX_LOG_INFO("No subsystem provides the quick access bar: the plain bar shows.");
    m_quickAccessBar = std::make_unique<TVXQuickAccessBarWindowController>(bar ? bar->makeQuickAccessBarView() : nullptr);
    // The menu may not be set yet; setMainMenu passes it on when it comes.
    m_quickAccessBar->setMainMenu(m_mainMenu);
    // The container of every dockable window; the layouts it reads open their windows by identifier here.
    TVXQuickAccessBarWindow *container = m_quickAccessBar->window();
    container->setWindowOpener([this](const QString &identifier) { openWindowWithIdentifier(identifier); });
    for (TVXDockableWindow *window : TVXDockableWindow::allWindows())
        window->setContainerWindow(container);
    TVX_LOG_INFO("Opened the quick access bar window.");
}

void WindowSetups::setMainMenu(QMenu *menu)
{
    m_mainMenu = menu;
    if (m_quickAccessBar)
        m_quickAccessBar->setMainMenu(menu);
}

// The first call restores the saved layout, or the default one if none is saved or it cannot be
// read. When the bar exists, it is only shown and its present layout stays.
void WindowSetups::openQuickAccessBarWindow()
{
    if (m_quickAccessBar) {
        m_quickAccessBar->showWindow();
        return;
    }
    makeQuickAccessBarWindow();
    QByteArray data;
    QString key;
    if (m_settings->contains(SettingsKeys::DockedWindows)) {
        // Each combination of docked windows has its own layout, under the identifiers joined in
        // order: A and B are looked up as "A-B", B and A as "B-A". A combination without an entry
        // gives empty data, and so the default layout.
        key = m_settings->stringArrayForKey(QString::fromLatin1(SettingsKeys::DockedWindows)).join(QLatin1Char('-'));
        data = m_settings->dictionaryForKey(QString::fromLatin1(SettingsKeys::WindowDockingAreaViews)).value(key).toByteArray();
    }
    if (data.isEmpty()) {
        TVX_LOG_DEBUG("WindowDockingAreaView not saved in user dafaults. Loading default view.");
        restoreDefaultView();
    } else if (!m_quickAccessBar->window()->unarchiveWindowDockingArea(data)) {
        TVX_LOG_ERROR("The saved window layout cannot be read. Loading default view.");
        restoreDefaultView();
    } else {
        TVX_LOG_DEBUG("Restored the saved window layout \"{}\".", key);
    }
    // Shown in every case: also when the menu asks for it while the setting says hidden.
    m_quickAccessBar->showWindow();
}

void WindowSetups::restoreDefaultView()
{
    // The default layout is a resource of the program, read whole (the file reader takes files on disk only).
    QFile resource(m_defaultViewPath);
    // A leading colon marks a Qt resource path; other paths go through the file reader. Both ways
    // end in the same kind of result, so the checks below serve both.
    const auto result =
        m_defaultViewPath.startsWith(QLatin1Char(':'))
            ? (resource.open(QIODevice::ReadOnly) ? ConfigurationFile::parse(resource.readAll())
                                                  : ConfigurationFile::ReadResult{std::nullopt, resource.errorString()})
            : ConfigurationFile::read(m_defaultViewPath);
    const auto setup = result.dictionary ? WindowSetupFile::fromDictionary(*result.dictionary) : std::nullopt;
    // Nothing has been touched so far: on failure the windows stay as they are, and
    // openQuickAccessBarWindow still shows the bar.
    if (!setup) {
        TVX_LOG_ERROR("The default window layout cannot be read: {}", result.error);
        return;
    }
    makeQuickAccessBarWindow();
    for (const QString &identifier : setup->dockedWindowIdentifiers)
        openWindowWithIdentifier(identifier);
    m_quickAccessBar->window()->unarchiveWindowDockingArea(setup->dockingArea);
    for (TVXDockableWindow *window : TVXDockableWindow::allWindows()) {
        if (setup->dockedWindowIdentifiers.contains(window->identifier()))
            continue;
        // Dockable windows outside the default layout are closed from the event loop, after this
        // loop has ended. The window is the timer's context, so the close is dropped if the window
        // is destroyed first.
        QTimer::singleShot(10, window, [window] { window->performClose(); });
    }
}

// Saves what the container holds now. If the bar may not have been opened yet, call
// openQuickAccessBarWindow first to bring the stored layout in, as saveWindowSetupWithPanel does.
// A failed write beeps and returns false.
bool WindowSetups::saveWindowSetup(const QString &path)
{
    makeQuickAccessBarWindow();
    TVXWindowContainerWindow *container = m_quickAccessBar->window();
    const WindowSetupFile::WindowSetup setup{container->archivedWindowDockingArea(), container->dockedWindowIdentifiers()};
    QString error;
    if (!PropertyList::writeFile(path, WindowSetupFile::toDictionary(setup), &error)) {
        TVX_LOG_ERROR("Error saving window setup. {}", error);
        beep();
        return false;
    }
    return true;
}

// The file is read and checked before any window is opened, so an unreadable one leaves the
// present layout alone. Unlike restoreDefaultView, this closes no dockable windows that the setup
// does not name.
bool WindowSetups::loadWindowSetup(const QString &path)
{
    const auto result = ConfigurationFile::read(path);
    const auto setup = result.dictionary ? WindowSetupFile::fromDictionary(*result.dictionary) : std::nullopt;
    if (!setup) {
        TVX_LOG_ERROR("Error loading window setup. {}", result.error);
        beep();
        return false;
    }
    makeQuickAccessBarWindow();
    for (const QString &identifier : setup->dockedWindowIdentifiers)
        openWindowWithIdentifier(identifier);
    return m_quickAccessBar->window()->unarchiveWindowDockingArea(setup->dockingArea);
}

QString WindowSetups::setupFolder()
{
    // Never the folder the program was started in (a checkout, the root): the user's documents, else the program's own.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The standard location may name a folder that does not exist, hence the isDir test.
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : Paths::dataDir();
}

void WindowSetups::saveWindowSetupWithPanel()
{
    // The panel needs the bar's window as its parent, and the save needs the restored layout in
    // it.
    openQuickAccessBarWindow();
    auto *panel =
        new QFileDialog(m_quickAccessBar->window(), tr("Save Window Setup"), setupFolder(), tr("Window setups (*.plist)"));
    // The function returns while the panel is still open; the panel deletes itself on closing, and
    // the save runs from fileSelected, so cancelling writes nothing.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without a suffix gets one: "office" becomes "office.plist".
    panel->setDefaultSuffix(QStringLiteral("plist"));
    TVX_LOG_DEBUG("Saving the window setup: the file dialog opens in {}.", panel->directory().path());
    QObject::connect(panel, &QFileDialog::fileSelected, this, [this](const QString &path) { saveWindowSetup(path); });
    beginPanel(panel);
}

void WindowSetups::loadWindowSetupWithPanel()
{
    openQuickAccessBarWindow();
    auto *panel =
        new QFileDialog(m_quickAccessBar->window(), tr("Load Window Setup"), setupFolder(), tr("Window setups (*.plist)"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::ExistingFile);
    QObject::connect(panel, &QFileDialog::fileSelected, this, [this](const QString &path) { loadWindowSetup(path); });
    beginPanel(panel);
}

void WindowSetups::beginPanel(QFileDialog *panel)
{
    // No frame of a window manager's: a dialog of the window, placed as its alerts are.
    TVXThemeWindow::beginSheet(panel, m_quickAccessBar->window());
}

// Brings back the windows that were visible by their settings. The bar goes first, as its layout
// brings the docked windows; those are then skipped below, so that they do not also open on their
// own.
void WindowSetups::reopenWindows()
{
    if (m_settings->boolForKey(SettingsKeys::QuickAccessBarWindowVisible)) {
        openQuickAccessBarWindow();
        // This call toggles, so it gives full screen only to a window that is not in it already.
        if (m_settings->boolForKey(SettingsKeys::FullScreen))
            m_quickAccessBar->window()->toggleFullScreen();
    }
    const QStringList docked = m_settings->stringArrayForKey(QString::fromLatin1(SettingsKeys::DockedWindows));
    QStringList order = reopenOrder();
    // Registered windows missing from the fixed order follow in order of registration. With the
    // order A, B and registrations C, B, D the result is A, B, C, D; A is then passed over, as it
    // is not registered.
    for (const Registration &r : std::as_const(m_registrations))
        if (!order.contains(r.identifier))
            order.append(r.identifier);
    for (const QString &identifier : std::as_const(order)) {
        if (registration(identifier) && !docked.contains(identifier) && m_settings->boolForKey(visibilityKey(identifier)))
            openWindow(identifier);
    }
    BrowserControllerProtocol *browser = ServiceRegistry::browserController();
    for (const QString &key : browserConfigurationKeys()) {
        for (const QVariant &entry : m_settings->arrayForKey(key)) {
            const QVariantMap configuration = entry.toMap();
            // Built just as openBrowserWindow takes it apart, and the same identifier is looked
            // for among the docked windows and in the visibility key.
            const QString identifier = QStringLiteral("%1-%2").arg(QString::fromLatin1(BrowserWindowPrefix),
                                                                   configuration.value(QStringLiteral("ID")).toString());
            if (!docked.contains(identifier) && m_settings->boolForKey(visibilityKey(identifier)) && browser)
                browser->openBrowserWindow(configuration);
        }
    }
}

// Returns true when there were windows to bring forward, and false when none was shown and the bar
// was opened instead.
bool WindowSetups::applicationShouldHandleReopen()
{
    QList<QWidget *> shown;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (isApplicationWindow(window))
            shown.append(window);
    if (shown.isEmpty()) {
        openQuickAccessBarWindow();
        return false;
    }
    for (QWidget *window : shown)
        window->raise();
    // The last window raised ends on top, so it is the one to get the focus.
    shown.last()->activateWindow();
    return true;
}

void WindowSetups::applicationWillTerminate()
{
    TVXUIEnvironment::shared()->applicationWillTerminate();
}

void WindowSetups::beep()
{
    // An empty function means silence.
    if (m_beep)
        m_beep();
}

void WindowSetups::followContext(ClientContext &context)
{
    // Kept as a plain pointer and used when the bar is made, so the context must live at least
    // until then.
    m_context = &context;
    // The windows the modules registered, now and later; the modules reach them by identifier.
    for (const ClientContext::WindowRegistration &r : context.windows())
        registerWindow({r.identifier, r.actionName, r.title, r.makeWindow});
    QObject::connect(&context, &ClientContext::windowRegistered, this, [this](const ClientContext::WindowRegistration &r) {
        registerWindow({r.identifier, r.actionName, r.title, r.makeWindow});
    });
    // The context keeps these functions and may call them after this object is gone; the QPointer
    // is then null and the answer is no window, or false for the toggle below.
    context.setWindowProvider([setups = QPointer<WindowSetups>(this)](const QString &identifier) -> QWidget * {
        return setups ? setups->window(identifier) : nullptr;
    });
    // A bar button brings its window to the front when something covers it, and opens or closes it otherwise.
    context.setWindowToggle([setups = QPointer<WindowSetups>(this), site = TVX_LOG_SITE](const QString &identifier) {
        // False tells the caller that the identifier is not registered here; true says that it is,
        // whether the window was raised, opened or closed.
        if (!setups || !setups->registration(identifier))
            return false;
        site.logDebug("Bar button of {} pressed.", identifier);
        TVXRaiseOrToggleWindow(setups->window(identifier));
        return true;
    });
}
