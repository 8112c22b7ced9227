#include "TVXWindowContainerWindow.h"

#include "DockingLayoutArchive.h"
#include "Settings.h"
#include "TVXDockableWindow.h"
#include "TVXUIEnvironment.h"
#include "TVXWindowDockingAreaView.h"

#include <QCloseEvent>
#include <QScreen>
#include <QWindow>
#include <utility>

namespace {

// Whether two layouts have the same splits and windows, whatever their frames.
bool sameTree(const DockingLayoutArchive::Node &a, const DockingLayoutArchive::Node &b)
{
    if (a.kind != b.kind || a.vertical != b.vertical || a.dockedWindow != b.dockedWindow ||
        a.children.size() != b.children.size())
        return false;
    for (size_t i = 0; i < a.children.size(); ++i)
        if (!sameTree(a.children[i], b.children[i]))
            return false;
    return true;
}

// A layout read from data, kept for the data read last: a docked window shown again reads the same saved layout as
// the time before.
std::optional<DockingLayoutArchive::Node> decodeLayout(const QByteArray &data)
{
    static QByteArray lastData;
    static std::optional<DockingLayoutArchive::Node> lastLayout;
    if (data != lastData || !lastLayout) {
        lastLayout = DockingLayoutArchive::decode(data);
        lastData = lastLayout ? data : QByteArray();
    }
    return lastLayout;
}

// The layout kept in the settings under a key, read once per stored value.
std::optional<DockingLayoutArchive::Node> storedLayout(const QString &key)
{
    static QByteArray lastData;
    static std::optional<DockingLayoutArchive::Node> lastLayout;
    const QVariant stored =
        TVXUIEnvironment::shared()->settings()->value(QString::fromLatin1(TVXWindowContainerWindow::WindowDockingAreaViewsKey));
    if (stored.userType() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant entry = stored.toMap().value(key);
    if (entry.userType() != QMetaType::QByteArray)
        return std::nullopt;
    const QByteArray data = entry.toByteArray();
    if (data != lastData) {
        lastLayout = DockingLayoutArchive::decode(data);
        lastData = data;
    }
    return lastLayout;
}

bool storedDockedWindowsAre(const QStringList &identifiers)
{
    return TVXUIEnvironment::shared()->settings()->stringArrayForKey(
               QString::fromLatin1(TVXWindowContainerWindow::DockedWindowsKey)) == identifiers;
}

} // namespace

TVXWindowContainerWindow::TVXWindowContainerWindow(QWidget *parent)
    : TVXThemeWindow(parent), m_area(new TVXWindowDockingAreaView(this))
{
    m_area->hide(); // the base class holds its area without showing it
    QObject::connect(TVXUIEnvironment::shared(), &TVXUIEnvironment::willTerminate, this, [this] { m_savingDisabled = true; });
    m_savingDisabled = TVXUIEnvironment::shared()->isTerminating();
}

TVXWindowContainerWindow::~TVXWindowContainerWindow() = default;

void TVXWindowContainerWindow::setWindowDockingAreaView(TVXWindowDockingAreaView *area)
{
    m_area = area;
    if (area && area->parentWidget() != this) {
        area->setParent(this);
        area->hide();
    }
}

QSet<TVXDockableWindow *> TVXWindowContainerWindow::dockedWindows() const
{
    QSet<TVXDockableWindow *> windows;
    if (m_area)
        for (TVXWindowContainerView *pane : m_area->containers())
            if (pane->dockedWindow())
                windows.insert(pane->dockedWindow());
    return windows;
}

QStringList TVXWindowContainerWindow::dockedWindowIdentifiers() const
{
    QStringList identifiers;
    for (TVXDockableWindow *window : dockedWindows())
        identifiers.append(window->identifier());
    identifiers.sort();
    return identifiers;
}

QString TVXWindowContainerWindow::layoutKey(const QStringList &identifiers)
{
    QStringList sorted = identifiers;
    sorted.sort();
    sorted.removeDuplicates();
    return sorted.join(QLatin1Char('-'));
}

void TVXWindowContainerWindow::saveContainers()
{
    saveContainers(QByteArray());
}

void TVXWindowContainerWindow::saveContainers(const QByteArray &archived)
{
    // Nothing while saving is off or a layout is being read (the import saves when done), and nothing in the
    // middle of a drag: that layout holds a pane without a window.
    if (m_savingDisabled || !m_restorationEnabled || TVXUIEnvironment::shared()->isTerminating())
        return;
    for (const TVXDockableWindow *window : TVXDockableWindow::allWindows())
        if (window->isDragging())
            return;
    const QStringList docked = dockedWindowIdentifiers();
    if (archived.isEmpty() && m_area) {
        // The layout as it stands is kept already: nothing to write (nor to encode).
        const std::optional<DockingLayoutArchive::Node> kept = storedLayout(layoutKey(docked));
        if (kept && *kept == m_area->dockingLayout() && storedDockedWindowsAre(docked))
            return;
    }
    const QByteArray data = archived.isEmpty() ? archivedWindowDockingArea() : archived;
    if (data.isEmpty())
        return;
    Settings *settings = TVXUIEnvironment::shared()->settings();
    const QVariant stored = settings->value(QString::fromLatin1(WindowDockingAreaViewsKey));
    QVariantMap layouts = stored.userType() == QMetaType::QVariantMap ? stored.toMap() : QVariantMap();
    layouts.insert(layoutKey(docked), data);
    settings->setValue(QString::fromLatin1(WindowDockingAreaViewsKey), layouts);
    settings->setValue(QString::fromLatin1(DockedWindowsKey), docked);
}

bool TVXWindowContainerWindow::hasStoredTree(const DockingLayoutArchive::Node &layout) const
{
    if (layout.children.empty() || layout.children.front().kind != DockingLayoutArchive::Node::SplitView)
        return false; // no split views to save it after the layout
    const QStringList docked = dockedWindowIdentifiers();
    const std::optional<DockingLayoutArchive::Node> kept = storedLayout(layoutKey(docked));
    return kept && sameTree(*kept, layout) && storedDockedWindowsAre(docked);
}

bool TVXWindowContainerWindow::restoreContainer(const QString &windowIdentifier)
{
    if (!m_restorationEnabled)
        return false;
    QStringList identifiers = dockedWindowIdentifiers();
    identifiers.append(windowIdentifier);
    const QVariant stored = TVXUIEnvironment::shared()->settings()->value(QString::fromLatin1(WindowDockingAreaViewsKey));
    if (stored.userType() != QMetaType::QVariantMap)
        return false;
    const QVariant entry = stored.toMap().value(layoutKey(identifiers));
    if (entry.userType() != QMetaType::QByteArray)
        return false;
    return unarchiveWindowDockingArea(entry.toByteArray());
}

bool TVXWindowContainerWindow::unarchiveWindowDockingArea(const QByteArray &data)
{
    const std::optional<DockingLayoutArchive::Node> layout = decodeLayout(data);
    if (!layout)
        return false;
    const QSet<TVXDockableWindow *> before = dockedWindows();
    // The new tree is built apart and takes the old one's place in the area, which keeps its place and frame.
    m_restorationEnabled = false;
    TVXWindowDockingAreaView *area = m_area;
    QWidget *oldTree = nullptr;
    if (area) {
        oldTree = area->replaceTree(*layout, m_windowOpener);
    } else {
        area = TVXWindowDockingAreaView::fromLayout(*layout, m_windowOpener);
        setWindowDockingAreaView(area);
    }
    m_restorationEnabled = true;
    if (std::exchange(m_activationDeferred, false) && isVisible())
        activateWindow();
    // The layout's windows dock into this container from now on; a window docked before but not in the new layout
    // becomes a window of its own.
    const QSet<TVXDockableWindow *> after = dockedWindows();
    for (TVXDockableWindow *window : after)
        window->setContainerWindow(this);
    for (TVXDockableWindow *window : before)
        if (!after.contains(window) && window->isDocked())
            window->setDocked(false);
    TVXWindowDockingAreaView::discardTree(oldTree);
    fitToDockedWindows(layout->frame.height());
    area->updateWindowFrames();
    // The area as read (every split and window found) is kept as the data it came from, not written anew: its
    // frames are those of the layout until the container lays it out, and its split views save the laid-out
    // frames then. Over a stored layout of the same tree it is left to them alone: written now it would only be
    // written back at the next turn.
    if (!sameTree(area->dockingLayout(), *layout))
        saveContainers();
    else if (!hasStoredTree(*layout))
        saveContainers(data);
    return true;
}

void TVXWindowContainerWindow::activateForDockedWindow()
{
    if (!isVisible())
        return;
    if (m_restorationEnabled)
        activateWindow();
    else
        m_activationDeferred = true; // each activation is a request to the window system
}

QByteArray TVXWindowContainerWindow::archivedWindowDockingArea() const
{
    return m_area ? m_area->archiveToData() : QByteArray();
}

void TVXWindowContainerWindow::orderFrontFirstHiddenDockedWindow()
{
    if (!m_area)
        return;
    for (TVXWindowContainerView *pane : m_area->containers()) {
        TVXDockableWindow *window = pane->dockedWindow();
        if (window && window->isHidden()) {
            window->orderFront(); // brings back the layout of all of them
            return;
        }
    }
}

void TVXWindowContainerWindow::orderFront()
{
    TVXThemeWindow::orderFront();
    orderFrontFirstHiddenDockedWindow();
}

void TVXWindowContainerWindow::makeKeyAndOrderFront()
{
    TVXThemeWindow::makeKeyAndOrderFront();
    orderFrontFirstHiddenDockedWindow();
}

void TVXWindowContainerWindow::closeEvent(QCloseEvent *event)
{
    TVXThemeWindow::closeEvent(event);
    if (!event->isAccepted() || m_savingDisabled)
        return;
    // The docked windows close with it and keep their panes; the saved layout stays as it was.
    m_savingDisabled = true;
    for (TVXDockableWindow *window : dockedWindows())
        if (!window->isHidden())
            window->close();
    m_savingDisabled = TVXUIEnvironment::shared()->isTerminating();
}

void TVXWindowContainerWindow::showEvent(QShowEvent *event)
{
    TVXThemeWindow::showEvent(event);
    if (QWindow *handle = windowHandle(); handle && !handle->property("tvxScreenObserved").toBool()) {
        handle->setProperty("tvxScreenObserved", true);
        QObject::connect(handle, &QWindow::screenChanged, this, [this] {
            if (m_area)
                m_area->updateWindowFrames();
        });
    }
}

bool TVXWindowContainerWindow::event(QEvent *event)
{
    const bool result = TVXThemeWindow::event(event);
    if (event->type() == QEvent::WindowStateChange)
        didEnterOrExitFullScreen();
    return result;
}

void TVXWindowContainerWindow::didEnterOrExitFullScreen()
{
    if (m_area)
        m_area->updateWindowFrames();
    if (TVXUIEnvironment::shared()->isTerminating())
        return;
    Settings *settings = TVXUIEnvironment::shared()->settings();
    const bool full = isInFullScreen();
    if (settings->value(QString::fromLatin1(FullScreenKey)).toBool() != full)
        settings->setValue(QString::fromLatin1(FullScreenKey), full);
}
