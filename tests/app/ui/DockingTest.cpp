#include "DockingLayoutArchive.h"
#include "DockingTestSupport.h"
#include "TVXSplitView.h"
#include "TVXTheme.h"

#include <QPushButton>

using Edge = TVXWindowDockingAreaView::Edge;

TEST(DockingAreaTest, EdgeForPointFollowsTheAreasDiagonals)
{
    TVXWindowDockingAreaView area;
    area.resize(400, 200);
    const struct {
        QPoint point;
        Edge edge;
    } cases[] = {
        {{200, 190}, TVXWindowDockingAreaView::MinYEdge}, // bottom
        {{390, 100}, TVXWindowDockingAreaView::MaxXEdge}, // right
        {{200, 10}, TVXWindowDockingAreaView::MaxYEdge},  // top
        {{10, 100}, TVXWindowDockingAreaView::MinXEdge},  // left
        {{100, 150}, TVXWindowDockingAreaView::MinYEdge}, // on the rising diagonal: bottom first
        {{300, 50}, TVXWindowDockingAreaView::MaxXEdge},  // on the falling diagonal: right before top
        {{200, 100}, TVXWindowDockingAreaView::MinYEdge}, // the middle lies on both
        {{50, 0}, TVXWindowDockingAreaView::MaxYEdge},
    };
    for (const auto &c : cases)
        EXPECT_EQ(area.edgeForPoint(c.point), c.edge) << c.point.x() << "," << c.point.y();
}

TEST_F(DockingTest, PaneForPointMakesSplitsAndReusesPanes)
{
    TestWindow *keys = window(QStringLiteral("VXFunctionKeysWindow"));
    TestWindow *calls = window(QStringLiteral("VXCallListViewControllerWindow"));
    LooseArea loose;
    TVXWindowDockingAreaView *a = loose.area;
    const auto local = [&](qreal fx, qreal fy) { return QPoint(int(a->width() * fx), int(a->height() * fy)); };

    // An empty area: one pane filling it, as large at least as the window needs.
    TVXWindowContainerView *first = a->windowContainerForPoint(local(0.5, 0.5), keys);
    ASSERT_TRUE(first);
    EXPECT_EQ(a->rootView(), first);
    EXPECT_EQ(first->minimumSize(), keys->minimumSize());
    EXPECT_EQ(a->windowContainerForPoint(local(0.3, 0.3), keys), first); // a pane without a window is reused
    first->setDockedWindow(keys);
    keys->setDocked(true);
    EXPECT_EQ(a->windowContainerForPoint(local(0.6, 0.6), keys), first); // its own pane: no split

    // Another window over the left triangle: a split side by side, the new pane on the left, two equal halves.
    TVXWindowContainerView *left = a->windowContainerForPoint(local(0.05, 0.5), calls);
    ASSERT_TRUE(left && left != first);
    auto *split = qobject_cast<TVXSplitView *>(a->rootView());
    ASSERT_TRUE(split);
    EXPECT_TRUE(split->isVertical());
    EXPECT_EQ(split->widget(0), left);
    EXPECT_EQ(split->widget(1), first);
    const QList<int> sizes = split->sizes();
    EXPECT_LE(std::abs(sizes[0] - sizes[1]), 1);
    EXPECT_EQ(sizes[0] + sizes[1] + split->handleWidth(), split->width());

    // Over the divider: nothing, and the pane waiting for a window goes.
    const QPoint divider = split->handle(1)->mapTo(a, split->handle(1)->rect().center());
    EXPECT_EQ(a->windowContainerForPoint(divider, calls), nullptr);
    EXPECT_EQ(a->rootView(), first);

    // Top triangle: stacked, the new pane on top; bottom: below.
    TVXWindowContainerView *top = a->windowContainerForPoint(local(0.5, 0.05), calls);
    split = qobject_cast<TVXSplitView *>(a->rootView());
    ASSERT_TRUE(split && top);
    EXPECT_FALSE(split->isVertical());
    EXPECT_EQ(split->widget(0), top);
    a->removeContainer(top);
    TVXWindowContainerView *bottom = a->windowContainerForPoint(local(0.5, 0.97), calls);
    split = qobject_cast<TVXSplitView *>(a->rootView());
    ASSERT_TRUE(split && bottom);
    EXPECT_EQ(split->widget(1), bottom);

    // Outside the area: nothing, unused panes removed; a hidden area answers nothing and removes nothing.
    EXPECT_EQ(a->windowContainerForPoint(QPoint(-10, -10), calls), nullptr);
    EXPECT_EQ(a->rootView(), first);
    TVXWindowContainerView *waiting = a->windowContainerForPoint(local(0.95, 0.5), calls);
    ASSERT_TRUE(waiting);
    loose.host.hide();
    EXPECT_EQ(a->windowContainerForPoint(QPoint(-10, -10), calls), nullptr);
    EXPECT_EQ(a->containers().size(), 2);
}

TEST_F(DockingTest, RemovingPanesCollapsesSplits)
{
    TVXWindowDockingAreaView *a = area();
    const QStringList ids{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    dockAt(window(ids[0]), emptyAreaZone());
    dockAt(window(ids[1]), zonePoint(window(ids[0]), TVXDockingDropZones::Right));  // right of A
    dockAt(window(ids[2]), zonePoint(window(ids[1]), TVXDockingDropZones::Bottom)); // below B
    ASSERT_EQ(a->containers().size(), 3);
    a->removeContainerForWindow(window(ids[1]));
    EXPECT_EQ(a->containers().size(), 2);
    auto *split = qobject_cast<TVXSplitView *>(a->rootView());
    ASSERT_TRUE(split);
    for (int i = 0; i < split->count(); ++i)
        EXPECT_TRUE(qobject_cast<TVXWindowContainerView *>(split->widget(i))); // the inner split collapsed
    a->removeContainerForWindow(window(ids[0]));
    EXPECT_TRUE(qobject_cast<TVXWindowContainerView *>(a->rootView()));
    a->removeContainerForWindow(window(ids[2]));
    EXPECT_EQ(a->rootView(), nullptr);
    EXPECT_TRUE(window(ids[2])->isWindow()); // the window left with its pane
}

TEST_F(DockingTest, ArchiveRoundTripKeepsTreeFramesAndWindows)
{
    dockAt(window(QStringLiteral("VXFunctionKeysWindow")), emptyAreaZone());
    dockAt(window(QStringLiteral("VXCallListViewControllerWindow")),
           zonePoint(window(QStringLiteral("VXFunctionKeysWindow")), TVXDockingDropZones::Right));
    dockAt(window(QStringLiteral("VXChatWindow")),
           zonePoint(window(QStringLiteral("VXCallListViewControllerWindow")), TVXDockingDropZones::Top));
    QApplication::processEvents();
    const DockingLayoutArchive::Node before = area()->dockingLayout();
    ASSERT_EQ(before.paneCount(), 3);
    const QByteArray data = container->archivedWindowDockingArea();
    EXPECT_TRUE(data.contains("VXWindowDockingAreaView") && data.contains("VXSplitView") &&
                data.contains("VXWindowContainerView") && data.contains("VXDockableWindow") && data.contains("\"root\"") &&
                data.contains("dockedWindow"));

    ASSERT_TRUE(container->unarchiveWindowDockingArea(data));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return area()->dockingLayout() == before; }));
    for (const char *id : {"VXFunctionKeysWindow", "VXCallListViewControllerWindow", "VXChatWindow"}) {
        TestWindow *w = window(QString::fromLatin1(id));
        EXPECT_TRUE(w->isDocked());
        EXPECT_TRUE(w->isEmbedded());
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(id) + QStringLiteral(" Container View"));
    }
}

TEST(DockingArchiveTest, CorruptArchivesDecodeToNothing)
{
    const auto wrap = [](const QByteArray &inner) {
        return QByteArray(
                   "<archive version=\"1\"><object key=\"root\" class=\"VXWindowDockingAreaView\" frame=\"0 0 100 100\">") +
               inner + "</object></archive>";
    };
    const QByteArray pane = "<object class=\"VXWindowContainerView\" frame=\"0 0 10 10\"/>";
    QByteArray deep = pane;
    for (int i = 0; i < 40; ++i)
        deep = "<object class=\"VXSplitView\" frame=\"0 0 10 10\" vertical=\"true\">" + deep + pane + "</object>";
    QByteArray many;
    for (int i = 0; i < 70; ++i)
        many = "<object class=\"VXSplitView\" frame=\"0 0 10 10\" vertical=\"false\">" + pane + (many.isEmpty() ? pane : many) +
               "</object>";
    const QByteArray valid = wrap(pane);
    const QList<std::pair<const char *, QByteArray>> cases = {
        {"empty", QByteArray()},
        {"not xml", QByteArray("\x00\x01garbage", 9)},
        {"property list", "<?xml version=\"1.0\"?><plist><dict/></plist>"},
        {"truncated", valid.left(valid.size() - 12)},
        {"wrong version", QByteArray(valid).replace("version=\"1\"", "version=\"2\"")},
        {"no root key", QByteArray(valid).replace("key=\"root\"", "key=\"other\"")},
        {"root not an area",
         "<archive version=\"1\"><object key=\"root\" class=\"VXSplitView\" frame=\"0 0 1 1\" vertical=\"true\"/></archive>"},
        {"unknown class", wrap("<object class=\"NSView\" frame=\"0 0 10 10\"/>")},
        {"split with one pane",
         wrap("<object class=\"VXSplitView\" frame=\"0 0 10 10\" vertical=\"true\">" + pane + "</object>")},
        {"split with three panes",
         wrap("<object class=\"VXSplitView\" frame=\"0 0 10 10\" vertical=\"true\">" + pane + pane + pane + "</object>")},
        {"pane with a child", wrap("<object class=\"VXWindowContainerView\" frame=\"0 0 10 10\">" + pane + "</object>")},
        {"area with two", wrap(pane + pane)},
        {"nested area", wrap("<object class=\"VXWindowDockingAreaView\" frame=\"0 0 1 1\"/>")},
        {"bad frame", wrap("<object class=\"VXWindowContainerView\" frame=\"0 0 ten 10\"/>")},
        {"negative size", wrap("<object class=\"VXWindowContainerView\" frame=\"0 0 -5 10\"/>")},
        {"huge frame", wrap("<object class=\"VXWindowContainerView\" frame=\"0 0 99999999 10\"/>")},
        {"bad orientation",
         wrap("<object class=\"VXSplitView\" frame=\"0 0 10 10\" vertical=\"yes\">" + pane + pane + "</object>")},
        {"window on a split",
         wrap("<object class=\"VXSplitView\" frame=\"0 0 10 10\" vertical=\"true\"><object key=\"dockedWindow\" "
              "class=\"VXDockableWindow\" identifier=\"X\"/>" +
              pane + pane + "</object>")},
        {"empty window identifier",
         wrap("<object class=\"VXWindowContainerView\" frame=\"0 0 10 10\"><object key=\"dockedWindow\" "
              "class=\"VXDockableWindow\" identifier=\"\"/></object>")},
        {"too deep", wrap(deep)},
        {"too many panes", wrap(many)},
        {"too large", wrap(pane) + QByteArray(DockingLayoutArchive::MaxBytes, ' ')},
        {"second archive", valid + valid},
    };
    for (const auto &[name, data] : cases)
        EXPECT_FALSE(DockingLayoutArchive::decode(data)) << name;
    EXPECT_TRUE(DockingLayoutArchive::decode(valid));
    EXPECT_EQ(DockingLayoutArchive::decode(valid)->paneCount(), 1);
    EXPECT_EQ(TVXWindowDockingAreaView::unarchiveFromData(QByteArray("junk")), nullptr);
}

TEST_F(DockingTest, ImportOfADamagedLayoutChangesNothing)
{
    dockAt(window(QStringLiteral("A")), emptyAreaZone());
    const DockingLayoutArchive::Node before = area()->dockingLayout();
    TVXWindowDockingAreaView *areaBefore = area();
    EXPECT_FALSE(container->unarchiveWindowDockingArea(QByteArray("<archive version=\"1\"></archive>")));
    EXPECT_FALSE(container->unarchiveWindowDockingArea(QByteArray()));
    EXPECT_EQ(area(), areaBefore);
    EXPECT_EQ(area()->dockingLayout(), before);
    EXPECT_TRUE(window(QStringLiteral("A"))->isDocked());
}

TEST_F(DockingTest, WhatArmsADrag)
{
    EXPECT_TRUE(TVXDockableWindow::pressArmsDrag(false, false, false, false));
    EXPECT_FALSE(TVXDockableWindow::pressArmsDrag(true, false, false, false));
    EXPECT_FALSE(TVXDockableWindow::pressArmsDrag(false, true, false, false));
    EXPECT_FALSE(TVXDockableWindow::pressArmsDrag(false, false, true, false));
    EXPECT_FALSE(TVXDockableWindow::pressArmsDrag(false, false, false, true));

    TestWindow *w = window(QStringLiteral("A"));
    w->show();
    const auto pressAt = [&](QWidget *target, const QPoint &local, QEvent::Type type = QEvent::MouseButtonPress) {
        QWidget *receiver = target;
        const QPoint global = target->mapToGlobal(local);
        // Delivered the way the application does: to the widget under the point, up to a parent that takes it.
        QMouseEvent event(type, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(receiver, &event);
        const bool armed = w->shouldStartDragging();
        // Let go in the title bar's middle, off its buttons: a press on the close button is not a click.
        send(w, QEvent::MouseButtonRelease, w->mapToGlobal(QPoint(w->width() / 2, 10)), Qt::LeftButton, Qt::NoButton);
        w->setFrame(w->geometry()); // back to idle
        return armed;
    };
    EXPECT_TRUE(pressAt(w, QPoint(w->width() / 2, 10)));                               // title bar
    EXPECT_TRUE(pressAt(w->label, QPoint(2, 2)));                                      // background label
    EXPECT_FALSE(pressAt(w, QPoint(w->width() / 2, 10), QEvent::MouseButtonDblClick)); // double click
    const QPoint close = w->titlebar()->buttonRect(TVXThemeWindowTitlebar::CloseButton).center();
    EXPECT_FALSE(pressAt(w, close));                           // close button (the window draws its title bar)
    EXPECT_FALSE(pressAt(w->field, QPoint(5, 5)));             // text field
    EXPECT_FALSE(pressAt(w->table->viewport(), QPoint(5, 5))); // table
    EXPECT_TRUE(TVXDockableWindow::isInteractiveView(w->table->viewport(), w));
    EXPECT_TRUE(TVXDockableWindow::isTitlebarButton(close, w));
    EXPECT_FALSE(TVXDockableWindow::isInteractiveView(w->label, w));
    w->showFullScreen();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return w->isInFullScreen(); }));
    EXPECT_FALSE(pressAt(w, QPoint(w->width() / 2, 60))); // full screen

    // Armed: a release without moving keeps it armed; the next drag starts dragging.
    w->showNormal();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !w->isInFullScreen(); }));
    send(w, QEvent::MouseButtonPress, w->mapToGlobal(QPoint(w->width() / 2, 10)), Qt::LeftButton, Qt::LeftButton);
    send(w, QEvent::MouseButtonRelease, w->mapToGlobal(QPoint(w->width() / 2, 10)), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(w->shouldStartDragging());
    // Within the drag distance nothing moves; past it the drag starts.
    const QPoint pressed = w->pos();
    const int distance = QApplication::startDragDistance();
    send(w, QEvent::MouseMove, w->mapToGlobal(QPoint(w->width() / 2 + distance - 3, 12)), Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(w->isDragging());
    EXPECT_TRUE(w->shouldStartDragging());
    EXPECT_EQ(w->pos(), pressed);
    send(w, QEvent::MouseMove, w->mapToGlobal(QPoint(w->width() / 2 + distance + 5, 12)), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(w->isDragging());
    EXPECT_FALSE(w->shouldStartDragging());
    send(w, QEvent::MouseButtonRelease, w->mapToGlobal(QPoint(w->width() / 2, 10)), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(w->isDragging());
}

TEST_F(DockingTest, DroppingOnItsOwnPaneSnapsBack)
{
    TestWindow *w = window(QStringLiteral("A"));
    dockAt(w, emptyAreaZone());
    ASSERT_TRUE(w->isDocked());
    TVXWindowContainerView *pane = area()->containers().value(0);
    ASSERT_TRUE(pane);
    EXPECT_EQ(w->parentWidget(), pane);
    EXPECT_EQ(w->styleMask(), TVXDockableWindow::DockedStyleMask);

    drag(w, {areaPoint(0.45, 0.4), areaPoint(0.4, 0.45)}, false);
    EXPECT_TRUE(w->isDragging());
    EXPECT_TRUE(w->isWindow()); // it follows the pointer as a window of its own
    EXPECT_EQ(w->potentialContainer(), pane);
    EXPECT_TRUE(pane->isHighlighted());
    EXPECT_TRUE(w->isDocked());
    send(w, QEvent::MouseButtonRelease, areaPoint(0.4, 0.45), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(area()->containers(), QList<TVXWindowContainerView *>{pane});
    EXPECT_EQ(w->parentWidget(), pane);
    EXPECT_FALSE(pane->isHighlighted());
    EXPECT_TRUE(w->isDocked());
}

// Whether the marks as drawn show the highlight colour anywhere.
bool showsHighlight(QWidget *zones)
{
    const QImage picture = zones->grab().toImage();
    const QRgb highlight = tvx_selectedControlColor().rgb();
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if ((picture.pixel(x, y) & 0xffffff) == (highlight & 0xffffff))
                return true;
    return false;
}

// A window of its own lying over the bar window with nothing docked (its whole content under the title bar takes a
// drop then): a press and a move within the drag distance move and dock nothing, also where the zone shows; a drag
// that makes the zone appear under the pointer does not dock there until the pointer has left it and come back; a
// drag elsewhere goes where it is let go.
TEST_F(DockingTest, AWindowOverTheAreaDocksOnlyOnAZoneItWasDraggedOnto)
{
    using Zones = TVXDockingDropZones;
    TestWindow *w = window(QStringLiteral("A"));
    w->orderFront();
    const QRect dropFrame = container->emptyAreaDropFrame();
    const QPoint zone = emptyAreaZone();
    // Its title bar's middle where the zone will show.
    w->move(zone - QPoint(w->width() / 2, TVXThemeWindow::TitlebarHeight / 2));
    const QPoint start = w->pos();
    const QPoint press = w->mapToGlobal(QPoint(w->width() / 2, TVXThemeWindow::TitlebarHeight / 2));
    ASSERT_EQ(press, zone);

    const int distance = QApplication::startDragDistance();
    drag(w, {press + QPoint(2, 1), press + QPoint(distance - 2, 0)});
    EXPECT_FALSE(w->isDocked());
    EXPECT_EQ(w->pos(), start);
    EXPECT_FALSE(area()->dropZones() && area()->dropZones()->isShown());

    // Past the drag distance, still on the zone that appears under the pointer: shown, not lit, nothing docks.
    drag(w, {press + QPoint(distance + 2, 0), press + QPoint(distance + 4, 0)}, false);
    ASSERT_TRUE(w->isDragging());
    Zones *zones = area()->dropZones();
    ASSERT_TRUE(zones);
    EXPECT_TRUE(zones->isShown());
    EXPECT_EQ(zones->target(), dropFrame);
    EXPECT_EQ(zones->layout(), Zones::Middle);
    EXPECT_FALSE(zones->litZone());
    EXPECT_FALSE(w->potentialContainer());
    // What is drawn says the same: no highlight colour on a mark that is not lit.
    EXPECT_FALSE(showsHighlight(zones));
    send(w, QEvent::MouseButtonRelease, press + QPoint(distance + 4, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(w->isDocked());
    EXPECT_TRUE(w->isWindow());
    EXPECT_EQ(w->pos(), start + QPoint(distance + 4, 0));
    EXPECT_TRUE(area()->containers().isEmpty());
    EXPECT_FALSE(zones->isShown());
    EXPECT_TRUE(container->isBarOnly());

    // Off the zone and onto it again: it lights up and the area has the pane the window would fill; off it, both go.
    const QPoint again = w->mapToGlobal(QPoint(w->width() / 2, TVXThemeWindow::TitlebarHeight / 2));
    drag(w, {again + QPoint(distance + 2, 0), besideZone(zone), zone}, false);
    EXPECT_EQ(zones->litZone(), Zones::Centre);
    EXPECT_TRUE(showsHighlight(zones));
    ASSERT_TRUE(w->potentialContainer());
    EXPECT_EQ(area()->rootView(), w->potentialContainer());
    send(w, QEvent::MouseMove, besideZone(zone), Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(zones->litZone());
    EXPECT_FALSE(showsHighlight(zones));
    EXPECT_FALSE(w->potentialContainer());
    EXPECT_TRUE(area()->containers().isEmpty());
    // Let go on the zone (no move seen there): it counts where the button went up.
    send(w, QEvent::MouseButtonRelease, zone, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(w->isDocked());
    EXPECT_TRUE(w->isEmbedded());
    EXPECT_FALSE(zones->isShown());
    EXPECT_EQ(settings->stringArrayForKey(QStringLiteral("DockedWindows")), QStringList{QStringLiteral("A")});
}

// Over another window's pane the zones lie at its four sides; each takes that half of the pane, the split following
// the pointer from zone to zone, and the pane whole again between them.
TEST_F(DockingTest, EachSideZoneOfAPaneSplitsItOnThatSide)
{
    using Zones = TVXDockingDropZones;
    TestWindow *a = window(QStringLiteral("A"));
    TestWindow *b = window(QStringLiteral("B"));
    dockAt(a, emptyAreaZone());
    ASSERT_TRUE(a->isDocked());
    QWidget *paneA = a->parentWidget();
    const QRect frameA(paneA->mapToGlobal(QPoint(0, 0)), paneA->size());
    b->orderFront();
    b->move(frameA.topLeft() + QPoint(20, 20));
    const QPoint insideA = frameA.topLeft() + QPoint(frameA.width() / 4, frameA.height() / 4);
    drag(b, {insideA}, false);
    Zones *zones = area()->dropZones();
    ASSERT_TRUE(zones && zones->isShown());
    EXPECT_EQ(zones->target(), frameA);
    EXPECT_EQ(zones->layout(), Zones::Sides);
    EXPECT_EQ(area()->containers().size(), 1);

    const struct {
        Zones::Zone zone;
        Qt::Orientation orientation; // of the split
        bool first;                  // the new pane before A's (left or top)
    } cases[] = {
        {Zones::Left, Qt::Horizontal, true},
        {Zones::Top, Qt::Vertical, true},
        {Zones::Right, Qt::Horizontal, false},
        {Zones::Bottom, Qt::Vertical, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.zone));
        const QPoint mark = Zones::markRect(frameA, c.zone).center();
        send(b, QEvent::MouseMove, mark, Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(zones->litZone(), c.zone);
        EXPECT_EQ(zones->target(), frameA); // the zones stay where they were while the split changes under them
        auto *split = qobject_cast<TVXSplitView *>(area()->rootView());
        ASSERT_TRUE(split);
        EXPECT_EQ(split->orientation(), c.orientation);
        ASSERT_EQ(split->count(), 2);
        EXPECT_EQ(split->widget(c.first ? 0 : 1), b->potentialContainer());
        EXPECT_EQ(split->widget(c.first ? 1 : 0), paneA);
        EXPECT_TRUE(b->potentialContainer()->isHighlighted());
        send(b, QEvent::MouseMove, insideA, Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(area()->rootView(), paneA);
        EXPECT_FALSE(b->potentialContainer());
    }
    // Let go between the zones: nothing docks.
    send(b, QEvent::MouseButtonRelease, insideA, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(b->isDocked());
    EXPECT_EQ(area()->rootView(), paneA);
    EXPECT_EQ(container->dockedWindowIdentifiers(), QStringList{QStringLiteral("A")});

    dockAt(b, zonePoint(a, Zones::Bottom));
    EXPECT_TRUE(b->isDocked());
    EXPECT_EQ(container->dockedWindowIdentifiers(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_GT(b->mapToGlobal(QPoint(0, 0)).y(), a->mapToGlobal(QPoint(0, 0)).y());
}

TEST_F(DockingTest, DraggingOutUndocksAtOnceWithOneDockedSuffix)
{
    TestWindow *w = window(QStringLiteral("A"));
    EXPECT_EQ(w->frameAutosaveName(), QStringLiteral("A"));
    for (int round = 0; round < 2; ++round) {
        dockAt(w, emptyAreaZone());
        ASSERT_TRUE(w->isDocked());
        EXPECT_EQ(w->frameAutosaveName(), QStringLiteral("A-Docked"));
        EXPECT_FALSE(w->canBecomeMainWindow());
        // Out of the area: undocked at the first move outside, while the drag goes on.
        drag(w, {areaPoint(0.5, 0.5), container->mapToGlobal(QPoint(-200, -200))}, false);
        EXPECT_TRUE(w->isDragging());
        EXPECT_FALSE(w->isDocked());
        EXPECT_EQ(w->styleMask(), TVXThemeWindow::StandardStyleMask);
        EXPECT_EQ(w->frameAutosaveName(), QStringLiteral("A"));
        EXPECT_TRUE(area()->containers().isEmpty());
        send(w, QEvent::MouseButtonRelease, container->mapToGlobal(QPoint(-200, -200)), Qt::LeftButton, Qt::NoButton);
        EXPECT_TRUE(w->isWindow());
        EXPECT_TRUE(w->isVisible());
        EXPECT_FALSE(w->isDocked());
    }
}

TEST_F(DockingTest, MovingToAnotherWindowsPaneCollapsesTheOldSplit)
{
    TestWindow *a = window(QStringLiteral("A"));
    TestWindow *b = window(QStringLiteral("B"));
    TestWindow *c = window(QStringLiteral("C"));
    dockAt(a, emptyAreaZone());
    dockAt(b, zonePoint(a, TVXDockingDropZones::Right)); // A | B
    ASSERT_EQ(area()->containers().size(), 2);
    // C into A's pane, at its top; then, in the same drag, over B's: A's split goes at the first move over B.
    const QPoint overB = zonePoint(b, TVXDockingDropZones::Top);
    const QPoint overA = zonePoint(a, TVXDockingDropZones::Top);
    drag(c, {besideZone(overA), overA}, false);
    EXPECT_EQ(area()->containers().size(), 3);
    send(c, QEvent::MouseMove, besideZone(overB), Qt::NoButton, Qt::LeftButton);
    send(c, QEvent::MouseMove, overB, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(area()->containers().size(), 3); // A back whole, B split for C
    send(c, QEvent::MouseButtonRelease, overB, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(c->isDocked());
    auto *root = qobject_cast<TVXSplitView *>(area()->rootView());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->widget(0), a->parentWidget()); // A whole on the left
    auto *right = qobject_cast<TVXSplitView *>(root->widget(1));
    ASSERT_TRUE(right);
    EXPECT_EQ(right->widget(0), c->parentWidget()); // C above B
    EXPECT_EQ(right->widget(1), b->parentWidget());
}

// The layout kept under the key of A and B, as read back from the settings.
static std::optional<DockingLayoutArchive::Node> storedLayoutOfAAndB(Settings *settings)
{
    const QVariantMap layouts =
        settings->dictionaryForKey(QString::fromLatin1(TVXWindowContainerWindow::WindowDockingAreaViewsKey));
    return DockingLayoutArchive::decode(layouts.value(QStringLiteral("A-B")).toByteArray());
}

TEST_F(DockingTest, DraggingADividerSavesTheLayout)
{
    dockAt(window(QStringLiteral("A")), emptyAreaZone());
    dockAt(window(QStringLiteral("B")), zonePoint(window(QStringLiteral("A")), TVXDockingDropZones::Right)); // A | B
    auto *split = qobject_cast<TVXSplitView *>(area()->rootView());
    ASSERT_TRUE(split);
    const int leftBefore = split->sizes().at(0);

    // The divider taken by the mouse and moved 90 points to the left, through a point on the way.
    QSplitterHandle *handle = split->handle(1);
    const QPoint from = handle->mapToGlobal(handle->rect().center());
    const QPoint to = from - QPoint(90, 0);
    send(handle, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(handle, QEvent::MouseMove, from - QPoint(30, 0), Qt::NoButton, Qt::LeftButton);
    send(handle, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(handle, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    EXPECT_NEAR(split->sizes().at(0), leftBefore - 90, 1);

    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const auto stored = storedLayoutOfAAndB(settings.get());
        return stored && *stored == area()->dockingLayout();
    }));
    const auto stored = storedLayoutOfAAndB(settings.get());
    const DockingLayoutArchive::Node &root = stored->children.front();
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].frame.width(), split->sizes().at(0));
    EXPECT_EQ(root.children[0].dockedWindow, QStringLiteral("A"));
    EXPECT_EQ(root.children[1].frame.width(), split->sizes().at(1));
    EXPECT_EQ(settings->value(QStringLiteral("DockedWindows")).toStringList(), QStringList({"A", "B"}));
}

TEST_F(DockingTest, ResizingTheContainerSavesTheLayout)
{
    dockAt(window(QStringLiteral("A")), emptyAreaZone());
    dockAt(window(QStringLiteral("B")), zonePoint(window(QStringLiteral("A")), TVXDockingDropZones::Bottom)); // A over B
    ASSERT_TRUE(qobject_cast<TVXSplitView *>(area()->rootView()));
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const auto stored = storedLayoutOfAAndB(settings.get());
        return stored && *stored == area()->dockingLayout();
    }));
    const QSize areaBefore = area()->size();

    // Larger and smaller again: each re-layout of the split views is kept.
    for (const QSize &grow : {QSize(160, 120), QSize(-60, -40)}) {
        container->resize(container->size() + grow);
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            const auto stored = storedLayoutOfAAndB(settings.get());
            return area()->size() != areaBefore && stored && *stored == area()->dockingLayout();
        })) << grow.width()
            << "x" << grow.height();
        const auto stored = storedLayoutOfAAndB(settings.get());
        EXPECT_EQ(stored->frame.size(), area()->size());
        const DockingLayoutArchive::Node &root = stored->children.front();
        EXPECT_FALSE(root.vertical);
        EXPECT_EQ(root.frame.size(), area()->size());
        ASSERT_EQ(root.children.size(), 2u);
        EXPECT_EQ(root.children[0].frame.width(), area()->width());
        EXPECT_EQ(root.children[0].frame.height() + root.children[1].frame.height() + TVXSplitView::DividerThickness,
                  area()->height());
    }
}
