// Restoring a docking layout of eight windows at start-up, until every window has painted its first frame, beside
// the same eight plain widgets in a tree of splitters of the same shape, in the same run (target: within 1.5x).
// On the offscreen platform unless a display is given.
#include "Settings.h"
#include "TVXDockableWindow.h"
#include "TVXQuickAccessBarWindowController.h"
#include "TVXSplitView.h"
#include "TVXTheme.h"
#include "TVXUIEnvironment.h"
#include "TVXWindowDockingAreaView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr int Windows = 8;
// Rounds of each side, interleaved, after one warm-up round of each outside the medians: a restore takes about a
// millisecond, so a single descheduling on a loaded machine moves a median of few rounds.
constexpr int Runs = 201;

// Content that counts its paints; opaque, as a feature window's table is.
class Painted : public QWidget {
public:
    Painted() { setAttribute(Qt::WA_OpaquePaintEvent); }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), palette().color(QPalette::Base));
        ++paints;
    }
};

TVXDockableWindow *makeWindow(const QString &identifier, std::vector<Painted *> &contents)
{
    auto *window = new TVXDockableWindow;
    window->setIdentifier(identifier);
    window->setTitle(identifier);
    auto *content = new Painted;
    contents.push_back(content);
    window->setContentView(content);
    window->setMinimumSize(60, 60);
    return window;
}

// The shape both sides use: a balanced tree of splits, side by side at the top, alternating below.
DockingLayoutArchive::Node layout(int first, int count, bool vertical, const QRect &frame)
{
    using Node = DockingLayoutArchive::Node;
    Node node;
    node.frame = frame;
    if (count == 1) {
        node.kind = Node::ContainerView;
        node.dockedWindow = QStringLiteral("Window%1").arg(first);
        return node;
    }
    node.kind = Node::SplitView;
    node.vertical = vertical;
    const int half = count / 2;
    const QSize size = frame.size();
    const QRect a =
        vertical ? QRect(0, 0, (size.width() - 8) / 2, size.height()) : QRect(0, 0, size.width(), (size.height() - 8) / 2);
    const QRect b = vertical ? QRect(a.width() + 8, 0, size.width() - a.width() - 8, size.height())
                             : QRect(0, a.height() + 8, size.width(), size.height() - a.height() - 8);
    node.children.push_back(layout(first, half, !vertical, a));
    node.children.push_back(layout(first + half, count - half, !vertical, b));
    return node;
}

QWidget *plainTree(const DockingLayoutArchive::Node &node, std::vector<Painted *> &contents)
{
    if (node.kind == DockingLayoutArchive::Node::ContainerView) {
        auto *content = new Painted;
        contents.push_back(content);
        return content;
    }
    auto *split = new TVXSplitView(node.vertical ? Qt::Horizontal : Qt::Vertical);
    for (const auto &child : node.children)
        split->addWidget(plainTree(child, contents));
    return split;
}

bool waitForPaints(const std::vector<Painted *> &contents)
{
    QElapsedTimer deadline;
    deadline.start();
    while (deadline.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (std::all_of(contents.begin(), contents.end(), [](const Painted *p) { return p->paints > 0; }))
            return true;
    }
    return false;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The start-up path: the container window, the saved layout read, its windows made and docked, until each has
// painted; its time in ms, or a negative value when the layout did not come back.
[[gnu::noinline]] double restoreDocked(const QByteArray &archive)
{
    std::vector<Painted *> contents;
    std::map<QString, std::unique_ptr<TVXDockableWindow>> windows;
    QElapsedTimer timer;
    timer.start();
    TVXQuickAccessBarWindowController controller;
    TVXQuickAccessBarWindow *container = controller.window();
    container->setWindowOpener([&](const QString &identifier) {
        auto &window = windows[identifier];
        if (!window) {
            window.reset(makeWindow(identifier, contents));
            window->setContainerWindow(container);
        }
        window->orderFront();
    });
    container->setGeometry(0, 0, 1200, 790);
    container->show();
    const bool restored =
        container->unarchiveWindowDockingArea(archive) && waitForPaints(contents) && int(contents.size()) == Windows;
    const double ms = timer.nsecsElapsed() / 1e6;
    container->setWindowOpener({});
    windows.clear();
    return restored ? ms : -1;
}

// The same shape of plain widgets in one window; its time in ms, or a negative value when they did not paint.
[[gnu::noinline]] double showPlain(const DockingLayoutArchive::Node &area)
{
    std::vector<Painted *> contents;
    QElapsedTimer timer;
    timer.start();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plainTree(area.children.front(), contents));
    window.setGeometry(0, 0, 1200, 790);
    window.show();
    return waitForPaints(contents) ? timer.nsecsElapsed() / 1e6 : -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets draw without OpenGL, as in the program (app/shell/main.cpp).
    QApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    TVXRegisterThemeImages();
    TVXApplyTheme();
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("settings.conf")));
    TVXUIEnvironment::shared()->setSettings(&settings);
    DockingLayoutArchive::Node area;
    area.kind = DockingLayoutArchive::Node::Area;
    area.frame = QRect(0, 0, 1200, 700);
    area.children.push_back(layout(0, Windows, true, area.frame));
    const QByteArray archive = DockingLayoutArchive::encode(area);

    std::vector<double> docked, plain;
    for (int run = -1; run < Runs; ++run) {
        const double d = restoreDocked(archive);
        if (d < 0) {
            std::fprintf(stderr, "the layout did not come back\n");
            return 1;
        }
        const double p = showPlain(area);
        if (p < 0) {
            std::fprintf(stderr, "the plain widgets did not paint\n");
            return 1;
        }
        if (run < 0)
            continue; // the warm-up round
        docked.push_back(d);
        plain.push_back(p);
    }
    const double d = median(docked), p = median(plain);
    std::printf("restore a layout of %d docked windows to their first painted frame: median %.1f ms over %d runs\n", Windows, d,
                Runs);
    std::printf("the same %d plain widgets in a splitter tree: median %.1f ms\n", Windows, p);
    std::printf("ratio %.2f (target: within 1.5x): %s\n", d / p, d <= 1.5 * p ? "met" : "not met");
    return 0;
}
