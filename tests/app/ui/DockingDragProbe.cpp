// Drags dockable windows with the X server's own pointer (XTest) on the display in DISPLAY: into the container, a
// little over it (no docking), beside a docked window, and out again. Prints each step it checked; exits 0 when all
// held. DockingX11Test runs it on a virtual X server.
#include "ProbeSupport.h"
#include "TVXDockableWindow.h"
#include "TVXQuickAccessBarWindowController.h"
#include "TVXWindowDockingAreaView.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cstdio>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using Probe::check;

// The X server's pointer, moved and pressed through XTest on a connection of its own. Each step waits until the
// application has seen it.
class Pointer : public QObject {
public:
    // The filter goes on qApp, so a QApplication must exist before a Pointer is made; from then on
    // it sees the mouse events of all the application's widgets, whichever window is hit.
    Pointer() : m_display(XOpenDisplay(nullptr)) { qApp->installEventFilter(this); }
    ~Pointer()
    {
        // A failed open leaves the pointer null, which XCloseDisplay must not be given.
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool isOpen() const { return m_display; }
    void moveTo(const QPoint &p)
    {
        // The screen number -1 keeps the pointer on its current screen; the last argument is a
        // delay, and CurrentTime is 0, so the move happens at once.
        XTestFakeMotionEvent(m_display, -1, p.x(), p.y(), CurrentTime);
        // Sends the buffered request and waits for the server to handle it; without this the wait
        // below could run with the move still unsent.
        XSync(m_display, False);
        // The result is dropped: after five seconds without the event the step simply returns, and
        // the caller's next check shows what is missing.
        TestSupport::waitUntil([&] { return m_seen == p; }, 5000);
    }
    // Moves there in steps, letting the application see each.
    void glideTo(const QPoint &to, int steps = 8)
    {
        const QPoint from = QCursor::pos();
        // Multiplying before dividing makes the last step land on the target itself. From x 100 to
        // 180 in 8 steps the pointer stops at 110, 120 and so on up to 180.
        for (int i = 1; i <= steps; ++i)
            moveTo(from + (to - from) * i / steps);
    }
    void button(bool down)
    {
        // Taken before the event is sent, so a quick delivery is not missed. One press can pass
        // the filter more than once, for the native window and then for a widget, hence the test
        // for more than before instead of exactly one more.
        const int before = m_buttons;
        XTestFakeButtonEvent(m_display, 1, down ? True : False, CurrentTime);
        XSync(m_display, False);
        TestSupport::waitUntil([&] { return m_buttons > before; }, 5000);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseMove)
            m_seen = static_cast<QMouseEvent *>(event)->globalPos();
        else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)
            ++m_buttons;
        // False lets the event go on to its receiver; true would swallow it and no drag could
        // start.
        return false;
    }

private:
    Display *m_display;
    // Starts at (0, 0), so a first move to that very point would return without waiting.
    QPoint m_seen;
    int m_buttons = 0;
};

class ProbeWindow : public TVXDockableWindow {
public:
    explicit ProbeWindow(const QString &identifier)
    {
        // The identifier doubles as title and label text, and is what the docked list and the
        // saved layout are compared with at the end of main.
        setIdentifier(identifier);
        setTitle(identifier);
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        layout->addWidget(new QLabel(identifier, content));
        setContentView(content);
        setMinimumSize(120, 100);
    }
};

// Whether X stacks window above other (both children of the root window), by the windows' native handles.
bool stackedAbove(WId window, WId other)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    // -1 stands for not found, since 0 is a valid place: the bottom of the stack.
    int windowIndex = -1;
    int otherIndex = -1;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) { // bottom to top
            if (children[i] == window)
                windowIndex = int(i);
            if (children[i] == other)
                otherIndex = int(i);
        }
        XFree(children);
    }
    XCloseDisplay(display);
    // Both must have been found among the root's direct children; a window that sits inside
    // another one, such as a window manager's frame, gives false.
    return windowIndex >= 0 && otherIndex >= 0 && windowIndex > otherIndex;
}

} // namespace

int main(int argc, char **argv)
{
    Probe::Application application(argc, argv);
    Settings &settings = application.settings;
    Pointer pointer;
    if (!pointer.isOpen()) {
        std::printf("FAILED no X display\n");
        return 2;
    }

    TVXQuickAccessBarWindowController controller;
    TVXQuickAccessBarWindow *container = controller.window();
    container->setGeometry(0, 0, 800, 600);
    container->show();
    ProbeWindow a(QStringLiteral("A")), b(QStringLiteral("B"));
    a.setContainerWindow(container);
    b.setContainerWindow(container);
    // The container ends at x 800, so both windows start clear of it, and of each other: A ends at
    // y 260, B begins at 400.
    a.setGeometry(900, 40, 300, 220);
    b.setGeometry(900, 400, 300, 220);
    a.show();
    b.show();
    TVXWindowDockingAreaView *area = container->windowDockingAreaView();
    check(TestSupport::waitUntil([&] { return area->isVisible() && a.isVisible() && b.isVisible() && a.x() == 900; }, 10000),
          "windows placed");
    check(TestSupport::waitUntil([&] { return container->isBarOnly() && container->height() < 200; }),
          "nothing docked: the container is as tall as its bar");
    const int barOnly = container->height();

    // Worked out afresh at each call, and through mapToGlobal, so it also holds for a docked
    // window, whose own position is relative to its parent.
    const auto titleOf = [](QWidget *w) { return w->mapToGlobal(QPoint(w->width() / 2, TVXThemeWindow::TitlebarHeight / 2)); };
    const auto areaPoint = [&](qreal fx, qreal fy) {
        return area->mapToGlobal(QPoint(int(area->width() * fx), int(area->height() * fy)));
    };

    // A into the empty area, through the zone over the bar.
    const QPoint barZone = TVXDockingDropZones::markRect(container->emptyAreaDropFrame(), TVXDockingDropZones::Centre).center();
    pointer.moveTo(titleOf(&a));
    pointer.button(true);
    check(TestSupport::waitUntil([&] { return a.shouldStartDragging(); }), "press on the title bar arms");
    // A zone that appears right under the pointer docks nothing, so the drag first stops three
    // mark sizes to the right and then comes onto the zone from its side.
    pointer.glideTo(barZone + QPoint(3 * TVXDockingDropZones::MarkSize, 0));
    pointer.glideTo(barZone, 3);
    check(a.isDragging() && a.potentialContainer(), "dragged over the bar, a pane waits");
    // The window was taken at the middle of its title bar, so its corner stays half its width, 150
    // of 300, to the left of the pointer.
    check(a.pos() == barZone - QPoint(a.width() / 2, TVXThemeWindow::TitlebarHeight / 2), "the window follows the pointer");
    pointer.button(false);
    check(TestSupport::waitUntil([&] { return a.isDocked() && a.isEmbedded(); }), "dropped: docked in its pane");
    check(TestSupport::waitUntil([&] { return a.mapToGlobal(QPoint(0, 0)) == area->mapToGlobal(QPoint(0, 0)); }),
          "the pane fills the area");
    // 220 is A's height before docking; the container's minimum height wins if it is larger.
    check(TestSupport::waitUntil([&] { return container->height() == std::max(barOnly + 220, container->minimumHeight()); }),
          "the container grows by the window's height");

    // B laid over the area and moved a little there: it stays a window of its own where it was let go, while the
    // zones the area shows lie above it on the screen.
    b.move(areaPoint(0.1, 0.1));
    check(TestSupport::waitUntil([&] { return b.pos() == areaPoint(0.1, 0.1); }), "B over the area");
    const QPoint bStart = b.pos();
    pointer.moveTo(titleOf(&b));
    pointer.button(true);
    TestSupport::waitUntil([&] { return b.shouldStartDragging(); });
    // The target is fixed before the glide starts. The first of the three steps is (10, 4), 14 in
    // Manhattan length, which already exceeds the usual drag distance of 10.
    pointer.glideTo(titleOf(&b) + QPoint(30, 12), 3);
    TVXDockingDropZones *zones = area->dropZones();
    check(b.isDragging() && zones && zones->isShown() && !zones->litZone(), "the zones of A's pane show, none lit");
    // The handles are tested first because a widget without a native window has none, and winId
    // would then be called on null.
    check(
        zones->windowHandle() && b.windowHandle() &&
            TestSupport::waitUntil([&] { return stackedAbove(zones->windowHandle()->winId(), b.windowHandle()->winId()); }, 3000),
        "the zones lie above the dragged window");
    pointer.button(false);
    check(TestSupport::waitUntil([&] { return !b.isDragging(); }), "let go");
    check(!b.isDocked() && b.isWindow() && b.pos() == bStart + QPoint(30, 12), "a small move does not dock it");
    check(!zones->isShown(), "the zones go with the drag");

    // B beside it, on the zone at A's right.
    const QPoint rightOfA =
        TVXDockingDropZones::markRect(QRect(a.mapToGlobal(QPoint(0, 0)), a.size()), TVXDockingDropZones::Right).center();
    pointer.moveTo(titleOf(&b));
    pointer.button(true);
    TestSupport::waitUntil([&] { return b.shouldStartDragging(); });
    pointer.glideTo(rightOfA);
    check(zones->litZone() == TVXDockingDropZones::Right, "the zone under the pointer lights up");
    pointer.button(false);
    check(TestSupport::waitUntil([&] { return b.isDocked() && a.isDocked(); }), "second window docked");
    // An even split of the 800 wide container puts B near 400, so 300 leaves some slack.
    check(TestSupport::waitUntil([&] { return b.mapToGlobal(QPoint(0, 0)).x() > a.mapToGlobal(QPoint(0, 0)).x() + 300; }),
          "side by side, the new one on the right");
    check(container->dockedWindowIdentifiers() == QStringList({QStringLiteral("A"), QStringLiteral("B")}), "both in the layout");

    // A out again, far from the container.
    pointer.moveTo(titleOf(&a));
    pointer.button(true);
    TestSupport::waitUntil([&] { return a.shouldStartDragging(); });
    pointer.glideTo(QPoint(1000, 700));
    // Checked with the button still down: leaving the layout does not wait for the drop.
    check(!a.isDocked() && a.isWindow(), "dragged out: undocked at once");
    pointer.button(false);
    check(TestSupport::waitUntil([&] { return !a.isDragging(); }), "dropped outside");
    check(TestSupport::waitUntil([&] { return a.isVisible() && a.geometry().contains(QPoint(1000, 700)); }),
          "it stays where it was dropped");
    check(a.size() == QSize(300, 220), "at its own size, not its pane's");
    check(TestSupport::waitUntil([&] { return b.mapToGlobal(QPoint(0, 0)) == area->mapToGlobal(QPoint(0, 0)); }),
          "the other window takes the whole area");
    // Read without waiting, so the list from before A left counts as well as the one after it.
    check(settings.arrayForKey(QStringLiteral("DockedWindows")) == QVariantList{QStringLiteral("B")} ||
              settings.arrayForKey(QStringLiteral("DockedWindows")) == QVariantList{QStringLiteral("A"), QStringLiteral("B")},
          "the layout was saved");
    return Probe::exitCode();
}
