// Runs the real program's function-key editor against the simulator's RPC and REST sides.
#include "ProgramDesk.h"
#include "RestServerFixture.h"
#include "SettingsKeys.h"
#include "TestSupport.h"

#include <X11/keysym.h>
#include <cstdlib>
#include <map>

namespace {

class FunctionKeyEditorProgramTest : public ProgramTest {
protected:
    // Logs the program in against the simulator's RPC and REST sides and opens the editor from the keys window (F10,
    // then its Edit button beside the search field), active with the server's seven keys.
    void openEditor()
    {
        ASSERT_NO_FATAL_FAILURE(desk.start());
        ASSERT_NO_FATAL_FAILURE(serveRestUser(desk, rest, *sim));
        rest.model()->share(sim.get());
        {
            Settings settings = programSettings(desk.home);
            settings.setValue(SettingsKeys::FunctionKeySearchShortcut, SettingsKeys::archiveShortcut({Qt::Key_F10, 0}));
            settings.sync();
        }
        ASSERT_NO_FATAL_FAILURE(launchAndOpenEditor());
    }

    // Starts the program on the desk's home and opens the editor as openEditor does.
    void launchAndOpenEditor()
    {
        program = std::make_unique<Program>(desk.home, QStringList{}, onDisplay(desk.xvfb));
        ASSERT_TRUE(program->waitForLog("functionKeys: [")) << program->log.toStdString();
        ASSERT_TRUE(program->waitForLog("Grabbed the shortcut")) << program->log.toStdString();
        desk.input->tapKey(XK_F10);
        ASSERT_TRUE(program->waitForLog("The function-keys window shows with its search field focused."))
            << program->log.toStdString();
        desk.input->tapKey(XK_Tab);
        desk.input->tapKey(XK_space);
        ASSERT_TRUE(program->waitForLog("Function-key editor window opened.")) << program->log.toStdString();
        ASSERT_TRUE(program->waitForLog("Function-key editor loaded 7 keys.")) << program->log.toStdString();
        // The keys go to the editor once it is the active window.
        ASSERT_TRUE(program->waitForLog("Function-key editor window is active.")) << program->log.toStdString();
    }

    LoopbackRestServer rest;
    std::unique_ptr<Program> program;
};

} // namespace

// The keys window's Edit button opens the function-key editor on the keys the bar shows: its add button opens a new
// key's popover, which Escape closes again; a key renamed in its grid with Return and saved with the save shortcut
// reaches the server's key set, which changes only that key (the others keep their lamps), and the keys window follows
// the stored set; an unsaved edit then Disconnect from the tray asks the save question first.
TEST_F(FunctionKeyEditorProgramTest, EditedFunctionKeysAreSavedAndTheKeysWindowFollows)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    PbxRestModel &restModel = *rest.model();
    TrayStandIn &input = *desk.input;
    Program &program = *this->program;

    // The add button (after the grid) opens a new key's popover; Escape closes it and the new key goes again (the save
    // below sends the seven keys). The keyboard is back in the window: Shift+Tab returns to the grid.
    input.tapKey(XK_Tab);
    input.tapKey(XK_space);
    ASSERT_TRUE(program.waitForLog("Key editor opened for slot 7.")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Key editor has the keyboard.")) << program.log.toStdString();
    input.tapKey(XK_Escape);
    ASSERT_TRUE(program.waitForLog("Key editor closed without confirming.")) << program.log.toStdString();
    input.tapKey(XK_Shift_L, XK_Tab);

    // The first key, renamed in place.
    // Each step waits for the program, as a person watching the screen would.
    const auto rename = [&](const QList<unsigned long> &letters) {
        const int before = program.log.size();
        input.tapKey(XK_Home);
        input.tapKey(XK_Return);
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return program.log.indexOf("Function-key editor renames the key in slot 0.", before) > 0; }, 30000))
            << program.log.toStdString();
        for (unsigned long letter : letters)
            input.tapKey(letter);
        input.tapKey(XK_Return);
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return program.log.indexOf("Function-key editor renamed the key in slot 0.", before) > 0; }, 30000))
            << program.log.toStdString();
    };
    const int mark = program.log.size();
    const QVariantList keysBefore = sim->model().functionKeys;
    ASSERT_NO_FATAL_FAILURE(rename({XK_r, XK_o, XK_b, XK_i, XK_n}));
    input.tapKey(XK_Control_L, XK_s);
    const auto stored = [&] {
        for (const auto &request : rest.server()->requests())
            if (request.method == QLatin1String("PUT") && request.path == QLatin1String("/rest/functionkeysets/0/"))
                return request.body;
        return QByteArray();
    };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !stored().isEmpty(); }, 30000)) << program.log.toStdString();
    const nlohmann::json sent = nlohmann::json::parse(stored().toStdString());
    ASSERT_TRUE(sent.is_array());
    ASSERT_EQ(sent.size(), 7u);
    EXPECT_EQ(sent[0].value("name", ""), "robin");
    EXPECT_EQ(restModel.data["functionKeys"]["0"][0].value("name", ""), "robin");
    // Only the renamed key changed on the RPC side: the others, their lamps with them, are as they were.
    const QVariantList after = sim->model().functionKeys;
    ASSERT_EQ(after.size(), keysBefore.size());
    for (int i = 0; i < after.size(); ++i) {
        QVariantMap expected = keysBefore.at(i).toMap();
        if (i == 0)
            expected.insert(QStringLiteral("name"), QStringLiteral("robin"));
        EXPECT_EQ(after.at(i).toMap(), expected) << i;
    }
    // The keys window follows the announced set.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            const int keys = program.log.indexOf("functionKeys: [", mark);
            return keys > 0 && program.log.indexOf("QVariant(QString, \"robin\")", keys) > 0;
        },
        30000))
        << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Function-key editor saved the keys.")) << program.log.toStdString();

    // An edit not saved: logging out asks first.
    ASSERT_TRUE(program.waitForLog("Function-key editor loaded 7 keys.")) << program.log.toStdString();
    const int editMark = program.log.size();
    ASSERT_NO_FATAL_FAILURE(rename({XK_k, XK_i, XK_m}));
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return program.log.indexOf("Function-key editor is edited.", editMark) > 0; }, 30000))
        << program.log.toStdString();
    ASSERT_TRUE(chooseConnectItem(program, input)) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Function-key editor asks whether to save.")) << program.log.toStdString();
    EXPECT_FALSE(program.logContains("Function-key editor window closed at logout."));

    quitAndForgetPassword(program, desk.home, desk.account);
}

// The key popover takes the size of the kind it shows, placed at its key: a new key's popover, switched with the Type
// pop-up to another kind and back, has the size and the place it opened with again.
TEST_F(FunctionKeyEditorProgramTest, TheKeyPopoverFitsTheKindItIsSwitchedTo)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    TrayStandIn &input = *desk.input;
    Program &program = *this->program;
    // The add button opens a new busy lamp's popover, the one untitled window.
    input.tapKey(XK_Tab);
    input.tapKey(XK_space);
    ASSERT_TRUE(program.waitForLog("Key editor has the keyboard.")) << program.log.toStdString();
    const auto popover = [&] {
        const QList<QRect> shown = desk.xvfb.shownWindows(QString());
        return shown.size() == 1 ? shown.first() : QRect();
    };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return popover().isValid(); }, 30000));
    const QRect opened = popover();
    // From the name field to the Type pop-up: Down shows the quick dial, Up the busy lamp again.
    input.tapKey(XK_Tab);
    input.tapKey(XK_Down);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return popover().isValid() && popover() != opened; }, 30000))
        << "the quick dial's popover keeps the busy lamp's frame";
    input.tapKey(XK_Up);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return popover() == opened; }, 30000))
        << "opened " << opened.x() << "," << opened.y() << " " << opened.width() << "x" << opened.height() << ", now "
        << popover().x() << "," << popover().y() << " " << popover().width() << "x" << popover().height();

    quitAndForgetPassword(program, desk.home, desk.account);
}

// A kind picked from the Type menu with the keyboard (Tab to it, Space opens its list, an arrow, Return) only picks
// the kind: the Return that closes the list does not confirm the popover. Return in the popover's fields still does.
TEST_F(FunctionKeyEditorProgramTest, ReturnThatPicksAKindDoesNotConfirmTheKeyPopover)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    TrayStandIn &input = *desk.input;
    Program &program = *this->program;
    // The add button, after the grid.
    input.tapKey(XK_Tab);

    // From the name field to the Type menu; Space opens its list on the new key's kind (the first).
    struct Case {
        const char *kind;
        QList<unsigned long> moves; // in the open list
    };
    const auto pickKind = [&](const Case &c, int slot) {
        const int mark = program.log.size();
        // Space goes to the editor (titled with a mark once edited) once it holds the keyboard again: a popover
        // closed just before had it.
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return desk.xvfb.focusedWindowTitle().startsWith(QLatin1String("Edit Function Keys")); }, 30000))
            << "the keys go to " << desk.xvfb.focusedWindowTitle().toStdString() << program.log.toStdString();
        input.tapKey(XK_space);
        const QByteArray opened = QByteArray("Key editor opened for slot ") + QByteArray::number(slot) + '.';
        ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf(opened, mark) > 0; }, 30000))
            << program.log.toStdString();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf("Key editor has the keyboard.", mark) > 0; }, 30000))
            << program.log.toStdString();
        input.tapKey(XK_Tab);
        input.tapKey(XK_space);
        for (unsigned long key : c.moves)
            input.tapKey(key);
        input.tapKey(XK_Return);
        const QByteArray picked = QByteArray("Key editor changes the kind to ") + c.kind + '.';
        ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf(picked, mark) > 0; }, 30000))
            << program.log.toStdString();
    };
    const auto after = [&](int mark, const char *text) { return program.log.indexOf(text, mark) > 0; };

    // Quick Dial: the number is typed after the pick, and Return in its field confirms.
    int mark = program.log.size();
    ASSERT_NO_FATAL_FAILURE(pickKind({"QUICKDIAL", {XK_Down}}, 7));
    input.tapKey(XK_Tab);
    input.tapKey(XK_5);
    input.tapKey(XK_0);
    input.tapKey(XK_Return);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return after(mark, "Key editor confirmed 1 keys for slot 7."); }, 30000))
        << program.log.toStdString();
    EXPECT_FALSE(after(mark, "Key editor refuses the key")) << program.log.toStdString();

    // Call List: Escape after the pick still finds the popover open, and closes it without taking the key.
    mark = program.log.size();
    ASSERT_NO_FATAL_FAILURE(pickKind({"PHONECALLLIST", {XK_End, XK_Up, XK_Up, XK_Up}}, 8));
    input.tapKey(XK_Escape);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return after(mark, "Key editor closed without confirming.") || after(mark, "Key editor confirmed"); }, 30000))
        << program.log.toStdString();
    EXPECT_FALSE(after(mark, "Key editor confirmed")) << program.log.toStdString();

    // Saved: the quick dial key with its number, and no call list key.
    input.tapKey(XK_Control_L, XK_s);
    ASSERT_TRUE(program.waitForLog("Function-key editor saved the keys.")) << program.log.toStdString();
    const nlohmann::json &keys = rest.model()->data["functionKeys"]["0"];
    ASSERT_EQ(keys.size(), 8u) << keys.dump();
    EXPECT_EQ(keys[7].value("functionKeyType", ""), "QUICKDIAL") << keys.dump();
    EXPECT_EQ(keys[7].value("directCallTargetnumber", ""), "50") << keys.dump();

    quitAndForgetPassword(program, desk.home, desk.account);
}

// A save the server refuses is logged with what the server answered: its status and the size of its body.
TEST_F(FunctionKeyEditorProgramTest, ARefusedSaveIsLoggedWithTheServersStatus)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    Program &program = *this->program;
    const QByteArray refusal = R"([{"errorField":"name","functionKeyErrorType":"CORRUPT","position":1}])";
    rest.server()->injectFault(
        PbxRestServer::Fault::answer(QStringLiteral("PUT"), QStringLiteral("/functionkeysets/0/"), 400, refusal));
    desk.input->tapKey(XK_Control_L, XK_s);
    const QByteArray line = "Error saving function keys: TolvanexAPIClient.ErrorResponse 0: An error occurred (status 400, " +
                            QByteArray::number(refusal.size()) + "-byte body";
    EXPECT_TRUE(program.waitForLog(line.constData())) << program.log.toStdString();
    EXPECT_FALSE(program.logContains("Function-key editor saved the keys.")) << program.log.toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}

// A kind dragged from the palette onto a free slot of the grid places a key there; once the drag has ended over the
// grid, its palette entry is drawn plain again, as its neighbours are, and not as under the pointer.
TEST_F(FunctionKeyEditorProgramTest, APaletteEntryDraggedOntoTheGridLosesItsMouseOverLook)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    Program &program = *this->program;
    TrayStandIn &input = *desk.input;
    const std::optional<QRect> window = settledWindow(desk.xvfb, QStringLiteral("Edit Function Keys"));
    ASSERT_TRUE(window);
    // The palette's entries in its column at the left, one every 30 points below the "Key Types" header: a point of
    // the Quick Dial face and the same point of the Forward Number face below it, right of their names. The grid's
    // first free slot heads the second column.
    const QPoint quickDial = window->topLeft() + QPoint(140, 98);
    const QPoint forwardNumber = quickDial + QPoint(0, 30);
    const QPoint freeSlot = window->topLeft() + QPoint(604, 50);
    const auto face = [&](const QPoint &at) { return desk.xvfb.grab(QRect(at, QSize(1, 1))).pixel(0, 0); };
    // Forward Number, never under the pointer here, shows the plain look; the dragged look is drawn in the accent colour.
    const auto plain = [&](const QPoint &at) { return face(at) == face(forwardNumber); };
    const auto dragged = [&](const QPoint &at) { return qRed(face(at)) > qBlue(face(at)) + 40; };

    input.moveTo(quickDial);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !plain(quickDial); })) << "no mouse-over look";
    // Pressed on Quick Dial, the pointer moves to Busy Lamp Field above it (which then shows the mouse-over look), and
    // along it: the second move starts the drag, and its hover event, which comes after the drag, lies in that entry.
    const QPoint busyLamp = quickDial - QPoint(0, 30);
    input.press(quickDial, 1);
    input.moveTo(busyLamp);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !plain(busyLamp) && plain(quickDial); })) << "the pointer did not move";
    input.moveTo(busyLamp - QPoint(40, 0));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return dragged(quickDial); })) << "no dragged look";
    for (int step = 1; step <= 8; ++step)
        input.moveTo(busyLamp + (freeSlot - busyLamp) * step / 8);
    input.release(1);
    ASSERT_TRUE(program.waitForLog("Key editor opened for slot 8.")) << program.log.toStdString();
    input.tapKey(XK_Escape);
    ASSERT_TRUE(program.waitForLog("Key editor closed without confirming.")) << program.log.toStdString();
    input.moveTo(freeSlot + QPoint(20, 40));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return plain(quickDial) && plain(busyLamp); }))
        << "Quick Dial " << std::hex << face(quickDial) << ", Busy Lamp Field " << face(busyLamp) << ", Forward Number "
        << face(forwardNumber);

    quitAndForgetPassword(program, desk.home, desk.account);
}

// A key dragged with the pointer from its tile over another key's tile shows the gap marker above that tile: a bar in
// the selection colour in the gap between it and the tile above, as wide as the tiles. Dropped there, the key moves in
// front of that tile.
TEST_F(FunctionKeyEditorProgramTest, AKeyDraggedOverAnotherShowsTheGapMarkerAndLandsInFrontOfIt)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    Program &program = *this->program;
    TrayStandIn &input = *desk.input;
    const std::optional<QRect> window = settledWindow(desk.xvfb, QStringLiteral("Edit Function Keys"));
    ASSERT_TRUE(window);
    // The grid's first column right of the palette: tiles 36 high, one every 39 points.
    const QPoint firstTile = window->topLeft() + QPoint(264, 33);
    const auto tile = [&](int row) { return QRect(firstTile + QPoint(0, 39 * row), QSize(220, 36)); };
    const auto selectionColoured = [](QRgb pixel) {
        return std::abs(qRed(pixel) - 0xfa) < 24 && std::abs(qGreen(pixel) - 0x9c) < 24 && std::abs(qBlue(pixel) - 0x2b) < 24;
    };
    // The gap above tile 4 (between it and tile 3) holds a row of the selection colour across the tile's width.
    const auto gapMarked = [&] {
        const QImage shown = desk.xvfb.grab(QRect(tile(4).topLeft() - QPoint(0, 5), QSize(220, 6)));
        for (int y = 0; y < shown.height(); ++y) {
            int run = 0;
            for (int x = 0; x < shown.width(); ++x)
                if ((run = selectionColoured(shown.pixel(x, y)) ? run + 1 : 0) >= 200)
                    return true;
        }
        return false;
    };
    // A tile under the pointer or selected shows its delete button (a dark cross at its right end); a selected one
    // has a border in the selection colour.
    const auto showsButtons = [&](int row) {
        const QImage shown = desk.xvfb.grab(QRect(tile(row).topLeft() + QPoint(197, 9), QSize(18, 18)));
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (qGray(shown.pixel(x, y)) < 128)
                    return true;
        return false;
    };
    const auto selected = [&](int row) {
        return selectionColoured(desk.xvfb.grab(QRect(tile(row).topLeft() + QPoint(0, 18), QSize(1, 1))).pixel(0, 0));
    };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return qGray(desk.xvfb.grab(tile(4)).pixel(110, 4)) > 230; }, 30000))
        << "no key drawn in the fifth tile";
    EXPECT_FALSE(gapMarked());

    // The second key, pressed near its top, is dragged upwards: the drag's picture, which keeps the pressed point under
    // the pointer, then lies below the pointer and leaves the gap above the tile the pointer is over uncovered. Each
    // step waits for what it shows, since X motions queued together reach the program as one.
    const QPoint from = tile(1).topLeft() + QPoint(60, 2);
    input.press(from, 1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return selected(1); }, 30000)) << "the pressed key is not selected";
    // The first move arms the drag: the pointer is then over the first key, which shows its buttons.
    input.moveTo(from - QPoint(0, 6));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return showsButtons(0); }, 30000)) << "no mouse-over look";
    // Past the drag distance: the drag's picture follows the pointer in a window of its own.
    const int untitled = desk.xvfb.shownWindows(QString()).size();
    input.moveTo(from - QPoint(0, 20));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return desk.xvfb.shownWindows(QString()).size() > untitled; }, 30000)) << "no drag";
    const QPoint started = from - QPoint(0, 20);
    const QPoint to = tile(4).topLeft() + QPoint(60, 20);
    for (int step = 1; step <= 8; ++step)
        input.moveTo(started + (to - started) * step / 8);
    const bool marked = TestSupport::waitUntil(gapMarked, 30000);
    EXPECT_TRUE(marked) << "no gap marker above the fifth tile";
    input.release(1);
    ASSERT_TRUE(program.waitForLog("Function-key editor is edited.")) << program.log.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !gapMarked(); }, 30000));

    // Saved: the second key is the fifth, in front of the one that was there, which moves on with the keys after it;
    // the second slot stays free.
    input.tapKey(XK_Control_L, XK_s);
    ASSERT_TRUE(program.waitForLog("Function-key editor saved the keys.")) << program.log.toStdString();
    std::map<std::string, int> positions;
    for (const auto &key : rest.model()->data["functionKeys"]["0"])
        positions[key.value("id", "")] = key.value("position", -1);
    const std::map<std::string, int> expected{{"fk1", 0}, {"fk3", 2}, {"fk4", 3}, {"fk2", 4}, {"fk5", 5}, {"fk6", 6}, {"fk7", 7}};
    EXPECT_EQ(positions, expected) << rest.model()->data["functionKeys"]["0"].dump();

    quitAndForgetPassword(program, desk.home, desk.account);
}

// The editor window, moved by its title bar and made smaller by its corner grip with the pointer, opens with that frame
// again once the program has quit and started again on the same home.
TEST_F(FunctionKeyEditorProgramTest, TheEditorKeepsItsFrameAcrossARestart)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    TrayStandIn &input = *desk.input;
    const QString title = QStringLiteral("Edit Function Keys");
    const std::optional<QRect> opened = settledWindow(desk.xvfb, title);
    ASSERT_TRUE(opened);
    const auto frame = [&] { return desk.xvfb.shownWindows(title).value(0); };

    // Dragged by the middle of its title bar, in steps the window follows.
    const QPoint move(24, -96);
    const QPoint grip = opened->topLeft() + QPoint(opened->width() / 2, 10);
    input.press(grip, 1);
    for (int step = 1; step <= 8; ++step) {
        input.moveTo(grip + move * step / 8);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return frame().topLeft() == opened->topLeft() + move * step / 8; }, 30000))
            << "step " << step << ": at " << frame().x() << "," << frame().y() << program->log.toStdString();
    }
    input.release(1);
    // Made smaller by the grip in its bottom right corner.
    const QRect moved = frame();
    const QSize shrink(-80, -40);
    const QPoint corner = moved.bottomRight() - QPoint(5, 5);
    input.press(corner, 1);
    for (int step = 1; step <= 4; ++step)
        input.moveTo(corner + QPoint(shrink.width(), shrink.height()) * step / 4);
    const QRect given(moved.topLeft(), moved.size() + shrink);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return frame() == given; }, 30000))
        << frame().x() << "," << frame().y() << " " << frame().width() << "x" << frame().height();
    input.release(1);

    program->process.terminate();
    ASSERT_TRUE(program->waitForExit()) << program->log.toStdString();
    ASSERT_EQ(program->process.exitStatus(), QProcess::NormalExit) << crashReports(desk.home) << program->log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return desk.xvfb.shownWindows(title).isEmpty(); }, 30000));

    ASSERT_NO_FATAL_FAILURE(launchAndOpenEditor());
    const std::optional<QRect> reopened = settledWindow(desk.xvfb, title);
    ASSERT_TRUE(reopened) << program->log.toStdString();
    EXPECT_EQ(*reopened, given) << reopened->x() << "," << reopened->y() << " " << reopened->width() << "x" << reopened->height()
                                << ", given " << given.x() << "," << given.y() << " " << given.width() << "x" << given.height();

    quitAndForgetPassword(*program, desk.home, desk.account);
}
