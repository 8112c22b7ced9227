/*
 * Exercises system-wide keyboard shortcuts end to end: a shortcut is stored in the settings, bound
 * to an action, and grabbed when the display is opened. Qt itself runs on the offscreen platform,
 * so the tests that press keys start a private Xvfb server and type on it over a second X
 * connection. The grabbed key then comes back through the event loop, which is why results are
 * waited for and not read at once. A key that must do nothing is followed by one that must work,
 * and the count after the second covers both. The settings object is shared by all tests, so the
 * fixture empties it first.
 */
#include "GlobalShortcuts.h"
#include "ClientAppDelegate.h"
#include "ConnectionManager.h"
#include "Log.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "TestSupport.h"
#include "XvfbServer.h"

#include <QApplication>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using SettingsKeys::Shortcut;

// A window that answers the hang-up action.
class CallWindow : public QWidget {
    Q_OBJECT
public:
    int hangups = 0;
    // Q_INVOKABLE makes the method callable by name through the meta-object, so a caller can find
    // it on a focused widget without knowing this class.
    Q_INVOKABLE void hangup() { ++hangups; }
};

// Types keys on the X server the way a keyboard does, through XTest, on a connection of its own.
class Keyboard {
public:
    // XOpenDisplay gives null when the server cannot be reached. The key methods pass the pointer
    // on unchecked, so they need isOpen() to hold.
    explicit Keyboard(const QString &display) : m_display(XOpenDisplay(display.toLocal8Bit().constData())) {}
    ~Keyboard()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool isOpen() const { return m_display != nullptr; }

    // Holds the modifier keysyms, taps keysym, releases them in reverse order.
    void press(std::initializer_list<KeySym> modifiers, KeySym keysym)
    {
        // Modifiers go down before the key because the server matches a grab against the modifier
        // state at the moment the key is pressed.
        for (const KeySym modifier : modifiers)
            key(modifier, true);
        key(keysym, true);
        key(keysym, false);
        for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it)
            key(*it, false);
        // Xlib buffers requests. XSync sends them and returns once the server has processed them,
        // so keys typed by one call are on the server before the next call starts.
        XSync(m_display, False);
    }
    void tap(KeySym keysym) { press({}, keysym); }

private:
    void key(KeySym keysym, bool down)
    {
        // XTest takes keycodes, not keysyms, so the keysym is looked up in the server's keyboard
        // map. XK_d therefore means the physical D key, and Shift has to be pressed separately.
        // CurrentTime is zero, which here means no delay.
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keysym), down ? True : False, CurrentTime);
    }
    Display *m_display;
};

// Gives each test its own X server and empty settings, so neither grabs nor stored shortcuts carry
// over from one test to the next.
class GlobalShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the bodies can rely on
        // a running server.
        ASSERT_TRUE(xvfb.start({QSize(320, 240)}, &error)) << error.toStdString();
        settings = Settings::standard();
        for (const QString &key : settings->keys())
            settings->removeObject(key);
    }

    // Presses the shortcut once and waits for its action: a grab is on the server when the grabbing call returns.
    static bool pressOnce(Keyboard &keyboard, std::initializer_list<KeySym> modifiers, KeySym keysym, const int &count,
                          int expected)
    {
        keyboard.press(modifiers, keysym);
        // Waiting for "at least" and then comparing for equality makes both a missing call and a
        // surplus one fail. The count is taken by reference because the action raises it while the
        // wait runs.
        return TestSupport::waitUntil([&] { return count >= expected; }) && count == expected;
    }

    XvfbServer xvfb;
    Settings *settings = nullptr;
};

} // namespace

TEST(GlobalShortcutsMapping, KeysAndModifiers)
{
    EXPECT_EQ(GlobalShortcuts::keysymForKey(Qt::Key_A), XK_A);
    EXPECT_EQ(GlobalShortcuts::keysymForKey(Qt::Key_5), XK_5);
    EXPECT_EQ(GlobalShortcuts::keysymForKey(Qt::Key_F12), XK_F12);
    EXPECT_EQ(GlobalShortcuts::keysymForKey(Qt::Key_PageDown), XK_Next);
    // A key without a mapping gives 0, which is X11's NoSymbol.
    EXPECT_EQ(GlobalShortcuts::keysymForKey(Qt::Key_MediaPlay), 0u);
    // Command becomes Mod4, the mask the Super key usually sets, and Option becomes Mod1, usually
    // Alt. The Function flag has no X11 mask and drops out: the three flags below yield only two
    // bits.
    EXPECT_EQ(GlobalShortcuts::x11Modifiers(SettingsKeys::CommandKeyFlag | SettingsKeys::ControlKeyFlag),
              unsigned(Mod4Mask | ControlMask));
    EXPECT_EQ(
        GlobalShortcuts::x11Modifiers(SettingsKeys::ShiftKeyFlag | SettingsKeys::OptionKeyFlag | SettingsKeys::FunctionKeyFlag),
        unsigned(ShiftMask | Mod1Mask));
    EXPECT_EQ(GlobalShortcuts::keySequence({Qt::Key_D, SettingsKeys::ControlKeyFlag | SettingsKeys::OptionKeyFlag}),
              QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D));
}

TEST(GlobalShortcutsNoX11, LogsANoticeAndStaysInactive)
{
    Settings *settings = Settings::standard();
    QStringList messages;
    // The trailing auto... swallows the handler's remaining arguments. The handler writes to a
    // local list by reference, so it has to be removed before the test ends.
    const int handler =
        Log::addHandler(Log::Level::Info, [&](Log::Level, const QString &message, auto...) { messages.append(message); });
    GlobalShortcuts shortcuts(settings);
    settings->setValue(SettingsKeys::CallWindowShortcut,
                       SettingsKeys::archiveShortcut({Qt::Key_D, SettingsKeys::ControlKeyFlag}));
    shortcuts.bind(SettingsKeys::CallWindowShortcut, [] {});
    EXPECT_FALSE(shortcuts.open()); // the tests run on the offscreen platform
    // Flushing comes before the handler is removed, so that messages still on their way reach the
    // list that is checked below.
    Log::flush();
    Log::removeHandler(handler);
    EXPECT_FALSE(shortcuts.isOpen());
    EXPECT_FALSE(shortcuts.isGrabbed(SettingsKeys::CallWindowShortcut));
    EXPECT_TRUE(messages.join(QLatin1Char('\n')).contains(QLatin1String("Global shortcuts need X11")))
        << messages.join('\n').toStdString();
    // This test does not use the fixture that empties the settings, so it removes its own entry.
    settings->removeObject(SettingsKeys::CallWindowShortcut);
}

TEST_F(GlobalShortcutsTest, KeyPressRunsTheActionWhateverTheLockKeys)
{
    settings->setValue(SettingsKeys::CallWindowShortcut,
                       SettingsKeys::archiveShortcut({Qt::Key_D, SettingsKeys::ControlKeyFlag | SettingsKeys::OptionKeyFlag}));
    GlobalShortcuts shortcuts(settings);
    int calls = 0, accepts = 0;
    shortcuts.bind(SettingsKeys::CallWindowShortcut, [&] { ++calls; });
    shortcuts.bind(SettingsKeys::AcceptCallShortcut, [&] { ++accepts; }); // nothing stored: nothing grabbed
    ASSERT_TRUE(shortcuts.open(xvfb.displayName()));
    EXPECT_TRUE(shortcuts.isGrabbed(SettingsKeys::CallWindowShortcut));
    EXPECT_FALSE(shortcuts.isGrabbed(SettingsKeys::AcceptCallShortcut));

    Keyboard keyboard(xvfb.displayName());
    ASSERT_TRUE(keyboard.isOpen());
    ASSERT_TRUE(pressOnce(keyboard, {XK_Control_L, XK_Alt_L}, XK_d, calls, 1));

    // Other modifiers, or none, are not the shortcut: the shortcut pressed after them is only the second call.
    keyboard.press({XK_Control_L}, XK_d);
    keyboard.tap(XK_d);
    keyboard.press({XK_Control_L, XK_Alt_L, XK_Shift_L}, XK_d);
    // Had the three presses above matched, the count would have gone from 1 to 4 before this one.
    // An X grab names an exact modifier set, so the extra Shift is as wrong as a missing Alt.
    ASSERT_TRUE(pressOnce(keyboard, {XK_Control_L, XK_Alt_L}, XK_d, calls, 2));

    // Caps Lock and Num Lock on: still the shortcut.
    keyboard.tap(XK_Caps_Lock);
    // Lock keys are part of the modifier state that X compares, so one grab for Control+Alt would
    // miss these presses. The steps go through Caps Lock alone (call 3), both locks (call 4) and
    // Num Lock alone (call 5); calls 1 and 2 had neither.
    ASSERT_TRUE(pressOnce(keyboard, {XK_Control_L, XK_Alt_L}, XK_d, calls, 3));
    keyboard.tap(XK_Num_Lock);
    ASSERT_TRUE(pressOnce(keyboard, {XK_Control_L, XK_Alt_L}, XK_d, calls, 4));
    keyboard.tap(XK_Caps_Lock);
    ASSERT_TRUE(pressOnce(keyboard, {XK_Control_L, XK_Alt_L}, XK_d, calls, 5));
    keyboard.tap(XK_Num_Lock);
    EXPECT_EQ(accepts, 0);
}

TEST_F(GlobalShortcutsTest, ChangingTheSettingGrabsTheNewKey)
{
    settings->setValue(SettingsKeys::AcceptCallShortcut, SettingsKeys::archiveShortcut({Qt::Key_F7, SettingsKeys::ShiftKeyFlag}));
    GlobalShortcuts shortcuts(settings);
    int accepts = 0, hangups = 0;
    shortcuts.bind(SettingsKeys::AcceptCallShortcut, [&] { ++accepts; });
    // Nothing is stored for hang-up yet. The binding alone grabs no key, but it lets the setting
    // written further down take effect.
    shortcuts.bind(SettingsKeys::HangupCallShortcut, [&] { ++hangups; });
    ASSERT_TRUE(shortcuts.open(xvfb.displayName()));
    ASSERT_TRUE(shortcuts.isGrabbed(SettingsKeys::AcceptCallShortcut));
    Keyboard keyboard(xvfb.displayName());
    ASSERT_TRUE(pressOnce(keyboard, {XK_Shift_L}, XK_F7, accepts, 1));

    settings->setValue(SettingsKeys::AcceptCallShortcut,
                       SettingsKeys::archiveShortcut({Qt::Key_F8, SettingsKeys::CommandKeyFlag}));
    // Checked with no wait in between: the change of the setting has to replace the grab before
    // setValue returns.
    ASSERT_TRUE(shortcuts.isGrabbed(SettingsKeys::AcceptCallShortcut));
    ASSERT_TRUE(pressOnce(keyboard, {XK_Super_L}, XK_F8, accepts, 2));
    keyboard.press({XK_Shift_L}, XK_F7); // the old key is released: the new one pressed after it is the next call
    ASSERT_TRUE(pressOnce(keyboard, {XK_Super_L}, XK_F8, accepts, 3));

    settings->removeObject(SettingsKeys::AcceptCallShortcut);
    EXPECT_FALSE(shortcuts.isGrabbed(SettingsKeys::AcceptCallShortcut));
    keyboard.press({XK_Super_L}, XK_F8);
    // Another shortcut pressed after it arrives; the removed one did not.
    settings->setValue(SettingsKeys::HangupCallShortcut, SettingsKeys::archiveShortcut({Qt::Key_F9, SettingsKeys::ShiftKeyFlag}));
    ASSERT_TRUE(shortcuts.isGrabbed(SettingsKeys::HangupCallShortcut));
    ASSERT_TRUE(pressOnce(keyboard, {XK_Shift_L}, XK_F9, hangups, 1));
    // The count is still 3 from before the removal. Events arrive in order, so once Shift+F9 has
    // run its action, an earlier Super+F8 would have been counted too.
    EXPECT_EQ(accepts, 3);
}

TEST_F(GlobalShortcutsTest, AKeyHeldByAnotherProgramIsLeftToIt)
{
    const auto shortcut = SettingsKeys::archiveShortcut({Qt::Key_F9, SettingsKeys::ControlKeyFlag});
    settings->setValue(SettingsKeys::HangupCallShortcut, shortcut);
    // Two objects with their own connections stand in for two programs. X lets only one client
    // grab a given key and modifier set, so the order of the open() calls below decides who gets
    // it.
    GlobalShortcuts first(settings), second(settings);
    int firstCount = 0, secondCount = 0;
    first.bind(SettingsKeys::HangupCallShortcut, [&] { ++firstCount; });
    second.bind(SettingsKeys::HangupCallShortcut, [&] { ++secondCount; });
    ASSERT_TRUE(first.open(xvfb.displayName()));
    // Opening succeeds even though the key is taken: a refused grab affects that shortcut alone,
    // not the connection.
    ASSERT_TRUE(second.open(xvfb.displayName()));
    EXPECT_TRUE(first.isGrabbed(SettingsKeys::HangupCallShortcut));
    EXPECT_FALSE(second.isGrabbed(SettingsKeys::HangupCallShortcut));
    Keyboard keyboard(xvfb.displayName());
    ASSERT_TRUE(pressOnce(keyboard, {XK_Control_L}, XK_F9, firstCount, 1));
    EXPECT_EQ(secondCount, 0);
}

TEST_F(GlobalShortcutsTest, TheProgramsFourShortcutsRunTheirActions)
{
    settings->setValue(SettingsKeys::AutoLogin, false);
    settings->setValue(SettingsKeys::SplashScreen, false);
    settings->setValue(SettingsKeys::AutoStart, false);
    settings->setValue(SettingsKeys::UserName, QStringLiteral("2001"));
    settings->setValue(SettingsKeys::CallWindowShortcut,
                       SettingsKeys::archiveShortcut({Qt::Key_N, SettingsKeys::ControlKeyFlag | SettingsKeys::OptionKeyFlag}));
    settings->setValue(SettingsKeys::HangupCallShortcut,
                       SettingsKeys::archiveShortcut({Qt::Key_H, SettingsKeys::ControlKeyFlag | SettingsKeys::OptionKeyFlag}));
    settings->setValue(SettingsKeys::FunctionKeySearchShortcut,
                       SettingsKeys::archiveShortcut({Qt::Key_F, SettingsKeys::ControlKeyFlag | SettingsKeys::OptionKeyFlag}));
    settings->setValue(SettingsKeys::AcceptCallShortcut,
                       SettingsKeys::archiveShortcut({Qt::Key_A, SettingsKeys::ControlKeyFlag | SettingsKeys::OptionKeyFlag}));
    // Declared before the delegate that points to it, so it is destroyed after the delegate.
    ConnectionManager manager;
    ClientAppDelegate delegate(&manager, nullptr, settings);
    delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(delegate.globalShortcuts());
    EXPECT_FALSE(delegate.globalShortcuts()->isOpen()); // offscreen: a notice, no grabs
    // The attempt during launch found no X11, and the same object can be opened again with a named
    // display. The bindings made by the delegate are still there and get grabbed now.
    ASSERT_TRUE(delegate.globalShortcuts()->open(xvfb.displayName()));
    for (const char *key : {SettingsKeys::CallWindowShortcut, SettingsKeys::AcceptCallShortcut, SettingsKeys::HangupCallShortcut,
                            SettingsKeys::FunctionKeySearchShortcut})
        EXPECT_TRUE(delegate.globalShortcuts()->isGrabbed(QString::fromLatin1(key))) << key;

    QSignalSpy activated(delegate.globalShortcuts(), &GlobalShortcuts::activated);
    QSignalSpy newCall(&delegate, &ClientAppDelegate::newCallWindowRequested);
    QSignalSpy search(&delegate, &ClientAppDelegate::functionKeySearchRequested);
    Keyboard keyboard(xvfb.displayName());
    int count = 0;
    const auto press = [&](KeySym key) {
        // One running total serves all keys, since activated fires whichever shortcut was pressed.
        // The six presses below expect 1 to 6 in turn, so a double or stray activation fails at
        // the press where it shows.
        const int expected = ++count;
        keyboard.press({XK_Control_L, XK_Alt_L}, key);
        return TestSupport::waitUntil([&] { return activated.size() >= expected; }) && activated.size() == expected;
    };
    ASSERT_TRUE(press(XK_n));
    EXPECT_EQ(newCall.size(), 1);
    ASSERT_TRUE(press(XK_f));
    EXPECT_EQ(search.size(), 1);

    // Hang-up goes to the focused window's chain; with nothing to hang up, it only beeps.
    CallWindow window;
    window.show();
    // The window is made active by hand so that the hang-up has a focused window to start from.
    QApplication::setActiveWindow(&window);
    window.setFocus();
    ASSERT_TRUE(press(XK_h));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return window.hangups == 1; }));
    window.close();
    ASSERT_TRUE(press(XK_h));
    ASSERT_TRUE(press(XK_a)); // no softphone call: a beep
    // Handled by the time a shortcut pressed after them is.
    ASSERT_TRUE(press(XK_n));
    // The first and the last press of N make two. By then both the second hang-up and the accept
    // have been handled, so the closed window's count can be checked.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return newCall.size() == 2; }));
    EXPECT_EQ(window.hangups, 1);
}

#include "GlobalShortcutsTest.moc"

// The display going away while the shortcuts are grabbed on it turns them off and leaves the process running (Xlib's
// own handler of a lost connection ends the process); a change of a shortcut afterwards grabs nothing.
TEST_F(GlobalShortcutsTest, ADisplayThatGoesAwayTurnsTheShortcutsOffAndLeavesTheProcessRunning)
{
    settings->setValue(SettingsKeys::CallWindowShortcut,
                       SettingsKeys::archiveShortcut({Qt::Key_D, SettingsKeys::ControlKeyFlag}));
    GlobalShortcuts shortcuts(settings);
    shortcuts.bind(SettingsKeys::CallWindowShortcut, [] {});
    ASSERT_TRUE(shortcuts.open(xvfb.displayName()));
    ASSERT_TRUE(shortcuts.isGrabbed(SettingsKeys::CallWindowShortcut));

    xvfb.stop();
    // No key is pressed here: the loss of the connection must be noticed by the running event loop
    // on its own.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !shortcuts.isOpen(); }));
    EXPECT_FALSE(shortcuts.isGrabbed(SettingsKeys::CallWindowShortcut));
    settings->setValue(SettingsKeys::CallWindowShortcut,
                       SettingsKeys::archiveShortcut({Qt::Key_E, SettingsKeys::ControlKeyFlag}));
    EXPECT_FALSE(shortcuts.isGrabbed(SettingsKeys::CallWindowShortcut));
}
