// Saves pictures of the conferences window and its sheets as PNG files in the folder named by
// TOLVANEX_SCREENSHOT_DIR: the window's upcoming and past lists, the editor alone and over its window, the three
// tabs of the add-participants sheet (the first also over the editor and its window) and its alert of a user that
// could not be added, with the simulator's REST side
// behind them. Run it on an X server (scripts/screenshots starts a virtual one).
#include "ConferencesServerFixture.h"

#include "TVXAlertWindow.h"
#include "TVXConferenceAddParticipantsViewController.h"
#include "TVXConferenceParticipantsViewController.h"
#include "TVXConferencesViewController.h"
#include "TVXEditConferenceViewController.h"
#include "TVXListWindowController.h"
#include "TVXSegmentedControl.h"
#include "TVXTableView.h"
#include "TVXTheme.h"
#include "TestSupport.h"

#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QTest>
#include <tuple>

class ConferencesScreenshots : public ConferencesTest {
protected:
    void beforeLogin() override
    {
        ConferencesTest::beforeLogin();
        const qint64 now = nowMillis();
        const qint64 minute = 60000;
        storeConference(UserID, 1, "Weekly sales sync", now + 4 * minute);
        storeConference(UserID, 2, "Product review", now + 26 * 60 * minute);
        storeConference(UserID, 3, "Quarterly planning", now + 6 * 24 * 60 * minute);
        storeConference(UserID, 4, "Support hand-over", now - 10 * minute, true);
        storeConference(UserID, 5, "Board call", now + 3 * 24 * 60 * minute, false, true);
        storeConference(UserID, 6, "Kick-off Hamburg", now - 2 * 24 * 60 * minute);
        storeConference(UserID, 7, "Customer training", now - 9 * 24 * 60 * minute);
        for (const auto &[id, first, family, number] :
             {std::tuple(31, "José", "Ramírez", "231"), std::tuple(32, "Ewa", "Nowak", "232")}) {
            PbxUser user;
            user.id = id;
            user.firstName = QString::fromUtf8(first);
            user.familyName = QString::fromUtf8(family);
            user.internalNumber = QString::fromLatin1(number);
            restModel.users().add(user);
        }
    }
    QString out() const { return qEnvironmentVariable("TOLVANEX_SCREENSHOT_DIR", QDir::currentPath()); }
    bool save(QWidget *window, const char *name) const
    {
        QDir().mkpath(out());
        return TestSupport::saveWindowPicture(window, out() + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    }
};

TEST_F(ConferencesScreenshots, WindowEditorAndAddSheet)
{
    TVXApplyTheme();
    // In its list window at the size it opens with, as the program shows it.
    auto *content = new TVXConferencesViewController;
    TVXListWindowController window(content);
    TVXConferencesViewController &view = *content;
    window.show();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !view.isLoading() && view.arrangedModel()->rowCount() > 0; }));
    view.tableView()->selectRow(1);
    EXPECT_TRUE(save(&window, "conferences-window-upcoming"));
    view.filterControl()->setSelectedSegment(TVXConferencesViewController::Past);
    view.changeFilter(TVXConferencesViewController::Past);
    EXPECT_TRUE(save(&window, "conferences-window-past"));
    view.filterControl()->setSelectedSegment(TVXConferencesViewController::Upcoming);
    view.changeFilter(TVXConferencesViewController::Upcoming);

    view.editConference(view.arrangedModel()->conferenceAt(2));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view.editor() && view.editor()->isVisible(); }));
    TVXEditConferenceViewController *editor = view.editor();
    EXPECT_TRUE(save(editor, "edit-conference-sheet"));
    // The sheet over its window, as the screen shows them: it hangs from the window's title bar.
    ASSERT_TRUE(TestSupport::waitUntilPainted(editor));
    const QRect both = window.frameGeometry().united(editor->frameGeometry());
    EXPECT_TRUE(TestSupport::savePicture(window.screen()->grabWindow(0, both.x(), both.y(), both.width(), both.height()),
                                         out() + QStringLiteral("/edit-conference-sheet-on-window.png")));

    TVXConferenceParticipantsViewController *participants = editor->participantsViewController();
    participants->add();
    TVXConferenceAddParticipantsViewController *sheet = participants->addSheet();
    ASSERT_NE(sheet, nullptr);
    QListView *users = sheet->usersTab()->listView();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return users->model()->rowCount() >= 3; }));
    users->selectionModel()->select(users->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
    EXPECT_TRUE(save(sheet, "add-participant-users"));
    // Over the editor, hanging from the same title bar.
    ASSERT_TRUE(TestSupport::waitUntilPainted(sheet));
    const QRect all = both.united(sheet->frameGeometry());
    EXPECT_TRUE(TestSupport::savePicture(window.screen()->grabWindow(0, all.x(), all.y(), all.width(), all.height()),
                                         out() + QStringLiteral("/add-participant-sheet-on-window.png")));
    // A user the server fails to look up: the alert over the sheet names them.
    rest->injectFault(PbxRestServer::Fault::answer(QStringLiteral("GET"), QStringLiteral("/users/4711"), 500,
                                                   R"({"message":"Directory offline"})"));
    users->selectionModel()->select(users->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    sheet->add();
    TVXAlertWindow *alert = TestSupport::waitForSheet(sheet);
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(save(alert, "add-participant-failed"));
    alert->close();
    rest->clearInjections();

    sheet->selectSource(1);
    // Before any search: the hint over the empty list.
    EXPECT_TRUE(save(sheet, "add-participant-address-book-empty"));
    QTest::keyClicks(sheet->addressBookTab()->searchField(), QStringLiteral("Berger"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sheet->addressBookTab()->listView()->model()->rowCount() == 1; }));
    EXPECT_TRUE(save(sheet, "add-participant-address-book"));

    sheet->selectSource(2);
    QTest::keyClicks(sheet->otherTab()->nameField(), QStringLiteral("Lena Fischer"));
    QTest::keyClicks(sheet->otherTab()->phoneNumberField(), QStringLiteral("+49 30 5551234"));
    QTest::keyClicks(sheet->otherTab()->emailAddressField(), QStringLiteral("lena.fischer@example.org"));
    EXPECT_TRUE(save(sheet, "add-participant-typed"));
    sheet->cancel();
    editor->cancel();
}
