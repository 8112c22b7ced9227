// Runs the real program's docking on a 1280×800 screen: the quick access bar window's size there, a new window placed
// below its bar, a small move that docks nothing, a drop on the drop zone that docks, and the one docked window back in
// its place at the next start, after a quit from the menu and after the desktop's SIGTERM.
#include "ProgramDesk.h"
#include "SettingsKeys.h"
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
const QSize Screen(1280, 800);

enum class Quit { FromTheMenu, BySignal };

// The function-keys window as a window of its own on the screen, once there is exactly one.
std::optional<QRect> shownFunctionKeys(XvfbServer &xvfb)
{
    QList<QRect> shown;
    if (!TestSupport::waitUntil([&] { return (shown = xvfb.shownWindows(FunctionKeysTitle)).size() == 1; }))
        return std::nullopt;
    return shown.first();
}

// Takes the keys window by the middle of its title bar and lets it go at to, through a few points on the way; the
// program's log says what the drop did: "into a pane" or "off the drop zones".
std::string dropKeysAt(Program &program, TrayStandIn &pointer, XvfbServer &xvfb, const QPoint &to)
{
    const QList<QRect> shown = xvfb.shownWindows(FunctionKeysTitle);
    if (shown.size() != 1)
        return "no keys window";
    const QPoint from(shown.first().center().x(), shown.first().top() + TVXThemeWindow::TitlebarHeight / 2);
    const int mark = program.log.size();
    pointer.press(from, 1);
    for (int i = 1; i <= 6; ++i)
        pointer.moveTo(from + (to - from) * i / 6);
    pointer.release(1);
    const QByteArray dropped = FunctionKeys.toLatin1() + " dropped ";
    int at = -1;
    if (!TestSupport::waitUntil([&] { return (at = program.log.indexOf(dropped, mark)) >= 0; }))
        return "not dropped";
    const int end = program.log.indexOf('.', at);
    return program.log.mid(at + dropped.size(), end - at - dropped.size()).toStdString();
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
void expectFunctionKeysDockedInTheSettings(const QString &home)
{
    Settings settings = programSettings(home);
    EXPECT_EQ(settings.stringArrayForKey(QString::fromLatin1(SettingsKeys::DockedWindows)), QStringList{FunctionKeys});
    EXPECT_TRUE(settings.dictionaryForKey(QString::fromLatin1(SettingsKeys::WindowDockingAreaViews)).contains(FunctionKeys));
    QFile file(settings.fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("DockedWindows=@Invalid()"));
}

void dockOneWindowQuitAndStartAgain(ProgramDesk &desk, Quit how)
{
    ASSERT_NO_FATAL_FAILURE(desk.startDisplay(Screen));
    ASSERT_NO_FATAL_FAILURE(desk.startTray(QRect(0, Screen.height() - 24, 24, 24)));
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &pointer = *desk.input;
    const QString home = desk.quietHome();
    {
        Settings settings = programSettings(home);
        settings.setValue(SettingsKeys::QuickAccessBarWindowVisible, true);
        settings.setValue(FunctionKeys + QStringLiteral("Visible"), true);
        // An account, so the preferences do not open over the windows; no login.
        settings.setValue(SettingsKeys::UserName, QString::fromLatin1(ConnectionTest::User));
        settings.setValue(SettingsKeys::ServerName, QString::fromLatin1(ProsodyServer::Domain));
        settings.setValue(SettingsKeys::AutoLogin, false);
        settings.sync();
    }
    {
        Program first(home, {}, onDisplay(xvfb));
        // The bar window takes its whole 1280 × 760 content, centred, where the screen leaves room for it.
        const std::optional<QRect> bar = shownQuickAccessBar(xvfb, first);
        ASSERT_TRUE(bar) << first.log.toStdString();
        const int barHeight = TVXQuickAccessBarWindowController::ContentHeight + TVXThemeWindow::TitlebarHeight +
                              TVXThemeWindowTitlebar::SeparatorHeight;
        EXPECT_EQ(*bar, QRect(0, (Screen.height() - barHeight) / 2, Screen.width(), barHeight));
        // The docking area below the title bar, the bar and its separator.
        const int areaTop = bar->top() + TVXThemeWindow::TitlebarHeight + TVXThemeWindowTitlebar::SeparatorHeight +
                            TVXQuickAccessBarWindowController::BarHeight;
        const QRect area(bar->left(), areaTop, bar->width(), bar->bottom() + 1 - areaTop);

        // The keys window opens over the bar window, below its bar's buttons.
        std::optional<QRect> keys = shownFunctionKeys(xvfb);
        ASSERT_TRUE(keys) << first.log.toStdString();
        EXPECT_GE(keys->top(), areaTop);
        // Moved a little (away from the zone in the area's middle), it stays a window of its own where it was let go.
        const QPoint title(keys->center().x(), keys->top() + TVXThemeWindow::TitlebarHeight / 2);
        const QPoint nudge(40, title.y() < area.center().y() ? -25 : 25);
        EXPECT_EQ(dropKeysAt(first, pointer, xvfb, title + nudge), "off the drop zones");
        EXPECT_TRUE(TestSupport::waitUntil([&] {
            return xvfb.shownWindows(FunctionKeysTitle) == QList<QRect>{keys->translated(nudge)};
        })) << first.log.toStdString();
        // Let go on the empty area's drop zone in its middle: docked.
        ASSERT_EQ(dropKeysAt(first, pointer, xvfb, area.center()), "into a pane") << first.log.toStdString();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return xvfb.shownWindows(FunctionKeysTitle).isEmpty(); }))
            << first.log.toStdString();
        ASSERT_NO_FATAL_FAILURE(quit(desk, first, how));
    }
    expectFunctionKeysDockedInTheSettings(home);

    // The next start brings the layout back with the window in it, and writes it so again.
    Program second(home, {}, onDisplay(xvfb));
    ASSERT_TRUE(shownQuickAccessBar(xvfb, second)) << second.log.toStdString();
    ASSERT_TRUE(second.waitForLog("Restored the saved window layout \"VXFunctionKeysWindow\".")) << second.log.toStdString();
    EXPECT_TRUE(xvfb.shownWindows(FunctionKeysTitle).isEmpty()) << second.log.toStdString();
    EXPECT_FALSE(second.logContains("Loading default view.")) << second.log.toStdString();
    ASSERT_NO_FATAL_FAILURE(quit(desk, second, Quit::BySignal));
    expectFunctionKeysDockedInTheSettings(home);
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
