#pragma once

#include "TVXThemeWindow.h"

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <functional>

#include "DockingLayoutArchive.h"

class TVXDockableWindow;
class TVXWindowDockingAreaView;

// The themed window that owns the docking area the dockable windows dock into. It keeps the area's layout in the
// settings, one layout per set of docked windows (WindowDockingAreaViews, keyed by the windows' identifiers sorted
// and joined with "-", with the docked set of the last save in DockedWindows), brings back the saved layout when a
// docked window is shown again, imports and exports layouts for window-setup files, keeps FullScreen, and closes
// its docked windows with it. Nothing is written once the application terminates or while a window is dragged.
//
// The base class only holds the area; a subclass places it (TVXQuickAccessBarWindow). Main thread only.
class TVXWindowContainerWindow : public TVXThemeWindow {
    Q_OBJECT
public:
    static constexpr const char *WindowDockingAreaViewsKey = "WindowDockingAreaViews";
    static constexpr const char *DockedWindowsKey = "DockedWindows";
    static constexpr const char *FullScreenKey = "FullScreen";

    explicit TVXWindowContainerWindow(QWidget *parent = nullptr);
    ~TVXWindowContainerWindow() override;

    TVXWindowDockingAreaView *windowDockingAreaView() const { return m_area; }
    // Replaces the area (the old one is given back to the caller's care: deleted later unless kept).
    virtual void setWindowDockingAreaView(TVXWindowDockingAreaView *area);

    // The windows docked in the area's panes.
    QSet<TVXDockableWindow *> dockedWindows() const;
    QStringList dockedWindowIdentifiers() const;
    // The name of the layout of a set of windows: their identifiers sorted and joined with "-".
    static QString layoutKey(const QStringList &identifiers);

    void saveContainers();
    bool restoreContainer(const QString &windowIdentifier);
    // Replaces the area by the layout in data, opening its windows with the window opener and docking them; false
    // (nothing changed) when the data holds no layout.
    bool unarchiveWindowDockingArea(const QByteArray &data);
    // Opens the windows a layout names, by identifier (the owner's; none docks only windows that exist).
    void setWindowOpener(std::function<void(const QString &identifier)> opener) { m_windowOpener = std::move(opener); }
    QByteArray archivedWindowDockingArea() const;

    bool isContainerRestorationEnabled() const { return m_restorationEnabled; }
    bool isContainerSavingDisabled() const { return m_savingDisabled; }
    void setContainerSavingDisabled(bool disabled) { m_savingDisabled = disabled; }
    // A window docked into the container activates it: at once, or while a layout is read, once when it is read.
    void activateForDockedWindow();
    // Where a window dragged over the empty area docks into it (global); invalid: over the area itself.
    virtual QRect emptyAreaDropFrame() const { return {}; }
    // The set of docked windows has changed (a drop, a layout read, a pane taken out): a subclass fits its size to
    // it. areaHeight is the height the area wants when it gets its first window (0: no wish).
    virtual void fitToDockedWindows(int areaHeight = 0) { Q_UNUSED(areaHeight) }

    void orderFront() override;
    void makeKeyAndOrderFront() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Shows the first docked window that is hidden, which brings back the layout of all of them.
    void orderFrontFirstHiddenDockedWindow();

private:
    // Keeps archived as the area's layout (the area's own archive when empty).
    void saveContainers(const QByteArray &archived);
    void didEnterOrExitFullScreen();
    // Whether the settings keep a layout of the same tree under its key, with the windows of the layout as the docked
    // set, which the split views of the tree save again once they are laid out.
    bool hasStoredTree(const DockingLayoutArchive::Node &layout) const;

    QPointer<TVXWindowDockingAreaView> m_area;
    std::function<void(const QString &)> m_windowOpener;
    bool m_restorationEnabled = true;
    bool m_savingDisabled = false;
    bool m_activationDeferred = false;
};
