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

// One round's times in ms from its start: its container window or its tree made, the window shown with its tree,
// everything painted; painted is negative when a round failed.
struct Round {
    double first = 0;
    double shown = 0;
    double painted = -1;
};

double ms(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// The start-up path, as the program's window setups take it when they open the quick access bar: the container
// window made (and shown at once after the first round, as its visibility setting then says), the saved layout read
// into it (its windows made and docked), then the container brought to the front, until each window has painted.
[[gnu::noinline]] Round restoreDocked(const QByteArray &archive)
{
    std::vector<Painted *> contents;
    std::map<QString, std::unique_ptr<TVXDockableWindow>> windows;
    Round round;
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
    round.first = ms(timer);
    bool restored = container->unarchiveWindowDockingArea(archive);
    controller.showWindow();
    round.shown = ms(timer);
    restored = restored && waitForPaints(contents) && int(contents.size()) == Windows;
    round.painted = restored ? ms(timer) : -1;
    container->setWindowOpener({});
    windows.clear();
    return round;
}

// The same shape of plain widgets in one window.
[[gnu::noinline]] Round showPlain(const DockingLayoutArchive::Node &area)
{
    std::vector<Painted *> contents;
    Round round;
    QElapsedTimer timer;
    timer.start();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plainTree(area.children.front(), contents));
    round.first = ms(timer);
    window.setGeometry(0, 0, 1200, 790);
    window.show();
    round.shown = ms(timer);
    round.painted = waitForPaints(contents) ? ms(timer) : -1;
    return round;
}

// The medians of a side's rounds, each phase apart.
Round medians(const std::vector<Round> &rounds)
{
    std::vector<double> first, shown, painted;
    for (const Round &r : rounds) {
        first.push_back(r.first);
        shown.push_back(r.shown);
        painted.push_back(r.painted);
    }
    return {median(first), median(shown), median(painted)};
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

    std::vector<Round> docked, plain;
    for (int run = -1; run < Runs; ++run) {
        const Round d = restoreDocked(archive);
        if (d.painted < 0) {
            std::fprintf(stderr, "the layout did not come back\n");
            return 1;
        }
        const Round p = showPlain(area);
        if (p.painted < 0) {
            std::fprintf(stderr, "the plain widgets did not paint\n");
            return 1;
        }
        if (run < 0)
            continue; // the warm-up round
        docked.push_back(d);
        plain.push_back(p);
    }
    const Round d = medians(docked), p = medians(plain);
    std::printf("restore a layout of %d docked windows to their first painted frame: median %.2f ms over %d runs\n"
                "  (after %.2f ms the container window is made, after %.2f ms the layout is read and the window in front)\n",
                Windows, d.painted, Runs, d.first, d.shown);
    std::printf("the same %d plain widgets in a splitter tree: median %.2f ms\n"
                "  (after %.2f ms the tree is made, after %.2f ms the window is shown)\n",
                Windows, p.painted, p.first, p.shown);
    const double ratio = d.painted / p.painted;
    std::printf("ratio %.2f (target: within 1.5x): %s\n", ratio, ratio <= 1.5 ? "met" : "not met");
    return 0;
}
