// Asks whether a window is covered on the display in DISPLAY (no window manager): a window alone, one another window
// overlaps, one beside it; and, while another thread's X connection of the process (X11Connections) makes requests
// that fail under its error trap, the trap still sees every error. Prints each step it checked; exits 0 when all held.
// WindowStackingX11Test runs it on a virtual X server.
#include "ProbeSupport.h"
#include "TVXWindowStacking.h"
#include "TestSupport.h"
#include "X11Connections.h"

#include <QWidget>
#include <atomic>
#include <thread>

#include <X11/Xlib.h>

namespace {

using Probe::check;

void showAt(QWidget &window, const QRect &frame)
{
    window.setGeometry(frame);
    window.show();
    TestSupport::waitUntilPainted(&window);
}

} // namespace

int main(int argc, char **argv)
{
    Probe::Application application(argc, argv);
    QWidget window, other;
    showAt(window, QRect(100, 100, 300, 200));
    check(!TVXIsWindowCovered(&window), "a window alone is not covered");
    showAt(other, QRect(250, 150, 300, 200));
    check(TestSupport::waitUntil([&] { return TVXIsWindowCovered(&window); }, 5000), "a window another overlaps is covered");
    check(!TVXIsWindowCovered(&other), "the window on top is not covered");
    other.move(500, 100);
    check(TestSupport::waitUntil([&] { return !TVXIsWindowCovered(&window); }, 5000), "a window beside another is not covered");

    // The stacking requests and another thread's requests under its error trap, at the same time.
    std::atomic_bool done{false};
    std::atomic_int missed{0}, failed{0};
    std::thread requests([&] {
        std::atomic_bool broken{false};
        _XDisplay *display = X11Connections::open(qEnvironmentVariable("DISPLAY"), &broken);
        for (int i = 0; display && i < 3000; ++i) {
            X11Connections::Lock lock;
            X11Connections::ErrorTrap trap;
            XWindowAttributes attributes;
            // A window that does not exist: BadWindow.
            XGetWindowAttributes(display, 0x1FFFFF, &attributes);
            ++failed;
            if (trap.error != BadWindow)
                ++missed;
        }
        X11Connections::close(display);
        done = true;
    });
    int asked = 0;
    while (!done) {
        TVXIsWindowCovered(&window);
        ++asked;
    }
    requests.join();
    std::printf("%d failing requests, %d missed by their trap, %d stacking questions\n", failed.load(), missed.load(), asked);
    check(failed == 3000 && missed == 0, "another thread's error trap sees every error while the stacking is asked");
    return Probe::exitCode();
}
