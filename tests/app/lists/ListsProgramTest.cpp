// Runs the real program's lists: the call and voicemail lists, and the redirects of the quick access bar.
#include "ProgramDesk.h"
#include "SettingsKeys.h"
#include "TVXQuickAccessBarWindowController.h"
#include "TVXThemeWindow.h"
#include "TVXWindowDockingAreaView.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <optional>

#include <X11/keysym.h>

// The call and voicemail lists the program reopens: the call list shows the simulator's calls and a pushed one; a
// double click on a voicemail fetches it from the server; a double click on a call calls it back; the redirect
// holder loads the redirects the bar's redirect part lists.
TEST_F(ProgramTest, CallListShowsTheServersCallsAndCallsBackAndAVoicemailIsFetched)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    ASSERT_NO_FATAL_FAILURE(desk.startSound()); // a voicemail is fetched to be heard
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &input = *desk.input;
    {
        Settings settings = programSettings(desk.home);
        settings.setValue(QStringLiteral("VXCallListViewControllerWindowVisible"), true);
        settings.setValue(QStringLiteral("VXVoicemailListViewControllerWindowVisible"), true);
        settings.sync();
    }
    // The sample's entries made recent, so the default range (the last seven days) holds them.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (QVariantMap &entry : sim->model().callList)
        entry.insert(YXPCallListEntryKeyStartTime, now.addSecs(-600));
    for (QVariantMap &entry : sim->model().voicemailList)
        entry.insert(YXPVoicemailListEntryKeyStartTime, now.addSecs(-900));
    Program program(desk.home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("The callList shows 2 entries.")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("The voicemailList shows 1 entries.")) << program.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return !sim->requests(QStringLiteral("yxp.v30.requests.redirect.getRedirectSettings")).isEmpty();
    })) << program.log.toStdString();

    // A call arrives in the list.
    QVariantMap pushed = sim->model().callList.first();
    pushed.insert(YXPCallListEntryKeyID, QStringLiteral("cl9"));
    pushed.insert(YXPCallListEntryKeyStartTime, now);
    sim->addListEntry(QStringLiteral("callList"), pushed);
    ASSERT_TRUE(program.waitForLog("The callList shows 3 entries.")) << program.log.toStdString();

    // The voicemail window opened last, in front: its one row fetched with a double click.
    QList<QRect> shown;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return (shown = xvfb.shownWindows(QStringLiteral("Voicemail and Records"))).size() == 1;
    })) << program.log.toStdString();
    const QString fetch = QStringLiteral("yxp.v30.requests.voicemailList.getVoicemailFile");
    bool fetched = false;
    for (const int y : {96, 104, 112, 88, 120}) {
        if (fetched)
            break;
        const QPoint row(shown.first().x() + 200, shown.first().y() + y);
        input.doubleClick(row, 1);
        fetched = TestSupport::waitUntil([&] { return !sim->requests(fetch).isEmpty(); }, 3000);
    }
    ASSERT_TRUE(fetched) << program.log.toStdString();
    EXPECT_EQ(sim->requests(fetch).first().parameters.value(0), "vm1");
    // Heard to its end, the Inbox voicemail is filed under Old.
    const QString move = QStringLiteral("yxp.v30.requests.voicemailList.moveVoicemailListEntry");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(move).isEmpty(); }, 30000)) << program.log.toStdString();
    EXPECT_EQ(sim->requests(move).first().parameters.value(0), "vm1");

    ASSERT_TRUE(TestSupport::waitUntil([&] { return (shown = xvfb.shownWindows(QStringLiteral("Call List"))).size() == 1; }))
        << program.log.toStdString();
    const QString callback = QStringLiteral("yxp.v30.requests.callList.placeCallbackCallWithPhone");
    const QRect voicemailWindow = xvfb.shownWindows(QStringLiteral("Voicemail and Records")).value(0);
    bool called = false;
    for (const int y : {96, 104, 112, 88, 120}) {
        if (called)
            break;
        // Left of the voicemail window when it still covers the call list's rows.
        QPoint row(shown.first().x() + 20, shown.first().y() + y);
        if (voicemailWindow.contains(row))
            row.setX(std::max(shown.first().x() + 4, voicemailWindow.x() - 4));
        input.doubleClick(row, 1);
        called = TestSupport::waitUntil([&] { return !sim->requests(callback).isEmpty(); }, 3000);
    }
    ASSERT_TRUE(called) << program.log.toStdString();
    // The newest call is the first row.
    EXPECT_EQ(sim->requests(callback).first().parameters.value(0), "cl9");
    // Logged before the request went out, but the program's output may reach the test after the server's request.
    EXPECT_TRUE(program.waitForLog("Calling back call-list entry cl9.")) << program.log.toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
    // Playback and the move made no object on a thread other than its parent's.
    EXPECT_FALSE(program.logContains("Cannot create children")) << program.log.toStdString();
}

// A voicemail that cannot be played (no sound server answers) is told in an alert that is a sheet of the voicemail
// window for the window system too: a dialog transient for that window, without a frame a window manager would add
// (with its minimise and maximise buttons).
TEST_F(ProgramTest, AVoicemailThatCannotBePlayedIsToldInASheetOfItsWindow)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &input = *desk.input;
    const QString voicemails = QStringLiteral("Voicemail and Records");
    {
        Settings settings = programSettings(desk.home);
        settings.setValue(QStringLiteral("VXVoicemailListViewControllerWindowVisible"), true);
        settings.sync();
    }
    for (QVariantMap &entry : sim->model().voicemailList)
        entry.insert(YXPVoicemailListEntryKeyStartTime, QDateTime::currentDateTimeUtc().addSecs(-900));
    const QString noServer = QStringLiteral("unix:") + desk.dir.filePath(QStringLiteral("no-sound-server"));
    Program program(desk.home, {}, onDisplay(xvfb, {{QStringLiteral("PULSE_SERVER"), noServer}}));
    ASSERT_TRUE(program.waitForLog("The voicemailList shows 1 entries.")) << program.log.toStdString();
    const auto window = settledWindow(xvfb, voicemails);
    ASSERT_TRUE(window) << program.log.toStdString();

    const QString alertTitle = QStringLiteral("Tolvanex BQC Client");
    bool told = false;
    for (const int y : {96, 104, 112, 88, 120}) {
        if (told)
            break;
        input.doubleClick(QPoint(window->x() + 200, window->y() + y), 1);
        told = TestSupport::waitUntil([&] { return xvfb.shownWindows(alertTitle).size() == 1; }, 5000);
    }
    ASSERT_TRUE(told) << program.log.toStdString();
    const QList<XvfbServer::WindowKind> kinds = xvfb.shownWindowKinds(alertTitle);
    ASSERT_EQ(kinds.size(), 1);
    EXPECT_TRUE(kinds.first().types.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_DIALOG")))
        << kinds.first().types.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(kinds.first().transientFor, voicemails);
    EXPECT_FALSE(kinds.first().framed);
    // Hanging from the window's title bar.
    const QRect alert = xvfb.shownWindows(alertTitle).value(0);
    const QRect hosting = xvfb.shownWindows(voicemails).value(0);
    EXPECT_EQ(alert.top(), hosting.top() + TVXThemeWindow::TitlebarHeight + 1);

    quitAndForgetPassword(program, desk.home, desk.account);
}

// The bar lists the user's redirects: its switch stores one on the server; its Calls button opens the call list
// with the server's calls. (Bar parts from the left: status 240, dial field 200, redirects 160, then the buttons,
// with 2-point separators; under the title bar when the window has one.)
TEST_F(ProgramTest, BarRedirectSwitchStoresARedirectAndTheCallsButtonOpensTheCallList)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &input = *desk.input;
    {
        Settings settings = programSettings(desk.home);
        settings.setValue(SettingsKeys::QuickAccessBarWindowVisible, true);
        settings.sync();
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (QVariantMap &entry : sim->model().callList)
        entry.insert(YXPCallListEntryKeyStartTime, now.addSecs(-600));
    // The user's line redirects always to a number, off: the bar lists it first.
    QVariantMap always = sim->model().redirectSettings.first().toMap();
    ASSERT_EQ(always.value(YXPRedirectSettingKeyType), YXPRedirectSettingTypeAlways);
    always.insert(YXPRedirectSettingKeyDestinationType, YXPRedirectSettingDestinationTypePhoneNumber);
    always.insert(YXPRedirectSettingKeyDestination, QStringLiteral("01705551234"));
    sim->model().redirectSettings.first() = always;
    Program program(desk.home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("Opened the quick access bar window.")) << program.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return !sim->requests(QStringLiteral("yxp.v30.requests.redirect.getRedirectSettings")).isEmpty();
    })) << program.log.toStdString();
    const QString title = QString::fromLatin1(TVXQuickAccessBarWindowController::Title);
    QList<QRect> shown;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (shown = xvfb.shownWindows(title)).size() == 1; }))
        << program.log.toStdString();
    const QRect bar = shown.first();
    EXPECT_TRUE(xvfb.shownWindows(QStringLiteral("Call List")).isEmpty());

    const QString store = QStringLiteral("yxp.v30.requests.redirect.setRedirectSetting");
    int top = -1;
    for (const int candidate : {0, TVXThemeWindow::TitlebarHeight, TVXThemeWindow::TitlebarHeight + 2}) {
        input.press(QPoint(std::max(bar.x(), 0) + 457, bar.y() + candidate + 12), 1);
        input.release(1);
        if (TestSupport::waitUntil([&] { return !sim->requests(store).isEmpty(); }, 3000)) {
            top = candidate;
            break;
        }
    }
    ASSERT_GE(top, 0) << program.log.toStdString();
    const QVariantMap stored = sim->requests(store).first().parameters.value(0).toMap();
    EXPECT_EQ(stored.value(YXPRedirectSettingKeyType).toString(), YXPRedirectSettingTypeAlways);
    EXPECT_TRUE(stored.value(YXPRedirectSettingKeyEnabled).toBool()) << program.log.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        for (const QVariant &setting : sim->model().redirectSettings)
            if (setting.toMap().value(YXPRedirectSettingKeyType) == YXPRedirectSettingTypeAlways)
                return setting.toMap().value(YXPRedirectSettingKeyEnabled).toBool();
        return false;
    }));

    // The buttons (9 of 44 or 66 points, after an 8-point margin) follow the redirects in the first row when it is
    // wide enough, else they start the second row (under the 68-point first row and its separator).
    const QPoint calls = bar.width() >= 1274 ? QPoint(std::max(bar.x(), 0) + 636, bar.y() + top + 33)
                                             : QPoint(std::max(bar.x(), 0) + 30, bar.y() + top + 70 + 30);
    input.press(calls, 1);
    input.release(1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return xvfb.shownWindows(QStringLiteral("Call List")).size() == 1; }))
        << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("The callList shows 2 entries.")) << program.log.toStdString();
    // Pressed again, it closes the list.
    input.press(calls, 1);
    input.release(1);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return xvfb.shownWindows(QStringLiteral("Call List")).isEmpty(); }))
        << program.log.toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}

namespace {

// Opens the call list's row menu with a right click on its first row (the list window at list) and chooses the item
// of that object name, reached with the arrow keys from the menu's bottom; mark is set to the log's size before the
// click that opened the menu.
testing::AssertionResult chooseFirstRowItem(Program &program, TrayStandIn &input, const QRect &list, const QString &item,
                                            int *mark)
{
    bool opened = false;
    for (const int y : {96, 104, 112, 88, 120}) {
        *mark = int(program.log.size());
        input.press(QPoint(list.x() + 60, list.y() + y), 3);
        input.release(3);
        if ((opened = TestSupport::waitUntil([&] { return program.log.indexOf("callList menu shown.", *mark) >= 0; }, 3000)))
            break;
    }
    if (!opened)
        return testing::AssertionFailure() << "no row menu: " << program.log.toStdString();
    // Open Contact and Add to Contacts show once the row's contact is looked up.
    if ((item == QLatin1String("openContact") || item == QLatin1String("addToContacts")) &&
        !TestSupport::waitUntil([&] { return program.log.indexOf("menu's row is", *mark) >= 0; }))
        return testing::AssertionFailure() << "not looked up: " << program.log.toStdString();
    testing::AssertionResult highlighted = highlightMenuItem(program, input, "callList menu", item, XK_Up);
    if (!highlighted)
        return highlighted;
    return chooseHighlightedMenuItem(program, input, "callList menu", item);
}

// The call list opens at launch and the server's list holds only its first call (from Jordan Lee, +4930987654).
void openCallListWithOneCall(ProgramDesk &desk, PbxSimulator &sim)
{
    Settings settings = programSettings(desk.home);
    settings.setValue(QStringLiteral("VXCallListViewControllerWindowVisible"), true);
    settings.sync();
    sim.model().callList = {sim.model().callList.first()};
}

// Waits until the program's call list shows its one entry in its window; list is the window's frame.
void waitForCallList(XvfbServer &xvfb, Program &program, QRect &list)
{
    ASSERT_TRUE(program.waitForLog("The callList shows 1 entries.")) << program.log.toStdString();
    QList<QRect> shown;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (shown = xvfb.shownWindows(QStringLiteral("Call List"))).size() == 1; }))
        << program.log.toStdString();
    list = shown.first();
}

} // namespace

// Add to Contacts on a caller's row of the call list: the caller goes into the user's own address book (a card of
// the home's vCard folder) and opens there for editing. Cancel takes the new card out again (the row offers adding
// once more); the family name changed and saved is written into that card.
TEST_F(ProgramTest, AddToContactsFromACallListRowOpensTheNewContactForEditingAndSavesItsCard)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &input = *desk.input;
    // One call, from Jordan Lee, whom the user's address book does not hold.
    openCallListWithOneCall(desk, *sim);
    const QString folder = desk.home + QStringLiteral("/data/contacts");
    const auto cards = [&] {
        QStringList texts;
        for (const QFileInfo &card : QDir(folder).entryInfoList({QStringLiteral("*.vcf")}, QDir::Files)) {
            QFile file(card.filePath());
            if (file.open(QIODevice::ReadOnly))
                texts.append(QString::fromUtf8(file.readAll()));
        }
        return texts;
    };
    Program program(desk.home, {}, onDisplay(xvfb));
    QRect list;
    ASSERT_NO_FATAL_FAILURE(waitForCallList(xvfb, program, list));
    QList<QRect> shown;
    const QString title = QStringLiteral("Jordan Lee");

    // From the contact's picture, which gives its window the keyboard with the given name's field: Cancel is behind
    // the family name, the company, the number and Save; Save gets the family name's end changed to "Leeson".
    const struct {
        const char *what;
        std::vector<unsigned long> keys;
        QStringList cardsAfter; // a text each card holds
    } edits[] = {
        {"Cancel", {XK_Tab, XK_Tab, XK_Tab, XK_Tab, XK_Tab, XK_space}, {}},
        {"Save", {XK_Tab, XK_End, XK_s, XK_o, XK_n, XK_Tab, XK_Tab, XK_Tab, XK_space}, {QStringLiteral("N:Leeson;Jordan;")}},
    };
    for (const auto &e : edits) {
        SCOPED_TRACE(e.what);
        // The row's menu, up to its Add to Contacts once the lookup has found nobody.
        int mark = program.log.size();
        ASSERT_TRUE(chooseFirstRowItem(program, input, list, QStringLiteral("addToContacts"), &mark));

        // The card of the caller, split into given and family name, with the number; its window shows it for editing.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf("for editing.", mark) >= 0; }))
            << program.log.toStdString();
        QStringList written = cards();
        ASSERT_EQ(written.size(), 1) << program.log.toStdString();
        EXPECT_TRUE(written.first().contains(QStringLiteral("N:Lee;Jordan;"))) << written.first().toStdString();
        EXPECT_TRUE(written.first().contains(QStringLiteral("+4930987654"))) << written.first().toStdString();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return (shown = xvfb.shownWindows(title)).size() == 1; }))
            << program.log.toStdString();

        mark = program.log.size();
        input.press(shown.first().topLeft() + QPoint(30, TVXThemeWindow::TitlebarHeight + 30), 1);
        input.release(1);
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            return program.log.indexOf("The contact window has the keyboard.", mark) >= 0;
        })) << program.log.toStdString();
        for (const unsigned long key : e.keys)
            input.tapKey(key);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return xvfb.shownWindows(title).isEmpty(); })) << program.log.toStdString();
        const auto holds = [&](const QStringList &texts) {
            if (texts.size() != e.cardsAfter.size())
                return false;
            for (int i = 0; i < texts.size(); ++i)
                if (!texts.at(i).contains(e.cardsAfter.at(i)) || !texts.at(i).contains(QStringLiteral("+4930987654")))
                    return false;
            return true;
        };
        EXPECT_TRUE(TestSupport::waitUntil([&] { return holds(written = cards()); }))
            << written.join(QLatin1Char('\n')).toStdString() << program.log.toStdString();
    }

    quitAndForgetPassword(program, desk.home, desk.account);
}

// Copy Number on a row puts the caller's number on the X clipboard, where another program pastes it from; Open Contact
// on the row of a caller the user's address book holds shows that contact.
TEST_F(ProgramTest, CopyNumberAndOpenContactFromACallListRowReachTheClipboardAndTheUsersContact)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &input = *desk.input;
    // One call, from +4930987654, whom the user's address book holds under another name than the server gives.
    openCallListWithOneCall(desk, *sim);
    const QString folder = desk.home + QStringLiteral("/data/contacts");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile card(folder + QStringLiteral("/jordan.vcf"));
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:jordan\r\nN:Quill;Jordan;;;\r\nFN:Jordan Quill\r\n"
               "TEL;TYPE=work:+4930987654\r\nEND:VCARD\r\n");
    card.close();
    Program program(desk.home, {}, onDisplay(xvfb));
    QRect list;
    ASSERT_NO_FATAL_FAILURE(waitForCallList(xvfb, program, list));

    int mark = program.log.size();
    ASSERT_TRUE(chooseFirstRowItem(program, input, list, QStringLiteral("copy"), &mark));
    std::optional<QString> pasted;
    EXPECT_TRUE(TestSupport::waitUntil([&] { return (pasted = xvfb.clipboardText(3000)) == QStringLiteral("+4930987654"); }))
        << (pasted ? pasted->toStdString() : std::string("(nothing)"));

    ASSERT_TRUE(chooseFirstRowItem(program, input, list, QStringLiteral("openContact"), &mark));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return xvfb.shownWindows(QStringLiteral("Jordan Quill")).size() == 1; }))
        << program.log.toStdString();
    // Shown to read, not to edit. The log comes through the program's output, which may trail what X shows.
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return program.log.indexOf("openContactsApp(for: jordan, edit: false)", mark) >= 0;
    })) << program.log.toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}
