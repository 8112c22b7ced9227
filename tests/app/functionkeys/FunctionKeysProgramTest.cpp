// Runs the real program's function keys: the keys window from its shortcut, a busy lamp's double click, and the
// quick access bar's dial field with its recent calls, and its status part's picture of the user and chat presence.
#include "ProgramDesk.h"
#include "ProsodyEnvironment.h"
#include "SettingsKeys.h"
#include "TVXQuickAccessBarWindowController.h"
#include "TVXWindowDockingAreaView.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QDir>
#include <QFile>
#include <X11/keysym.h>
#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

// The chat status menu's button at the end of the chat row of the bar's status part, from the bar's top left.
constexpr int ChatStatusButtonX = 224;
constexpr int ChatStatusButtonY = 82;

// F10 opens the function-keys window with its search field.
void useF10ForKeySearch(const QString &home)
{
    Settings settings = programSettings(home);
    settings.setValue(SettingsKeys::FunctionKeySearchShortcut, SettingsKeys::archiveShortcut({Qt::Key_F10, 0}));
    settings.sync();
}

// Opens the function-keys window by its shortcut once the program grabbed it: the window's frame, or an empty one.
QRect openKeysWindow(Program &program, TrayStandIn &input, XvfbServer &xvfb)
{
    if (!program.waitForLog("Grabbed the shortcut"))
        return {};
    input.tapKey(XK_F10);
    QList<QRect> shown;
    TestSupport::waitUntil([&] { return (shown = xvfb.shownWindows(QStringLiteral("Function Keys"))).size() == 1; });
    return shown.size() == 1 ? shown.first() : QRect();
}

// Colours of the busy lamps' bars as the keys window paints them.
constexpr QRgb IdleLampColour = 0x3db24a;
constexpr QRgb TalkingLampColour = 0xd9342b;
constexpr QRgb RingingLampColour = 0xf39a1e;
// The red of the bar's count badges.
constexpr QRgb BadgeColour = 0xd9342b;
constexpr int LampBarHeight = 28;

// Whether pixel lies within tolerance of colour in each channel.
bool nearColour(QRgb pixel, QRgb colour, int tolerance)
{
    return std::abs(qRed(pixel) - qRed(colour)) < tolerance && std::abs(qGreen(pixel) - qGreen(colour)) < tolerance &&
           std::abs(qBlue(pixel) - qBlue(colour)) < tolerance;
}

// Whether image holds a row of at least length pixels of colour (within a few steps per channel).
bool holdsRunOf(const QImage &image, QRgb colour, int length)
{
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < image.width() && run < length; ++x)
            run = nearColour(image.pixel(x, y), colour, 6) ? run + 1 : 0;
        if (run >= length)
            return true;
    }
    return false;
}

// The middle of the first key's busy lamp in the keys window at window, as the program drew it: the top of the first
// bar of lampColour near the window's left edge (28 points high, taller than any button), and half the bar's height
// below; none while it is not drawn.
std::optional<QPoint> firstLamp(XvfbServer &xvfb, TrayStandIn &input, const QRect &window, QRgb lampColour)
{
    // A pointer over a tile tints its lamp.
    input.moveTo(window.bottomRight() + QPoint(20, 20));
    const auto near = [lampColour](QRgb pixel) { return nearColour(pixel, lampColour, 16); };
    const QRect strip(window.topLeft(), QSize(24, window.height()));
    std::optional<QPoint> found;
    TestSupport::waitUntil([&] {
        const QImage shown = xvfb.grab(strip);
        for (int y = 0; y + LampBarHeight <= shown.height() && !found; ++y)
            for (int x = 0; x < shown.width() && !found; ++x)
                // The bar's round ends blend into the body at the screen's own pixel ratio: look inside them.
                if (near(shown.pixel(x, y)) && near(shown.pixel(x, y + LampBarHeight - 8)))
                    found = strip.topLeft() + QPoint(x + 2, y - 3 + LampBarHeight / 2);
        return found.has_value();
    });
    return found;
}

// Once the program has its keys, opens the keys window by its shortcut; lamp: the middle of its first key's idle lamp
// (Robin's busy lamp, fk1, the top left tile under the search row).
void openKeysWindowAtRobinsLamp(Program &program, TrayStandIn &input, XvfbServer &xvfb, QPoint &lamp)
{
    ASSERT_TRUE(program.waitForLog("functionKeys: [")) << program.log.toStdString();
    const QRect window = openKeysWindow(program, input, xvfb);
    ASSERT_FALSE(window.isEmpty()) << program.log.toStdString();
    const auto found = firstLamp(xvfb, input, window, IdleLampColour);
    ASSERT_TRUE(found) << program.log.toStdString();
    lamp = *found;
}

} // namespace

TEST_F(ProgramTest, FunctionKeySearchShortcutOpensTheKeysWithTheSearchFieldFocused)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &keyboard = *desk.input;
    const QString &home = desk.home;
    const QString &account = desk.account;
    useF10ForKeySearch(home);
    Program program(home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    // The keys load with the login.
    ASSERT_TRUE(program.waitForLog("functionKeys: [")) << program.log.toStdString();
    EXPECT_EQ(sim->requests(QStringLiteral("yxp.v30.requests.functionKey.getFunctionKeys")).size(), 1);
    ASSERT_TRUE(program.waitForLog("Grabbed the shortcut")) << program.log.toStdString();

    keyboard.tapKey(XK_F10);
    ASSERT_TRUE(program.waitForLog("The function-keys window shows with its search field focused.")) << program.log.toStdString();
    // The keys typed go where the X focus is: to the window once it has it.
    const auto focused = [&] {
        return xvfb.shownWindows(QStringLiteral("Function Keys")).size() == 1 &&
               xvfb.focusedWindowTitle() == QLatin1String("Function Keys");
    };
    ASSERT_TRUE(TestSupport::waitUntil(focused))
        << "the keys go to " << xvfb.focusedWindowTitle().toStdString() << program.log.toStdString();
    // Typing goes into the search field: two characters start a server search.
    const QString search = QStringLiteral("yxp.v30.requests.functionKey.searchFunctionKeys");
    keyboard.tapKey(XK_r);
    keyboard.tapKey(XK_o);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(search).isEmpty(); })) << program.log.toStdString();
    EXPECT_EQ(sim->requests(search).at(0).parameters.value(0).toString(), QStringLiteral("ro"));

    // A quit logs out first: the search ended with the session, and nothing is left to terminate.
    quitAndForgetPassword(program, home, account);
    EXPECT_FALSE(program.logContains("Error terminating search request")) << program.log.toStdString();
    EXPECT_FALSE(program.logContains("Error searching function keys")) << program.log.toStdString();
    EXPECT_TRUE(sim->requests(QStringLiteral("yxp.v30.requests.functionKey.terminateSearchRequest")).isEmpty());
}

// The bar's dial field offers the numbers of the user's keys as a name is typed: Return takes the first, the next
// Return calls it.
TEST_F(ProgramTest, BarDialFieldCallsAKeysNumberChosenByName)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &input = *desk.input;
    openQuickAccessBarAtLaunch(desk.home);
    Program program(desk.home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("functionKeys: [")) << program.log.toStdString();
    const std::optional<QRect> bar = shownQuickAccessBar(xvfb, program);
    ASSERT_TRUE(bar) << program.log.toStdString();
    ASSERT_TRUE(typeIntoDialField(input, program, {XK_s, XK_a}, [&](int mark) {
        return program.log.indexOf("The dial field offers", mark) > 0;
    })) << program.log.toStdString();
    const QString placed = callTheOfferedNumber(input, *sim); // Sam Carter's
    ASSERT_FALSE(placed.isEmpty()) << program.log.toStdString();
    EXPECT_TRUE(placed.endsWith(QLatin1String("2003"))) << placed.toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}

// A number dialled in the bar's dial field (with the line's prefix for an outside line) enters the recent calls under
// the name of the user's own address-book contact of that number.
TEST_F(ProgramTest, BarDialFieldNamesTheRecentCallFromTheAddressBook)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &input = *desk.input;
    ASSERT_TRUE(QDir().mkpath(desk.home + QStringLiteral("/data/contacts")));
    QFile card(desk.home + QStringLiteral("/data/contacts/vera.vcf"));
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:vera\r\nN:Anders;Vera;;;\r\nTEL;TYPE=work:030 1234567\r\nEND:VCARD\r\n");
    card.close();
    openQuickAccessBarAtLaunch(desk.home);
    Program program(desk.home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    const std::optional<QRect> bar = shownQuickAccessBar(xvfb, program);
    ASSERT_TRUE(bar) << program.log.toStdString();
    ASSERT_TRUE(typeIntoDialField(input, program, {XK_0, XK_0, XK_3, XK_0, XK_1, XK_2, XK_3, XK_4, XK_5, XK_6, XK_7},
                                  [&](int mark) { return program.log.indexOf("contactsForText text: 00301234567", mark) > 0; }))
        << program.log.toStdString();
    input.tapKey(XK_Return);
    ASSERT_TRUE(placedCallNumber(*sim).endsWith(QLatin1String("301234567"))) << program.log.toStdString();
    EXPECT_TRUE(program.waitForLog("The recent call 00301234567 is named from the address book.")) << program.log.toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}

// A double click on an idle busy lamp in the keys window places the call through the key on the server.
TEST_F(ProgramTest, DoubleClickOnAnIdleBusyLampCallsThroughTheKey)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &input = *desk.input;
    useF10ForKeySearch(desk.home);
    Program program(desk.home, {}, onDisplay(xvfb));
    QPoint lamp;
    ASSERT_NO_FATAL_FAILURE(openKeysWindowAtRobinsLamp(program, input, xvfb, lamp));
    // A double click on the name of the first key (Robin's idle busy lamp).
    const QString press = QStringLiteral("yxp.v30.requests.functionKey.pressKey");
    input.doubleClick(lamp + QPoint(70, 0), 1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(press).isEmpty(); })) << program.log.toStdString();
    EXPECT_EQ(sim->requests(press).at(0).parameters.value(0), "fk1");
    EXPECT_EQ(sim->requests(press).size(), 1);
    // Through the call placing of a key (an idle lamp), not the plain press.
    EXPECT_TRUE(program.waitForLog("PlaceCallWithFunctionKey functionKeyID: fk1")) << program.log.toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}

// The server refuses a busy lamp's picture: the program logs it as the key's. Pointed at, a talking lamp asks for
// its calls and logs the answer's records, with nil for no error.
TEST_F(ProgramTest, KeyPictureRefusalAndCallInfoAnswerAreLogged)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &input = *desk.input;
    useF10ForKeySearch(desk.home);
    sim->injectFault(QStringLiteral("yxp.v30.requests.functionKey.getImageForKey"), QStringLiteral("picture refused"));
    QVariantMap robin = sim->model().functionKeys.at(0).toMap();
    robin.insert(YXPFunctionKeyKeyState, YXPFunctionKeyStateActive);
    sim->model().functionKeys[0] = robin;
    Program program(desk.home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("functionKeys: [")) << program.log.toStdString();
    EXPECT_TRUE(program.waitForLog("Error getting image for key: ")) << program.log.toStdString();
    EXPECT_TRUE(program.logContains("picture refused")) << program.log.toStdString();

    const QRect window = openKeysWindow(program, input, xvfb);
    ASSERT_FALSE(window.isEmpty()) << program.log.toStdString();
    // Robin's tile is the top left one under the search row; its calls' tool tip belongs to the lamp at its left edge.
    const auto lamp = firstLamp(xvfb, input, window, TalkingLampColour);
    ASSERT_TRUE(lamp) << program.log.toStdString();
    input.moveTo(*lamp);
    input.moveTo(*lamp + QPoint(1, 1));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.logContains("callInfo: [QMap("); })) << program.log.toStdString();
    const QString log = QString::fromUtf8(program.log);
    const int at = int(log.indexOf(QLatin1String("callInfo: [QMap(")));
    const QString line = log.mid(at, log.indexOf(QLatin1Char('\n'), at) - at);
    EXPECT_TRUE(line.contains("Jordan Lee")) << line.toStdString();
    EXPECT_TRUE(line.endsWith(" error: nil")) << line.toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}

// A watched colleague's phone rings: the lamp animates, the tile names the caller whose call can be grabbed, and
// Grab Call in the tile's menu presses the key on the server.
TEST_F(ProgramTest, ARingingColleaguesKeyOffersItsCallToGrab)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &input = *desk.input;
    useF10ForKeySearch(desk.home);
    // Robin's phone rings with a call from Jordan Lee.
    QVariantMap robin = sim->model().functionKeys.at(0).toMap();
    robin.insert(YXPFunctionKeyKeyState, YXPFunctionKeyStateFlashy);
    sim->model().functionKeys[0] = robin;
    sim->model().functionKeyCallInfo.insert(QStringLiteral("fk1"),
                                            QVariantList{QVariantMap{{YXPCallInfoKeyNumber, QStringLiteral("0301234567")},
                                                                     {YXPCallInfoKeyDescription, QStringLiteral("Jordan Lee")},
                                                                     {YXPCallInfoKeyState, YXPCallInfoStateRinging},
                                                                     {YXPCallInfoKeyDuration, 3}}});
    Program program(desk.home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("functionKeys: [")) << program.log.toStdString();
    const QRect window = openKeysWindow(program, input, xvfb);
    ASSERT_FALSE(window.isEmpty()) << program.log.toStdString();
    const auto lamp = firstLamp(xvfb, input, window, RingingLampColour);
    ASSERT_TRUE(lamp) << program.log.toStdString();

    // The frames of the ringing animation run over the middle of the lamp.
    const QRect frame(*lamp - QPoint(6, 8), QSize(12, 16));
    const QImage first = xvfb.grab(frame);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return xvfb.grab(frame) != first; })) << "the ringing lamp stands still";

    // Pointed at, the tile fetches the key's calls and shows the yellow grab tool tip.
    const QPoint name = *lamp + QPoint(70, 0);
    const int mark = int(program.log.size());
    input.moveTo(name);
    input.moveTo(name + QPoint(1, 1));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf("callInfo: [QMap(", mark) > 0; }))
        << program.log.toStdString();
    const QRect around = QRect(name - QPoint(200, 150), QSize(500, 350)).intersected(QRect(QPoint(0, 0), QSize(1024, 700)));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return holdsRunOf(xvfb.grab(around), qRgb(255, 219, 8), 40); }))
        << "no grab tool tip";

    // Grab Call heads the tile's menu while the key rings.
    input.press(name, 3);
    input.release(3);
    ASSERT_TRUE(program.waitForLog("Busy lamp menu shown.")) << program.log.toStdString();
    input.tapKey(XK_Down);
    input.tapKey(XK_Return);
    const QString press = QStringLiteral("yxp.v30.requests.functionKey.pressKey");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(press).isEmpty(); })) << program.log.toStdString();
    EXPECT_EQ(sim->requests(press).at(0).parameters.value(0).toString(), QStringLiteral("fk1"));
    EXPECT_FALSE(program.logContains("PlaceCallWithFunctionKey")) << program.log.toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}

// The user's landscape picture shows in the bar's status part as the round avatar cut from its middle: blue only,
// none of the red sides that squeezing the whole picture into the square would show.
TEST_F(ProgramTest, BarStatusShowsTheUsersWidePictureRoundFromItsMiddle)
{
    const QByteArray png = TestSupport::pngData(TestSupport::landscapePicture(QSize(100, 50)));
    sim->model().images.insert(QStringLiteral("avatar-wide"), png);
    sim->model().userState.insert(YXPUserStateKeyAvatarHash, QStringLiteral("avatar-wide"));
    ASSERT_NO_FATAL_FAILURE(desk.start());
    openQuickAccessBarAtLaunch(desk.home);
    Program program(desk.home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    const std::optional<QRect> bar = shownQuickAccessBar(desk.xvfb, program);
    ASSERT_TRUE(bar) << program.log.toStdString();

    // The status part's corner of the bar, where the 42-point avatar sits.
    const QRect corner(bar->topLeft(), QSize(std::min(80, bar->width()), std::min(80, bar->height())));
    int blue = 0, red = 0;
    const auto count = [&] {
        const QImage shown = desk.xvfb.grab(corner);
        blue = red = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                blue += c.blue() > 200 && c.red() < 60 && c.green() < 60;
                red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
            }
        return blue > 600;
    };
    EXPECT_TRUE(TestSupport::waitUntil(count, 15000)) << "blue pixels: " << blue << program.log.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return count() && red == 0; }, 3000)) << "red pixels: " << red;

    quitAndForgetPassword(program, desk.home, desk.account);
}

// Do not disturb chosen in the bar's chat status menu is what the bar then shows: the server, which sees the user's
// chat as the chat server tells the user's contacts, makes it the user's state, and the green bubble turns red.
TEST_F(ProgramTest, BarStatusShowsTheChatPresenceChosenInItsMenu)
{
    // The server is among the user's contacts, as in the demo.
    const QList<ProsodyServer::Account> accounts = ConnectionTest::accounts();
    ASSERT_TRUE(ProsodyEnvironment::makeContacts(accounts.at(0), accounts.at(1)));
    ASSERT_NO_FATAL_FAILURE(desk.start());
    openQuickAccessBarAtLaunch(desk.home);
    Program program(desk.home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Chat stream authenticated")) << program.log.toStdString();
    const std::optional<QRect> bar = shownQuickAccessBar(desk.xvfb, program);
    ASSERT_TRUE(bar) << program.log.toStdString();

    // The green and red of the chat bubble (and the phone's green) in the status part.
    const QRect status(bar->topLeft(), QSize(std::min(240, bar->width()), bar->height()));
    int green = 0, red = 0;
    const auto count = [&] {
        const QImage shown = desk.xvfb.grab(status);
        green = red = 0;
        const auto near = [](const QColor &c, int r, int g, int b) {
            return std::abs(c.red() - r) < 25 && std::abs(c.green() - g) < 25 && std::abs(c.blue() - b) < 25;
        };
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                green += near(c, 0x3d, 0xb2, 0x4a);
                red += near(c, 0xd9, 0x34, 0x2b);
            }
    };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return count(), green > 100 && red == 0; }, 15000))
        << "green " << green << " red " << red << program.log.toStdString();
    const int greenBefore = green;

    // The menu opens as its button at the chat row's end goes down.
    const QPoint button(status.x() + ChatStatusButtonX, status.y() + ChatStatusButtonY);
    // One click, given once it can open the menu: no menu is up and the bar window is what the click reaches.
    const QString barTitle = QString::fromLatin1(TVXQuickAccessBarWindowController::Title);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !desk.input->menuShown() && desk.input->windowTitleAt(button) == barTitle; }))
        << desk.input->windowTitleAt(button).toStdString() << program.log.toStdString();
    const int mark = int(program.log.size());
    desk.input->press(button, 1);
    desk.input->release(1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf("Chat status menu shown.", mark) >= 0; }))
        << program.log.toStdString();
    ASSERT_TRUE(highlightMenuItem(program, *desk.input, "Chat status menu", QString(YXPChatPresenceDoNotDisturb), XK_Down));
    ASSERT_TRUE(chooseHighlightedMenuItem(program, *desk.input, "Chat status menu", QString(YXPChatPresenceDoNotDisturb)));

    EXPECT_TRUE(TestSupport::waitUntil([&] { return count(), red > 40 && green < greenBefore - 40; }, 15000))
        << "green " << green << " (before " << greenBefore << ") red " << red << program.log.toStdString();
    EXPECT_EQ(sim->model().userState.value(YXPUserStateKeyChatPresence).toString(), QString(YXPChatPresenceDoNotDisturb));

    quitAndForgetPassword(program, desk.home, desk.account);
}

// A ringing call dragged with the X pointer out of its call window by the caller's picture and dropped on a colleague's
// key in the keys window is redirected to that key.
TEST_F(ProgramTest, ACallDraggedByItsPictureOntoAKeyIsRedirectedThere)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &input = *desk.input;
    useF10ForKeySearch(desk.home);
    Program program(desk.home, {}, onDisplay(xvfb));
    QPoint lamp;
    ASSERT_NO_FATAL_FAILURE(openKeysWindowAtRobinsLamp(program, input, xvfb, lamp));
    const QString call = sim->scriptIncomingCall(QStringLiteral("0301234567"), {QStringLiteral("SIP/2001")});
    QList<QRect> calls;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (calls = xvfb.shownWindows(QStringLiteral("Call"))).size() == 1; }))
        << program.log.toStdString();
    // The caller's 56-point picture at the tile's left, under the 22-point title bar.
    const QPoint picture(calls.first().left() + 8 + 28, calls.first().top() + 22 + 37);
    const QPoint key = lamp + QPoint(70, 0);
    input.press(picture, 1);
    for (int step = 1; step <= 12; ++step)
        input.moveTo(picture + (key - picture) * step / 12);
    input.moveTo(key + QPoint(1, 0));
    input.release(1);
    const QString forward = QStringLiteral("yxp.v30.requests.call.forward");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(forward).isEmpty(); })) << program.log.toStdString();
    EXPECT_EQ(sim->requests(forward).at(0).parameters.value(0), call);
    EXPECT_EQ(sim->requests(forward).at(0).parameters.value(1), "fk1");

    quitAndForgetPassword(program, desk.home, desk.account);
}

// The new-voicemail count is drawn as a badge over the bar's voicemail button; a click on the badge is a click on the
// button under it: the voicemail window opens.
TEST_F(ProgramTest, AClickOnTheVoicemailBadgeOpensTheVoicemailWindow)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    openQuickAccessBarAtLaunch(desk.home);
    Program program(desk.home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    const std::optional<QRect> bar = settledWindow(desk.xvfb, QString::fromLatin1(TVXQuickAccessBarWindowController::Title));
    ASSERT_TRUE(bar) << program.log.toStdString();
    const QString voicemail = QStringLiteral("Voicemail and Records");
    ASSERT_TRUE(desk.xvfb.shownWindows(voicemail).isEmpty());

    // The badge: the pixels of its red that the bar did not show before the server's count.
    const QImage before = desk.xvfb.grab(*bar);
    sim->broadcastEvent("yxp.v30.events.call.newMessageWaitingIndicationEvent",
                        QVariantMap{{YXPMessageWaitingIndicationInfoKeyVoicemailboxID, "1"},
                                    {YXPMessageWaitingIndicationInfoKeyNewMessagesCount, 3}});
    QRect badge;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const QImage shown = desk.xvfb.grab(*bar);
        badge = QRect();
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (nearColour(shown.pixel(x, y), BadgeColour, 8) && !nearColour(before.pixel(x, y), BadgeColour, 8))
                    badge |= QRect(x, y, 1, 1);
        return badge.width() >= 12 && badge.height() >= 12;
    })) << program.log.toStdString();
    desk.input->press(bar->topLeft() + badge.center(), 1);
    desk.input->release(1);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return desk.xvfb.shownWindows(voicemail).size() == 1; }))
        << "badge at " << badge.x() << "," << badge.y() << " " << badge.width() << "x" << badge.height()
        << program.log.toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}
