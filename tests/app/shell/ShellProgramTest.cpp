// Runs the real program: single instance over the session bus, configuration files handed over, the tray's status
// item and menu, the login at launch, crash reports, the quick access bar window's layout, the desktop notifications
// of missed and refused calls; and the shell in this process over a real login.
#include "AboutPreferences.h"
#include "AvatarImageView.h"
#include "ClientAppDelegate.h"
#include "ConnectionPrompts.h"
#include "Credentials.h"
#include "DesktopSession.h"
#include "Keychain.h"
#include "PreferencesWindowController.h"
#include "ProgramDesk.h"
#include "ServiceRegistry.h"
#include "SettingsKeys.h"
#include "SoftwareUpdater.h"
#include "StreamLoginRules.h"
#include "TVXAlertWindow.h"
#include "TVXQuickAccessBarWindowController.h"
#include "TVXSplashScreenWindowController.h"
#include "TVXThemeWindow.h"
#include "TVXWindowDockingAreaView.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/keysym.h>

namespace {

bool instanceRunning()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QString::fromLatin1(SingleInstance::ServiceName));
}

// The standard settings of the shell in this process: no splash screen, no first-launch question, no login at launch.
Settings *quietShellSettings()
{
    Settings *settings = Settings::standard();
    settings->setValue(SettingsKeys::SplashScreen, false);
    settings->setValue(SettingsKeys::AutoStart, false);
    settings->setValue(SettingsKeys::AutoLogin, false);
    return settings;
}

// A program logged in at launch on the desk whose missed calls become desktop notifications on the session's
// notification server. Use as ASSERT_NO_FATAL_FAILURE(calls.start()).
struct MissedCallDesk {
    explicit MissedCallDesk(ProgramDesk &desk) : desk(desk) {}

    // showMissedCalls: the Event pane's switch of missed-call notifications.
    void start(bool showMissedCalls = true)
    {
        ASSERT_NO_FATAL_FAILURE(desk.startNotifications());
        ASSERT_NO_FATAL_FAILURE(desk.logInAtLaunch());
        {
            Settings settings = programSettings(desk.home);
            settings.setValue(SettingsKeys::ShowMissedCallNotification, showMissedCalls);
            settings.setValue(SettingsKeys::CloseCallManagerOnMissedCall, true);
            settings.sync();
        }
        program.emplace(desk.home);
        ASSERT_TRUE(program->waitForLog("TVXConnectionStateConnected")) << program->log.toStdString();
    }

    // A call from 0301234567 that rings on the user's phone and is left unanswered.
    void missACall(PbxSimulator *sim)
    {
        const QString callID = sim->scriptIncomingCall(QStringLiteral("0301234567"), {QStringLiteral("SIP/2001")});
        ASSERT_TRUE(program->waitForLog("receiveCallState")) << program->log.toStdString();
        sim->scriptRingOut(callID);
    }

    // The first notification whose body starts with start.
    std::optional<NotificationServer::Notification> withBody(const QString &start) const
    {
        for (const auto &n : desk.notifications.received())
            if (n.body.startsWith(start))
                return n;
        return std::nullopt;
    }

    ProgramDesk &desk;
    std::optional<Program> program;
};

// Presses the button titled title of the first message box shown (modal boxes run their own event loop, so this
// polls from a timer of that loop).
class MessageBoxPresser : public QObject {
public:
    explicit MessageBoxPresser(const QString &title) : m_title(title)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                // The program's alerts (it shows no other kind).
                QList<QAbstractButton *> buttons;
                QString text;
                if (auto *alert = qobject_cast<TVXAlertWindow *>(window); alert && alert->isVisible()) {
                    buttons = alert->buttons();
                    text = alert->text();
                }
                for (QAbstractButton *button : buttons)
                    if (button->text() == m_title) {
                        pressedIn = text;
                        m_timer.stop();
                        button->click();
                        return;
                    }
            }
        });
        m_timer.start();
    }
    QString pressedIn;

private:
    QString m_title;
    QTimer m_timer;
};

// A home with an account that launches quietly, does not log in, and opens no window (the bar window neither).
void quietHomeWithAccount(ProgramDesk &desk, bool uiElement = false)
{
    const QString home = desk.quietHome();
    Settings settings = programSettings(home);
    settings.setValue(SettingsKeys::UserName, QStringLiteral("2001"));
    settings.setValue(SettingsKeys::ServerName, QStringLiteral("pbx.example.com"));
    settings.setValue(SettingsKeys::AutoLogin, false);
    settings.setValue(SettingsKeys::UIElement, uiElement);
    settings.sync();
}

// The quick access bar window once it is shown (no window manager: its frame is the window's own).
std::optional<QRect> shownBarWindow(XvfbServer &xvfb)
{
    QList<QRect> shown;
    const QString title = QString::fromLatin1(TVXQuickAccessBarWindowController::Title);
    if (!TestSupport::waitUntil([&] { return (shown = xvfb.shownWindows(title)).size() == 1; }, 60000))
        return std::nullopt;
    return shown.first();
}

// The bar window of a program started without a tray, once it shows with the main menu.
std::optional<QRect> barWithTheMainMenu(XvfbServer &xvfb, Program &program)
{
    if (!program.waitForLog("No system tray: the quick access bar window shows, with the main menu."))
        return std::nullopt;
    return shownBarWindow(xvfb);
}

// Opens the main menu with a click on its button in the bar window's title bar, then goes up from the menu's end
// with the keyboard until item is highlighted and chooses it. False when the menu does not open or has no such item.
bool chooseMainMenuItem(TrayStandIn &input, Program &program, const QRect &bar, const char *item)
{
    if (!openMainMenu(input, program, bar))
        return false;
    return highlightMenuItem(program, input, "Main menu", QString::fromLatin1(item), XK_Up) &&
           chooseHighlightedMenuItem(program, input, "Main menu", QString::fromLatin1(item));
}

// How much of rect on the display is pure black (0 to 1); 1 when the display cannot be read.
double blackShare(const XvfbServer &xvfb, const QRect &rect)
{
    const QImage shown = xvfb.grab(rect);
    if (shown.isNull() || shown.width() * shown.height() == 0)
        return 1;
    qint64 black = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            black += (shown.pixel(x, y) & 0xffffffu) == 0;
    return double(black) / (qint64(shown.width()) * shown.height());
}

// How many of two pictures' pixels differ (0 to 1); 1 when their sizes differ.
double differentShare(const QImage &one, const QImage &other)
{
    if (one.size() != other.size() || one.isNull())
        return 1;
    qint64 different = 0;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x)
            different += one.pixel(x, y) != other.pixel(x, y);
    return double(different) / (qint64(one.width()) * one.height());
}

// The frame of the one shown window titled title larger than a point (the program's client leader has its name too),
// once there is one.
std::optional<QRect> shownWindowTitled(XvfbServer &xvfb, const QString &title, int timeoutMs = 10000)
{
    QList<QRect> shown;
    const auto one = [&] {
        shown = xvfb.shownWindows(title);
        shown.erase(std::remove_if(shown.begin(), shown.end(), [](const QRect &r) { return r.width() < 50 || r.height() < 50; }),
                    shown.end());
        return shown.size() == 1;
    };
    if (!TestSupport::waitUntil(one, timeoutMs))
        return std::nullopt;
    return shown.first();
}

} // namespace

TEST_F(ProgramTest, SecondInstanceHandsOverItsURLAndQuits)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    const QString home = desk.quietHome();
    Program first(home);
    ASSERT_TRUE(TestSupport::waitUntil(instanceRunning, 60000)) << first.log.toStdString();

    Program second(home, {QStringLiteral("tel:2002")});
    ASSERT_TRUE(second.waitForExit()) << second.log.toStdString();
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_TRUE(second.logContains("Client is already running.")) << second.log.toStdString();
    EXPECT_FALSE(second.logContains("Starting call control")); // nothing started in the second
    EXPECT_TRUE(first.waitForLog("Trying to dial 2002.")) << first.log.toStdString();
    EXPECT_EQ(first.process.state(), QProcess::Running);

    first.process.terminate();
    ASSERT_TRUE(first.waitForExit()) << first.log.toStdString();
    EXPECT_EQ(first.process.exitStatus(), QProcess::NormalExit) << crashReports(home) << first.log.toStdString();
    EXPECT_EQ(first.process.exitCode(), 0);
    EXPECT_FALSE(instanceRunning());
}

// A configuration file nested 20,000 levels deep, handed over by a second instance by a path relative to its own
// folder, is refused with a message; the running program goes on.
TEST_F(ProgramTest, DeeplyNestedConfigurationHandedOverIsRefused)
{
    const QString home = desk.quietHome();
    QDir(desk.dir.path()).mkpath(QStringLiteral("files"));
    QFile deep(desk.dir.filePath(QStringLiteral("files/deep.plist")));
    ASSERT_TRUE(deep.open(QIODevice::WriteOnly));
    deep.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>LoginID</key>" + QByteArray("<array>").repeated(20000) +
               QByteArray("</array>").repeated(20000) + "</dict></plist>");
    deep.close();
    Program first(home);
    ASSERT_TRUE(TestSupport::waitUntil(instanceRunning, 60000)) << first.log.toStdString();

    Program second(home, {QStringLiteral("deep.plist")}, {}, desk.dir.filePath(QStringLiteral("files")));
    ASSERT_TRUE(second.waitForExit()) << second.log.toStdString();
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_TRUE(first.waitForLog("nested deeper than 64 levels")) << first.log.toStdString();
    EXPECT_TRUE(first.logContains(QFile::encodeName(deep.fileName()).constData())) << first.log.toStdString();
    EXPECT_EQ(first.process.state(), QProcess::Running);

    first.process.terminate();
    ASSERT_TRUE(first.waitForExit()) << first.log.toStdString();
    EXPECT_EQ(first.process.exitStatus(), QProcess::NormalExit) << crashReports(home) << first.log.toStdString();
    EXPECT_EQ(first.process.exitCode(), 0);
}

// A configuration file that cannot be read, given at launch or handed over to the running program, is named in the
// program's alert on the desktop, with the reason; the settings stay as they were.
TEST_F(ProgramTest, UnreadableConfigurationIsNamedInAnAlertAndChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(desk.startDisplay({800, 600}));
    XvfbServer &xvfb = desk.xvfb;
    const QString home = desk.quietHome();
    {
        Settings settings = programSettings(home);
        settings.setValue(SettingsKeys::UserName, QStringLiteral("old"));
        settings.setValue(SettingsKeys::ServerName, QStringLiteral("old.example.com"));
        settings.setValue(SettingsKeys::AutoLogin, false);
        settings.sync();
    }
    const auto write = [&](const char *name, const QByteArray &data) {
        QFile file(desk.dir.filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() ? file.fileName() : QString();
    };
    const QString garbage = write("garbage.plist", QByteArray("\x00\xffnot a property list", 21));
    const QString truncated = write("truncated.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>LoginID</key>");
    const QString array = write("array.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>LoginID</string>"
                                               "</array></plist>");
    ASSERT_FALSE(garbage.isEmpty());
    ASSERT_FALSE(truncated.isEmpty());
    ASSERT_FALSE(array.isEmpty());
    // The program's alert naming the file: its window has the short title of the program's alerts and fits the screen.
    const auto alertShown = [&](const Program &shower, const QString &path, int alerts) {
        const QList<QRect> frames = xvfb.shownWindows(QStringLiteral("Tolvanex BQC Client"));
        return shower.logContains(QStringLiteral("Alert: The configuration file %1 cannot be read.")
                                      .arg(QFileInfo(path).fileName())
                                      .toUtf8()
                                      .constData()) &&
               frames.size() >= alerts &&
               std::all_of(frames.begin(), frames.end(), [](const QRect &frame) { return frame.width() <= 800; });
    };
    const QMap<QString, QString> desktop = onDisplay(xvfb);

    Program program(home, {garbage}, desktop);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return alertShown(program, garbage, 1); }, 60000)) << program.log.toStdString();
    EXPECT_TRUE(program.logContains("Error parsing config file")) << program.log.toStdString();

    Program second(home, {truncated}, desktop);
    ASSERT_TRUE(second.waitForExit()) << second.log.toStdString();
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_FALSE(second.logContains("Handing the arguments to the running instance failed")) << second.log.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return alertShown(program, truncated, 2); })) << program.log.toStdString();
    EXPECT_EQ(program.process.state(), QProcess::Running);

    // Well formed, but an array at the top: told as such, not as a parse error.
    Program third(home, {array}, desktop);
    ASSERT_TRUE(third.waitForExit()) << third.log.toStdString();
    EXPECT_EQ(third.process.exitCode(), 0);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return alertShown(program, array, 3); })) << program.log.toStdString();
    EXPECT_TRUE(program.logContains(
        QStringLiteral("Config file '%1' doesn't contain a dictionary at top level.").arg(array).toUtf8().constData()))
        << program.log.toStdString();
    EXPECT_FALSE(program.logContains(QStringLiteral("Error parsing config file '%1'").arg(array).toUtf8().constData()))
        << program.log.toStdString();

    // Readable, with an account set: the running program asks before it replaces the account, and the instance that
    // handed the file over is answered at once, not once the user has answered.
    const QString other = write("other.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>LoginID</key>"
                                               "<string>new</string><key>ServerName</key><string>new.example.com</string>"
                                               "</dict></plist>");
    ASSERT_FALSE(other.isEmpty());
    Program fourth(home, {other}, desktop);
    ASSERT_TRUE(fourth.waitForExit()) << fourth.log.toStdString();
    EXPECT_EQ(fourth.process.exitCode(), 0);
    EXPECT_FALSE(fourth.logContains("Handing the arguments to the running instance failed")) << fourth.log.toStdString();
    EXPECT_TRUE(program.waitForLog("Asking: Replace the configuration?")) << program.log.toStdString();

    program.process.terminate(); // ends the open alerts as well
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << crashReports(home) << program.log.toStdString();
    Settings settings = programSettings(home);
    EXPECT_EQ(settings.stringForKey(SettingsKeys::UserName), QStringLiteral("old"));
    EXPECT_EQ(settings.stringForKey(SettingsKeys::ServerName), QStringLiteral("old.example.com"));
}

// SIGTERM while the first launch's question is open ends the question unanswered and quits cleanly.
TEST_F(ProgramTest, TerminationWithTheLaunchQuestionOpenQuits)
{
    const QString home = desk.makeHome();
    {
        Settings settings = programSettings(home);
        settings.setValue(SettingsKeys::SplashScreen, false);
        settings.sync(); // AutoStart unset: the question opens
    }
    Program program(home);
    ASSERT_TRUE(program.waitForLog("Asking: Would you like to start Tolvanex Client automatically")) << program.log.toStdString();
    program.process.terminate();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << crashReports(home) << program.log.toStdString();
    EXPECT_EQ(program.process.exitCode(), 0);
    EXPECT_TRUE(program.logContains("Termination requested.")) << program.log.toStdString();
    EXPECT_FALSE(programSettings(home).contains(SettingsKeys::AutoStart));
    EXPECT_FALSE(instanceRunning());
}

// The first launch asks whether to open at login, with the keyboard on the question: Return takes "Open
// Automatically", which stores the answer and puts the program's entry into the autostart folder; at the next first
// launch Escape takes "Only Open Manually", which stores that and leaves no entry. No helper-file question follows:
// no installer package ships with this program, which the log says.
TEST_F(ProgramTest, TheFirstLaunchsLoginQuestionIsAnsweredWithTheKeys)
{
    ASSERT_NO_FATAL_FAILURE(desk.startDisplay());
    TrayStandIn input(desk.xvfb.displayName());
    const QString home = desk.makeHome();
    const QString entry = home + QStringLiteral("/autostart/tolvanex.desktop");
    const QString alertTitle = QStringLiteral("Tolvanex BQC Client");
    const struct {
        const char *what;
        unsigned long key;
        bool autoStart;
    } answers[] = {{"Return: Open Automatically", XK_Return, true}, {"Escape: Only Open Manually", XK_Escape, false}};
    for (const auto &a : answers) {
        SCOPED_TRACE(a.what);
        {
            Settings settings = programSettings(home);
            settings.setValue(SettingsKeys::SplashScreen, false);
            settings.removeObject(SettingsKeys::AutoStart); // a first launch: the question opens
            settings.sync();
        }
        Program program(home, {}, onDisplay(desk.xvfb));
        ASSERT_TRUE(program.waitForLog("Asking: Would you like to start Tolvanex Client automatically when you log in?"))
            << program.log.toStdString();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return desk.xvfb.focusedWindowTitle() == alertTitle; }))
            << "the keys go to " << desk.xvfb.focusedWindowTitle().toStdString();
        input.tapKey(a.key);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return QFileInfo::exists(entry) == a.autoStart; })) << program.log.toStdString();
        EXPECT_TRUE(program.waitForLog("no installer package ships with this program")) << program.log.toStdString();
        EXPECT_FALSE(program.logContains("Asking: Install the helper files?")) << program.log.toStdString();
        program.process.terminate();
        ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
        EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << crashReports(home) << program.log.toStdString();
        ASSERT_TRUE(programSettings(home).contains(SettingsKeys::AutoStart));
        EXPECT_EQ(programSettings(home).boolForKey(SettingsKeys::AutoStart), a.autoStart);
    }
}

// A call is in progress on the softphone: Quit and Disconnect from the tray menu ask first, with the keyboard on the
// question. Escape ("Don't Quit", "Don't Disconnect") keeps the program, its connection and the call; Return on the
// disconnect question ("Disconnect") ends the call and logs out.
TEST_F(ProgramTest, ActiveSoftphoneCallsAreAskedAboutBeforeQuitOrDisconnect)
{
    ASSERT_NO_FATAL_FAILURE(desk.startDisplay());
    ASSERT_NO_FATAL_FAILURE(desk.startTray());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &tray = *desk.input;
    SoftphoneRegistrar sip;
    ASSERT_NO_FATAL_FAILURE(desk.logInWithSoftphone(sip, sim.get()));
    Program program(desk.home, {}, onDisplay(xvfb, sip.programEnvironment()));
    ASSERT_TRUE(program.waitForLog("onRegistration status: 2 code: 200")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();

    const QString callID = sim->scriptIncomingCall(QStringLiteral("0301234567"), {QStringLiteral("SIP/") + sip.softphone});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sip.farEnd->lastCallState() == QLatin1String("OutgoingRinging"); }, 30000))
        << program.log.toStdString();
    ASSERT_TRUE(chooseStatusMenuItem(program, tray, QStringLiteral("acceptCall")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sim->callState(callID) == YXPCallStateConnected; }, 30000))
        << program.log.toStdString();

    const QString alertTitle = QStringLiteral("Tolvanex BQC Client");
    const auto answer = [&](const char *item, const QByteArray &question, unsigned long key) -> testing::AssertionResult {
        const qsizetype mark = program.log.size();
        if (auto chosen = chooseStatusMenuItem(program, tray, QString::fromLatin1(item)); !chosen)
            return chosen;
        if (!TestSupport::waitUntil([&] { return program.log.indexOf("Asking: " + question, mark) > 0; }))
            return testing::AssertionFailure() << "not asked: " << program.log.mid(mark).toStdString();
        if (!TestSupport::waitUntil([&] { return xvfb.focusedWindowTitle() == alertTitle; }))
            return testing::AssertionFailure() << "the keys go to " << xvfb.focusedWindowTitle().toStdString();
        tray.tapKey(key);
        if (!TestSupport::waitUntil([&] { return xvfb.focusedWindowTitle() != alertTitle; }))
            return testing::AssertionFailure() << "the question stays";
        return testing::AssertionSuccess();
    };
    const qsizetype kept = program.log.size();
    ASSERT_TRUE(answer("terminate", "Do you want to quit while calls are active?", XK_Escape));
    ASSERT_TRUE(answer("onConnect", "Do you want to disconnect while calls are active?", XK_Escape));
    // Both refused: still connected, the call goes on.
    EXPECT_LT(program.log.indexOf("TVXConnectionStateNone", kept), 0) << program.log.mid(kept).toStdString();
    EXPECT_EQ(sim->callState(callID), YXPCallStateConnected);
    EXPECT_EQ(program.process.state(), QProcess::Running);

    const qsizetype ended = program.log.size();
    ASSERT_TRUE(answer("onConnect", "Do you want to disconnect while calls are active?", XK_Return));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf("TVXConnectionStateNone", ended) > 0; }))
        << program.log.mid(ended).toStdString();
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] {
            const QString state = sip.farEnd->lastCallState();
            return state == QLatin1String("End") || state == QLatin1String("Released");
        },
        30000))
        << sip.farEnd->lastCallState().toStdString() << program.log.mid(ended).toStdString();
    quitAndForgetPassword(program, desk.home, desk.account);
}

// The desktop's tray starts after the program: the status item docks as soon as it does. A right-click on it at
// the screen's left edge opens the menu over the pointer; the release of that click (after the small move of a
// real hand) chooses nothing, and a click of its own on an item still chooses it.
TEST_F(ProgramTest, StatusItemWaitsForALateTrayAndItsMenuOpensSafely)
{
    ASSERT_NO_FATAL_FAILURE(desk.startDisplay({640, 480}));
    XvfbServer &xvfb = desk.xvfb;
    const QString home = desk.quietHome();
    {
        // No account: the preferences window opens, and without a tray the quick access bar window too, both kept on
        // the screen from their frames (the preferences, wider than the screen, at its left edge) above the tray.
        Settings settings = programSettings(home);
        settings.setValue(TVXThemeWindow::frameSettingsKey(QString::fromLatin1(PreferencesWindowController::FrameAutosaveName)),
                          QStringLiteral("100 0 600 250"));
        settings.setValue(
            TVXThemeWindow::frameSettingsKey(QString::fromLatin1(TVXQuickAccessBarWindowController::FrameAutosaveName)),
            QStringLiteral("100 0 540 400"));
        settings.sync();
    }
    Program program(home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("Waiting for a system tray")) << program.log.toStdString();

    TrayStandIn tray(xvfb.displayName());
    ASSERT_TRUE(tray.start(QRect(0, 300 - 12, 24, 24)));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tray.iconShownAt(QPoint(0, 300)); }, 60000)) << program.log.toStdString();
    EXPECT_TRUE(program.waitForLog("A system tray is there")) << program.log.toStdString();

    // The first press on the icon as soon as it shows opens the menu (the icon that docked stays: the tray's word of
    // itself does not replace it). The menu is taller than the room below the pointer: it opens at the top of the
    // screen, over the pointer.
    tray.press(QPoint(0, 300), 3);
    ASSERT_TRUE(program.waitForLog("Status menu shown.")) << program.log.toStdString();
    for (int x = 1; x <= 3; ++x)
        tray.moveTo(QPoint(x, 300));
    tray.release(3);
    ASSERT_TRUE(program.waitForLog("The menu ignores the release of the click that opened it.")) << program.log.toStdString();
    // The item under the moving pointer may light up (when the menu is on screen before the hand moves); none is chosen.
    EXPECT_FALSE(
        QRegularExpression(QStringLiteral("Status menu item \\S+ chosen")).match(QString::fromUtf8(program.log)).hasMatch())
        << program.log.toStdString();

    // The first item, Connect, at the menu's top, once the menu is on screen (seen between the preferences window and
    // the tray, where no other window lies).
    const QPoint menuOnly(40, 270);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tray.windowShownAt(menuOnly); })) << program.log.toStdString();
    tray.moveTo(QPoint(40, 12));
    tray.press(QPoint(40, 12), 1);
    tray.release(1);
    EXPECT_TRUE(program.waitForLog("Status menu item onConnect chosen.")) << program.log.toStdString();
    EXPECT_EQ(program.process.state(), QProcess::Running);

    // A left click opens the menu too, as on the desktop's other tray icons; Escape closes it.
    const int menusShown = program.log.count("Status menu shown.");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !tray.windowShownAt(menuOnly); })) << program.log.toStdString();
    tray.press(QPoint(12, 300), 1);
    tray.release(1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.count("Status menu shown.") > menusShown; }))
        << program.log.toStdString();
    tray.tapKey(XK_Escape);
    EXPECT_EQ(tray.dockedCount(), 1);

    program.process.terminate();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << crashReports(home) << program.log.toStdString();
}

// A desktop without a tray: the quick access bar window shows at launch, though no window was left open, and its
// title bar's button opens the main menu, which reaches the preferences and quits. A tray that starts later docks the
// status item, and the main menu stays.
TEST_F(ProgramTest, WithoutATrayTheMainMenuReachesPreferencesAndQuit)
{
    ASSERT_NO_FATAL_FAILURE(desk.startDisplay({1024, 700}));
    quietHomeWithAccount(desk);
    Program program(desk.home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("Waiting for a system tray")) << program.log.toStdString();
    const auto bar = barWithTheMainMenu(desk.xvfb, program);
    ASSERT_TRUE(bar) << program.log.toStdString();

    TrayStandIn input(desk.xvfb.displayName());
    ASSERT_TRUE(chooseMainMenuItem(input, program, *bar, "openPreferences")) << program.log.toStdString();
    EXPECT_TRUE(program.waitForLog("The preferences window shows the pane General.")) << program.log.toStdString();
    // "About" opens the same window on its About pane.
    ASSERT_TRUE(chooseMainMenuItem(input, program, *bar, "showAbout")) << program.log.toStdString();
    EXPECT_TRUE(program.waitForLog("The preferences window shows the pane About.")) << program.log.toStdString();

    // A tray that starts now takes the status item; the main menu is still there.
    TrayStandIn tray(desk.xvfb.displayName());
    ASSERT_TRUE(tray.start(QRect(0, 676, 24, 24)));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tray.dockedCount() == 1 && tray.iconMapped(); }))
        << program.log.toStdString();
    EXPECT_TRUE(program.waitForLog("A system tray is there")) << program.log.toStdString();

    ASSERT_TRUE(chooseMainMenuItem(input, program, *bar, "terminate")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << crashReports(desk.home) << program.log.toStdString();
    EXPECT_EQ(program.process.exitCode(), 0);
}

// A stand-in for xdg-mime on the program's PATH: each query leaves a file named after its process ID and waits until
// the test releases it through a fifo, then names tolvanex.desktop as the default handler.
class BlockingXdgMime {
public:
    BlockingXdgMime()
    {
        const QString script = dir.filePath(QStringLiteral("xdg-mime"));
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral("#!/bin/sh\n"
                                  "[ \"$1\" = query ] || exit 0\n"
                                  ": > '%1/started.'$$\n"
                                  "read line < '%1/release'\n"
                                  "echo tolvanex.desktop\n")
                       .arg(dir.path())
                       .toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ready = ::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("release"))).constData(), 0600) == 0;
    }
    QMap<QString, QString> environment(QMap<QString, QString> environment) const
    {
        environment.insert(QStringLiteral("PATH"), dir.path() + QLatin1Char(':') + qEnvironmentVariable("PATH"));
        return environment;
    }
    // The process IDs of the queries started so far.
    QList<pid_t> started() const
    {
        QList<pid_t> pids;
        for (const QString &name : QDir(dir.path()).entryList({QStringLiteral("started.*")}, QDir::Files))
            pids.append(pid_t(name.section(QLatin1Char('.'), 1).toInt()));
        return pids;
    }
    static bool running(pid_t pid) { return ::kill(pid, 0) == 0; }
    // Lets the waiting query answer; false when none waits.
    bool release() const
    {
        const int fd = ::open(QFile::encodeName(dir.filePath(QStringLiteral("release"))).constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        const bool written = ::write(fd, "\n", 1) == 1;
        ::close(fd);
        return written;
    }

    QTemporaryDir dir;
    bool ready = false;
};

// The General pane asks for the default handler of tel: links in the background: while the query hangs, the program
// answers the keyboard and the main menu; the answer is taken when it comes.
TEST_F(ProgramTest, ThePreferencesStayResponsiveWhileTheDefaultHandlerIsAsked)
{
    BlockingXdgMime xdgMime;
    ASSERT_TRUE(xdgMime.ready);
    ASSERT_NO_FATAL_FAILURE(desk.startDisplay({1024, 700}));
    quietHomeWithAccount(desk);
    Program program(desk.home, {}, xdgMime.environment(onDisplay(desk.xvfb)));
    const auto bar = barWithTheMainMenu(desk.xvfb, program);
    ASSERT_TRUE(bar) << program.log.toStdString();
    TrayStandIn input(desk.xvfb.displayName());
    const QByteArray answered = "The default handler of tel: links is \"tolvanex.desktop\".";

    ASSERT_TRUE(chooseMainMenuItem(input, program, *bar, "openPreferences")) << program.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return xdgMime.started().size() == 1; })) << program.log.toStdString();
    const pid_t query = xdgMime.started().first();
    // The query still waits: the program answers the main menu and the keys that choose in it.
    ASSERT_TRUE(chooseMainMenuItem(input, program, *bar, "showAbout")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("The preferences window shows the pane About.")) << program.log.toStdString();
    EXPECT_TRUE(BlockingXdgMime::running(query));
    EXPECT_EQ(xdgMime.started(), QList<pid_t>{query});
    EXPECT_EQ(program.log.count(answered), 0);

    ASSERT_TRUE(TestSupport::waitUntil([&] { return xdgMime.release(); }));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.count(answered) == 1; })) << program.log.toStdString();

    ASSERT_TRUE(chooseMainMenuItem(input, program, *bar, "terminate")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    EXPECT_EQ(program.process.exitCode(), 0);
}

// What the program shows is drawn on the display itself (read back from the X server, not from the widgets): an
// alert opened from the main menu over the bar window, and the function-keys window over the bar.
TEST_F(ProgramTest, AlertsAndTheKeysWindowAreDrawnOnTheDisplay)
{
    ASSERT_NO_FATAL_FAILURE(desk.startDisplay({1024, 700}));
    quietHomeWithAccount(desk);
    {
        Settings settings = programSettings(desk.home);
        settings.setValue(SettingsKeys::FunctionKeySearchShortcut, SettingsKeys::archiveShortcut({Qt::Key_F10, 0}));
        settings.sync();
    }
    Program program(desk.home, {}, onDisplay(desk.xvfb));
    const auto bar = barWithTheMainMenu(desk.xvfb, program);
    ASSERT_TRUE(bar) << program.log.toStdString();
    TrayStandIn input(desk.xvfb.displayName());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return blackShare(desk.xvfb, *bar) < 0.5; })) << blackShare(desk.xvfb, *bar);

    const QString alertTitle = QStringLiteral("Tolvanex BQC Client");
    ASSERT_TRUE(chooseMainMenuItem(input, program, *bar, "emptyCache")) << program.log.toStdString();
    const auto alert = shownWindowTitled(desk.xvfb, alertTitle);
    ASSERT_TRUE(alert) << program.log.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return blackShare(desk.xvfb, *alert) < 0.5; }))
        << "alert at " << alert->x() << "," << alert->y() << ", black " << blackShare(desk.xvfb, *alert);
    const QImage drawn = desk.xvfb.grab(*alert);
    // Shown and drawn before X gives it the keyboard (the program asks for that once the window is mapped): a key
    // pressed before then goes to the bar window, which the alert blocks.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return desk.xvfb.focusedWindowTitle() == alertTitle; }))
        << "the keys go to " << desk.xvfb.focusedWindowTitle().toStdString();
    input.tapKey(XK_Return);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !shownWindowTitled(desk.xvfb, alertTitle, 0); }))
        << program.log.toStdString();
    // Nor what lies under it: an alert that never drew would leave the bar's pixels there. It hangs over the bar window,
    // whose background has the alert's own colour: its texts, icon and buttons are what differ.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return differentShare(desk.xvfb.grab(*alert), drawn) > 0.1; }))
        << differentShare(desk.xvfb.grab(*alert), drawn);

    ASSERT_TRUE(program.waitForLog("Grabbed the shortcut")) << program.log.toStdString();
    input.tapKey(XK_F10);
    const auto keys = shownWindowTitled(desk.xvfb, QStringLiteral("Function Keys"));
    ASSERT_TRUE(keys) << program.log.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return blackShare(desk.xvfb, *keys) < 0.5; }))
        << "keys at " << keys->x() << "," << keys->y() << ", black " << blackShare(desk.xvfb, *keys);

    program.process.terminate();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
}

// An alert that is no sheet of a window (the uninstall question, chosen from the main menu) is still a dialog of the
// program's front window for the window system, as a sheet is: transient for the bar window, with no frame a window
// manager would add (with its minimise and maximise buttons), hanging from the bar window's title bar.
TEST_F(ProgramTest, AnAlertOfItsOwnIsADialogOfTheFrontWindowWithoutAFrame)
{
    ASSERT_NO_FATAL_FAILURE(desk.startDisplay({1024, 700}));
    quietHomeWithAccount(desk);
    Program program(desk.home, {}, onDisplay(desk.xvfb));
    const auto bar = barWithTheMainMenu(desk.xvfb, program);
    ASSERT_TRUE(bar) << program.log.toStdString();
    TrayStandIn input(desk.xvfb.displayName());

    const QString alertTitle = QStringLiteral("Tolvanex BQC Client");
    ASSERT_TRUE(chooseMainMenuItem(input, program, *bar, "onDeinstall")) << program.log.toStdString();
    const auto alert = shownWindowTitled(desk.xvfb, alertTitle);
    ASSERT_TRUE(alert) << program.log.toStdString();
    const QList<XvfbServer::WindowKind> kinds = desk.xvfb.shownWindowKinds(alertTitle);
    ASSERT_EQ(kinds.size(), 1);
    EXPECT_TRUE(kinds.first().types.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_DIALOG")))
        << kinds.first().types.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(kinds.first().transientFor, QString::fromLatin1(TVXQuickAccessBarWindowController::Title));
    EXPECT_FALSE(kinds.first().framed);
    EXPECT_EQ(alert->top(), bar->top() + TVXThemeWindow::TitlebarHeight + 1);
    EXPECT_NEAR(alert->center().x(), bar->center().x(), 1);

    // Return is Cancel here: the program stays.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return desk.xvfb.focusedWindowTitle() == alertTitle; }))
        << "the keys go to " << desk.xvfb.focusedWindowTitle().toStdString();
    input.tapKey(XK_Return);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !shownWindowTitled(desk.xvfb, alertTitle, 0); }))
        << program.log.toStdString();
    program.process.terminate();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    EXPECT_EQ(program.process.exitCode(), 0);
}

// Without a window manager, a click on a window's own title bar brings it to the front: the bar window, covered in
// part by the preferences window opened from its menu, comes over it again.
TEST_F(ProgramTest, AClickOnAWindowsTitleBarBringsItToTheFront)
{
    ASSERT_NO_FATAL_FAILURE(desk.startDisplay({1024, 700}));
    quietHomeWithAccount(desk);
    {
        Settings settings = programSettings(desk.home);
        settings.setValue(
            TVXThemeWindow::frameSettingsKey(QString::fromLatin1(TVXQuickAccessBarWindowController::FrameAutosaveName)),
            QStringLiteral("40 60 940 160"));
        settings.sync();
    }
    Program program(desk.home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("No system tray: the quick access bar window shows, with the main menu."))
        << program.log.toStdString();
    const auto bar = settledWindow(desk.xvfb, QString::fromLatin1(TVXQuickAccessBarWindowController::Title));
    ASSERT_TRUE(bar) << program.log.toStdString();
    TrayStandIn input(desk.xvfb.displayName());
    ASSERT_TRUE(chooseMainMenuItem(input, program, *bar, "openPreferences")) << program.log.toStdString();
    const auto preferences = settledWindow(desk.xvfb, QStringLiteral("General"));
    ASSERT_TRUE(preferences) << program.log.toStdString();
    const QRect overlap = *bar & *preferences;
    ASSERT_FALSE(overlap.isEmpty());
    ASSERT_GT(preferences->top(), bar->top() + TVXThemeWindow::TitlebarHeight) << "the bar's title bar shows";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return desk.xvfb.topWindowTitleAt(overlap.center()) == QLatin1String("General"); }));

    // On the title, left of the main menu's button, right of the window buttons.
    const QPoint title(bar->left() + TVXThemeWindow::TitlebarButtonsWidth + 40, bar->top() + TVXThemeWindow::TitlebarHeight / 2);
    input.press(title, 1);
    input.release(1);
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return desk.xvfb.topWindowTitleAt(overlap.center()) == QString::fromLatin1(TVXQuickAccessBarWindowController::Title);
    })) << desk.xvfb.topWindowTitleAt(overlap.center()).toStdString();
    EXPECT_EQ(desk.xvfb.shownWindows(QString::fromLatin1(TVXQuickAccessBarWindowController::Title)).value(0), *bar)
        << "a click moves nothing";
    program.process.terminate();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
}

// "Save Window Setup…" of the main menu's View submenu opens its file dialog in the user's documents folder, or in
// the program's own folder when there is none, never in the folder the program was started in: a name typed there
// and Return save the setup in that folder.
TEST_F(ProgramTest, SaveWindowSetupOffersTheDocumentsFolderNotTheStartFolder)
{
    const struct {
        const char *row;
        bool documents;             // the user's documents folder exists
        const char *expectedFolder; // below the home
    } table[] = {{"documents folder", true, "Documents"}, {"no documents folder", false, "data"}};
    ASSERT_NO_FATAL_FAILURE(desk.startDisplay({1024, 700}));
    for (const auto &row : table) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString home = dir.path();
        quietLaunch(home);
        {
            Settings settings = programSettings(home);
            settings.setValue(SettingsKeys::UserName, QStringLiteral("2001"));
            settings.setValue(SettingsKeys::ServerName, QStringLiteral("pbx.example.com"));
            settings.setValue(SettingsKeys::AutoLogin, false);
            settings.sync();
        }
        const QString documents = dir.filePath(QStringLiteral("Documents"));
        if (row.documents) {
            ASSERT_TRUE(QDir().mkpath(documents));
        }
        ASSERT_TRUE(QDir().mkpath(Program::configHome(home)));
        QFile dirs(Program::configHome(home) + QStringLiteral("/user-dirs.dirs"));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOCUMENTS_DIR=\"" + documents.toUtf8() + "\"\n");
        dirs.close();
        const QString start = dir.filePath(QStringLiteral("checkout"));
        ASSERT_TRUE(QDir().mkpath(start));

        Program program(home, {}, onDisplay(desk.xvfb, {{QStringLiteral("HOME"), home}}), start);
        const auto bar = barWithTheMainMenu(desk.xvfb, program);
        ASSERT_TRUE(bar) << row.row << program.log.toStdString();
        TrayStandIn input(desk.xvfb.displayName());
        ASSERT_TRUE(openMainMenu(input, program, *bar)) << row.row << program.log.toStdString();
        ASSERT_TRUE(highlightMenuItem(program, input, "Main menu", QStringLiteral("viewMenu"), XK_Up)) << row.row;
        ASSERT_TRUE(highlightMenuItem(program, input, "Main menu", QStringLiteral("saveWindowSetup"), XK_Right, 1) ||
                    highlightMenuItem(program, input, "Main menu", QStringLiteral("saveWindowSetup"), XK_Down))
            << row.row;
        ASSERT_TRUE(chooseHighlightedMenuItem(program, input, "Main menu", QStringLiteral("saveWindowSetup"))) << row.row;
        ASSERT_TRUE(shownWindowTitled(desk.xvfb, QStringLiteral("Save Window Setup"))) << row.row << program.log.toStdString();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return desk.xvfb.focusedWindowTitle() == QLatin1String("Save Window Setup"); }))
            << row.row << ": the keys go to " << desk.xvfb.focusedWindowTitle().toStdString();
        // A dialog of the bar window, as its alerts are (a window manager gives it no frame of its own): it hangs from
        // the bar's title bar.
        const QList<XvfbServer::WindowKind> kinds = desk.xvfb.shownWindowKinds(QStringLiteral("Save Window Setup"));
        ASSERT_EQ(kinds.size(), 1) << row.row;
        EXPECT_TRUE(kinds.first().types.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_DIALOG")))
            << row.row << ": " << kinds.first().types.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(kinds.first().transientFor, QString::fromLatin1(TVXQuickAccessBarWindowController::Title)) << row.row;
        EXPECT_FALSE(kinds.first().framed) << row.row;
        EXPECT_EQ(desk.xvfb.shownWindows(QStringLiteral("Save Window Setup")).value(0).top(),
                  bar->top() + TVXThemeWindow::TitlebarHeight + 1)
            << row.row;

        // A name that begins like nothing in either folder: the name field's completion list stays closed.
        const QString saved = dir.filePath(QString::fromLatin1(row.expectedFolder) + QStringLiteral("/0815.plist"));
        for (const unsigned long key : {XK_0, XK_8, XK_1, XK_5, XK_Return})
            input.tapKey(key);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return QFileInfo::exists(saved); }))
            << row.row << ": " << saved.toStdString() << program.log.toStdString();

        EXPECT_TRUE(QDir(start).isEmpty()) << row.row;
        program.process.terminate();
        ASSERT_TRUE(program.waitForExit()) << row.row << program.log.toStdString();
    }
}

// With UIElement on, the main menu is off while a tray shows the status item. The tray goes away: the bar window
// comes up with the main menu, as nothing else would lead to the program. The tray comes back: the status item
// docks again, and quits the program.
TEST_F(ProgramTest, ATrayThatGoesAwayLeavesTheMainMenuReachable)
{
    ASSERT_NO_FATAL_FAILURE(desk.startDisplay({1024, 700}));
    quietHomeWithAccount(desk, true);
    TrayStandIn tray(desk.xvfb.displayName());
    ASSERT_TRUE(tray.start(QRect(0, 676, 24, 24)));
    Program program(desk.home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tray.dockedCount() == 1 && tray.iconMapped(); }, 60000))
        << program.log.toStdString();
    EXPECT_FALSE(program.logContains("Waiting for a system tray")) << program.log.toStdString();
    EXPECT_FALSE(program.logContains("the quick access bar window shows")) << program.log.toStdString();
    EXPECT_FALSE(program.logContains("UIElement is on")) << program.log.toStdString();

    tray.stop();
    ASSERT_TRUE(program.waitForLog("The system tray went away")) << program.log.toStdString();
    EXPECT_TRUE(program.waitForLog("UIElement is on, but no system tray shows the status item")) << program.log.toStdString();
    const auto bar = barWithTheMainMenu(desk.xvfb, program);
    ASSERT_TRUE(bar) << program.log.toStdString();
    ASSERT_TRUE(chooseMainMenuItem(tray, program, *bar, "openPreferences")) << program.log.toStdString();
    EXPECT_TRUE(program.waitForLog("The preferences window shows the pane General.")) << program.log.toStdString();

    // Back again: the icon docks anew and its menu quits.
    ASSERT_TRUE(tray.start(QRect(0, 676, 24, 24)));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tray.dockedCount() == 2 && tray.iconMapped(); }))
        << program.log.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return program.log.count("A system tray is there") == 1; }))
        << program.log.toStdString();
    const int mark = program.log.size();
    ASSERT_TRUE(tray.openMenu([&] { return program.log.indexOf("Status menu shown.", mark) >= 0; })) << program.log.toStdString();
    tray.tapKey(XK_Up);
    ASSERT_TRUE(program.waitForLog("Status menu item terminate highlighted.")) << program.log.toStdString();
    tray.tapKey(XK_Return);
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << crashReports(desk.home) << program.log.toStdString();
    EXPECT_EQ(program.process.exitCode(), 0);
}

// A wrong saved password on a desk where no notification server runs: the program's own alert says that the login
// failed, in a window of its own on the display.
TEST_F(ProgramTest, AWrongPasswordIsToldInTheProgramsAlertWithoutANotificationServer)
{
    ASSERT_NO_FATAL_FAILURE(desk.startDisplay());
    ASSERT_NO_FATAL_FAILURE(desk.logInAtLaunch());
    ASSERT_EQ(Keychain::writePassword(QString::fromLatin1(Credentials::KeychainService), desk.account,
                                      QStringLiteral("not-the-password")),
              Keychain::Status::Ok);
    XvfbServer &xvfb = desk.xvfb;
    const QString alertTitle = QStringLiteral("Tolvanex BQC Client");
    Program program(desk.home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("No notification server showed \"Login failed\": the program's alert does."))
        << program.log.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return xvfb.shownWindows(alertTitle).size() == 1; })) << program.log.toStdString();
    EXPECT_FALSE(program.logContains("TVXConnectionStateConnected")) << program.log.toStdString();

    program.process.terminate();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << crashReports(desk.home) << program.log.toStdString();
    Keychain::deletePassword(QString::fromLatin1(Credentials::KeychainService), desk.account);
}

TEST_F(ProgramTest, LogsInAtLaunchAndLogsOutBeforeQuitting)
{
    ASSERT_NO_FATAL_FAILURE(desk.logInAtLaunch());
    const QString &home = desk.home;
    const QString &account = desk.account;

    Program program(home);
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    // Neither the password nor its digest form reaches the log.
    EXPECT_FALSE(program.log.contains(Password));
    EXPECT_FALSE(program.log.contains(
        StreamLoginRules::obscuredPassword(QString::fromLatin1(User), QString::fromLatin1(Password)).toUtf8()));

    program.process.terminate();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << crashReports(home) << program.log.toStdString();
    EXPECT_EQ(program.process.exitCode(), 0);
    const int connected = program.log.indexOf("TVXConnectionStateConnected");
    const int loggedOut = program.log.indexOf("TVXConnectionStateNone", connected);
    EXPECT_GT(loggedOut, connected) << program.log.toStdString();
    // The softphone engine stops after the logout.
    EXPECT_GT(program.log.indexOf("Shutting down the SIP endpoint", loggedOut), loggedOut) << program.log.toStdString();
    // The logout's requests reach the server before the stream closes.
    // The socket closes once the server has closed its stream, so the last of them are not lost to its reset; the
    // server's close is no error.
    EXPECT_FALSE(program.logContains("not sent: the stream is down")) << program.log.toStdString();
    const QString unsubscribe = QStringLiteral("yxp.v30.requests.service.unsubscribeEvents");
    EXPECT_TRUE(TestSupport::waitUntil([&] { return sim->requests(unsubscribe).size() == 15; }))
        << sim->requests(unsubscribe).size() << program.log.toStdString();
    EXPECT_FALSE(program.logContains("XMPP stream did disconnect with error")) << program.log.toStdString();
    Keychain::deletePassword(QString::fromLatin1(Credentials::KeychainService), account);
}

TEST_F(ProgramTest, FatalSignalLeavesACrashReport)
{
    const QString home = desk.quietHome();
    Program program(home);
    // The status item comes after the crash reporter at launch.
    ASSERT_TRUE(program.waitForLog("status item")) << program.log.toStdString();
    ::kill(pid_t(program.process.processId()), SIGSEGV);
    ASSERT_TRUE(program.waitForExit());
    EXPECT_EQ(program.process.exitStatus(), QProcess::CrashExit);
    const QStringList reports = QDir(home + QStringLiteral("/state/crashes")).entryList({QStringLiteral("*.crash")});
    ASSERT_EQ(reports.size(), 1);
    QFile report(home + QStringLiteral("/state/crashes/") + reports.first());
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray text = report.readAll();
    EXPECT_TRUE(text.contains("Backtrace of the crashing thread")) << text.toStdString();
    EXPECT_FALSE(text.contains(Password));
}

// The debug log keeps up with the program: killed outright, it leaves in its file every line it had logged, whole.
TEST_F(ProgramTest, AKilledProgramsDebugLogEndsWithTheLastLineItLogged)
{
    const QString home = desk.quietHome();
    {
        Settings settings = programSettings(home);
        settings.setValue(SettingsKeys::DebugEnabled, true);
        settings.sync();
    }
    Program program(home);
    ASSERT_TRUE(program.waitForLog("Starting lists")) << program.log.toStdString();
    ::kill(pid_t(program.process.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForExit());

    // The last line the program had written to standard error (the same lines, at the same level) before it died.
    static const QRegularExpression logLine(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
    QByteArray last;
    for (const QByteArray &line : program.log.split('\n'))
        if (logLine.match(QString::fromUtf8(line)).hasMatch())
            last = line;
    ASSERT_FALSE(last.isEmpty()) << program.log.toStdString();
    QByteArray file;
    const QDir logs(home + QStringLiteral("/state/log"));
    for (const QString &name : logs.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
        QFile part(logs.filePath(name));
        ASSERT_TRUE(part.open(QIODevice::ReadOnly));
        file += part.readAll();
    }
    EXPECT_TRUE(file.contains(last + '\n')) << "not in the file: " << last.toStdString()
                                            << "\nthe file ends: " << file.right(600).toStdString();
    EXPECT_TRUE(file.endsWith('\n')) << "the file ends mid-line: " << file.right(300).toStdString();
}

// The shell over a real login: the voicemail count badges the status item, and the server's version chooses
// the update feed of the next launch.
TEST_F(ProgramTest, VoicemailBadgeAndUpdateFeedFollowTheServer)
{
    Settings *settings = quietShellSettings();
    settings->removeObject(SettingsKeys::LastServerVersion);
    ClientAppDelegate shell(manager.get(), credentials.get(), settings);
    shell.applicationWillFinishLaunching();
    const QUrl defaultFeed = shell.updater()->feedURL();
    shell.applicationDidFinishLaunching();
    ASSERT_TRUE(loginAndWait().isFulfilled());
    EXPECT_EQ(shell.statusItemImageName(), QStringLiteral("menu-icon-orange"));
    EXPECT_TRUE(shell.badgeLabel().isEmpty());

    sim->broadcastEvent("yxp.v30.events.call.newMessageWaitingIndicationEvent",
                        QVariantMap{{YXPMessageWaitingIndicationInfoKeyVoicemailboxID, "1"},
                                    {YXPMessageWaitingIndicationInfoKeyNewMessagesCount, 12}});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shell.badgeLabel() == QLatin1String("12"); }));
    sim->broadcastEvent("yxp.v30.events.call.newMessageWaitingIndicationEvent",
                        QVariantMap{{YXPMessageWaitingIndicationInfoKeyVoicemailboxID, "1"},
                                    {YXPMessageWaitingIndicationInfoKeyNewMessagesCount, 0}});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shell.badgeLabel().isEmpty(); }));

    const QString version = settings->stringForKey(SettingsKeys::LastServerVersion);
    ASSERT_FALSE(version.isEmpty());
    EXPECT_EQ(shell.updater()->feedURL(), defaultFeed); // this session's feed was chosen at launch
    shell.setupUpdateFeedURL();
    EXPECT_EQ(shell.updater()->feedURL(), SoftwareUpdater::feedURLForServerVersion(version).value_or(defaultFeed));
    manager->logout();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
    EXPECT_EQ(shell.statusItemImageName(), QStringLiteral("menu-icon-offline"));
}

TEST_F(ProgramTest, PrimaryPhoneMenuListsThePhonesAndSetsTheChosenOne)
{
    Settings *settings = quietShellSettings();
    ClientAppDelegate shell(manager.get(), credentials.get(), settings);
    shell.applicationDidFinishLaunching();
    QMenu *menu = shell.statusMenu()->findChild<QMenu *>(QStringLiteral("TVXPrimaryPhone"));
    ASSERT_TRUE(menu);
    shell.fillPrimaryPhoneMenu(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_FALSE(menu->actions()[0]->isEnabled()); // "No Phones"

    ASSERT_TRUE(loginAndWait().isFulfilled());
    sim->broadcastEvent("yxp.v30.events.phone.phonesChangedEvent", QVariantList{"SIP/2001", "SIP/2001-soft"});
    sim->broadcastEvent("yxp.v30.events.phone.primaryPhoneChangedEvent", QStringLiteral("SIP/2001"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->phones().size() == 2 && manager->primaryPhone() == "SIP/2001"; }));
    shell.fillPrimaryPhoneMenu(menu);
    const auto checked = [&] {
        QStringList titles;
        for (QAction *item : menu->actions())
            titles.append(item->text() + (item->isChecked() ? "*" : ""));
        return titles;
    };
    EXPECT_EQ(checked(), (QStringList{"SIP/2001*", "SIP/2001-soft"}));

    menu->actions()[1]->trigger();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->primaryPhone() == "SIP/2001-soft"; }));
    const auto requests = sim->requests(QStringLiteral("yxp.v30.requests.phone.setPrimaryPhoneId"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].parameters.value(0).toString(), QStringLiteral("SIP/2001-soft"));
    shell.fillPrimaryPhoneMenu(menu);
    EXPECT_EQ(checked(), (QStringList{"SIP/2001", "SIP/2001-soft*"}));
}

TEST_F(ProgramTest, UninstallRemovesTheSavedPassword)
{
    Settings *settings = quietShellSettings();
    const auto account = credentials->accountName();
    ASSERT_TRUE(account);
    const QString service = QString::fromLatin1(Credentials::KeychainService);
    ASSERT_EQ(Keychain::writePassword(service, *account, QString::fromLatin1(Password)), Keychain::Status::Ok);

    ClientAppDelegate shell(manager.get(), credentials.get(), settings);
    shell.setQuestion([](const QString &, const QString &, const QStringList &, int) { return 0; });
    int quits = 0;
    shell.setApplicationQuit([&] { ++quits; });
    shell.applicationDidFinishLaunching();
    ASSERT_TRUE(loginAndWait().isFulfilled());
    shell.onDeinstall(); // connected: logs out first
    ASSERT_TRUE(TestSupport::waitUntil([&] { return quits == 1; }, 30000));
    EXPECT_EQ(manager->connectionState(), TVXConnectionStateNone);
    EXPECT_EQ(Keychain::readPassword(service, *account).status, Keychain::Status::NotFound);
    EXPECT_TRUE(settings->stringForKey(SettingsKeys::UserName).isEmpty());
}

TEST_F(ProgramTest, QuickAccessBarWindowComesBackWithItsLayoutAndQuittingWritesNothing)
{
    const QString home = desk.quietHome();
    {
        Settings settings = programSettings(home);
        settings.setValue(SettingsKeys::QuickAccessBarWindowVisible, true);
        settings.sync();
    }
    // The first launch: no saved layout, so the default one.
    {
        Program first(home);
        ASSERT_TRUE(first.waitForLog("Opened the quick access bar window.")) << first.log.toStdString();
        EXPECT_TRUE(first.waitForLog("Loading default view.")) << first.log.toStdString();
        first.process.terminate();
        ASSERT_TRUE(first.waitForExit()) << first.log.toStdString();
        EXPECT_FALSE(first.logContains("cannot be read")) << first.log.toStdString();
        EXPECT_FALSE(first.logContains("No subsystem provides the quick access bar")) << first.log.toStdString();
    }
    {
        Settings settings = programSettings(home);
        // The windows going at exit told nothing: the window was shown at the quit, and is kept so.
        EXPECT_TRUE(settings.boolForKey(SettingsKeys::QuickAccessBarWindowVisible));
        EXPECT_TRUE(settings.dictionaryForKey(SettingsKeys::WindowDockingAreaViews).contains(QString()));
        EXPECT_TRUE(settings.contains(SettingsKeys::DockedWindows));
    }
    // The next launch takes the saved layout.
    Program second(home);
    ASSERT_TRUE(second.waitForLog("Opened the quick access bar window.")) << second.log.toStdString();
    second.process.terminate();
    ASSERT_TRUE(second.waitForExit()) << second.log.toStdString();
    EXPECT_FALSE(second.logContains("Loading default view.")) << second.log.toStdString();
}

// On a screen larger than the bar window, the first start places it at the top of its default frame centred on the
// pointer's screen (the pointer of a fresh X server is in the middle of screen 0), as tall as its bar with nothing
// docked; a kept frame's place and width win afterwards.
TEST_F(ProgramTest, QuickAccessBarWindowOpensCentredThenWhereItWasLeft)
{
    ASSERT_NO_FATAL_FAILURE(desk.startDisplay({1920, 1080}));
    XvfbServer &xvfb = desk.xvfb;
    const QString home = desk.quietHome();
    {
        Settings settings = programSettings(home);
        settings.setValue(SettingsKeys::QuickAccessBarWindowVisible, true);
        settings.sync();
    }
    const QMap<QString, QString> display = onDisplay(xvfb);
    const QString title = QString::fromLatin1(TVXQuickAccessBarWindowController::Title);
    QList<QRect> shown;
    int barHeight = 0;
    {
        Program first(home, {}, display);
        ASSERT_TRUE(first.waitForLog("Opened the quick access bar window.")) << first.log.toStdString();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return (shown = xvfb.shownWindows(title)).size() == 1; }))
            << first.log.toStdString();
        const QSize centred(TVXQuickAccessBarWindowController::ContentWidth, TVXQuickAccessBarWindowController::ContentHeight +
                                                                                 TVXThemeWindow::TitlebarHeight +
                                                                                 TVXThemeWindowTitlebar::SeparatorHeight);
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            shown = xvfb.shownWindows(title);
            return shown.size() == 1 && shown.first().height() < 200;
        })) << first.log.toStdString();
        barHeight = shown.first().height();
        EXPECT_EQ(shown.first().topLeft(), QPoint((1920 - centred.width()) / 2, (1080 - centred.height()) / 2))
            << shown.first().x() << "," << shown.first().y() << " " << shown.first().width() << "x" << shown.first().height();
        EXPECT_EQ(shown.first().width(), centred.width());
        first.process.terminate();
        ASSERT_TRUE(first.waitForExit()) << first.log.toStdString();
    }
    {
        Settings settings = programSettings(home);
        settings.setValue(
            TVXThemeWindow::frameSettingsKey(QString::fromLatin1(TVXQuickAccessBarWindowController::FrameAutosaveName)),
            QStringLiteral("100 50 1000 600"));
        settings.sync();
    }
    Program second(home, {}, display);
    ASSERT_TRUE(second.waitForLog("Opened the quick access bar window.")) << second.log.toStdString();
    // Narrower, its bar may take another row.
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        shown = xvfb.shownWindows(title);
        return shown.size() == 1 && shown.first().topLeft() == QPoint(100, 50) && shown.first().width() == 1000 &&
               shown.first().height() >= barHeight && shown.first().height() < 2 * barHeight;
    })) << second.log.toStdString();
}

// A link that starts the program opens the dial window; the quick access bar window that comes back at launch
// does not cover it.
TEST_F(ProgramTest, TheDialWindowOfALinkAtLaunchStaysInFrontOfTheReopenedWindows)
{
    ASSERT_NO_FATAL_FAILURE(desk.startDisplay());
    XvfbServer &xvfb = desk.xvfb;
    const QString home = desk.quietHome();
    {
        // An account, not logged in at launch (no preferences window); the two windows where they overlap.
        Settings settings = programSettings(home);
        settings.setValue(SettingsKeys::UserName, QStringLiteral("2001"));
        settings.setValue(SettingsKeys::AutoLogin, false);
        settings.setValue(SettingsKeys::QuickAccessBarWindowVisible, true);
        settings.setValue(
            TVXThemeWindow::frameSettingsKey(QString::fromLatin1(TVXQuickAccessBarWindowController::FrameAutosaveName)),
            QStringLiteral("60 80 900 300"));
        settings.setValue(TVXThemeWindow::frameSettingsKey(QStringLiteral("VXCallWindow")), QStringLiteral("100 100 400 80"));
        settings.sync();
    }
    const QString bar = QString::fromLatin1(TVXQuickAccessBarWindowController::Title);
    const QString dial = QStringLiteral("New Call");
    Program program(home, {QStringLiteral("tel:2002")}, onDisplay(xvfb));
    // The launch made both windows before they are looked for on the display.
    ASSERT_TRUE(program.waitForLog("Dial window shows 2002")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Opened the quick access bar window.")) << program.log.toStdString();
    QRect overlap;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const QList<QRect> bars = xvfb.shownWindows(bar);
        const QList<QRect> dials = xvfb.shownWindows(dial);
        if (bars.size() != 1 || dials.size() != 1)
            return false;
        overlap = bars.first() & dials.first();
        return !overlap.isEmpty();
    })) << program.log.toStdString();
    // Once the launch is over.
    ASSERT_TRUE(program.waitForLog("Starting lists")) << program.log.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return xvfb.topWindowTitleAt(overlap.center()) == dial; }))
        << xvfb.topWindowTitleAt(overlap.center()).toStdString() << program.log.toStdString();
    program.process.terminate();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
}

TEST_F(ProgramTest, LaunchWithoutAnAccountOpensThePreferencesOnTheAccountPane)
{
    const QString home = desk.quietHome(); // no user name in the settings
    Program program(home);
    ASSERT_TRUE(program.waitForLog("The preferences window shows the pane Account.")) << program.log.toStdString();
    program.process.terminate();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    EXPECT_EQ(program.process.exitCode(), 0);
}

// A missed call becomes a desktop notification on the session's notification server; clicking it calls back.
TEST_F(ProgramTest, MissedCallNotificationCallsBackWhenClicked)
{
    MissedCallDesk calls(desk);
    ASSERT_NO_FATAL_FAILURE(calls.start());
    Program &program = *calls.program;
    ASSERT_NO_FATAL_FAILURE(calls.missACall(sim.get()));
    const auto missed = [&] { return calls.withBody(QStringLiteral("Missed call")); };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return missed().has_value(); }, 30000)) << program.log.toStdString();
    EXPECT_EQ(missed()->body, QStringLiteral("Missed call"));
    EXPECT_TRUE(missed()->summary.startsWith(QLatin1String("Call from "))) << missed()->summary.toStdString();
    EXPECT_TRUE(missed()->hasImage());
    EXPECT_EQ(missed()->actionKeys(), (QStringList{"default", "show"}));

    desk.notifications.invokeAction(missed()->id, QStringLiteral("default"));
    const QString placeCall = QStringLiteral("yxp.v30.requests.call.placeCallWithPhone");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(placeCall).isEmpty(); })) << program.log.toStdString();
    EXPECT_TRUE(sim->requests(placeCall).at(0).parameters.value(0).toString().endsWith(QLatin1String("1234567")));

    quitAndForgetPassword(program, desk.home, desk.account);
}

// With missed-call notifications switched off a missed call posts none; a later notification of the server's (a
// change of the redirect settings) shows that the program has handled the call's end by then.
TEST_F(ProgramTest, MissedCallNotificationSwitchedOffPostsNone)
{
    MissedCallDesk calls(desk);
    ASSERT_NO_FATAL_FAILURE(calls.start(false));
    Program &program = *calls.program;
    const QString address = telephoneStreamAddress(*sim);
    ASSERT_FALSE(address.isEmpty());
    ASSERT_NO_FATAL_FAILURE(calls.missACall(sim.get()));
    ASSERT_TRUE(program.waitForLog("checkMissedCall missed call:")) << program.log.toStdString();

    sim->sendEvent(address, QStringLiteral("yxp.v30.events.redirect.redirectSettingsChanged"), QVariantList{});
    const QString redirected = QStringLiteral("Your call redirection settings have been changed.");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return calls.withBody(redirected).has_value(); }, 30000))
        << program.log.toStdString();
    for (const auto &n : desk.notifications.received()) {
        EXPECT_NE(n.body, QStringLiteral("Missed call")) << n.summary.toStdString();
        EXPECT_FALSE(n.summary.startsWith(QLatin1String("Call from "))) << n.summary.toStdString();
    }

    quitAndForgetPassword(program, desk.home, desk.account);
}

TEST_F(ProgramTest, ARefusedCallIsNotifiedNamingWhatFailedAndWhatToDo)
{
    MissedCallDesk calls(desk);
    ASSERT_NO_FATAL_FAILURE(calls.start());
    Program &program = *calls.program;

    // A missed call's "call back" that the server refuses.
    const QString placeCall = QStringLiteral("yxp.v30.requests.call.placeCallWithPhone");
    sim->injectFault(placeCall, QStringLiteral("busy"), 1);
    ASSERT_NO_FATAL_FAILURE(calls.missACall(sim.get()));
    const auto withBody = [&](const QString &start) { return calls.withBody(start); };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return withBody(QStringLiteral("Missed call")).has_value(); }, 30000))
        << program.log.toStdString();
    desk.notifications.invokeAction(withBody(QStringLiteral("Missed call"))->id, QStringLiteral("default"));

    // The user reads which operation failed and what to do, never a bare error.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return withBody(QStringLiteral("The server did not place")).has_value(); }, 30000))
        << program.log.toStdString();
    const auto refused = *withBody(QStringLiteral("The server did not place"));
    EXPECT_EQ(refused.summary, QStringLiteral("Cannot place the call"));
    EXPECT_EQ(refused.body, QStringLiteral("The server did not place the call. Check the number and call again."));
    for (const auto &n : desk.notifications.received()) {
        EXPECT_NE(n.summary, QStringLiteral("An error occurred"));
        EXPECT_NE(n.summary, QStringLiteral("Error"));
        EXPECT_FALSE(n.body.contains(QStringLiteral("busy"))) << "no raw server text: " << n.body.toStdString();
    }
    EXPECT_EQ(sim->requests(placeCall).size(), 1);
    EXPECT_EQ(program.process.state(), QProcess::Running);

    quitAndForgetPassword(program, desk.home, desk.account);
}

TEST_F(ProgramTest, TrayToolTipFollowsTheConnection)
{
    Settings *settings = quietShellSettings();
    const QString displayName = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tolvanex BQC Client"));
    ClientAppDelegate shell(manager.get(), credentials.get(), settings);
    shell.setQuestion([](const QString &, const QString &, const QStringList &, int) { return 1; });
    shell.applicationDidFinishLaunching();
    EXPECT_EQ(shell.statusItemToolTip(), QStringLiteral("Tolvanex BQC Client \u2014 Not connected"));

    // What the tray says in each state the connection passes through (the shell updates first).
    QStringList seen;
    QObject::connect(manager.get(), &ConnectionManager::connectionStateChanged, &shell,
                     [&] { seen.append(shell.statusItemToolTip()); });
    manager->login();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateConnected; }));
    EXPECT_TRUE(seen.contains(QStringLiteral("Tolvanex BQC Client \u2014 Connecting\u2026"))) << seen.join('|').toStdString();
    EXPECT_EQ(shell.statusItemToolTip(), QStringLiteral("Tolvanex BQC Client \u2014 Connected"));
    manager->logout();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
    EXPECT_EQ(shell.statusItemToolTip(), QStringLiteral("Tolvanex BQC Client \u2014 Not connected"));
    QGuiApplication::setApplicationDisplayName(displayName);
}

TEST(SplashAndAbout, SayTheSameLicenceAsTheLicenceFile)
{
    QFile licence(TestSupport::sourceDir() + QStringLiteral("/LICENSE"));
    ASSERT_TRUE(licence.open(QIODevice::ReadOnly));
    ASSERT_TRUE(licence.readLine().contains("GNU GENERAL PUBLIC LICENSE"));
    ASSERT_TRUE(licence.readLine().contains("Version 3"));
    TVXSplashScreenWindowController splash;
    EXPECT_TRUE(splash.copyRight().contains(QStringLiteral("GNU GPL, version 3 or later"))) << splash.copyRight().toStdString();
    EXPECT_FALSE(splash.copyRight().contains(QStringLiteral("All rights reserved")));
    QFile about(QString::fromLatin1(AboutPreferences::PageResource));
    ASSERT_TRUE(about.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(about.readAll()).simplified();
    EXPECT_TRUE(page.contains(QStringLiteral("GNU General Public License, version 3 or later")));
}

TEST_F(ProgramTest, TooOldServerAlertOpensTheAccountPreferences)
{
    Settings *settings = quietShellSettings();
    sim->serverVersion = QStringLiteral("6.5.0.0"); // older than the client's minimum
    ConnectionPrompts prompts;                      // the program's alerts
    ServiceRegistry::setConnectionPrompts(&prompts);
    ClientAppDelegate shell(manager.get(), credentials.get(), settings);
    shell.setQuestion([](const QString &, const QString &, const QStringList &, int) { return 1; });
    shell.applicationDidFinishLaunching();
    ASSERT_FALSE(shell.preferencesWindowController()->isWindowLoaded() &&
                 shell.preferencesWindowController()->window()->isVisible());

    MessageBoxPresser presser(QStringLiteral("Open Preferences"));
    manager->login();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !presser.pressedIn.isEmpty(); }));
    EXPECT_EQ(presser.pressedIn, QStringLiteral("Tolvanex BQC Client is not compatible with the configured server"));
    PreferencesWindowController *preferences = shell.preferencesWindowController();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return preferences->isWindowLoaded() && preferences->window()->isVisible(); }));
    EXPECT_EQ(preferences->selectePreferencePane(), QStringLiteral("Account"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
    ServiceRegistry::setConnectionPrompts(nullptr);
}

// The user-data editor's avatar in the preferences window: a change is undone and redone with the window's keys.
TEST_F(ProgramTest, AvatarChangeInThePreferencesIsUndoneWithTheWindowsUndo)
{
    Settings *settings = quietShellSettings();
    ClientAppDelegate shell(manager.get(), credentials.get(), settings);
    PreferencesWindowController *preferences = shell.preferencesWindowController();
    preferences->setSelectePreferencePane(QStringLiteral("Account"));
    preferences->showWindow();
    TVXThemeWindow *window = preferences->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto *avatar = window->findChild<AvatarImageView *>();
    ASSERT_NE(avatar, nullptr);
    const QImage before = avatar->image();
    QImage picture(40, 40, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    avatar->changeImage(picture);
    ASSERT_NE(avatar->undoStack(), nullptr);
    EXPECT_EQ(avatar->undoStack()->parent(), window);

    avatar->setFocus();
    QTest::keySequence(avatar, QKeySequence::Undo);
    EXPECT_EQ(avatar->image().cacheKey(), before.cacheKey());
    QTest::keySequence(avatar, QKeySequence::Redo);
    EXPECT_EQ(avatar->image().pixelColor(0, 0), QColor(Qt::red));
    window->hide();
}
