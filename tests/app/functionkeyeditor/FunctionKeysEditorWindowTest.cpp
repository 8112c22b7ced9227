// The editor window on real widgets (offscreen) against the simulator's REST side over real TLS: loading behind a
// progress sheet, no editing before a load succeeded, the save button with copying to a phone, and the save question
// on both close paths.
#include "../rest/RESTFacadeFixture.h"

#include "ClientContext.h"
#include "EditFunctionKeyViewController.h"
#include "FunctionKeyEditorModule.h"
#include "FunctionKeyEditorTestSupport.h"
#include "FunctionKeysEditorDragSourceViewController.h"
#include "FunctionKeysEditorFunctionKeysViewController.h"
#include "FunctionKeysEditorSlotModel.h"
#include "FunctionKeysEditorViewController.h"
#include "FunctionKeysEditorWindowController.h"
#include "Settings.h"
#include "TVXAlertWindow.h"
#include "TVXFunctionKeyController.h"
#include "TVXFunctionKeysWindowController.h"
#include "TVXThemeWindow.h"
#include "TVXUIEnvironment.h"
#include "UndoManager.h"
#include "UnsavedChangesController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QToolButton>
#include <QWindow>

using json = nlohmann::json;
using namespace FunctionKeyEditorTest;

namespace {

json serverKey(const std::string &name, qint64 position, const std::string &kind = "SEPARATOR")
{
    return {{"accountId", "4711"}, {"functionKeyType", kind}, {"id", "s-" + name}, {"name", name}, {"position", position}};
}

class FunctionKeysEditorWindowTest : public RESTFacadeTest {
protected:
    void SetUp() override
    {
        RESTFacadeTest::SetUp();
        if (HasFatalFailure())
            return;
        restModel.data["functionKeys"]["0"] = json::array({serverKey("A", 0), serverKey("B", 1)});
        setPhones({"SIP/2001"});
    }
    void TearDown() override
    {
        if (window) {
            window->setWindowModified(false);
            delete window.data();
        }
        RESTFacadeTest::TearDown();
    }
    void setPhones(const std::vector<std::string> &phones) { restModel.data["functionKeyPhones"]["0"] = phones; }

    // Opens the editor and waits for its load.
    void open()
    {
        window = new FunctionKeysEditorWindowController(api);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return content()->isLoaded() && !content()->shownProgress(); }, 30000));
    }
    FunctionKeysEditorViewController *content() const { return window->contentViewController(); }
    FunctionKeysEditorViewModel *model() const { return content()->viewModel(); }
    void edit(const QString &name)
    {
        model()->functionKeyViewModels()[0]->setName(name);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return window->isWindowModified(); }));
    }
    TVXAlertWindow *alert() const
    {
        for (TVXAlertWindow *shown : window->findChildren<TVXAlertWindow *>())
            if (shown->isVisible())
                return shown;
        return nullptr;
    }
    bool answer(const QString &button)
    {
        if (!TestSupport::waitUntil([&] { return alert() != nullptr; }, 10000))
            return false;
        QAbstractButton *b = alert()->button(button);
        if (!b)
            return false;
        b->click();
        return true;
    }
    QStringList requests(const QString &prefix) const
    {
        QStringList out;
        for (const auto &request : rest->requests())
            if ((request.method + QLatin1Char(' ') + request.path).contains(prefix))
                out.append(request.method + QLatin1Char(' ') + request.target);
        return out;
    }
    bool settled()
    {
        return TestSupport::waitUntil([&] { return !content()->shownProgress(); }, 30000);
    }

    QPointer<FunctionKeysEditorWindowController> window;
};

} // namespace

TEST_F(FunctionKeysEditorWindowTest, LoadsBehindAProgressSheetAndShowsTheKeys)
{
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(window->frameAutosaveName(), QStringLiteral("FunctionKeysEditorWindow"));
    EXPECT_FALSE(window->hasTitlebarSeparator());
    EXPECT_FALSE(window->isWindowModified());
    auto *grid = content()->splitViewController()->grid();
    EXPECT_EQ(grid->slotModel()->index(1).data().toString(), QStringLiteral("B"));
    EXPECT_TRUE(content()->saveButton()->isEnabled());
    EXPECT_TRUE(content()->copyToPhoneCheckbox()->isEnabled());
    EXPECT_EQ(content()->splitViewController()->palette()->viewModel(), model()->dragSourceViewModel());
    EXPECT_TRUE(UnsavedChangesController::sharedUnsavedChangesController()->objects().contains(window.data()));
}

// At the size it opens with, the grid cuts no column off at its edge: each tile is shown whole or not at all.
TEST_F(FunctionKeysEditorWindowTest, OpensWithNoColumnOfTheGridCutOff)
{
    TVXUIEnvironment::shared()->settings()->removeObject(
        TVXThemeWindow::frameSettingsKey(QStringLiteral("FunctionKeysEditorWindow")));
    ASSERT_NO_FATAL_FAILURE(open());
    QListView *view = content()->splitViewController()->grid()->collectionView();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->model()->rowCount() > 0; }));
    const QRect shown = view->viewport()->rect();
    QSet<int> columns, wholeColumns;
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        const QRect tile(view->visualRect(view->model()->index(row, 0)).topLeft(),
                         QSize(FunctionKeysEditorGridRules::TileWidth, FunctionKeysEditorGridRules::TileHeight));
        EXPECT_TRUE(!shown.intersects(tile) || shown.contains(tile))
            << "slot " << row << " at x " << tile.x() << " in a grid " << shown.width() << " wide";
        columns.insert(tile.x());
        if (shown.contains(tile))
            wholeColumns.insert(tile.x());
    }
    EXPECT_GE(wholeColumns.size(), std::min<qsizetype>(columns.size(), FunctionKeysEditorGridView::ShownColumns));
    // Every column shown whole: nothing to scroll to.
    if (wholeColumns.size() == columns.size()) {
        EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0)
            << columns.size() << " columns in a grid " << shown.width() << " wide";
    }
}

namespace {
QStringList capturedWarnings;
void captureWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        capturedWarnings.append(message);
}
} // namespace

// An edit marks the window modified (Qt's "[*]" place in its title) without a warning; the title bar shows the
// title without the placeholder.
TEST_F(FunctionKeysEditorWindowTest, AnEditMarksTheWindowWithoutAWarning)
{
    ASSERT_NO_FATAL_FAILURE(open());
    capturedWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureWarning);
    edit(QStringLiteral("Edited"));
    content()->undoManager()->undo();
    const bool cleared = TestSupport::waitUntil([&] { return !window->isWindowModified(); });
    qInstallMessageHandler(previous);
    EXPECT_TRUE(cleared);
    EXPECT_TRUE(capturedWarnings.filter(QStringLiteral("[*]")).isEmpty()) << capturedWarnings.join('\n').toStdString();
    EXPECT_EQ(window->title(), QStringLiteral("Edit Function Keys"));
}

TEST_F(FunctionKeysEditorWindowTest, AFailedLoadOffersNoEditingOnlyARetry)
{
    rest->injectFault(PbxRestServer::Fault::answer(QStringLiteral("GET"), QStringLiteral("/functionkeysets/0/"), 500));
    window = new FunctionKeysEditorWindowController(api);
    window->show();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return content()->retryButton()->isVisible(); }, 30000));
    EXPECT_FALSE(content()->isLoaded());
    EXPECT_FALSE(content()->saveButton()->isEnabled());
    EXPECT_FALSE(content()->addButton()->isEnabled());
    ASSERT_TRUE(answer(QStringLiteral("OK")));
    // The save shortcut and the window's save do nothing to the server either.
    content()->saveButton()->click();
    EXPECT_TRUE(window->saveChanges().isFulfilled() || TestSupport::drainMainQueue());
    EXPECT_TRUE(requests(QStringLiteral("PUT ")).isEmpty());

    rest->clearInjections();
    content()->retryButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return content()->isLoaded(); }, 30000));
    EXPECT_TRUE(content()->saveButton()->isEnabled());
}

TEST_F(FunctionKeysEditorWindowTest, SavingCopiesToThePhoneAsTheCheckboxAndThePhonesSay)
{
    struct Case {
        const char *what;
        bool checked;
        std::vector<std::string> phones;
        const char *choice; // the phone question's answer, when asked
        bool failSave;
        QStringList copies;
    };
    const Case cases[] = {
        {"off: no copy", false, {"SIP/2001"}, nullptr, false, {}},
        {"on, no phone: save only", true, {}, nullptr, false, {}},
        {"on, one phone: copied at once",
         true,
         {"Desk phone & co"},
         nullptr,
         false,
         {QStringLiteral("PUT /rest/functionkeysets/0/phone?phone=Desk%20phone%20%26%20co")}},
        {"on, several: the chosen one",
         true,
         {"SIP/2001", "Front desk & lobby"},
         "Copy to Phone",
         false,
         {QStringLiteral("PUT /rest/functionkeysets/0/phone?phone=SIP/2001")}},
        {"on, several, Cancel: save only", true, {"SIP/2001", "SIP/2002"}, "Cancel", false, {}},
        {"a failed save never copies", true, {"SIP/2001"}, nullptr, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setPhones(c.phones);
        ASSERT_NO_FATAL_FAILURE(open());
        rest->clearRequests();
        content()->copyToPhoneCheckbox()->setChecked(c.checked);
        ASSERT_NO_FATAL_FAILURE(edit(QStringLiteral("Renamed")));
        if (c.failSave)
            rest->injectFault(PbxRestServer::Fault::answer(QStringLiteral("PUT"), QStringLiteral("/functionkeysets/0/"), 500));
        content()->saveFunctionKeys();
        if (c.choice) {
            ASSERT_TRUE(TestSupport::waitUntil([&] { return alert() && alert()->accessoryView(); }, 30000));
            auto *phones = qobject_cast<QComboBox *>(alert()->accessoryView());
            ASSERT_NE(phones, nullptr);
            EXPECT_EQ(phones->count(), int(c.phones.size()));
            EXPECT_EQ(phones->currentText().toStdString(), c.phones.front());
            ASSERT_TRUE(answer(QString::fromLatin1(c.choice)));
        }
        if (c.failSave) {
            ASSERT_TRUE(answer(QStringLiteral("OK")));
        }
        ASSERT_TRUE(settled());
        ASSERT_TRUE(TestSupport::drainMainQueue());
        ASSERT_TRUE(settled());
        EXPECT_EQ(requests(QStringLiteral("PUT /rest/functionkeysets/0/phone")), c.copies);
        EXPECT_EQ(requests(QStringLiteral("PUT /rest/functionkeysets/0/")).size() - c.copies.size(), 1u);
        EXPECT_EQ(window->isWindowModified(), c.failSave);
        if (!c.copies.isEmpty()) {
            EXPECT_EQ(restModel.data["functionKeySetOnPhone"].size(), 1u);
        }
        rest->clearInjections();
        restModel.data.erase("functionKeySetOnPhone");
        window->setWindowModified(false);
        delete window.data();
    }
}

TEST_F(FunctionKeysEditorWindowTest, TheSaveQuestionOnBothClosePaths)
{
    struct Case {
        const char *what;
        bool registry; // asked by the unsaved-changes review, else by the close button
        const char *button;
        bool failSave;
        bool open;   // the window afterwards
        bool agreed; // the registry's answer
        int puts;
    };
    const Case cases[] = {
        {"close button, Save", false, "Save", false, false, true, 1},
        {"close button, Cancel", false, "Cancel", false, true, false, 0},
        {"close button, Don't Save", false, "Don't Save", false, false, true, 0},
        {"close button, failed Save", false, "Save", true, true, false, 1},
        {"registry, Save", true, "Save", false, true, true, 1},
        {"registry, Cancel", true, "Cancel", false, true, false, 0},
        {"registry, Don't Save", true, "Don't Save", false, true, true, 0},
        {"registry, failed Save", true, "Save", true, true, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(open());
        rest->clearRequests();
        ASSERT_NO_FATAL_FAILURE(edit(QStringLiteral("Edited")));
        if (c.failSave)
            rest->injectFault(
                PbxRestServer::Fault::answer(QStringLiteral("PUT"), QStringLiteral("/functionkeysets/0/"), 400,
                                             R"([{"errorField":"name","functionKeyErrorType":"DUPLICATE","position":0}])"));
        std::optional<bool> agreed;
        if (c.registry) {
            window->shouldClose([&](bool answer) {
                EXPECT_FALSE(agreed.has_value()) << "answered twice";
                agreed = answer;
            });
        } else {
            window->performClose();
        }
        // The window stays open while the question is up.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return alert() != nullptr; }, 10000));
        EXPECT_TRUE(window && window->isVisible());
        ASSERT_TRUE(answer(QString::fromLatin1(c.button)));
        if (c.failSave) {
            ASSERT_TRUE(answer(QStringLiteral("OK")));
        }
        if (c.registry) {
            ASSERT_TRUE(TestSupport::waitUntil([&] { return agreed.has_value(); }, 30000));
        }
        ASSERT_TRUE(
            TestSupport::waitUntil([&] { return bool(window) == c.open || (window && window->isVisible() == c.open); }, 30000));
        ASSERT_TRUE(TestSupport::drainMainQueue());
        EXPECT_EQ(window && window->isVisible(), c.open);
        if (c.registry) {
            EXPECT_EQ(*agreed, c.agreed);
        }
        if (c.failSave) {
            ASSERT_TRUE(window);
            EXPECT_TRUE(window->isWindowModified());
            EXPECT_TRUE(model()->functionKeyViewModels()[0]->isInvalid());
        }
        EXPECT_EQ(requests(QStringLiteral("PUT /rest/functionkeysets/0/")).size(), c.puts);
        rest->clearInjections();
        if (window) {
            window->setWindowModified(false);
            delete window.data();
        }
    }
}

// A new key waits in its popover while the keyboard goes back to the editor window. Ctrl+Z in the grid takes that
// key away (its popover closes) and nothing else; the next edits are recorded again, so the window is edited and
// closing it asks; a Ctrl+S while another new key waits saves the set without it.
TEST_F(FunctionKeysEditorWindowTest, ANewKeyWaitingInItsPopoverEndsBeforeAnyOtherChange)
{
    restModel.data["functionKeys"]["0"] = json::array({serverKey("A", 0), serverKey("B", 1), serverKey("C", 2)});
    ASSERT_NO_FATAL_FAILURE(open());
    auto *grid = content()->splitViewController()->grid();
    FunctionKeysEditorGridView *view = grid->collectionView();
    const auto select = [&](int slot) {
        view->selectionModel()->select(grid->slotModel()->index(slot), QItemSelectionModel::ClearAndSelect);
    };
    const auto popoverShown = [&] { return content()->keyEditor() && content()->keyEditor()->popover()->isVisible(); };
    // The keyboard back in the editor window, in the grid.
    const auto backToTheGrid = [&] {
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window))
            return false;
        view->setFocus();
        return true;
    };

    select(2);
    QTest::keyClick(view, Qt::Key_Delete);
    ASSERT_EQ(slotString(*model()), QStringLiteral("AB"));
    ASSERT_TRUE(TestSupport::drainMainQueue()); // each key press is a pass of the event loop: one undo step each
    content()->addButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil(popoverShown));
    ASSERT_EQ(slotString(*model()), QStringLiteral("AB*"));
    ASSERT_TRUE(backToTheGrid());
    ASSERT_TRUE(popoverShown());
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(slotString(*model()), QStringLiteral("AB")) << "the new key goes, C stays removed";
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !popoverShown(); }));
    EXPECT_TRUE(content()->undoManager()->isUndoRegistrationEnabled());

    select(0);
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_EQ(slotString(*model()), QStringLiteral("_B"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return window->isWindowModified(); }));
    window->performClose();
    ASSERT_TRUE(answer(QStringLiteral("Cancel")));
    ASSERT_TRUE(backToTheGrid());
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(slotString(*model()), QStringLiteral("AB"));
    ASSERT_TRUE(TestSupport::drainMainQueue());
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(slotString(*model()), QStringLiteral("ABC"));

    content()->addButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil(popoverShown));
    ASSERT_EQ(slotString(*model()), QStringLiteral("ABC*"));
    ASSERT_TRUE(backToTheGrid());
    rest->clearRequests();
    QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !requests(QStringLiteral("PUT ")).isEmpty(); }, 30000));
    ASSERT_TRUE(settled());
    json sent;
    for (const auto &request : rest->requests())
        if (request.method == QLatin1String("PUT"))
            sent = json::parse(request.body.toStdString());
    ASSERT_EQ(sent.size(), 3u);
    for (const auto &k : sent)
        EXPECT_NE(k["id"], "-1") << k.dump();
    EXPECT_FALSE(popoverShown());
    EXPECT_TRUE(content()->undoManager()->isUndoRegistrationEnabled());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !window->isWindowModified(); }, 30000));
}

TEST_F(FunctionKeysEditorWindowTest, ANotEditedWindowClosesWithoutAQuestion)
{
    ASSERT_NO_FATAL_FAILURE(open());
    std::optional<bool> agreed;
    window->shouldClose([&](bool answer) { agreed = answer; });
    ASSERT_TRUE(agreed.has_value());
    EXPECT_TRUE(*agreed);
    ASSERT_TRUE(TestSupport::drainMainQueue());
    EXPECT_FALSE(window);
}

// A closed editor holds no keys: its model with the palette's entries, the grid's rows and the undo steps go. Shown
// again it loads the server's set afresh and shows it as before; edits dropped with "Don't Save" do not come back.
TEST_F(FunctionKeysEditorWindowTest, AClosedEditorLetsItsKeysGoAndShowsThemAgainWhenReopened)
{
    window = new FunctionKeysEditorWindowController(api);
    auto *grid = content()->splitViewController()->grid();
    auto *palette = content()->splitViewController()->palette();
    const auto names = [&] {
        QStringList out;
        for (int row = 0; row < grid->slotModel()->rowCount(); ++row)
            if (grid->slotModel()->isOccupied(row))
                out.append(grid->slotModel()->index(row).data().toString());
        return out;
    };
    QStringList firstReads;
    for (const bool dropEdits : {false, true}) {
        SCOPED_TRACE(dropEdits ? "after Don't Save" : "unedited");
        rest->clearRequests();
        window->show();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return content()->isLoaded() && !content()->shownProgress(); }, 30000));
        EXPECT_EQ(names(), (QStringList{"A", "B"}));
        ASSERT_NE(palette->viewModel(), nullptr);
        EXPECT_GT(palette->collectionView()->model()->rowCount(), 0);
        // Each showing reads the set afresh, as the first did (its reads run side by side, in either order).
        QStringList reads = requests(QStringLiteral("GET /rest/functionkeysets/0/"));
        reads.sort();
        EXPECT_FALSE(reads.isEmpty());
        if (firstReads.isEmpty())
            firstReads = reads;
        EXPECT_EQ(reads, firstReads);
        const QPointer<FunctionKeysEditorViewModel> shown(model());
        if (dropEdits) {
            ASSERT_NO_FATAL_FAILURE(edit(QStringLiteral("Edited")));
            EXPECT_TRUE(content()->undoManager()->canUndo());
            window->performClose();
            ASSERT_TRUE(answer(QStringLiteral("Don't Save")));
        } else {
            window->close();
        }
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !window->isVisible(); }, 30000));

        EXPECT_EQ(model(), nullptr);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !shown; }));
        EXPECT_FALSE(content()->isLoaded());
        EXPECT_EQ(grid->slotModel()->rowCount(), 0);
        EXPECT_EQ(palette->viewModel(), nullptr);
        EXPECT_EQ(palette->collectionView()->model(), nullptr);
        EXPECT_FALSE(content()->undoManager()->canUndo());
        EXPECT_FALSE(content()->undoManager()->canRedo());
    }
    window->show();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return content()->isLoaded() && !content()->shownProgress(); }, 30000));
    EXPECT_EQ(names(), (QStringList{"A", "B"}));
    EXPECT_FALSE(window->isWindowModified());
}

// The keys window keeps one editor. A close from the desktop (Qt 5's QWindow::close() is the window system's close)
// that the user refuses with "Cancel" keeps that editor, and Edit again brings the same window forward and activates
// it; once it has closed ("Don't Save"), Edit makes a new one, which reads the set afresh; logging out closes
// whichever is open.
TEST_F(FunctionKeysEditorWindowTest, TheKeysWindowKeepsItsOneEditorThroughARefusedClose)
{
    ClientContext &context = ClientContext::program();
    FunctionKeyEditorModule().install(context);
    TVXFunctionKeyController keys(static_cast<XMPPYXPModule *>(nullptr));
    auto keysWindow = std::make_unique<TVXFunctionKeysWindowController>(&keys);
    const auto shownEditors = [] {
        QList<FunctionKeysEditorWindowController *> out;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *editor = qobject_cast<FunctionKeysEditorWindowController *>(widget); editor && editor->isVisible())
                out.append(editor);
        return out;
    };
    const auto openFromTheKeysWindow = [&] {
        keysWindow->openFunctionKeyEditorWindow();
        window = qobject_cast<FunctionKeysEditorWindowController *>(keysWindow->editorWindowController());
        ASSERT_TRUE(window);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return content()->isLoaded() && !content()->shownProgress(); }, 30000));
    };

    ASSERT_NO_FATAL_FAILURE(openFromTheKeysWindow());
    const QPointer<FunctionKeysEditorWindowController> first = window;
    ASSERT_NO_FATAL_FAILURE(edit(QStringLiteral("Edited")));
    ASSERT_TRUE(window->windowHandle());
    EXPECT_FALSE(window->windowHandle()->close());
    ASSERT_TRUE(answer(QStringLiteral("Cancel")));
    ASSERT_TRUE(TestSupport::drainMainQueue());
    EXPECT_TRUE(first && first->isVisible());
    EXPECT_EQ(keysWindow->editorWindowController(), first.data()) << "a refused close keeps the editor";
    keysWindow->show();
    keysWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(keysWindow.get()));
    ASSERT_NO_FATAL_FAILURE(openFromTheKeysWindow());
    EXPECT_EQ(window, first);
    EXPECT_TRUE(QTest::qWaitForWindowActive(window)) << "Edit brings the open editor forward, with the keyboard";
    EXPECT_EQ(shownEditors(), (QList<FunctionKeysEditorWindowController *>{first.data()}));
    EXPECT_TRUE(window->isWindowModified()) << "the same window with its edits";

    rest->clearRequests();
    window->windowHandle()->close();
    ASSERT_TRUE(answer(QStringLiteral("Don't Save")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !first; }, 30000)) << "a closed editor goes";
    EXPECT_EQ(keysWindow->editorWindowController(), nullptr);
    ASSERT_NO_FATAL_FAILURE(openFromTheKeysWindow());
    EXPECT_FALSE(window->isWindowModified());
    EXPECT_FALSE(requests(QStringLiteral("GET /rest/functionkeysets/0/")).isEmpty());
    EXPECT_EQ(shownEditors().size(), 1);

    // Nothing unsaved: the logout closes the open editor.
    ASSERT_TRUE(context.runAction(QString::fromLatin1(FunctionKeyEditorModule::CloseEditorAction)));
    EXPECT_TRUE(shownEditors().isEmpty());
    EXPECT_EQ(keysWindow->editorWindowController(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
    keysWindow.reset();
    context.setService<FunctionKeyEditorWindowFactory>(nullptr);
}
