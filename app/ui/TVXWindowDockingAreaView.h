#pragma once

#include "DockingLayoutArchive.h"
#include "TVXDockingDropZones.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "TVXDockableWindow.h"
class TVXSplitView;

// One pane of a docking area: the window docked in it lies inside it (the window is made part of the pane and
// becomes a window of its own again when it leaves). A pane made for a drag that has not ended has no window yet.
// Its identifier (object name) is the window's identifier followed by " Container View".
//
// Main thread only.
class TVXWindowContainerView : public QWidget {
    Q_OBJECT
public:
    explicit TVXWindowContainerView(QWidget *parent = nullptr);
    // A window still lying in the pane leaves with it, as a hidden window of its own.
    ~TVXWindowContainerView() override;

    TVXDockableWindow *dockedWindow() const { return m_dockedWindow; }
    // Makes window the pane's window and lays it into the pane (out of any pane it lay in before).
    void setDockedWindow(TVXDockableWindow *window);
    bool isHighlighted() const { return m_highlighted; }
    void setHightlighted(bool highlighted);
    // The pane's frame in global coordinates; empty when it is not in a window.
    QRect frameInScreenCoordinateSystem() const;
    // The pane's minimum size: window's minimum size when it has one, else the size its content needs.
    void addMinSizeConstraintsForWindow(TVXDockableWindow *window);
    // Lays the docked window back into the pane when it lies elsewhere (after a drag that ended here).
    void embedDockedWindow();
    // Takes the docked window out of the pane as a window of its own, hidden; the pane keeps naming it.
    void releaseDockedWindow();

    static QString identifierForWindow(const QString &windowIdentifier);

    // What the docked window needs at least (the window fills the pane; no layout lies between them).
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<TVXDockableWindow> m_dockedWindow;
    bool m_highlighted = false;
};

// The docking area of a container window: a tree whose leaves are panes (TVXWindowContainerView), one per docked
// window, and whose inner nodes are two-pane split views (TVXSplitView); the area itself holds at most one of
// them, filling it. Hovering a dragged window over a pane splits it; removing a pane collapses its split. The
// whole tree is written to and read from the docking layout archive (DockingLayoutArchive).
//
// Main thread only.
class TVXWindowDockingAreaView : public QWidget {
    Q_OBJECT
public:
    // The sides of the area, named as the layout archive's readers know them (the y axis points up there).
    enum Edge { MinXEdge = 0, MinYEdge = 1, MaxXEdge = 2, MaxYEdge = 3 };

    explicit TVXWindowDockingAreaView(QWidget *parent = nullptr);
    ~TVXWindowDockingAreaView() override;

    // The pane in which window would dock when dropped at point (area coordinates), splitting a pane when the
    // point is over another window's pane; none over a divider or outside the area (every pane without a window
    // is removed then) and none while the area is not shown.
    TVXWindowContainerView *windowContainerForPoint(const QPoint &point, TVXDockableWindow *window);
    // The pane a dragged window docks in when let go at point (area coordinates), through the drop zones shown over
    // the pane (or empty area) under the point: a pane only while the point is on a zone (one that appears under the
    // pointer as the drag starts, where the press was, counts once the pointer has left it and come back), made or
    // split to the zone's side as windowContainerForPoint() does, or anywhere over the window's own pane. None over a
    // divider or outside the area (panes without a window are removed then, as there) and while the area is not
    // shown. An empty area takes drops over the whole part of its window its container names
    // (TVXWindowContainerWindow::emptyAreaDropFrame()).
    TVXWindowContainerView *windowContainerForDrop(const QPoint &point, TVXDockableWindow *window);
    // Whether point (area coordinates) is still over the pane or empty area whose zones are shown; a pane made for
    // one of its zones lies within it.
    bool isOverDropTarget(const QPoint &point) const;
    // Where an empty area takes drops (global): its container's choice, else the area itself.
    QRect emptyDropFrame() const;
    // The drag has ended: the zones go.
    void endDrop();
    // The drop zones, once a drag has shown them.
    TVXDockingDropZones *dropZones() const { return m_dropZones; }
    // Removes a pane and collapses its split.
    void removeContainer(TVXWindowContainerView *container);
    void removeContainerForWindow(TVXDockableWindow *window);
    void removeUnusedContainers();
    // Lays every docked window into its pane.
    void updateWindowFrames();
    // The side of the whole area a point (area coordinates) is nearest to: the triangles cut by its diagonals,
    // a point on a diagonal going to the bottom, then to the right.
    Edge edgeForPoint(const QPoint &point) const;

    // The area's one subview (a pane or a split view), or none.
    QWidget *rootView() const { return m_root; }
    // Every pane, in tree order (left before right, top before bottom).
    QList<TVXWindowContainerView *> containers() const;
    // The view a point (area coordinates) falls on: a pane, a split view (its divider), the area when it is
    // empty; none outside the area.
    QWidget *hitTest(const QPoint &point) const;

    // Opens (making when needed) the window with an identifier: the container window's owner hands one in.
    using WindowOpener = std::function<void(const QString &identifier)>;

    DockingLayoutArchive::Node dockingLayout() const;
    QByteArray archiveToData() const;
    // A new area from an archive: each pane's window is opened by identifier with opener (when given) and docked
    // when it exists then; none for data that is not a layout archive.
    static TVXWindowDockingAreaView *unarchiveFromData(const QByteArray &data, const WindowOpener &opener = {});
    static TVXWindowDockingAreaView *fromLayout(const DockingLayoutArchive::Node &layout, const WindowOpener &opener = {});

    // Builds the tree of a layout apart (its windows opened by identifier with opener and docked) and shows it in
    // place of the area's tree, which it answers: left in the area until discardTree(), once the windows still lying
    // in it are seen to.
    QWidget *replaceTree(const DockingLayoutArchive::Node &layout, const WindowOpener &opener = {});
    // Takes a tree out for good: a window still lying in one of its panes leaves first, hidden.
    static void discardTree(QWidget *tree);

    // A split view laid out its panes anew (a divider the user moved, the split view resized with the container):
    // the windows are kept over their panes and, when every pane holds a window, the container saves the layout.
    void splitViewDidResizeSubviews(TVXSplitView *splitView);

    // Those of the root view, which fills the area (no layout lies between them).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Whether every pane holds a window (none waits for a drag to end) and no window is being dragged.
    bool isSettled() const;
    // Saves the layout once the resizes of one turn are done (and the window has painted).
    void queueSave();
    void setRootView(QWidget *view);
    void removePane(TVXWindowContainerView *container);
    TVXSplitView *makeSplitView(Qt::Orientation orientation);
    // The one pane of the empty area, for a window.
    TVXWindowContainerView *makeRootContainer(TVXDockableWindow *window);
    // Splits another window's pane in two halves, the new pane for window on the side of edge.
    TVXWindowContainerView *splitContainer(TVXWindowContainerView *pane, Edge edge, TVXDockableWindow *window);
    void removeContainerForWindow(TVXDockableWindow *window, QWidget *view);
    QWidget *build(const DockingLayoutArchive::Node &node, const WindowOpener &opener);

    QPointer<QWidget> m_root;
    bool m_saveQueued = false;
    // The drag's drop zones: the pane (or this area, when empty) they are shown over and its frame, the zone under
    // the pointer and the pane made for it. The frame is global: the area may move while the zones show.
    QPointer<TVXDockingDropZones> m_dropZones;
    QPointer<QWidget> m_dropTarget;
    QRect m_dropTargetRect;
    std::optional<TVXDockingDropZones::Zone> m_dropZone;
    QPointer<TVXWindowContainerView> m_dropPane;
    // The zone that appeared under the pointer as the drag started, not aimed at until the pointer leaves it.
    std::optional<TVXDockingDropZones::Zone> m_zoneUnderPointerAtShow;
    bool m_dragStarting = true; // the next drop step is a drag's first
};
