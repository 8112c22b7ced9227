// Restoring a docking layout of eight windows at start-up, until every window has painted its first frame, beside
// the same eight plain widgets in a tree of splitters of the same shape, in the same run (target: within 1.5x). The two
// sides take turns, round after round, the order reversed every other round, after one untimed round of each; the
// figures are medians of the rounds. On the offscreen platform unless a display is given.
#include "BenchRounds.h"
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
// Rounds of each side: a restore takes about a millisecond, so a single descheduling on a loaded machine moves a median
// of few rounds.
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

// One round's times in ms from its start: its container window or its tree made, the window shown with its tree,
// everything painted; painted is negative when a round failed.
struct Round {
    double first = 0;
    double shown = 0;
    double painted = -1;
};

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
    round.first = BenchRounds::msSince(timer);
    bool restored = container->unarchiveWindowDockingArea(archive);
    controller.showWindow();
    round.shown = BenchRounds::msSince(timer);
    restored = restored && waitForPaints(contents) && int(contents.size()) == Windows;
    round.painted = restored ? BenchRounds::msSince(timer) : -1;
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
    round.first = BenchRounds::msSince(timer);
    window.setGeometry(0, 0, 1200, 790);
    window.show();
    round.shown = BenchRounds::msSince(timer);
    round.painted = waitForPaints(contents) ? BenchRounds::msSince(timer) : -1;
    return round;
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

    // Adds a round's phases to its side; a round that did not paint ends the run.
    const auto add = [](BenchRounds::Side &side, const Round &round, const char *failure) {
        if (round.painted < 0) {
            std::fprintf(stderr, "%s\n", failure);
            std::exit(1);
        }
        side.add("first", round.first);
        side.add("shown", round.shown);
        side.add("painted", round.painted);
    };
    BenchRounds::Side docked("docked windows restored",
                             [&](BenchRounds::Side &side) { add(side, restoreDocked(archive), "the layout did not come back"); });
    BenchRounds::Side plain("plain widgets in a splitter tree",
                            [&](BenchRounds::Side &side) { add(side, showPlain(area), "the plain widgets did not paint"); });
    BenchRounds::printLoad("at the start");
    BenchRounds::alternate({&docked, &plain}, Runs);
    std::printf("restore a layout of %d docked windows to their first painted frame, %d rounds:\n"
                "  docked: after %.2f ms the container window is made, after %.2f ms the layout is read and the window in "
                "front\n"
                "  plain: after %.2f ms the tree is made, after %.2f ms the window is shown\n",
                Windows, Runs, docked.median("first"), docked.median("shown"), plain.median("first"), plain.median("shown"));
    BenchRounds::printRatio("to every window's first painted frame", docked, plain, "painted", 1.5);
    BenchRounds::printLoad("at the end");
    return 0;
}
