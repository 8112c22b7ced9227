// A themed window moved by a drag: a click starts no move; past the drag distance with the button held, the
// desktop's move takes over, or the window follows the pointer where no window manager offers one.
#include "TVXThemeWindow.h"
#include "TestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

void send(QWidget *window, QEvent::Type type, QPoint local, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, window->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(window, &event);
}

} // namespace

TEST(WindowDrag, AClickStartsNoMoveAndADragPastTheDistanceDoes)
{
    const int distance = QApplication::startDragDistance();
    struct Case {
        const char *name;
        bool desktopMoves; // the window manager offers its move
        QPoint pointerMove;
        bool buttonHeld;
        int systemMoves;
        QPoint windowMoves;
    } cases[] = {
        {"a click", true, {0, 0}, true, 0, {0, 0}},
        {"a move short of the distance", true, {distance - 1, 0}, true, 0, {0, 0}},
        {"a move past the distance without the button", true, {distance + 20, 0}, false, 0, {0, 0}},
        {"a drag, the desktop moves", true, {distance + 20, 5}, true, 1, {0, 0}},
        {"a drag, no window manager", false, {distance + 20, 5}, true, 1, {distance + 20, 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TVXThemeWindow window;
        window.setMovableByWindowBackground(true);
        window.setGeometry(100, 100, 300, 200);
        window.show();
        int systemMoves = 0;
        window.windowDrag().setSystemMove([&] {
            ++systemMoves;
            return c.desktopMoves;
        });
        const QPoint start = window.pos();
        const QPoint background(150, 150);
        send(&window, QEvent::MouseButtonPress, background, Qt::LeftButton);
        send(&window, QEvent::MouseMove, background + c.pointerMove, c.buttonHeld ? Qt::LeftButton : Qt::NoButton);
        send(&window, QEvent::MouseButtonRelease, background + c.pointerMove, Qt::NoButton);
        // After the release the pointer moves on: nothing follows it any more.
        send(&window, QEvent::MouseMove, background + QPoint(60, 60), Qt::NoButton);
        EXPECT_EQ(systemMoves, c.systemMoves);
        EXPECT_EQ(window.pos() - start, c.windowMoves);
    }
}
