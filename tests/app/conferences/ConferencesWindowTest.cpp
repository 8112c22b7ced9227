// The conferences window, the editor sheet and the add-participants sheet, driven as a user would, under the
// offscreen platform against the simulator.
#include "ConferencesServerFixture.h"

#include "Settings.h"
#include "TVXAlertWindow.h"
#include "TVXConferenceAddParticipantsViewController.h"
#include "TVXConferenceParticipantsViewController.h"
#include "TVXConferencesViewController.h"
#include "TVXEditConferenceViewController.h"
#include "TVXListWindowController.h"
#include "TVXSegmentedControl.h"
#include "TVXTableView.h"
#include "TVXUIEnvironment.h"
#include "TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <cstdlib>

namespace {

// Gives the names in the order shown, so that a position in this list is also a row number of the
// table.
QStringList names(const TVXConferencesTableModel *model)
{
    QStringList list;
    for (const auto &summary : model->arrangedObjects())
        list.append(summary->name());
    return list;
}

} // namespace

// Gives each test an open conferences view over five stored conferences, with the beep and the
// opening of links replaced by recorders. Tests pick rows by name through rowOf and choose the
// target of an action either with setClickedRow, as the context menu does, or with select.
class ConferencesWindowTest : public ConferencesTest {
protected:
    // The conferences are stored before the view exists, so its first load already finds them. The
    // beep and the link opener are replaced before the view is shown, so no test starts a real
    // mail program.
    void SetUp() override
    {
        ConferencesTest::SetUp();
        // A failed assertion in the base class only leaves that function. Without this check the
        // setup would go on without the server it depends on.
        if (HasFatalFailure())
            return;
        // All starts are counted from one reading of the clock, in milliseconds. Soon lies 120000
        // ahead, two minutes and so within the five in which Start is allowed; Later and Yesterday
        // are one day away. Running began ten minutes ago and is marked active, and Board, an hour
        // ahead, is read-only.
        const qint64 now = nowMillis();
        storeConference(UserID, 1, "Soon", now + 120000);
        storeConference(UserID, 2, "Later", now + 86400000);
        storeConference(UserID, 3, "Yesterday", now - 86400000);
        storeConference(UserID, 4, "Running", now - 600000, true);
        storeConference(UserID, 5, "Board", now + 3600000, false, true);
        view = std::make_unique<TVXConferencesViewController>();
        view->setBeep([this] { ++beeps; });
        // The link and its failure callback are appended together, so the same index in both lists
        // belongs to the same request. The callback is kept and not called, which lets a test
        // decide when opening fails.
        view->setURLOpener([this](const QUrl &url, std::function<void()> failed) {
            opened.append(url);
            notOpened.append(std::move(failed));
        });
        view->show();
        // Both conditions are needed: the list must have been read, and the connection must be far
        // enough for actions to be allowed.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !view->isLoading() && view->isEnabledForActions(); }));
    }
    void TearDown() override
    {
        // The view goes first, while the connection and the server that the base class takes down
        // are still there for it to let go of.
        view.reset();
        ConferencesTest::TearDown();
    }
    // Gives -1 for a name that is not listed. Rows move when the list is reloaded or filtered, so
    // the tests ask again and do not keep a row across a load.
    int rowOf(const QString &name) const { return int(names(view->arrangedModel()).indexOf(name)); }
    // Replaces the selection with the given rows; an empty list just clears it. Whole rows are
    // selected, because the tests below read the selection back by row.
    void select(const QList<int> &rows)
    {
        QItemSelectionModel *selection = view->tableView()->selectionModel();
        selection->clearSelection();
        for (const int row : rows)
            selection->select(view->arrangedModel()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    std::unique_ptr<TVXConferencesViewController> view;
    int beeps = 0;
    QList<QUrl> opened;
    // What the opener is told when no mail program took a link.
    QList<std::function<void()>> notOpened;
};

TEST_F(ConferencesWindowTest, ListsUpcomingAndPastAndGatesActionsOnTheConnection)
{
    EXPECT_EQ(view->title(), QStringLiteral("Conferences"));
    // The order follows the start times. Running began in the past but is active and therefore
    // counts as upcoming, which puts it before Soon.
    EXPECT_EQ(names(view->arrangedModel()), (QStringList{"Running", "Soon", "Board", "Later"}));
    view->changeFilter(TVXConferencesViewController::Past);
    EXPECT_EQ(names(view->arrangedModel()), QStringList{"Yesterday"});
    view->changeFilter(TVXConferencesViewController::Upcoming);

    // Start only for the one within five minutes; delete not with a read-only one selected.
    view->setClickedRow(rowOf(QStringLiteral("Soon")));
    // Soon starts in two minutes and so may be started; Later is a day away and may not.
    EXPECT_TRUE(view->validate(TVXConferencesViewController::Action::Start));
    view->setClickedRow(rowOf(QStringLiteral("Later")));
    EXPECT_FALSE(view->validate(TVXConferencesViewController::Action::Start));
    view->setClickedRow(rowOf(QStringLiteral("Board")));
    // A read-only conference can be copied but neither changed nor deleted.
    EXPECT_FALSE(view->validate(TVXConferencesViewController::Action::Edit));
    EXPECT_TRUE(view->validate(TVXConferencesViewController::Action::Duplicate));
    EXPECT_FALSE(view->validate(TVXConferencesViewController::Action::Delete));
    // Without a clicked row the actions apply to the selection again, which the next checks depend
    // on.
    view->setClickedRow(-1);
    select({rowOf(QStringLiteral("Soon")), rowOf(QStringLiteral("Board"))});
    // A single read-only conference in the selection is enough to block Delete for all of it.
    EXPECT_FALSE(view->validate(TVXConferencesViewController::Action::Delete));
    select({rowOf(QStringLiteral("Soon")), rowOf(QStringLiteral("Later"))});
    EXPECT_TRUE(view->validate(TVXConferencesViewController::Action::Delete));

    // A double click on the table where no row is, and editing a read-only conference: beeps.
    QWidget *tableArea = view->tableView()->viewport();
    // Makes sure that the point four pixels above the lower edge is free. If the rows filled the
    // table, the double click would hit one and the test would no longer try the empty area.
    ASSERT_FALSE(view->tableView()->indexAt(QPoint(20, tableArea->height() - 4)).isValid());
    QTest::mouseDClick(tableArea, Qt::LeftButton, Qt::NoModifier, QPoint(20, tableArea->height() - 4));
    view->setClickedRow(rowOf(QStringLiteral("Board")));
    view->edit(true);
    view->setClickedRow(-1);
    // One beep is for the double click and one for the refused edit. Neither may leave an editor
    // behind.
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(view->editor(), nullptr);

    // Connection down: nothing is available, the list stays.
    manager->logout();
    // Logging out runs on after the call returns, so the state is waited for, with a longer limit
    // than the default.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }, 30000));
    EXPECT_FALSE(view->isEnabledForActions());
    EXPECT_EQ(view->arrangedModel()->rowCount(), 4);
    for (const auto action : {TVXConferencesViewController::Action::Add, TVXConferencesViewController::Action::Delete})
        EXPECT_FALSE(view->validate(action));
    // The button is checked as well as validate(), since the two could differ if the button were
    // not refreshed when the connection goes.
    EXPECT_FALSE(view->button(TVXConferencesViewController::Action::Add)->isEnabled());

    // Back: the list is read again.
    storeConference(UserID, 6, "Added meanwhile", nowMillis() + 7200000);
    rest->clearRequests();
    const Promise<void> login = loginAndWait();
    ASSERT_TRUE(login.isFulfilled());
    // Enabled actions alone would not prove a new read, since they can be back before the list is.
    // The row stored while the connection was down can only appear through one.
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return view->isEnabledForActions() && rowOf(QStringLiteral("Added meanwhile")) >= 0; }));
}

// Start follows the clock: a selected conference that comes within five minutes of its start can be started
// without choosing it again.
TEST_F(ConferencesWindowTest, TheStartButtonFollowsTheClock)
{
    // A clock running with the real one, set so that each turn of Start lies a moment ahead.
    qint64 offsetMs = 0;
    // The clock holds a reference to the local offset, so changing the offset moves the clock at
    // once. It also means that the clock must be taken out again before this function returns.
    view->viewModel()->setClock([&offsetMs] { return QDateTime::currentDateTimeUtc().addMSecs(offsetMs); });
    const int soon = rowOf(QStringLiteral("Soon"));
    const qint64 startMs = view->arrangedModel()->arrangedObjects().at(soon)->startTime();
    // Gives the offset at which the shifted clock reads 1.5 seconds before ms. With ms at 10000
    // and the real time at 4000 the offset is 4500, and the clock reads 8500. The margin leaves
    // time to see the state before the turn, yet keeps the wait short.
    const auto aMomentBefore = [](qint64 ms) { return ms - 1500 - QDateTime::currentMSecsSinceEpoch(); };
    QPushButton *start = view->button(TVXConferencesViewController::Action::Start);

    // The first turn is the opening of the start window, StartWindowSeconds before the start. The
    // clock is set just short of it, so the button must be off at first and then come on with no
    // further action by the user.
    offsetMs = aMomentBefore(startMs - TVXConferencesViewModel::StartWindowSeconds * 1000);
    select({soon});
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return start->isEnabled(); }));

    // The clock set forward is measured again at the next selection.
    offsetMs = aMomentBefore(startMs);
    // Clearing first makes the second call a real change of selection; selecting a row that is
    // already selected would not be one.
    select({});
    select({soon});
    EXPECT_TRUE(start->isEnabled());
    // The second turn is the start itself: once it is reached, a conference that is not running
    // can no longer be started and the button goes off.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !start->isEnabled(); }));
    // Takes out the clock that refers to offsetMs. The view lives on until TearDown, when that
    // variable no longer exists.
    view->viewModel()->setClock({});
}

TEST_F(ConferencesWindowTest, StartsTheClickedConferenceAndMailsItsParticipants)
{
    view->setClickedRow(rowOf(QStringLiteral("Soon")));
    rest->clearRequests();
    // The clicked row alone names the conference here; nothing has been selected. The 1 in the
    // path awaited below is the ID under which Soon was stored.
    view->start();
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return !requestsTo(QStringLiteral("/users/7/managedConferences/1/start")).isEmpty(); }));
    for (const auto &request : rest->requests())
        if (request.path.endsWith(QLatin1String("/start"))) {
            EXPECT_TRUE(request.query.isEmpty()) << request.query.toStdString();
        }
    // The start reloads the list: the rows below are taken once that load has ended.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        // The view counts as not loading before the reload begins, too. Only after the GET has
        // been logged does isLoading() tell whether the reload has ended, so both are checked in
        // this order.
        for (const QString &entry : requestsTo(QStringLiteral("/users/7/managedConferences")))
            if (entry.startsWith(QLatin1String("GET ")))
                return !view->isLoading();
        return false;
    }));
    view->emailAllParticipants();
    // The clicked row is cleared while the mail link is still to come, as it is when a context
    // menu closes. The subject checked below shows that the conference was taken at the time of
    // the call.
    view->setClickedRow(-1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.first().toString(QUrl::FullyEncoded), QStringLiteral("mailto:sam.doe@example.com?subject=Soon"));
    // No mail program took it: the window says so in a sheet.
    const auto alerts = [] {
        QList<TVXAlertWindow *> shown;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *alert = qobject_cast<TVXAlertWindow *>(top); alert && alert->isVisible())
                shown.append(alert);
        return shown;
    };
    EXPECT_TRUE(alerts().isEmpty());
    // Plays the part of the desktop reporting that no program took the link. Until then no alert
    // may show, as checked just before.
    notOpened.first()();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return alerts().size() == 1; }));
    EXPECT_EQ(alerts().first()->text(), TVXDesktopOpener::mailNotOpenedError().description());
    EXPECT_EQ(alerts().first()->parentWidget(), view->window());
    alerts().first()->reject();

    // Delete from the context menu's row deletes that row only, even with others selected.
    select({rowOf(QStringLiteral("Later"))});
    // The clicked row takes precedence over the selection: Later is selected, yet Soon is the one
    // to go.
    view->setClickedRow(rowOf(QStringLiteral("Soon")));
    view->deleteSelected();
    view->setClickedRow(-1);
    // Waits for the end of loading as well as for the missing row, so that Later is looked up in
    // the finished list.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !view->isLoading() && rowOf(QStringLiteral("Soon")) < 0; }));
    EXPECT_GE(rowOf(QStringLiteral("Later")), 0);
}

// The user selects a conference about to begin and clicks Start: the reloaded list shows it running, with Start off,
// and the row stays selected.
TEST_F(ConferencesWindowTest, AStartedConferenceShowsRunningAndStaysSelected)
{
    const int soon = rowOf(QStringLiteral("Soon"));
    ASSERT_GE(soon, 0);
    TVXTableView *table = view->tableView();
    // The rectangle of a cell is given in viewport coordinates, so the click is sent to the
    // viewport and not to the table around it.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(view->arrangedModel()->index(soon, TVXConferencesTableModel::NameColumn)).center());
    ASSERT_EQ(table->selectionModel()->selectedRows().size(), 1);
    QPushButton *start = view->button(TVXConferencesViewController::Action::Start);
    ASSERT_TRUE(start->isEnabled());
    // Empties the log so that the GET awaited below can only come from the reload after Start, not
    // from the first load.
    rest->clearRequests();
    QTest::mouseClick(start, Qt::LeftButton);
    // The start reloads the list: the rows below are taken once that load has ended.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        for (const QString &entry : requestsTo(QStringLiteral("/users/7/managedConferences")))
            if (entry.startsWith(QLatin1String("GET ")))
                return !view->isLoading();
        return false;
    })) << requestLog().join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(requestsTo(QStringLiteral("/users/7/managedConferences/1/start")).isEmpty());
    // The row is looked up again, because the reload rebuilds the list and the earlier number need
    // not hold.
    const int row = rowOf(QStringLiteral("Soon"));
    ASSERT_GE(row, 0);
    EXPECT_TRUE(view->arrangedModel()->arrangedObjects().at(size_t(row))->isActive());
    EXPECT_EQ(view->arrangedModel()->index(row, TVXConferencesTableModel::StateColumn).data().toString(),
              QStringLiteral("Running"));
    // The selection has to survive the reload and still point to the same conference, wherever its
    // row now is.
    const QModelIndexList selected = table->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().row(), row);
    // Soon is still within five minutes of its start, so only its running state can have turned
    // the button off.
    EXPECT_FALSE(start->isEnabled());
}

TEST_F(ConferencesWindowTest, NewConferenceWithAServerUserIsPostedAndTheListReloads)
{
    view->add();
    // The editor does not have to be there when add() returns, so the test waits first for it to
    // exist and then for it to be visible.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->editor() != nullptr; }));
    TVXEditConferenceViewController *editor = view->editor();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return editor->isVisible(); }));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return view->button(TVXConferencesViewController::Action::Add)->isEnabled(); }))
        << "the add button is back";
    ASSERT_EQ(editor->occurrenceSelector()->count(), 4);
    // The key is spelled "occurence" in the data and has to be looked up that way. The first and
    // last entries pin the order of the choices.
    EXPECT_EQ(editor->occurences().at(0).value("occurence").toString(), QStringLiteral("ONCE"));
    EXPECT_EQ(editor->occurences().at(3).value("occurence").toString(), QStringLiteral("EVERYMONTH"));

    // Empty name: the validator's texts on the editor, which stays open.
    editor->apply();
    TVXAlertWindow *alert = TestSupport::waitForSheet(editor);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("The conference could not be saved."));
    // The name is the first rule the validator checks, so its text appears whatever the
    // participants are like.
    EXPECT_EQ(alert->informativeText(), QStringLiteral("Please enter a name."));
    alert->close();
    EXPECT_TRUE(editor->isVisible());

    // Add Jonas from the server's users.
    TVXConferenceParticipantsViewController *participants = editor->participantsViewController();
    participants->add();
    TVXConferenceAddParticipantsViewController *sheet = participants->addSheet();
    ASSERT_NE(sheet, nullptr);
    QListView *users = sheet->usersTab()->listView();
    // The list is filled from the server after the sheet has opened. Its row count must reach
    // otherUsers() before the search, or the filter would run on an incomplete list.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return users->model()->rowCount() == otherUsers(); }))
        << "the server's users, not Sam himself";
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    QTest::keyClicks(sheet->usersTab()->searchField(), QStringLiteral("jon"));
    // Not waited for: the filter must have taken effect by the time the keys have been handled. A
    // single match also makes row 0 below certain to be Jonas.
    ASSERT_EQ(users->model()->rowCount(), 1);
    users->selectionModel()->select(users->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    EXPECT_TRUE(sheet->addButton()->isEnabled());
    // The sheet may be deleted once it closes. The guarded pointer then turns null, so the wait
    // below can accept either a deleted or a hidden sheet without touching freed memory.
    QPointer<QWidget> shownSheet(sheet);
    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !shownSheet || !shownSheet->isVisible(); }));
    ASSERT_EQ(participants->viewModel()->participantViewModels().size(), 2u);
    EXPECT_TRUE(participants->removeButton()->isEnabled() || !participants->tableView()->selectionModel()->hasSelection());

    // Jonas has no number of his own on the server: the user types one into his row.
    QAbstractItemModel *rows = participants->tableView()->model();
    // New participants go to the end, so row 1 is Jonas and row 0 is Sam. Without a number the
    // validator would refuse the conference and nothing would be posted.
    EXPECT_TRUE(rows->setData(rows->index(1, TVXConferenceParticipantsTableModel::PhoneNumberColumn), QStringLiteral("202")));
    QTest::keyClicks(editor->nameField(), QStringLiteral("Planning"));
    rest->clearRequests();
    QPointer<QWidget> shownEditor(editor);
    QTest::mouseClick(editor->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !shownEditor || !shownEditor->isVisible(); }));
    ASSERT_FALSE(requestsTo(QStringLiteral("/users/7/managedConferences")).isEmpty());
    // The checks of the body stand inside a loop that skips all but POST requests. Without this
    // flag the test would pass if no POST had been sent.
    bool posted = false;
    for (const auto &request : rest->requests()) {
        if (request.method != QLatin1String("POST"))
            continue;
        posted = true;
        const auto body = nlohmann::json::parse(request.body.toStdString());
        EXPECT_EQ(body["name"], "Planning");
        // Stops the test when the count is wrong, since the lines below read both entries by
        // index.
        ASSERT_EQ(body["participants"].size(), 2u);
        EXPECT_EQ(body["participants"][0]["userId"], UserID);
        // Sam, who creates the conference, is in it from the start and as moderator, which is why
        // the rule asking for a moderator is met without any click.
        EXPECT_EQ(body["participants"][0]["isModerator"], true);
        EXPECT_EQ(body["participants"][1]["userId"], 2);
        EXPECT_EQ(body["participants"][1]["eMailAddress"], "jonas.kraft@example.com");
        EXPECT_EQ(body["participants"][1]["phoneNumber"], "202");
    }
    EXPECT_TRUE(posted);
    // The did-save notification reloads the list.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return rowOf(QStringLiteral("Planning")) >= 0; }));
}

// Colleagues the server knows without a mail address can be added, but the conference cannot be saved without one:
// the alert names each of them, and nothing is sent.
TEST_F(ConferencesWindowTest, ParticipantsWithoutAMailAddressAreNamedWhenTheConferenceIsRefused)
{
    QStringList withoutMail; // family names, to search by
    QStringList named;       // as the participants' rows name them
    // Collects the users who lack a mail address and nothing else. One without a number would get
    // a longer sentence than the one expected below, and Sam is left out because he is already a
    // participant.
    for (const PbxUser &user : restModel.users().all())
        if (user.id != UserID && user.email.isEmpty() && !user.internalNumber.isEmpty()) {
            withoutMail.append(user.familyName);
            named.append(user.directoryName());
        }
    // At least two are needed to show that the alert names each of them and not just the first.
    ASSERT_GE(withoutMail.size(), 2);
    view->add();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->editor() && view->editor()->isVisible(); }));
    TVXEditConferenceViewController *editor = view->editor();
    QTest::keyClicks(editor->nameField(), QStringLiteral("Review"));
    TVXConferenceParticipantsViewController *participants = editor->participantsViewController();
    // Counts those already added, because the sheet leaves out participants: with five other users
    // it lists five the first time and four the second.
    int added = 0;
    for (const QString &name : withoutMail) {
        QTest::mouseClick(participants->addButton(), Qt::LeftButton);
        // Waits for a visible sheet, as the pointer may still lead to the one closed in the round
        // before.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return participants->addSheet() && participants->addSheet()->isVisible(); }));
        TVXConferenceAddParticipantsViewController *sheet = participants->addSheet();
        QListView *users = sheet->usersTab()->listView();
        // The server's users but the participants.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return users->model()->rowCount() == otherUsers() - added; }));
        QTest::keyClicks(sheet->usersTab()->searchField(), name);
        // Relies on the family name matching one user only; with two matches the click on row 0
        // could add the wrong one.
        ASSERT_EQ(users->model()->rowCount(), 1) << name.toStdString();
        QTest::mouseClick(users->viewport(), Qt::LeftButton, Qt::NoModifier,
                          users->visualRect(users->model()->index(0, 0)).center());
        ASSERT_TRUE(sheet->addButton()->isEnabled()) << name.toStdString();
        QPointer<QWidget> shownSheet(sheet);
        QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !shownSheet || !shownSheet->isVisible(); })) << name.toStdString();
        ++added;
    }
    // The extra one is Sam, who was there before the loop.
    ASSERT_EQ(participants->viewModel()->participantViewModels().size(), size_t(1 + withoutMail.size()));

    rest->clearRequests();
    QTest::mouseClick(editor->applyButton(), Qt::LeftButton);
    TVXAlertWindow *alert = TestSupport::waitForSheet(editor);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("The conference could not be saved."));
    // The expected text is the general sentence followed by one line per participant, in the order
    // in which they were added.
    QStringList expected{QStringLiteral("Please enter a name, phone number and email address for each participant.")};
    for (const QString &name : named)
        expected.append(name + QStringLiteral(" has no email address."));
    EXPECT_EQ(alert->informativeText().toStdString(), expected.join(QLatin1Char('\n')).toStdString());
    alert->close();
    EXPECT_TRUE(editor->isVisible());
    // The log was emptied just before the click on Apply, so an empty result means that the
    // refused save sent nothing to the conferences' address.
    EXPECT_TRUE(requestsTo(QStringLiteral("/users/7/managedConferences")).isEmpty());
    editor->cancel();
}

TEST_F(ConferencesWindowTest, CancelAndAFailedAddChangeNothing)
{
    view->setClickedRow(rowOf(QStringLiteral("Later")));
    view->edit(true);
    view->setClickedRow(-1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->editor() != nullptr; }));
    TVXEditConferenceViewController *editor = view->editor();
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Later"));
    // The stored rhythm must be the one selected, not the first entry of the list.
    EXPECT_EQ(editor->occurrenceSelector()->currentData().toString(), QStringLiteral("EVERYWEEK"));
    TVXConferenceParticipantsViewController *participants = editor->participantsViewController();
    ASSERT_EQ(participants->viewModel()->participantViewModels().size(), 2u);

    // A failing lookup while adding: error on the sheet, which stays open and says who could not be added and the
    // server's word; nothing is added.
    rest->injectFault(PbxRestServer::Fault::answer(QStringLiteral("GET"), QStringLiteral("/users/2"), 500,
                                                   R"({"message":"Directory offline"})"));
    participants->add();
    TVXConferenceAddParticipantsViewController *sheet = participants->addSheet();
    // The list is as long as for a new conference, so the second participant of this one takes no
    // user out of it.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sheet->usersTab()->listView()->model()->rowCount() == otherUsers(); }));
    // Row 2 must be the user behind /users/2, for whom the fault was set up; the name in the alert
    // below confirms it. Another order of the list would pick someone whose lookup succeeds.
    sheet->usersTab()->listView()->selectionModel()->select(sheet->usersTab()->listView()->model()->index(2, 0),
                                                            QItemSelectionModel::ClearAndSelect);
    sheet->add();
    TVXAlertWindow *alert = TestSupport::waitForSheet(sheet);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("An error occurred"));
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral("Kraft, Jonas (202) could not be added (server error 500).\nDirectory offline"));
    alert->close();
    // A failed lookup must also end the resolving state, so that the sheet can be used again.
    EXPECT_FALSE(sheet->isResolving());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(participants->viewModel()->participantViewModels().size(), 2u);
    // A double click outside every row with nothing selected beeps.
    int listBeeps = 0;
    sheet->usersTab()->setBeep([&] { ++listBeeps; });
    // The user whose lookup failed is still selected, and the case to be tried is a double click
    // with no selection.
    sheet->usersTab()->listView()->selectionModel()->clearSelection();
    QWidget *listArea = sheet->usersTab()->listView()->viewport();
    ASSERT_FALSE(sheet->usersTab()->listView()->indexAt(QPoint(10, listArea->height() - 3)).isValid());
    QTest::mouseDClick(listArea, Qt::LeftButton, Qt::NoModifier, QPoint(10, listArea->height() - 3));
    EXPECT_EQ(listBeeps, 1);
    EXPECT_TRUE(sheet->isVisible());
    sheet->cancel();
    // The sheet may be gone or just hidden after cancelling; both count as closed.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !participants->addSheet() || !participants->addSheet()->isVisible(); }));
    EXPECT_EQ(participants->viewModel()->participantViewModels().size(), 2u);

    QTest::keyClicks(editor->nameField(), QStringLiteral(" changed"));
    rest->clearRequests();
    editor->cancel();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !view->editor() || !view->editor()->isVisible(); }));
    EXPECT_TRUE(requestsTo(QStringLiteral("/users/7/managedConferences")).isEmpty());
    // Looks into the simulator's own data as well as its log. Index 1 is the second conference
    // stored in the setup, so Later must still be there without the text typed behind its name.
    EXPECT_EQ(restModel.data["managedConferences"]["7"][1]["name"], "Later");
}

// The editor hangs from the title bar of its window, as the program hosts the conferences: a window shorter than the
// sheet grows while the sheet shows, upwards where the usable area ends below it, and gets its frame back after.
TEST_F(ConferencesWindowTest, TheEditorSheetLiesInsideItsWindowWhichGetsItsFrameBackAfter)
{
    auto *content = new TVXConferencesViewController;
    TVXListWindowController window(content);
    window.show();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !content->isLoading() && content->isEnabledForActions(); }));
    // The screen without panels and docks. The grown window has to stay within it, which is what
    // forces it upwards in the second round.
    const QRect available = window.screen()->availableGeometry();
    for (const bool atTheBottom : {false, true}) {
        SCOPED_TRACE(atTheBottom ? "at the bottom" : "in the middle");
        if (atTheBottom) {
            // QRect::bottom() is the last row inside the rectangle, hence the + 1. With an area of
            // 0 to 799 and a window 400 high, y is 400 and the window ends at 799.
            window.move(window.x(), available.bottom() + 1 - window.frameGeometry().height());
            ASSERT_TRUE(TestSupport::waitUntil([&] { return window.frameGeometry().bottom() == available.bottom(); }));
        }
        // Two rectangles are kept because they serve different checks: the one with the frame
        // shows where the window stands, the one without it is what the settings store.
        const QRect before = window.frameGeometry();
        const QRect beforeFrame = window.geometry();
        content->setClickedRow(int(names(content->arrangedModel()).indexOf(QStringLiteral("Later"))));
        content->edit(true);
        content->setClickedRow(-1);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return content->editor() && content->editor()->isVisible(); }));
        QPointer<TVXEditConferenceViewController> editor = content->editor();
        EXPECT_TRUE(editor->windowFlags() & Qt::FramelessWindowHint); // a sheet, with no window manager's frame
        // A precondition and not a result: if the sheet and the title bar fitted the window,
        // nothing would have to grow and the rest would prove nothing.
        ASSERT_GT(editor->frameGeometry().height() + TVXThemeWindow::TitlebarHeight, before.height());
        EXPECT_TRUE(TestSupport::waitUntil([&] { return window.frameGeometry().contains(editor->frameGeometry()); }))
            << "window " << window.frameGeometry().y() << "+" << window.frameGeometry().height() << ", sheet "
            << editor->frameGeometry().y() << "+" << editor->frameGeometry().height();
        // sheetRect() gives the place the window assigns to a sheet of this size; only the top
        // edge is compared, and the sides are checked below.
        EXPECT_EQ(editor->frameGeometry().top(), window.sheetRect(editor->frameGeometry()).top());
        EXPECT_TRUE(available.contains(window.frameGeometry()));
        // No slivers of the window's list beside it: as wide as the window, or clear strips on both sides.
        const int beside = window.frameGeometry().width() - editor->frameGeometry().width();
        EXPECT_TRUE(beside == 0 || beside >= 2 * TVXThemeWindow::SheetSideMinimum)
            << "window " << window.frameGeometry().width() << " wide, sheet " << editor->frameGeometry().width();
        // The sheet is centred, with whole-number division: if 81 pixels are left over, 40 of them
        // lie on the left.
        EXPECT_EQ(editor->frameGeometry().left() - window.frameGeometry().left(), beside / 2);
        // The frame saved meanwhile (for a quit) is the one it goes back to.
        ASSERT_FALSE(window.frameAutosaveName().isEmpty());
        // The window has grown by now, yet the setting must hold the geometry from before the
        // sheet, written as "x y width height". Otherwise a quit at this moment would bring the
        // enlarged window back at the next start.
        EXPECT_EQ(TVXUIEnvironment::shared()
                      ->settings()
                      ->stringForKey(TVXThemeWindow::frameSettingsKey(window.frameAutosaveName()))
                      .toStdString(),
                  QStringLiteral("%1 %2 %3 %4")
                      .arg(beforeFrame.x())
                      .arg(beforeFrame.y())
                      .arg(beforeFrame.width())
                      .arg(beforeFrame.height())
                      .toStdString());
        editor->cancel();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !editor || !editor->isVisible(); }));
        // The window shrinks back only after the sheet has closed, so this is waited for. The
        // second round also needs the original height to start from.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return window.frameGeometry() == before; }));
    }
}

// The editor's Add Participants sheet, and the alert of an add the server fails, are sheets as the editor is: no frame
// of the window manager's, hanging from the title bar of the conferences window over the sheet they belong to.
TEST_F(ConferencesWindowTest, TheAddParticipantsSheetAndItsAlertHangFromTheWindowsTitleBar)
{
    auto *content = new TVXConferencesViewController;
    TVXListWindowController window(content);
    window.show();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !content->isLoading() && content->isEnabledForActions(); }));
    content->setClickedRow(int(names(content->arrangedModel()).indexOf(QStringLiteral("Later"))));
    content->edit(true);
    content->setClickedRow(-1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return content->editor() && content->editor()->isVisible(); }));
    TVXConferenceParticipantsViewController *participants = content->editor()->participantsViewController();
    // Checks three things: no frame of its own, the top edge where the window puts a sheet of that
    // size, and the same horizontal centre. One pixel of difference is allowed, because centres
    // are whole numbers and an odd and an even width cannot meet exactly.
    const auto hangsFromTheTitleBar = [&](QWidget *sheet) {
        const QRect frame = sheet->frameGeometry();
        return (sheet->windowFlags() & Qt::FramelessWindowHint) && frame.top() == window.sheetRect(frame).top() &&
               std::abs(frame.center().x() - window.frameGeometry().center().x()) <= 1;
    };

    QTest::mouseClick(participants->addButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return participants->addSheet() && participants->addSheet()->isVisible(); }));
    TVXConferenceAddParticipantsViewController *sheet = participants->addSheet();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return hangsFromTheTitleBar(sheet); }))
        << "sheet at " << sheet->frameGeometry().y() << ", frameless " << bool(sheet->windowFlags() & Qt::FramelessWindowHint);
    // Over the editor, it covers it: none of the editor's buttons shows around it.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return sheet->frameGeometry().contains(content->editor()->frameGeometry()); }))
        << "sheet " << sheet->frameGeometry().width() << "x" << sheet->frameGeometry().height() << " over editor "
        << content->editor()->frameGeometry().width() << "x" << content->editor()->frameGeometry().height();

    // This fault carries no message, since only the place of the alert matters here and not its
    // text.
    rest->injectFault(PbxRestServer::Fault::answer(QStringLiteral("GET"), QStringLiteral("/users/2"), 500));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sheet->usersTab()->listView()->model()->rowCount() == otherUsers(); }));
    sheet->usersTab()->listView()->selectionModel()->select(sheet->usersTab()->listView()->model()->index(2, 0),
                                                            QItemSelectionModel::ClearAndSelect);
    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    TVXAlertWindow *alert = TestSupport::waitForSheet(sheet);
    ASSERT_NE(alert, nullptr);
    // The alert belongs to the sheet, but it is measured against the conferences window, like the
    // sheet itself.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return hangsFromTheTitleBar(alert); }))
        << "alert at " << alert->frameGeometry().y() << ", frameless " << bool(alert->windowFlags() & Qt::FramelessWindowHint);
    // Closed from the innermost outwards, so that no window is dismissed while another still hangs
    // on it.
    alert->close();
    sheet->cancel();
    content->editor()->cancel();
}
