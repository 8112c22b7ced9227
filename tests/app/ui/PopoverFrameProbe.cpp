// Shows a popover over a window of one colour on the display in DISPLAY, with no compositing manager, and reads the
// screen back: around the popover's rounded, arrowed frame the window shows through, on every edge the popover takes;
// inside the frame the popover's own ground shows, also after the content grew. Prints each step it checked; exits 0 when all
// held. PopoverX11Test runs it on a virtual X server.
#include "ProbeSupport.h"
#include "TVXPopover.h"
#include "TVXTheme.h"
#include "TestSupport.h"

#include <QLabel>
#include <QScreen>

namespace {

const QColor Ground(40, 160, 90);

bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 8 && qAbs(a.green() - b.green()) <= 8 && qAbs(a.blue() - b.blue()) <= 8;
}

// The screen once the X server shows colour at point (or as it is after a deadline, for the checks to tell).
QImage screenShowing(const QPoint &point, const QColor &colour)
{
    QImage screen;
    TestSupport::waitUntil([&] {
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        return near(screen.pixelColor(point), colour);
    });
    return screen;
}

} // namespace

int main(int argc, char **argv)
{
    Probe::Application application(argc, argv);
    const QColor popoverGround = tvx_windowBackgroundColor().lighter(115);
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Ground);
    window.setPalette(palette);
    window.setGeometry(100, 100, 700, 500);
    window.show();
    Probe::check(TestSupport::waitUntilPainted(&window), "the window is shown");

    const struct {
        Qt::Edge edge;
        const char *name;
        QRect anchor; // in the window, so that the popover lies over it
    } edges[] = {
        {Qt::RightEdge, "right of its anchor", QRect(60, 200, 20, 20)},
        {Qt::LeftEdge, "left of its anchor", QRect(600, 200, 20, 20)},
        {Qt::BottomEdge, "below its anchor", QRect(340, 40, 20, 20)},
        {Qt::TopEdge, "above its anchor", QRect(340, 440, 20, 20)},
    };
    for (const auto &e : edges) {
        TVXPopover popover;
        auto *content = new QLabel(QStringLiteral("Popover content\nsecond line"));
        content->setMinimumSize(220, 120);
        popover.setContentView(content);
        popover.showRelativeTo(&window, e.anchor, e.edge);
        const bool painted = TestSupport::waitUntilPainted(&popover);
        TestSupport::drainMainQueue();
        const QRect frame = popover.geometry();
        const QImage screen = screenShowing(frame.topLeft() + QPoint(frame.width() / 2, frame.height() / 2 - 40), popoverGround);
        const auto at = [&](int x, int y) { return screen.pixelColor(frame.topLeft() + QPoint(x, y)); };
        const int w = frame.width(), h = frame.height();
        // The strip the arrow stands in, away from the arrow, and the rounded corners: the window shows there.
        QPoint strip, inside(w / 2, h / 2);
        switch (e.edge) {
        case Qt::RightEdge:
            strip = QPoint(3, 12);
            break;
        case Qt::LeftEdge:
            strip = QPoint(w - 4, 12);
            break;
        case Qt::BottomEdge:
            strip = QPoint(12, 3);
            break;
        default:
            strip = QPoint(12, h - 4);
        }
        const QByteArray where = QByteArray(e.name) + ": ";
        Probe::check(painted && !frame.isEmpty(), (where + "the popover is shown").constData());
        Probe::check(near(at(strip.x(), strip.y()), Ground), (where + "the window shows beside the arrow").constData());
        Probe::check(near(at(w - 1, h - 1), Ground) && near(at(0, 0), Ground) && near(at(w - 1, 0), Ground) &&
                         near(at(0, h - 1), Ground),
                     (where + "the window shows at the rounded corners").constData());
        Probe::check(near(at(inside.x(), inside.y() - 40), popoverGround),
                     (where + "the popover's ground shows inside its frame").constData());
        if (e.edge == Qt::RightEdge) {
            // A content that grows lays the window out anew: the frame follows it.
            content->setMinimumSize(320, 220);
            TestSupport::waitUntil([&] { return popover.height() > frame.height(); });
            TestSupport::waitUntilPainted(&popover);
            const QRect grown = popover.geometry();
            const QImage after = screenShowing(grown.bottomRight() - QPoint(20, 20), popoverGround);
            Probe::check(grown.height() > frame.height() &&
                             near(after.pixelColor(grown.bottomRight() - QPoint(20, 20)), popoverGround),
                         "a grown popover's frame covers its new size");
        }
        popover.close();
    }
    return Probe::exitCode();
}
