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
// Where the Other tab's name field lies below the sheet's top.
constexpr int OtherNameFieldY = 66;
// The editor's participant rows: the first one's middle below the editor's top, and their height.
constexpr int ParticipantRowY = 173;
constexpr int ParticipantRowHeight = 30;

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

// A double click on the window's first conference opens the editor sheet; editor is its frame.
void openFirstConference(ProgramDesk &desk, Program &program, const QRect &window, QRect &editor)
{
    click(desk, firstRow(window), 2);
    ASSERT_TRUE(program.waitForLog("The conference editor opened.")) << program.log.toStdString();
    ASSERT_NO_FATAL_FAILURE(waitForWindow(desk, program, "Edit Conference", editor));
}

// "+" under the editor's participants opens the add-participants sheet; sources is its frame.
void openAddParticipants(ProgramDesk &desk, Program &program, const QRect &editor, QRect &sources)
{
    click(desk, QPoint(editor.x() + 37, editor.bottom() - 66));
    ASSERT_NO_FATAL_FAILURE(waitForWindow(desk, program, "Add Participants", sources));
}

// The editor of the window's first conference and its add-participants sheet; editor and sources are their frames.
void openParticipantSources(ProgramDesk &desk, Program &program, const QRect &window, QRect &editor, QRect &sources)
{
    ASSERT_NO_FATAL_FAILURE(openFirstConference(desk, program, window, editor));
    ASSERT_NO_FATAL_FAILURE(openAddParticipants(desk, program, editor, sources));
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

// Whether a window without a title (a progress sheet) lies over some point of the middle column of frame, a window
// of the program's.
bool coveredByAnUntitledWindow(ProgramDesk &desk, const QRect &frame)
{
    for (int y = frame.y() + 40; y < frame.bottom() - 40; y += 10)
        if (desk.xvfb.topWindowTitleAt(QPoint(frame.center().x(), y)).isEmpty())
            return true;
    return false;
}

// Whether rect of the screen shows more than one colour.
bool drawnIn(ProgramDesk &desk, const QRect &rect)
{
    const QImage image = desk.xvfb.grab(rect);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return true;
    return false;
}

// Whether the add-participants sheet's list is empty (nothing where its first row would be) and has its hint drawn
// across its middle.
bool hintShownOverTheEmptyList(ProgramDesk &desk, const QRect &sources)
{
    return !drawnIn(desk, QRect(sources.x() + 20, sources.y() + 86, sources.width() - 40, 20)) &&
           drawnIn(desk, QRect(sources.x() + 20, sources.y() + 200, sources.width() - 40, 80));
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

// The add-participants sheet's other ways in, through the program: the remove button stays off while the conference
// has one participant; users the server fails are only logged, and loaded again at the next opening; the Other tab
// takes a participant typed in; an address-book search without hits says so over
// the list; a contact found by name joins with its shortest phone number (not its first, not its fax) and its first
// address, while the progress sheet covers the sheet until the server has answered for the contact (a failed
// answer leaves the sheet open under an alert); Save sends all.
TEST_F(ProgramTest, TheAddParticipantsSheetTakesATypedInParticipantAndAContactsDefaultNumber)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    LoopbackRestServer rest;
    ASSERT_NO_FATAL_FAILURE(serveConferences(desk, rest, *sim, "ONCE", 3600000, "sam@example.com"));
    const auto attribute = [](const char *key, const char *name, const char *value) {
        return nlohmann::json{{"displayKey", key}, {"name", name}, {"value", value}};
    };
    rest.model()->data["contacts"].push_back(
        {{"id", "c-9"},
         {"editable", true},
         {"tags", nlohmann::json::array()},
         {"blocks",
          {{{"name", "Name"},
            {"attributes",
             {attribute("NAME", "firstname", "Kim"), attribute("SURNAME", "lastname", "Roth"),
              attribute("COMPANY", "company", "Roth AG")}}},
           {{"name", "Phone"},
            {"attributes",
             {attribute("PHONE_NUMBER", "phone", "+49 30 5550123"), attribute("FAX_NUMBER", "fax", "203"),
              attribute("OFFICE_PHONE_NUMBER", "office", "2033"), attribute("PRIVATE_PHONE_NUMBER", "private", ""),
              attribute("MOBILE_PHONE_NUMBER", "mobile", "2031")}}},
           {{"name", "Internet"},
            {"attributes",
             {attribute("EMAIL", "email", "kim.roth@example.com"), attribute("EMAIL", "email2", "kim@home.example")}}}}}});

    Program program(desk.home, {}, onDisplay(desk.xvfb));
    QRect window, editor, sources;
    ASSERT_NO_FATAL_FAILURE(waitForConferencesWindow(desk, program, window));
    ASSERT_NO_FATAL_FAILURE(openFirstConference(desk, program, window, editor));

    // A click on a participant's row chooses it; the remove button then says whether it can remove.
    const auto chooseParticipant = [&](int row, const char *removeButton) {
        const int mark = int(program.log.size());
        click(desk, QPoint(editor.x() + 80, editor.y() + ParticipantRowY + row * ParticipantRowHeight));
        return TestSupport::waitUntil([&] { return program.log.indexOf(removeButton, mark) > 0; });
    };
    // The only participant chosen: the remove button stays off.
    ASSERT_TRUE(chooseParticipant(0, "The participants' remove button is disabled (1 participants, 1 selected)."))
        << program.log.toStdString();

    // "+" while the server fails the users: logged, nothing else shown. The selector's right item (Other), name,
    // number and address typed, Tab from field to field; Add.
    PbxRestServer::Fault usersDown = PbxRestServer::Fault::answer(QStringLiteral("GET"), QStringLiteral("/accounts"), 500,
                                                                  R"({"message":"Directory offline"})");
    usersDown.times = 1;
    rest.server()->injectFault(usersDown);
    ASSERT_NO_FATAL_FAILURE(openAddParticipants(desk, program, editor, sources));
    ASSERT_TRUE(program.waitForLog("Error getting users: ")) << program.log.toStdString();
    EXPECT_TRUE(program.logLine("Error getting users: ").contains(" error "))
        << program.logLine("Error getting users: ").toStdString();
    click(desk, QPoint(sources.center().x() + 100, sources.y() + 23));
    click(desk, QPoint(sources.x() + 220, sources.y() + OtherNameFieldY));
    ASSERT_TRUE(program.waitForLog("The add-participants sheet has the keyboard.")) << program.log.toStdString();
    desk.input->tapKey(XK_Shift_L, XK_l);
    for (const unsigned long key : {XK_e, XK_n, XK_a, XK_Tab, XK_2, XK_0, XK_4, XK_0, XK_Tab, XK_l})
        desk.input->tapKey(key);
    desk.input->tapKey(XK_Shift_L, XK_2);
    for (const unsigned long key : {XK_x, XK_period, XK_o, XK_r, XK_g})
        desk.input->tapKey(key);
    click(desk, QPoint(sources.right() - 50, sources.bottom() - 24));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return desk.xvfb.shownWindows(QStringLiteral("Add Participants")).isEmpty(); }))
        << program.log.toStdString();
    // Two participants, the typed-in one chosen: remove is on.
    ASSERT_TRUE(chooseParticipant(1, "The participants' remove button is enabled (2 participants, 1 selected)."))
        << program.log.toStdString();

    // The sheet again: the users are loaded again (no retry in between); its middle item (Address Book): a term
    // nobody matches.
    int mark = int(program.log.size());
    ASSERT_NO_FATAL_FAILURE(openAddParticipants(desk, program, editor, sources));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf("The users source shows ", mark) > 0; }))
        << program.log.toStdString();
    EXPECT_EQ(program.log.count("Error getting users: "), 1);
    mark = int(program.log.size());
    click(desk, QPoint(sources.center().x(), sources.y() + 23));
    // The empty list's hint lies over the list, not over the search field above it.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return hintShownOverTheEmptyList(desk, sources); }));
    click(desk, QPoint(sources.x() + 100, sources.y() + SearchFieldY));
    for (const unsigned long key : {XK_z, XK_q})
        desk.input->tapKey(key);
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return program.log.indexOf("A participant list's hint reads \"No Contacts Found\".", mark) > 0;
    })) << program.log.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return hintShownOverTheEmptyList(desk, sources); }));

    // A term that finds Kim. The server holds its answers for her contact while the progress sheet is up: it fails
    // the first (an alert hangs from the add sheet, which stays open once the alert's OK has closed it) and answers
    // the second (the sheet closes).
    desk.input->tapKey(XK_BackSpace);
    desk.input->tapKey(XK_BackSpace);
    mark = int(program.log.size());
    for (const unsigned long key : {XK_r, XK_o, XK_t, XK_h})
        desk.input->tapKey(key);
    PbxRestServer::Fault failed = PbxRestServer::Fault::answer(QStringLiteral("GET"), QStringLiteral("/contacts/c-9"), 500,
                                                               R"({"message":"Book offline"})");
    failed.hold = true;
    failed.times = 1;
    rest.server()->injectFault(failed);
    PbxRestServer::Fault held;
    held.method = failed.method;
    held.path = failed.path;
    held.hold = true;
    rest.server()->injectFault(held);
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return program.log.indexOf("The address-book source shows 1 contacts.", mark) > 0;
    })) << program.log.toStdString();
    const QString alertTitle = QStringLiteral("Tolvanex BQC Client");
    for (const bool answered : {false, true}) {
        click(desk, QPoint(sources.x() + 100, sources.y() + 95), 2);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return rest.server()->heldCount() == 1; })) << program.log.toStdString();
        EXPECT_TRUE(TestSupport::waitUntil([&] { return coveredByAnUntitledWindow(desk, sources); }));
        EXPECT_EQ(desk.xvfb.shownWindows(QStringLiteral("Add Participants")).size(), 1);
        rest.server()->releaseHeld();
        if (answered) {
            ASSERT_TRUE(TestSupport::waitUntil([&] {
                return desk.xvfb.shownWindows(QStringLiteral("Add Participants")).isEmpty();
            })) << program.log.toStdString();
        } else {
            ASSERT_TRUE(TestSupport::waitUntil([&] { return desk.xvfb.shownWindows(alertTitle).size() == 1; }))
                << program.log.toStdString();
        }
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !coveredByAnUntitledWindow(desk, sources); }));
        if (!answered) {
            ASSERT_TRUE(clickLoggedPlace(*desk.input, program, "Button \"OK\" of the alert \"Tolvanex BQC Client\"", alertTitle))
                << program.log.toStdString();
            ASSERT_TRUE(TestSupport::waitUntil([&] { return desk.xvfb.shownWindows(alertTitle).isEmpty(); }))
                << program.log.toStdString();
            EXPECT_EQ(desk.xvfb.shownWindows(QStringLiteral("Add Participants")).size(), 1);
        }
    }

    std::optional<PbxRestServer::Request> put;
    ASSERT_NO_FATAL_FAILURE(saveConference(desk, program, rest, editor, QStringLiteral("/users/7/managedConferences/1"), put));
    const nlohmann::json sent = nlohmann::json::parse(put->body.toStdString(), nullptr, false);
    ASSERT_TRUE(sent.contains("participants")) << put->body.toStdString();
    ASSERT_EQ(sent["participants"].size(), 3u) << put->body.toStdString();
    const struct {
        const char *displayName, *phoneNumber, *eMailAddress;
    } added[] = {{"Lena", "2040", "l@x.org"}, {"Roth, Kim (Roth AG)", "2031", "kim.roth@example.com"}};
    for (size_t i = 0; i < std::size(added); ++i) {
        const nlohmann::json &participant = sent["participants"][i + 1];
        EXPECT_EQ(participant["displayName"], added[i].displayName) << put->body.toStdString();
        EXPECT_EQ(participant["phoneNumber"], added[i].phoneNumber) << put->body.toStdString();
        EXPECT_EQ(participant["eMailAddress"], added[i].eMailAddress) << put->body.toStdString();
        EXPECT_EQ(participant["userId"], 0) << put->body.toStdString();
        EXPECT_EQ(participant["isModerator"], false) << put->body.toStdString();
        EXPECT_EQ(participant["callOnStart"], true) << put->body.toStdString();
        EXPECT_TRUE(participant.value("participantId", nlohmann::json()).is_null()) << put->body.toStdString();
    }

    quitAndForgetPassword(program, desk.home, desk.account);
}
