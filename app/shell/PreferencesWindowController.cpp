/*
 * Builds the preferences window on first use and guards its closing while it holds unsaved edits.
 * window() triggers the load, which asks the pane maker for each pane, adds a tab for each view it
 * gets, gives them a common minimum width and then places the window. Selecting by name goes from
 * the raw value to a pane and from there to a tab index, which can differ from the pane's place in
 * the enum. Closing goes through the first editable pane, whose answer may come later.
 */
#include "PreferencesWindowController.h"

#include "Log.h"
#include "PreferencesTabViewController.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace {

// Indexed by the enum's integer value, so the order must match Pane: callManager is 3 and gives
// "CallManager". A new pane needs an entry here and in allPanes().
const char *const RawValues[] = {"General", "Account", "Event", "CallManager", "SoftPhone", "Chat", "Browser", "About"};

} // namespace

const QList<PreferencesWindowController::Pane> &PreferencesWindowController::allPanes()
{
    static const QList<Pane> panes = {Pane::general,   Pane::account, Pane::event,   Pane::callManager,
                                      Pane::softPhone, Pane::chat,    Pane::browser, Pane::about};
    return panes;
}

QString PreferencesWindowController::rawValue(Pane pane)
{
    return QString::fromLatin1(RawValues[int(pane)]);
}

std::optional<PreferencesWindowController::Pane> PreferencesWindowController::paneNamed(const QString &rawValue)
{
    // The comparison is exact, including case: "Chat" finds a pane, "chat" does not.
    for (Pane pane : allPanes())
        if (PreferencesWindowController::rawValue(pane) == rawValue)
            return pane;
    return std::nullopt;
}

PreferencesWindowController::PreferencesWindowController(PaneMaker makePane, QObject *parent)
    : QObject(parent), m_makePane(std::move(makePane)), m_panesArray(allPanes())
{
}

PreferencesWindowController::~PreferencesWindowController() = default;

TVXThemeWindow *PreferencesWindowController::window()
{
    // windowDidLoad() sets m_window in its first step, so a pane maker that calls window() gets
    // the window being built and does not start a second load.
    if (!m_window)
        windowDidLoad();
    return m_window.get();
}

void PreferencesWindowController::windowDidLoad()
{
    m_window = std::make_unique<TVXThemeWindow>();
    m_window->setIdentifier(QStringLiteral("Preferences"));
    m_window->setStyleMask(TVXThemeWindow::Titled | TVXThemeWindow::Closable | TVXThemeWindow::Miniaturizable);
    m_window->setDelegate(this);
    m_window->installEventFilter(this);
    m_tabViewController = new PreferencesTabViewController;
    m_window->setContentView(m_tabViewController);
    for (Pane pane : m_panesArray) {
        QWidget *view = m_makePane ? m_makePane(pane) : nullptr;
        if (!view) {
            TVX_LOG_DEBUG("No preferences pane {} in this build.", rawValue(pane));
            continue;
        }
        // Appended together with the tab, so an index into m_tabs is also the tab's index. Panes
        // without a view are left out of both.
        m_tabs.append({pane, view});
        m_tabViewController->addChildViewController(view, view->windowTitle());
    }
    // One width for every pane: the widest pane's, or the row of all the tabs when that is wider. The window then
    // keeps its width from the first pane it shows on.
    int width = PreferencesTabViewController::MinimumPaneWidth;
    // Polishing applies the style first, so the size hint read next reflects the final fonts and
    // margins.
    m_tabViewController->ensurePolished();
    width = std::max(width, m_tabViewController->sizeHint().width());
    for (const auto &[pane, view] : std::as_const(m_tabs))
        width = std::max(width, view->sizeHint().width());
    for (const auto &[pane, view] : std::as_const(m_tabs))
        view->setMinimumWidth(width);
    // The first pane was fitted when it came, before the others and their tabs: fitted again now.
    m_tabViewController->setSelectedTabViewItemIndex(0);
    // Selecting index 0 may change nothing when the first tab is already current, so both
    // selection steps are called directly to get the new fit.
    m_tabViewController->tabViewWillSelectTabViewItem(0);
    m_tabViewController->tabViewDidSelectTabViewItem(0);
    // First shown in the middle of the screen; later where the user left it, at the size of its pane.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // Centred across, with the top edge a sixth of the way down: for an available area with
        // top 30 and height 1050, the top is 30 + 175 = 205. moveTop() replaces the vertical part
        // of moveCenter(), and the max() below keeps the left edge on screen when the window is
        // wider than the area.
        const QRect available = screen->availableGeometry();
        QRect frame = m_window->geometry();
        frame.moveCenter(available.center());
        frame.moveTop(available.top() + available.height() / 6);
        m_window->move(std::max(frame.left(), available.left()), frame.top());
    }
    // Setting the autosave name can bring back a stored frame, size included. The fitted size is
    // put back afterwards, so only the stored position counts.
    const QSize fitted = m_window->size();
    m_window->setFrameAutosaveName(QString::fromLatin1(FrameAutosaveName));
    m_window->resize(fitted);
}

QWidget *PreferencesWindowController::paneViewController(Pane pane) const
{
    for (const auto &[tabPane, view] : m_tabs)
        if (tabPane == pane)
            return view;
    return nullptr;
}

int PreferencesWindowController::tabIndex(Pane pane) const
{
    // Missing panes shift the later ones: if account has no tab, event is at index 1, although its
    // enum value is 2.
    for (int i = 0; i < m_tabs.size(); ++i)
        if (m_tabs[i].first == pane)
            return i;
    return -1;
}

QString PreferencesWindowController::selectePreferencePane() const
{
    if (!m_tabViewController)
        return rawValue(Pane::general);
    const int index = m_tabViewController->selectedTabViewItemIndex();
    return index >= 0 && index < m_tabs.size() ? rawValue(m_tabs[index].first) : rawValue(Pane::general);
}

void PreferencesWindowController::setSelectePreferencePane(const QString &name)
{
    // Loads the window first, as the tab controller is null until then.
    window();
    const auto pane = paneNamed(name);
    const int index = pane ? tabIndex(*pane) : -1;
    m_tabViewController->setSelectedTabViewItemIndex(index >= 0 ? index : 0);
}

void PreferencesWindowController::showWindow()
{
    window()->makeKeyAndOrderFront();
    TVX_LOG_DEBUG("The preferences window shows the pane {}.", selectePreferencePane());
}

Editable *PreferencesWindowController::firstEditablePane() const
{
    if (!m_tabViewController)
        return nullptr;
    // The cast goes sideways from QWidget to Editable, so it finds panes that inherit both and
    // gives null for the others.
    for (QWidget *pane : m_tabViewController->childViewControllers())
        if (auto *editable = dynamic_cast<Editable *>(pane))
            return editable;
    return nullptr;
}

QWidget *PreferencesWindowController::controlledWindow() const
{
    return m_window.get();
}

void PreferencesWindowController::shouldClose(std::function<void(bool)> completion)
{
    // An unedited window answers at once, within this call; otherwise the completion passes to the
    // pane, which decides when to call it.
    Editable *pane = isEdited() ? firstEditablePane() : nullptr;
    if (!pane) {
        completion(true);
        return;
    }
    pane->shouldClose(std::move(completion));
}

bool PreferencesWindowController::windowShouldClose(TVXThemeWindow *window)
{
    Editable *pane = isEdited() ? firstEditablePane() : nullptr;
    if (!pane)
        return true;
    // The answer may come after the window is gone, hence the guarded pointer. Returning false
    // keeps the window open meanwhile.
    pane->shouldClose([guard = QPointer<TVXThemeWindow>(window)](bool mayClose) {
        // By now the editor has saved or discarded: the window is no longer edited and closes.
        if (mayClose && guard)
            guard->performClose();
    });
    return false;
}

bool PreferencesWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // A close the desktop asks for (a key or the window manager) gets the same check as the close button.
    if (watched == m_window.get() && event->type() == QEvent::Close && event->spontaneous() &&
        !windowShouldClose(m_window.get())) {
        // windowShouldClose() stands last in the condition because it can start a review, which
        // must happen only for a spontaneous close of this window. Returning true stops the event
        // here, so the window does not handle it.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
