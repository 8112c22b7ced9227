// Runs the real program's conferences window against the simulator's REST side.
#include "ProgramDesk.h"
#include "RestServerFixture.h"
#include "SettingsKeys.h"
#include "TVXThemeWindow.h"
#include "TestSupport.h"
#include "XBellWatch.h"

#include <QDateTime>
#include <X11/keysym.h>
#include <cstdlib>
#include <optional>

namespace {

// Where the add-participants sheet's search field lies below the sheet's top.
constexpr int SearchFieldY = 62;

// The conference "Team sync" on the REST side, startsIn ms from now, its moderator the user ownerID (as a participant
// named displayName, at email, on 2001); the RPC side names the REST side, and the conferences window of the desk's
// home (made) opens at launch.
void serveTeamSync(ProgramDesk &desk, LoopbackRestServer &rest, PbxSimulator &sim, qint64 ownerID, const char *displayName,
                   const char *email, const char *occurrence, qint64 startsIn)
{
    rest.model()->data["managedConferences"][std::to_string(ownerID)] = {
        {{"conferenceId", 1},
         {"eMailBody", "Join us"},
         {"name", "Team sync"},
         {"occurrence", occurrence},
         {"participants",
          {{{"callOnStart", true},
            {"displayName", displayName},
            {"eMailAddress", email},
            {"isModerator", true},
            {"participantId", 9001},
            {"phoneNumber", "2001"},
            {"userId", ownerID}}}},
         {"startTime", QDateTime::currentMSecsSinceEpoch() + startsIn}}};
    sim.model().webServerConfiguration.insert(YXPWebServerConfigurationKeyHTTPSPort, rest.server()->port());
    sim.model().webServerConfiguration.insert(YXPWebServerConfigurationKeyHTTPSActive, true);
    Settings settings = programSettings(desk.home);
    settings.setValue(SettingsKeys::VXConferencesViewControllerWindowVisible, true);
    settings.sync();
}

// The REST side of the conferences' program tests: serveRestUser's, the user's account (ConferenceOwnerID) and the
// conference "Team sync" the user moderates, startsIn ms from now. The conferences window opens at launch.
constexpr qint64 ConferenceOwnerID = RestUserID;

void serveConferences(ProgramDesk &desk, LoopbackRestServer &rest, PbxSimulator &sim, const char *occurrence, qint64 startsIn,
                      const char *email = nullptr)
{
    ASSERT_NO_FATAL_FAILURE(serveRestUser(desk, rest, sim, email));
    PbxRestModel &model = *rest.model();
    ASSERT_NE(model.users().find(ConferenceOwnerID), nullptr);
    model.users().find(ConferenceOwnerID)->setName(QStringLiteral("Sam Doe"));
    serveTeamSync(desk, rest, sim, ConferenceOwnerID, "Sam Doe", "sam@example.com", occurrence, startsIn);
}

// Waits until the one window titled title is shown; frame is its frame.
void waitForWindow(ProgramDesk &desk, Program &program, const char *title, QRect &frame)
{
    QList<QRect> shown;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (shown = desk.xvfb.shownWindows(QString::fromLatin1(title))).size() == 1; }))
        << program.log.toStdString();
    frame = shown.first();
}

// Waits until the program is connected and shows its conferences window with the one served conference.
void waitForConferencesWindow(ProgramDesk &desk, Program &program, QRect &window)
{
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("The conferences window lists 1 conferences.")) << program.log.toStdString();
    ASSERT_NO_FATAL_FAILURE(waitForWindow(desk, program, "Conferences", window));
}

void click(ProgramDesk &desk, QPoint at, int times = 1)
{
    // The stand-in keeps single presses a double-click time apart; a double click is its own gesture.
    if (times == 2) {
        desk.input->doubleClick(at, 1);
        return;
    }
    desk.input->press(at, 1);
    desk.input->release(1);
}

// The conferences window's first row, below the title bar, the filter and the table's header.
QPoint firstRow(const QRect &window)
{
    return QPoint(window.x() + 60, window.y() + 110);
}

// A button of the window's bottom row, left points from the window's left edge: the row lies inside the layout's
// 8-point margin, its buttons 26 high.
QPoint bottomRowButton(const QRect &window, int left)
{
    return QPoint(window.x() + left, window.bottom() - 8 - 13);
}

// New… (the first button of the bottom row) opens the editor sheet; editor is its frame.
void openNewConference(ProgramDesk &desk, Program &program, const QRect &window, QRect &editor)
{
    const int mark = int(program.log.size());
    click(desk, bottomRowButton(window, 40));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf("The conference editor opened.", mark) > 0; }))
        << program.log.toStdString();
    ASSERT_NO_FATAL_FAILURE(waitForWindow(desk, program, "Edit Conference", editor));
}

// A double click on the window's first conference opens the editor sheet, and "+" under its participants the
// add-participants sheet; editor and sources are their frames.
void openParticipantSources(ProgramDesk &desk, Program &program, const QRect &window, QRect &editor, QRect &sources)
{
    click(desk, firstRow(window), 2);
    ASSERT_TRUE(program.waitForLog("The conference editor opened.")) << program.log.toStdString();
    ASSERT_NO_FATAL_FAILURE(waitForWindow(desk, program, "Edit Conference", editor));
    click(desk, QPoint(editor.x() + 37, editor.bottom() - 66));
    ASSERT_NO_FATAL_FAILURE(waitForWindow(desk, program, "Add Participants", sources));
}

// Once the sheet's users list shows what it was given (the server's users arrive after the sheet has shown; a search
// filters them), a double click on its first user adds them and closes the sheet. shown: the list's log line, from
// the sheet's opening at mark.
void addFirstListedUser(ProgramDesk &desk, Program &program, const QRect &sources, int mark, const char *shown)
{
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf(shown, mark) > 0; })) << program.log.toStdString();
    click(desk, QPoint(sources.x() + 100, sources.y() + 95), 2);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return desk.xvfb.shownWindows(QStringLiteral("Add Participants")).isEmpty(); }))
        << program.log.toStdString();
}

// The first request the REST side was sent with method to a path ending in path.
std::optional<PbxRestServer::Request> sentRequest(LoopbackRestServer &rest, const QString &method, const QString &path)
{
    for (const PbxRestServer::Request &request : rest.server()->requests())
        if (request.method == method && request.path.endsWith(path))
            return request;
    return std::nullopt;
}

// Save in the editor (the add-participants sheet has closed, with the new participant's numbers and address): the
// REST side gets the conference's PUT to path.
void saveConference(ProgramDesk &desk, Program &program, LoopbackRestServer &rest, const QRect &editor, const QString &path,
                    std::optional<PbxRestServer::Request> &put)
{
    click(desk, QPoint(editor.right() - 52, editor.bottom() - 24));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return bool(put = sentRequest(rest, QStringLiteral("PUT"), path)); }))
        << program.log.toStdString();
}

} // namespace

// The conferences window, shown at the last quit, comes back at launch with the user's conferences from the
// server's REST side; New, a name and Return save a conference the server stores, with the user as its moderator.
TEST_F(ProgramTest, ConferencesWindowListsTheServersConferencesAndStoresANewOne)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    LoopbackRestServer rest;
    ASSERT_NO_FATAL_FAILURE(serveConferences(desk, rest, *sim, "EVERYWEEK", 3600000));

    Program program(desk.home, {}, onDisplay(desk.xvfb));
    QRect window;
    ASSERT_NO_FATAL_FAILURE(waitForConferencesWindow(desk, program, window));
    QRect editor;
    ASSERT_NO_FATAL_FAILURE(openNewConference(desk, program, window, editor));
    // A sheet: it hangs from the conferences window's title bar, centred over the window.
    EXPECT_GE(editor.y(), window.y() + TVXThemeWindow::TitlebarHeight) << editor.y() << " " << window.y();
    EXPECT_LE(editor.y(), window.y() + TVXThemeWindow::TitlebarHeight + 2) << editor.y() << " " << window.y();
    EXPECT_LE(std::abs(editor.center().x() - window.center().x()), 2);
    // A click into the name field at the editor's top (no window manager gives it the keyboard); once the editor
    // has it (keys typed before go to the window that had it), a name, Return saves.
    click(desk, QPoint(editor.center().x(), editor.y() + 22));
    ASSERT_TRUE(program.waitForLog("The conference editor has the keyboard.")) << program.log.toStdString();
    for (const unsigned long key : {XK_p, XK_l, XK_a, XK_n, XK_Return})
        desk.input->tapKey(key);
    nlohmann::json &stored = rest.model()->data["managedConferences"]["7"];
    ASSERT_TRUE(TestSupport::waitUntil([&] { return stored.size() == 2; })) << program.log.toStdString();
    EXPECT_EQ(stored[1]["name"], "plan");
    ASSERT_EQ(stored[1]["participants"].size(), 1u);
    EXPECT_EQ(stored[1]["participants"][0]["userId"], ConferenceOwnerID);
    EXPECT_EQ(stored[1]["participants"][0]["isModerator"], true);
    EXPECT_EQ(stored[1]["occurrence"], "ONCE");
    // The list is read again after the save.
    ASSERT_TRUE(program.waitForLog("The conferences window lists 2 conferences.")) << program.log.toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}

// The conferences window partly under another window (its title bar covered, its buttons not): New… brings the
// window forward with its editor, and the editor over it.
TEST_F(ProgramTest, TheConferenceEditorBringsItsWindowForward)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    LoopbackRestServer rest;
    ASSERT_NO_FATAL_FAILURE(serveConferences(desk, rest, *sim, "EVERYWEEK", 3600000));
    Program program(desk.home, {}, onDisplay(desk.xvfb));
    QRect window;
    ASSERT_NO_FATAL_FAILURE(waitForConferencesWindow(desk, program, window));
    const QString other = QStringLiteral("Another Program");
    desk.xvfb.mapWindow(QRect(window.x() - 10, window.y() - 10, window.width() + 20, window.height() / 2), other);
    const QPoint titleBar(window.center().x(), window.y() + TVXThemeWindow::TitlebarHeight / 2);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return desk.xvfb.topWindowTitleAt(titleBar) == other; }));

    QRect editor;
    ASSERT_NO_FATAL_FAILURE(openNewConference(desk, program, window, editor));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return desk.xvfb.topWindowTitleAt(titleBar) == QLatin1String("Conferences"); }))
        << desk.xvfb.topWindowTitleAt(titleBar).toStdString();
    EXPECT_EQ(desk.xvfb.topWindowTitleAt(editor.center()), QStringLiteral("Edit Conference"));

    quitAndForgetPassword(program, desk.home, desk.account);
}

// A conference about to begin, edited in the conferences window: a server user from the users source joins as a
// participant, Save stores it on the server, and Start asks the server to begin it (no phone named).
TEST_F(ProgramTest, ConferenceGetsAServerUserAsParticipantAndIsStarted)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    LoopbackRestServer rest;
    // Two minutes ahead: upcoming, and inside the five minutes in which it may be started.
    ASSERT_NO_FATAL_FAILURE(serveConferences(desk, rest, *sim, "ONCE", 120000, "sam@example.com"));
    constexpr qint64 AnnaID = 4711; // the sample's first user in the directory

    Program program(desk.home, {}, onDisplay(desk.xvfb));
    QRect window, editor, sources;
    ASSERT_NO_FATAL_FAILURE(waitForConferencesWindow(desk, program, window));
    // The conference's participant sources: the users list shows the server users not yet taking part, Anna first; a
    // double click adds her.
    const int opened = int(program.log.size());
    ASSERT_NO_FATAL_FAILURE(openParticipantSources(desk, program, window, editor, sources));
    ASSERT_NO_FATAL_FAILURE(addFirstListedUser(desk, program, sources, opened, "The users source shows "));

    // Save sends the conference with both participants.
    const int saved = int(program.log.size());
    std::optional<PbxRestServer::Request> put;
    ASSERT_NO_FATAL_FAILURE(saveConference(desk, program, rest, editor, QStringLiteral("/users/7/managedConferences/1"), put));
    const nlohmann::json sent = nlohmann::json::parse(put->body.toStdString(), nullptr, false);
    ASSERT_TRUE(sent.contains("participants")) << put->body.toStdString();
    ASSERT_EQ(sent["participants"].size(), 2u) << put->body.toStdString();
    EXPECT_EQ(sent["participants"][1]["userId"], AnnaID);
    EXPECT_EQ(sent["participants"][1]["displayName"], "Berger, Anna (2010)");
    EXPECT_EQ(sent["participants"][1]["phoneNumber"], "2010");
    EXPECT_EQ(sent["participants"][1]["eMailAddress"], "anna.berger@example.com");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return desk.xvfb.shownWindows(QStringLiteral("Edit Conference")).isEmpty(); }))
        << program.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return program.log.indexOf("The conferences window lists 1 conferences.", saved) > 0;
    })) << program.log.toStdString();

    // The row chosen, Start (the fifth button of the bottom row) asks the server to begin it without a phone.
    std::optional<PbxRestServer::Request> start;
    click(desk, firstRow(window));
    click(desk, bottomRowButton(window, 443));
    TestSupport::waitUntil([&] {
        return bool(start = sentRequest(rest, QStringLiteral("PUT"), QStringLiteral("/users/7/managedConferences/1/start")));
    });
    ASSERT_TRUE(start) << program.log.toStdString();
    EXPECT_FALSE(start->target.contains(QLatin1String("phoneName"))) << start->target.toStdString();
    EXPECT_TRUE(sentRequest(rest, QStringLiteral("DELETE"), QStringLiteral("/users/7/managedConferences/1")) == std::nullopt);

    quitAndForgetPassword(program, desk.home, desk.account);
}

// The demo's one server: the REST side serves the simulator's users, the test account is its user. A colleague of
// the user's keys, found by name among the users "+" offers, joins the user's conference with the number and address
// the server has of them, and Save stores it.
TEST_F(ProgramTest, ConferenceGetsAColleagueFromTheUsersTabOfOneServer)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    LoopbackRestServer rest;
    QString error;
    ASSERT_TRUE(rest.start(&error)) << error.toStdString();
    PbxRestModel &model = *rest.model();
    model.share(sim.get());
    model.adoptSharedUser(QString::fromLatin1(User), sim->model());
    model.passwords.insert(QString::fromLatin1(User), QString::fromLatin1(Password));
    desk.makeHome({rest.certificatePath()});
    // The user's conference, the user (the sample's Alex Sample) its moderator.
    serveTeamSync(desk, rest, *sim, PbxRestModel::SharedUserID, "Sample, Alex (2001)", "alex.sample@example.com", "ONCE",
                  3600000);

    Program program(desk.home, {}, onDisplay(desk.xvfb));
    QRect window, editor, sources;
    ASSERT_NO_FATAL_FAILURE(waitForConferencesWindow(desk, program, window));
    ASSERT_NO_FATAL_FAILURE(openParticipantSources(desk, program, window, editor, sources));

    // The search field at the users tab's top takes "miller"; the one user left is double-clicked.
    click(desk, QPoint(sources.x() + 100, sources.y() + SearchFieldY));
    ASSERT_TRUE(program.waitForLog("The add-participants sheet has the keyboard.")) << program.log.toStdString();
    const int typed = int(program.log.size());
    for (const unsigned long key : {XK_m, XK_i, XK_l, XK_l, XK_e, XK_r})
        desk.input->tapKey(key);
    ASSERT_NO_FATAL_FAILURE(addFirstListedUser(desk, program, sources, typed, "The users source shows 1 of "));

    std::optional<PbxRestServer::Request> put;
    ASSERT_NO_FATAL_FAILURE(saveConference(desk, program, rest, editor, QStringLiteral("/users/1/managedConferences/1"), put));
    const nlohmann::json stored = model.data["managedConferences"]["1"][0]["participants"];
    ASSERT_EQ(stored.size(), 2u) << put->body.toStdString();
    EXPECT_EQ(stored[1]["userId"], 2002);
    EXPECT_EQ(stored[1]["displayName"], "Miller, Robin (2002)");
    EXPECT_EQ(stored[1]["phoneNumber"], "2002");
    EXPECT_EQ(stored[1]["eMailAddress"], "robin@example.org");
    EXPECT_EQ(stored[1]["isModerator"], false);

    quitAndForgetPassword(program, desk.home, desk.account);
}

// The add-participants sheet as the user meets it: a double click below the users list with nothing selected only
// rings the bell; the Address Book tab (the selector's middle item) searches the server's book for a term of two
// letters or more, once the typing pauses; Cancel closes the sheet and the conference keeps its one participant.
TEST_F(ProgramTest, TheAddParticipantsSheetBeepsSearchesTheAddressBookAndCancelsWithoutAdding)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    LoopbackRestServer rest;
    ASSERT_NO_FATAL_FAILURE(serveConferences(desk, rest, *sim, "ONCE", 3600000, "sam@example.com"));

    Program program(desk.home, {}, onDisplay(desk.xvfb));
    QRect window, editor, sources;
    ASSERT_NO_FATAL_FAILURE(waitForConferencesWindow(desk, program, window));
    const int opened = int(program.log.size());
    ASSERT_NO_FATAL_FAILURE(openParticipantSources(desk, program, window, editor, sources));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf("The users source shows ", opened) > 0; }))
        << program.log.toStdString();

    XBellWatch bell(desk.xvfb.displayName());
    ASSERT_TRUE(bell.isOpen());
    click(desk, QPoint(sources.x() + 100, sources.bottom() - 60), 2);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return bell.rings() > 0; })) << program.log.toStdString();
    EXPECT_EQ(desk.xvfb.shownWindows(QStringLiteral("Add Participants")).size(), 1);

    const auto searches = [&] {
        QStringList terms;
        for (const PbxRestServer::Request &request : rest.server()->requests())
            if (request.method == QLatin1String("GET") && request.path.endsWith(QLatin1String("/contacts")))
                for (const auto &item : request.queryItems)
                    if (item.first == QLatin1String("searchTerms"))
                        terms.append(item.second);
        return terms;
    };
    click(desk, QPoint(sources.x() + sources.width() / 2, sources.y() + 23));
    click(desk, QPoint(sources.x() + 100, sources.y() + SearchFieldY));
    desk.input->tapKey(XK_b);
    desk.input->tapKey(XK_e);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !searches().isEmpty(); })) << program.log.toStdString();
    EXPECT_EQ(searches(), QStringList{QStringLiteral("be")});

    const int cancelled = int(program.log.size());
    click(desk, QPoint(sources.right() - 138, sources.bottom() - 24));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return desk.xvfb.shownWindows(QStringLiteral("Add Participants")).isEmpty(); }))
        << program.log.toStdString();
    EXPECT_EQ(desk.xvfb.shownWindows(QStringLiteral("Edit Conference")).size(), 1);
    EXPECT_LT(program.log.indexOf("Error adding participants", cancelled), 0);
    EXPECT_FALSE(sentRequest(rest, QStringLiteral("PUT"), QStringLiteral("/managedConferences/1")));

    quitAndForgetPassword(program, desk.home, desk.account);
}

// Email All Participants on a desktop where no mail program takes mail links (no handler among the home's desktop
// entries, no browser to fall back on): the program's alert says so instead of the opener's error reaching only
// the terminal.
TEST_F(ProgramTest, EmailAllParticipantsWithoutAMailProgramIsToldInTheProgramsAlert)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    LoopbackRestServer rest;
    ASSERT_NO_FATAL_FAILURE(serveConferences(desk, rest, *sim, "ONCE", 3600000, "sam@example.com"));
    Program program(desk.home, {}, onDisplay(desk.xvfb, withoutAMailProgram()));
    QRect window;
    ASSERT_NO_FATAL_FAILURE(waitForConferencesWindow(desk, program, window));
    const QString alertTitle = QStringLiteral("Tolvanex BQC Client");
    EXPECT_TRUE(desk.xvfb.shownWindows(alertTitle).isEmpty());

    // The row chosen, Email All Participants (the last button of the bottom row).
    click(desk, firstRow(window));
    click(desk, bottomRowButton(window, 562));
    ASSERT_TRUE(program.waitForLog("The desktop opened no mailto link")) << program.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return desk.xvfb.shownWindows(alertTitle).size() == 1; }))
        << program.log.toStdString();
    // The line names the opener's operation.
    EXPECT_TRUE(program.logLine("The desktop opened no mailto link").contains("TVXDesktopOpener.cpp:"))
        << program.logLine("The desktop opened no mailto link").toStdString();
    EXPECT_TRUE(program.logLine("The desktop opened no mailto link").contains(" open: "))
        << program.logLine("The desktop opened no mailto link").toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}
