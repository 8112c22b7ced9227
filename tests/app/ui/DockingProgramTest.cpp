// Runs the real program's docking on a 1280×800 screen: the quick access bar window as tall as its bar while nothing
// is docked and growing with what docks, a new window placed below its bar, a small move or a click that slips
// docking nothing, a drop on the drop zone that docks, a window dragged out that takes its own size again, the layout
// back as it was left at the next start (after a quit from the menu, after the desktop's SIGTERM, with a window
// dragged out), every restored frame inside the usable area of the screen, and a bar button that brings its covered
// window to the front.
#include "ProgramDesk.h"
#include "SettingsKeys.h"
#include "TVXDockingDropZones.h"
#include "TVXQuickAccessBarWindowController.h"
#include "TVXThemeWindow.h"
#include "TVXWindowDockingAreaView.h"
#include "TestSupport.h"

#include <QFile>
#include <string>

#include <X11/keysym.h>

namespace {

const QString FunctionKeys = QStringLiteral("VXFunctionKeysWindow");
const QString FunctionKeysTitle = QStringLiteral("Function Keys");
const QString BarTitle = QString::fromLatin1(TVXQuickAccessBarWindowController::Title);
const QSize Screen(1280, 800);
// The keys window's size of its own (the window's default).
const QSize KeysSize(520, 420);
constexpr int TitleBar = TVXThemeWindow::TitlebarHeight + TVXThemeWindowTitlebar::SeparatorHeight;
// How far the pointer moves before a drag starts, on a desktop without settings of its own.
constexpr int DragDistance = 10;

enum class Quit { FromTheMenu, BySignal };

// The bar window's frame once it is frame (it may still be fitting itself to what is docked).
bool barWindowIs(XvfbServer &xvfb, const QRect &frame)
{
    return TestSupport::waitUntil([&] { return xvfb.shownWindows(BarTitle) == QList<QRect>{frame}; });
}

// The middle of the title bar of a window's frame.
QPoint titleOf(const QRect &frame)
{
    return QPoint(frame.center().x(), frame.top() + TVXThemeWindow::TitlebarHeight / 2);
}

// The drop zone of the bar window with nothing docked: in the middle of its content under the title bar.
QPoint emptyAreaZone(const QRect &bar)
{
    return TVXDockingDropZones::markRect(bar.adjusted(0, TitleBar, 0, 0), TVXDockingDropZones::Centre).center();
}

// Presses at from, moves the pointer through the points and lets go at the last; the program's log says what the
// drop did: "into a pane" or "off the drop zones". The moves after the first wait until the program has seen the
// drag start (a quick hand's moves come to it as one), unless the first stays within the drag distance.
std::string dragFrom(Program &program, TrayStandIn &pointer, const QPoint &from, const QList<QPoint> &path)
{
    const int mark = program.log.size();
    pointer.press(from, 1);
    for (const QPoint &point : path) {
        pointer.moveTo(point);
        if (point == path.first() && (point - from).manhattanLength() >= DragDistance &&
            !TestSupport::waitUntil([&] { return program.log.indexOf(FunctionKeys.toLatin1() + " dragged.", mark) >= 0; }))
            return "not dragged";
    }
    pointer.release(1);
    const QByteArray dropped = FunctionKeys.toLatin1() + " dropped ";
    int at = -1;
    if (!TestSupport::waitUntil([&] { return (at = program.log.indexOf(dropped, mark)) >= 0; }))
        return "not dropped";
    const int end = program.log.indexOf('.', at);
    return program.log.mid(at + dropped.size(), end - at - dropped.size()).toStdString();
}

// Six steps from one point to another, the last on it.
QList<QPoint> stepsTo(const QPoint &from, const QPoint &to)
{
    QList<QPoint> steps;
    for (int i = 1; i <= 6; ++i)
        steps.append(from + (to - from) * i / 6);
    return steps;
}

// Takes the keys window by the middle of its title bar and lets it go at to.
std::string dropKeysAt(Program &program, TrayStandIn &pointer, XvfbServer &xvfb, const QPoint &to)
{
    const QList<QRect> shown = xvfb.shownWindows(FunctionKeysTitle);
    if (shown.size() != 1)
        return "no keys window";
    return dragFrom(program, pointer, titleOf(shown.first()), stepsTo(titleOf(shown.first()), to));
}

// Takes the keys window onto the zone of the bar window with nothing docked, coming onto the zone from its side.
std::string dockKeys(Program &program, TrayStandIn &pointer, XvfbServer &xvfb, const QRect &bar)
{
    const QList<QRect> shown = xvfb.shownWindows(FunctionKeysTitle);
    if (shown.size() != 1)
        return "no keys window";
    const QPoint zone = emptyAreaZone(bar);
    const QPoint beside = zone + QPoint(3 * TVXDockingDropZones::MarkSize, 0);
    return dragFrom(program, pointer, titleOf(shown.first()), stepsTo(titleOf(shown.first()), beside) << zone);
}

void quit(ProgramDesk &desk, Program &program, Quit how)
{
    if (how == Quit::FromTheMenu) {
        const int mark = program.log.size();
        ASSERT_TRUE(desk.input->openMenu([&] { return program.log.indexOf("Status menu shown.", mark) > 0; }))
            << program.log.toStdString();
        desk.input->tapKey(XK_Up); // the last item
        desk.input->tapKey(XK_Return);
        ASSERT_TRUE(program.waitForLog("Status menu item terminate chosen.")) << program.log.toStdString();
    } else {
        program.process.terminate();
    }
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << program.log.toStdString();
}

// What the settings file holds of the docked windows, as the next start reads it.
void expectDockedInTheSettings(const QString &home, const QStringList &docked)
{
    Settings settings = programSettings(home);
    EXPECT_EQ(settings.stringArrayForKey(QString::fromLatin1(SettingsKeys::DockedWindows)), docked);
    EXPECT_TRUE(settings.dictionaryForKey(QString::fromLatin1(SettingsKeys::WindowDockingAreaViews)).contains(docked.join('-')));
    QFile file(settings.fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The INI form of no windows is an invalid value, which reads as an empty list; one window is a list of it.
    EXPECT_EQ(file.readAll().contains("DockedWindows=@Invalid()"), docked.isEmpty());
}

// A display of the screen's size with a tray at its bottom left, and a home that opens the bar window and the keys
// window and does not log in (an account, so the preferences do not open over the windows).
void startDesk(ProgramDesk &desk)
{
    ASSERT_NO_FATAL_FAILURE(desk.startDisplay(Screen));
    ASSERT_NO_FATAL_FAILURE(desk.startTray(QRect(0, Screen.height() - 24, 24, 24)));
    Settings settings = programSettings(desk.quietHome());
    settings.setValue(SettingsKeys::QuickAccessBarWindowVisible, true);
    settings.setValue(FunctionKeys + QStringLiteral("Visible"), true);
    settings.setValue(SettingsKeys::UserName, QString::fromLatin1(ConnectionTest::User));
    settings.setValue(SettingsKeys::ServerName, QString::fromLatin1(ProsodyServer::Domain));
    settings.setValue(SettingsKeys::AutoLogin, false);
    settings.sync();
}

// The first start: the bar window as tall as its bar, at the top of where the centred window of a first launch
// would be, the keys window below it; the keys window docked on the bar's zone, the bar window grown by the keys
// window's height. Gives the bar window's frame with the bar alone and with the keys docked.
void dockTheKeysWindow(ProgramDesk &desk, Program &program, QRect &barAlone, QRect &barWithKeys)
{
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &pointer = *desk.input;
    ASSERT_TRUE(shownQuickAccessBar(xvfb, program)) << program.log.toStdString();
    const std::optional<QRect> bar = settledWindow(xvfb, BarTitle);
    ASSERT_TRUE(bar) << program.log.toStdString();
    barAlone = *bar;
    const int centredHeight = TVXQuickAccessBarWindowController::ContentHeight + TitleBar;
    EXPECT_EQ(bar->topLeft(), QPoint(0, (Screen.height() - centredHeight) / 2));
    EXPECT_EQ(bar->width(), Screen.width());
    EXPECT_LE(bar->height(), TitleBar + 2 * TVXQuickAccessBarWindowController::BarHeight) << program.log.toStdString();

    // The keys window opens below the bar. Moved a little, it stays a window of its own where it was let go.
    std::optional<QRect> keys = settledWindow(xvfb, FunctionKeysTitle);
    ASSERT_TRUE(keys) << program.log.toStdString();
    EXPECT_GT(keys->top(), bar->bottom());
    EXPECT_EQ(keys->size(), KeysSize);
    const QPoint nudge(40, 25);
    EXPECT_EQ(dropKeysAt(program, pointer, xvfb, titleOf(*keys) + nudge), "off the drop zones");
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return xvfb.shownWindows(FunctionKeysTitle) == QList<QRect>{keys->translated(nudge)};
    })) << program.log.toStdString();

    // Let go on the bar's zone: docked, and the bar window grows down by the keys window's height.
    ASSERT_EQ(dockKeys(program, pointer, xvfb, *bar), "into a pane") << program.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return xvfb.shownWindows(FunctionKeysTitle).isEmpty(); }))
        << program.log.toStdString();
    barWithKeys = QRect(bar->topLeft(), QSize(bar->width(), bar->height() + KeysSize.height()));
    EXPECT_TRUE(barWindowIs(xvfb, barWithKeys)) << program.log.toStdString();
}

void dockOneWindowQuitAndStartAgain(ProgramDesk &desk, Quit how)
{
    ASSERT_NO_FATAL_FAILURE(startDesk(desk));
    XvfbServer &xvfb = desk.xvfb;
    QRect barAlone, barWithKeys;
    {
        Program first(desk.home, {}, onDisplay(xvfb));
        ASSERT_NO_FATAL_FAILURE(dockTheKeysWindow(desk, first, barAlone, barWithKeys));
        ASSERT_NO_FATAL_FAILURE(quit(desk, first, how));
    }
    expectDockedInTheSettings(desk.home, {FunctionKeys});

    // The next start brings the layout back with the window in it, and writes it so again.
    Program second(desk.home, {}, onDisplay(xvfb));
    ASSERT_TRUE(shownQuickAccessBar(xvfb, second)) << second.log.toStdString();
    ASSERT_TRUE(second.waitForLog("Restored the saved window layout \"VXFunctionKeysWindow\".")) << second.log.toStdString();
    EXPECT_TRUE(barWindowIs(xvfb, barWithKeys)) << second.log.toStdString();
    EXPECT_TRUE(xvfb.shownWindows(FunctionKeysTitle).isEmpty()) << second.log.toStdString();
    EXPECT_FALSE(second.logContains("Loading default view.")) << second.log.toStdString();
    ASSERT_NO_FATAL_FAILURE(quit(desk, second, Quit::BySignal));
    expectDockedInTheSettings(desk.home, {FunctionKeys});
}

// Where the bar's button of a window is: the buttons follow the status, dial and redirect parts in the bar's first
// row (each 66 points wide with its text), the keys button the fourth.
QPoint keysButton(const QRect &bar)
{
    return QPoint(bar.left() + 636 + 3 * 66, bar.top() + TitleBar + 33);
}

} // namespace

TEST_F(ProgramTest, ADockedWindowComesBackDockedAfterAQuitFromTheMenu)
{
    dockOneWindowQuitAndStartAgain(desk, Quit::FromTheMenu);
}

TEST_F(ProgramTest, ADockedWindowComesBackDockedAfterTheDesktopsSignal)
{
    dockOneWindowQuitAndStartAgain(desk, Quit::BySignal);
}

// The keys window dragged out of the bar window: it takes its own size again under the pointer and the bar window
// shrinks back to its bar; the next start keeps it a window of its own. There, a press that moves less than the drag
// distance and a drag that makes the zone appear under the pointer dock nothing, though the press was where the
// zone shows; covered by another window, the bar's keys button brings it to the front, and pressed again closes it.
TEST_F(ProgramTest, AWindowDraggedOutStaysOutAndSmallDragsDockNothing)
{
    ASSERT_NO_FATAL_FAILURE(startDesk(desk));
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &pointer = *desk.input;
    QRect barAlone, barWithKeys;
    {
        Program first(desk.home, {}, onDisplay(xvfb));
        ASSERT_NO_FATAL_FAILURE(dockTheKeysWindow(desk, first, barAlone, barWithKeys));
        // Taken by its title bar in the pane and let go low on the screen, off every zone.
        const QPoint from(Screen.width() / 2, barAlone.bottom() + 1 + TVXThemeWindow::TitlebarHeight / 2);
        const QPoint to(Screen.width() / 2, 700);
        ASSERT_EQ(dragFrom(first, pointer, from, stepsTo(from, to)), "off the drop zones") << first.log.toStdString();
        ASSERT_TRUE(barWindowIs(xvfb, barAlone)) << first.log.toStdString();
        // Half its own width left of the pointer (it was taken in the middle), as far up as the screen needs.
        const QRect keys(QPoint(to.x() - KeysSize.width() / 2, Screen.height() - KeysSize.height()), KeysSize);
        EXPECT_EQ(settledWindow(xvfb, FunctionKeysTitle), keys) << first.log.toStdString();
        ASSERT_NO_FATAL_FAILURE(quit(desk, first, Quit::FromTheMenu));
    }
    expectDockedInTheSettings(desk.home, {});

    // Its title bar's middle put where the bar's zone shows.
    const QPoint zone = emptyAreaZone(barAlone);
    const QRect keys(zone - QPoint(KeysSize.width() / 2, TVXThemeWindow::TitlebarHeight / 2), KeysSize);
    {
        Settings settings = programSettings(desk.home);
        settings.setValue(TVXThemeWindow::frameSettingsKey(FunctionKeys),
                          QStringLiteral("%1 %2 %3 %4").arg(keys.x()).arg(keys.y()).arg(keys.width()).arg(keys.height()));
        settings.sync();
    }
    Program second(desk.home, {}, onDisplay(xvfb));
    ASSERT_TRUE(shownQuickAccessBar(xvfb, second)) << second.log.toStdString();
    EXPECT_TRUE(barWindowIs(xvfb, barAlone)) << second.log.toStdString();
    ASSERT_EQ(settledWindow(xvfb, FunctionKeysTitle), keys) << second.log.toStdString();

    // Pressed there and moved less than the drag distance, then more (still on the zone, which appears there).
    const struct {
        const char *what;
        QList<QPoint> moves;
        QPoint moved;
    } drags[] = {
        {"within the drag distance", {QPoint(2, 1), QPoint(DragDistance - 4, 0)}, {}},
        {"onto the zone as it appears", {QPoint(DragDistance + 2, 0), QPoint(DragDistance + 4, 0)}, {DragDistance + 4, 0}},
    };
    QRect at = keys;
    for (const auto &d : drags) {
        SCOPED_TRACE(d.what);
        const QPoint press = titleOf(at);
        ASSERT_TRUE(TVXDockingDropZones::markRect(barAlone.adjusted(0, TitleBar, 0, 0), TVXDockingDropZones::Centre)
                        .contains(press + d.moves.last()));
        EXPECT_EQ(dragFrom(second, pointer, press, {press + d.moves.first(), press + d.moves.last()}), "off the drop zones")
            << second.log.toStdString();
        at.translate(d.moved);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return xvfb.shownWindows(FunctionKeysTitle) == QList<QRect>{at}; }))
            << second.log.toStdString();
    }

    // Away from the bar, then covered by another application's window.
    const QPoint low(Screen.width() / 2, 300);
    ASSERT_EQ(dragFrom(second, pointer, titleOf(at), stepsTo(titleOf(at), low)), "off the drop zones");
    const std::optional<QRect> away = settledWindow(xvfb, FunctionKeysTitle);
    ASSERT_TRUE(away && away->top() > barAlone.bottom()) << second.log.toStdString();
    ASSERT_TRUE(xvfb.mapWindow(QRect(away->center() - QPoint(150, 100), QSize(300, 200)), QStringLiteral("Cover")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return xvfb.topWindowTitleAt(away->center()) == QStringLiteral("Cover"); }));
    const int mark = second.log.size();
    pointer.press(keysButton(barAlone), 1);
    pointer.release(1);
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return second.log.indexOf("Bar button of VXFunctionKeysWindow pressed.", mark) > 0;
    })) << second.log.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return xvfb.topWindowTitleAt(away->center()) == FunctionKeysTitle; }))
        << second.log.toStdString();
    EXPECT_EQ(xvfb.shownWindows(FunctionKeysTitle), QList<QRect>{*away});
    // In front now: the button closes it.
    pointer.press(keysButton(barAlone), 1);
    pointer.release(1);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return xvfb.shownWindows(FunctionKeysTitle).isEmpty(); }))
        << second.log.toStdString();
    ASSERT_NO_FATAL_FAILURE(quit(desk, second, Quit::BySignal));
}

// With a panel at the top of the screen (a desktop with a tray), a bar window kept from a start without it (taller
// than the space left, reaching up to where the panel is now) comes back inside the usable area.
TEST_F(ProgramTest, RestoredFramesStayInsideTheUsableArea)
{
    ASSERT_NO_FATAL_FAILURE(startDesk(desk));
    XvfbServer &xvfb = desk.xvfb;
    {
        Program first(desk.home, {}, onDisplay(xvfb));
        QRect barAlone, barWithKeys;
        ASSERT_NO_FATAL_FAILURE(dockTheKeysWindow(desk, first, barAlone, barWithKeys));
        ASSERT_NO_FATAL_FAILURE(quit(desk, first, Quit::BySignal));
    }
    {
        Settings settings = programSettings(desk.home);
        settings.setValue(
            TVXThemeWindow::frameSettingsKey(QString::fromLatin1(TVXQuickAccessBarWindowController::FrameAutosaveName)),
            QStringLiteral("0 5 1280 790"));
        settings.sync();
    }
    const QRect usable(0, 24, Screen.width(), Screen.height() - 24);
    ASSERT_TRUE(xvfb.setWorkArea(usable));
    Program second(desk.home, {}, onDisplay(xvfb));
    ASSERT_TRUE(shownQuickAccessBar(xvfb, second)) << second.log.toStdString();
    ASSERT_TRUE(second.waitForLog("Restored the saved window layout \"VXFunctionKeysWindow\".")) << second.log.toStdString();
    EXPECT_TRUE(barWindowIs(xvfb, usable)) << second.log.toStdString();
    ASSERT_NO_FATAL_FAILURE(quit(desk, second, Quit::BySignal));
}

// The keys window closed with its own close button, the pointer on it, and opened again with the bar's keys button:
// its title-bar buttons come back in their plain look, not in the pointed-at one (the orange close button), the
// pointer being on the bar.
TEST_F(ProgramTest, AWindowClosedWithItsCloseButtonComesBackWithoutItsPointedAtLook)
{
    ASSERT_NO_FATAL_FAILURE(startDesk(desk));
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &pointer = *desk.input;
    Program program(desk.home, {}, onDisplay(xvfb));
    const std::optional<QRect> bar = shownQuickAccessBar(xvfb, program);
    ASSERT_TRUE(bar) << program.log.toStdString();
    const std::optional<QRect> keys = settledWindow(xvfb, FunctionKeysTitle);
    ASSERT_TRUE(keys) << program.log.toStdString();
    constexpr int Button = TVXThemeWindowTitlebar::ButtonSize;
    const auto closeButton = [](const QRect &window) {
        return QRect(window.topLeft() + QPoint(9, (TVXThemeWindow::TitlebarHeight - Button) / 2), QSize(Button, Button));
    };
    // How many of the close button's pixels are orange, and whether the title bar around it is drawn.
    const auto orange = [&](const QRect &window) {
        const QImage shown = xvfb.grab(closeButton(window));
        int count = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                count += c.red() > 200 && c.green() > 100 && c.green() < 200 && c.blue() < 100;
            }
        return count;
    };
    const auto titleBarDrawn = [&](const QRect &window) {
        const QImage shown = xvfb.grab(QRect(window.topLeft() + QPoint(80, 2), QSize(1, 1)));
        return !shown.isNull() && qGray(shown.pixel(0, 0)) > 40;
    };

    const QPoint close = closeButton(*keys).center();
    pointer.moveTo(close);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return orange(*keys) > 10; })) << "the close button does not light up";
    pointer.press(close, 1);
    pointer.release(1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return xvfb.shownWindows(FunctionKeysTitle).isEmpty(); }))
        << program.log.toStdString();
    pointer.press(keysButton(*bar), 1);
    pointer.release(1);
    const std::optional<QRect> again = settledWindow(xvfb, FunctionKeysTitle);
    ASSERT_TRUE(again) << program.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return titleBarDrawn(*again); }));
    EXPECT_EQ(orange(*again), 0);
    ASSERT_NO_FATAL_FAILURE(quit(desk, program, Quit::BySignal));
}
