// The registry of unsaved edits, the save question and the preferences tab view, as real widgets (offscreen).
#include "AskShouldSaveAlert.h"
#include "Editable.h"
#include "PreferencesTabViewController.h"
#include "TVXAlertWindow.h"
#include "TVXSegmentedControl.h"
#include "TVXThemeWindow.h"
#include "TestSupport.h"
#include "UnsavedChangesController.h"

#include <QAbstractButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// An editor whose answer the test sets: true or false at once, or held until the test releases it.
class Editor : public QWidget, public Editable {
public:
    explicit Editor(QSize size = {300, 200}, QWidget *parent = nullptr) : QWidget(parent), m_size(size) {}
    // Cleared by shouldClose only when it agrees at once. A test that releases a held answer has
    // to clear it itself where the editor should count as saved or discarded.
    bool edited = false;
    int asked = 0;
    std::optional<bool> answer = true; // none: held
    // The completion of the last unanswered question. It is empty until shouldClose runs with no
    // answer set, and calling an empty std::function throws, so tests first check that the editor
    // was asked.
    std::function<void(bool)> held;
    QStringList *log = nullptr;

    bool isEdited() const override { return edited; }
    void shouldClose(std::function<void(bool)> completion) override
    {
        // Counted and logged before the answer is given, because the completion may carry on with
        // further work, such as asking the next editor, before it returns.
        ++asked;
        if (log)
            log->append(objectName() + QStringLiteral(" asked"));
        if (answer) {
            // The flag goes down before the completion runs, so that code called from there
            // already sees an editor without edits. A refusal leaves the edits in place.
            if (*answer)
                edited = false;
            completion(*answer);
        } else {
            held = std::move(completion);
        }
    }
    // The tab view tests get their pane sizes from this hint: a pane made with 500 by 200 is
    // expected to be shown at 680 by 200.
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};

// A window that registers as an editor.
class EditorWindow : public Editor {
public:
    EditorWindow() { setWindowFlag(Qt::Window); }
};

UnsavedChangesController *freshRegistry(std::unique_ptr<UnsavedChangesController> &holder)
{
    // The holder owns the registry and the returned pointer is valid as long as the holder keeps
    // it. A new registry for each test, or each table row, means that no members carry over.
    holder = std::make_unique<UnsavedChangesController>();
    return holder.get();
}

// The answer of a review, waited for; none when it never came.
std::optional<bool> review(UnsavedChangesController *registry, bool *synchronous = nullptr)
{
    std::optional<bool> result;
    registry->reviewUnsavedChanges([&](bool agreed) { result = agreed; });
    // Read before the wait below runs the event loop, so it is true only if the completion ran
    // inside reviewUnsavedChanges itself.
    if (synchronous)
        *synchronous = result.has_value();
    // The result of the wait is not needed: after a timeout the optional is still empty, which
    // compares unequal to both true and false in the callers' checks.
    TestSupport::waitUntil([&] { return result.has_value(); });
    return result;
}

} // namespace

TEST(UnsavedChanges, EmptyRegistryAgreesOnALaterTurn)
{
    std::unique_ptr<UnsavedChangesController> holder;
    UnsavedChangesController *registry = freshRegistry(holder);
    EXPECT_FALSE(registry->hasUnsavedChanges());
    // Starts as true, the failing value, so the check below passes only if review really wrote
    // false.
    bool synchronous = true;
    EXPECT_EQ(review(registry, &synchronous), true);
    EXPECT_FALSE(synchronous) << "the answer must arrive on a later turn of the event loop";
}

TEST(UnsavedChanges, MembersAreEditorsOnlyOnceAndWeakly)
{
    std::unique_ptr<UnsavedChangesController> holder;
    UnsavedChangesController *registry = freshRegistry(holder);
    QObject plain;
    Editor editor;
    auto gone = std::make_unique<Editor>();
    gone->edited = true;
    registry->addObject(&plain);
    registry->addObject(&editor);
    registry->addObject(&editor);
    registry->addObject(gone.get());
    // Four additions leave two members: the plain QObject is no Editable and is left out, and the
    // second addition of the same editor does not count.
    EXPECT_EQ(registry->objects().size(), 2);
    EXPECT_TRUE(registry->hasUnsavedChanges());
    // Destroying the editor is all it takes to remove it. It was the one member with edits, so
    // hasUnsavedChanges must turn false along with the shorter list.
    gone.reset();
    EXPECT_EQ(registry->objects(), (QList<QObject *>{&editor}));
    EXPECT_FALSE(registry->hasUnsavedChanges());
    // An unchanged editor is still asked, and agrees.
    EXPECT_EQ(review(registry), true);
    EXPECT_EQ(editor.asked, 1);
}

TEST(UnsavedChanges, ReviewStopsAtTheFirstRefusalAndClosesAgreeingWindows)
{
    struct Row {
        const char *name;
        bool firstAgrees;
        bool expected;
        int secondAsked;
    };
    // When the first editor refuses, the review ends with false and the second is asked 0 times.
    // When it agrees, the second is asked once and its own answer completes the review.
    for (const Row &row : {Row{"first refuses", false, false, 0}, Row{"both agree", true, true, 1}}) {
        std::unique_ptr<UnsavedChangesController> holder;
        UnsavedChangesController *registry = freshRegistry(holder);
        QStringList log;
        EditorWindow first;
        first.setObjectName(QStringLiteral("first"));
        first.edited = true;
        first.answer = row.firstAgrees;
        first.log = &log;
        first.show();
        Editor second;
        second.setObjectName(QStringLiteral("second"));
        second.log = &log;
        registry->addObject(&first);
        registry->addObject(&second);
        // The window that agrees is closed before the next member is asked.
        QObject::connect(&first, &QObject::destroyed, [] {});
        // Holding the second answer stops the review between the two questions, which gives the
        // test a moment to see that the first window is already closed.
        second.answer = std::nullopt;
        std::optional<bool> result;
        registry->reviewUnsavedChanges([&](bool agreed) { result = agreed; });
        // In the refusing row the second editor is not asked, so it holds no completion that could
        // be called.
        if (row.firstAgrees) {
            ASSERT_TRUE(TestSupport::waitUntil([&] { return second.asked == 1; })) << row.name;
            EXPECT_FALSE(first.isVisible()) << row.name;
            second.held(true);
        }
        ASSERT_TRUE(TestSupport::waitUntil([&] { return result.has_value(); })) << row.name;
        EXPECT_EQ(*result, row.expected) << row.name;
        EXPECT_EQ(second.asked, row.secondAsked) << row.name;
        // A window that refused must still be on the screen, while one that agreed stays closed
        // after the review has ended.
        EXPECT_EQ(first.isVisible(), !row.firstAgrees) << row.name;
    }
}

TEST(UnsavedChanges, AnEditorReleasedDuringTheReviewIsNotAsked)
{
    std::unique_ptr<UnsavedChangesController> holder;
    UnsavedChangesController *registry = freshRegistry(holder);
    Editor first;
    // The held answer keeps the review in progress, so that the second editor can be destroyed
    // while it is still waiting for its turn.
    first.answer = std::nullopt;
    auto second = std::make_unique<Editor>();
    registry->addObject(&first);
    registry->addObject(second.get());
    std::optional<bool> result;
    registry->reviewUnsavedChanges([&](bool agreed) { result = agreed; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return first.asked == 1; }));
    second.reset();
    first.held(true);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return result.has_value(); }));
    // A member that disappeared counts neither as a refusal nor as an open question: the review
    // still completes, and with agreement.
    EXPECT_TRUE(*result);
}

TEST(AskShouldSave, TextsButtonsAndAnswers)
{
    // The name contains placeholder sequences on purpose. It must come out unchanged in the
    // message, which would fail if the name were itself treated as a format.
    AskShouldSaveAlert named(QStringLiteral("100% of %1 and %@"));
    ASSERT_TRUE(named.alert());
    EXPECT_EQ(named.alert()->text(), QStringLiteral("Do you want to save the changes you made to 100% of %1 and %@?"));
    EXPECT_EQ(named.alert()->informativeText(), QStringLiteral("Your changes will be lost if you don\u2019t save them."));
    QStringList titles;
    for (QAbstractButton *button : named.alert()->buttons())
        titles.append(button->text());
    // Sorted so that the check covers which buttons exist and not the order in which the alert
    // lists them.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"Cancel", "Don't Save", "Save"}));

    const struct {
        int modalResponse;
        AskShouldSaveAlert::Response response;
    } table[] = {{1000, AskShouldSaveAlert::Response::save},
                 {1001, AskShouldSaveAlert::Response::cancel},
                 {1002, AskShouldSaveAlert::Response::dontSave},
                 {1003, AskShouldSaveAlert::Response::cancel},
                 {0, AskShouldSaveAlert::Response::cancel}};
    // The last two rows are values without a button of their own. They must map to cancel, so that
    // an unexpected end of the dialog neither saves nor discards anything.
    for (const auto &row : table)
        EXPECT_EQ(AskShouldSaveAlert::response(row.modalResponse), row.response) << row.modalResponse;
}

TEST(AskShouldSave, SheetReportsTheButtonThatEndedIt)
{
    QWidget window;
    window.show();
    const struct {
        const char *button; // null: the sheet is ended by Escape
        AskShouldSaveAlert::Response expected;
    } table[] = {{"Save", AskShouldSaveAlert::Response::save},
                 {"Cancel", AskShouldSaveAlert::Response::cancel},
                 {"Don't Save", AskShouldSaveAlert::Response::dontSave},
                 {nullptr, AskShouldSaveAlert::Response::cancel}};
    for (const auto &row : table) {
        // Declared outside the inner block because the completion writes to it by reference after
        // the alert object is gone.
        std::optional<AskShouldSaveAlert::Response> answer;
        {
            auto alert = std::make_unique<AskShouldSaveAlert>(QStringLiteral("your user data"));
            alert->beginSheetModal(&window, [&](AskShouldSaveAlert::Response r) { answer = r; });
            EXPECT_FALSE(alert->alert()); // the window holds the sheet now
        }                                 // the caller drops its object once the sheet is begun
        TVXAlertWindow *sheet = TestSupport::waitForSheet(&window);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->parentWidget(), &window);
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        if (row.button)
            ASSERT_TRUE(TestSupport::answerSheet(&window, QString::fromLatin1(row.button)));
        else
            sheet->reject();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, row.expected) << (row.button ? row.button : "Escape");
    }
    // Without a completion the sheet shows and reports nothing.
    AskShouldSaveAlert silent(QStringLiteral("it"));
    // An empty completion must be tested for before it is called, since calling it would throw
    // once the button ends the sheet.
    silent.beginSheetModal(&window, {});
    EXPECT_TRUE(TestSupport::answerSheet(&window, QStringLiteral("Save")));
}

namespace {

// The tab view in a themed window, with panes of the given sizes.
struct Tabs {
    TVXThemeWindow window;
    PreferencesTabViewController *tabs = new PreferencesTabViewController;
    QList<Editor *> panes;
    explicit Tabs(const QList<QSize> &sizes)
    {
        window.setStyleMask(TVXThemeWindow::Titled | TVXThemeWindow::Closable);
        window.setContentView(tabs);
        // Panes are added in the order of the sizes, so an index into panes is also the tab's
        // index, and the titles run from "Pane 0" upwards.
        for (int i = 0; i < sizes.size(); ++i) {
            auto *pane = new Editor(sizes[i]);
            panes.append(pane);
            tabs->addChildViewController(pane, QStringLiteral("Pane %1").arg(i));
        }
    }
    bool selectAndSettle(int index)
    {
        tabs->setSelectedTabViewItemIndex(index);
        // Settled means that no resize is running and the tab view is shown exactly when the
        // window is, so this also works with a hidden window. False means the deadline passed
        // first.
        return TestSupport::waitUntil([&] { return !tabs->isResizing() && tabs->tabView()->isVisible() == window.isVisible(); });
    }
};

} // namespace

TEST(PreferencesTabs, PanesAreAtLeast680WideAndTheWindowFitsThem)
{
    Tabs t({{500, 200}, {800, 300}, {600, 420}});
    EXPECT_EQ(t.tabs->selectedTabViewItemIndex(), 0);
    const struct {
        int index;
        // Widths below 680 are raised to it (500 and 600 both become 680), 800 stays, and heights
        // are kept as they are. Going back to pane 0 at the end covers shrinking as well.
        QSize expected;
    } table[] = {{0, {680, 200}}, {1, {800, 300}}, {2, {680, 420}}, {0, {680, 200}}};
    // Hidden: the window takes the pane's size at once, without animation.
    for (const auto &row : table) {
        t.tabs->setSelectedTabViewItemIndex(row.index);
        EXPECT_FALSE(t.tabs->isResizing());
        EXPECT_EQ(t.tabs->tabViewSize(t.panes[row.index]), row.expected) << row.index;
        EXPECT_EQ(t.tabs->tabView()->size(), row.expected) << row.index;
        EXPECT_EQ(t.window.title(), QStringLiteral("Pane %1").arg(row.index));
    }
    // Shown: the window's top edge stays where it is while its height follows the pane.
    t.window.move(100, 80);
    t.window.show();
    // The hidden pass ended on pane 0, which is 200 high, so the rest of the window's height is
    // what surrounds the pane. Pane 2 must then give 420 plus this amount. Measure it before the
    // loop changes the pane.
    const int chrome = t.window.height() - 200;
    for (const auto &row : table) {
        ASSERT_TRUE(t.selectAndSettle(row.index)) << row.index;
        EXPECT_EQ(t.window.geometry().topLeft(), QPoint(100, 80)) << row.index;
        EXPECT_EQ(t.window.height(), row.expected.height() + chrome) << row.index;
        EXPECT_EQ(t.window.width(), row.expected.width()) << row.index;
        EXPECT_EQ(t.tabs->tabBar()->selectedSegment(), row.index);
        EXPECT_TRUE(t.panes[row.index]->isVisible());
    }
}

// The tabs stay where they are from pane to pane, in windows of different widths and heights and while the window
// resizes to the next pane.
TEST(PreferencesTabs, TheTabsDoNotMoveBetweenPanes)
{
    Tabs t({{500, 200}, {800, 300}, {600, 420}, {900, 150}});
    t.window.move(100, 80);
    t.window.show();
    ASSERT_TRUE(t.selectAndSettle(0));
    // The bar's place in window coordinates, with its size, so that a bar that is stretched or
    // recentred is noticed too.
    const auto place = [&] {
        QWidget *bar = t.tabs->tabBar();
        return QRect(bar->mapTo(&t.window, QPoint()), bar->size());
    };
    const QRect first = place();
    // Each step changes the size, and the directions are mixed: from pane 2 to 3 the width grows
    // from 680 to 900 while the height shrinks from 420 to 150.
    for (const int index : {1, 2, 3, 0, 3, 1}) {
        t.tabs->setSelectedTabViewItemIndex(index);
        ASSERT_TRUE(t.tabs->isResizing());
        // While the window resizes, and once it has the pane's size.
        for (int step = 0; step < 3 && t.tabs->isResizing(); ++step) {
            const QSize before = t.window.size();
            TestSupport::waitUntil([&] { return t.window.size() != before || !t.tabs->isResizing(); });
            // Lays out at once instead of when the pending layout request is delivered. Otherwise
            // the bar could still be measured at its place for the previous window size.
            t.tabs->layout()->activate();
            EXPECT_EQ(place(), first) << "to pane " << index << ", resizing";
        }
        // The index is already selected here, so this call serves to wait for the end of the
        // resize.
        ASSERT_TRUE(t.selectAndSettle(index));
        EXPECT_EQ(place(), first) << "pane " << index;
    }
}

TEST(PreferencesTabs, AnEditedPaneIsAskedBeforeTheSwitch)
{
    Tabs t({{700, 200}, {700, 250}});
    t.window.show();
    Editor *edited = t.panes[0];
    edited->edited = true;
    edited->answer = std::nullopt;
    // A click on the other tab: the pane is asked, and its tab stays selected meanwhile.
    emit t.tabs->tabBar()->activated(1);
    EXPECT_EQ(edited->asked, 1);
    EXPECT_EQ(t.tabs->selectedTabViewItemIndex(), 0);
    EXPECT_EQ(t.tabs->tabBar()->selectedSegment(), 0);
    // Cancelling stays and changes nothing.
    edited->held(false);
    EXPECT_EQ(t.tabs->selectedTabViewItemIndex(), 0);
    EXPECT_TRUE(edited->edited);
    // Agreeing (saved or discarded) switches on its own.
    emit t.tabs->tabBar()->activated(1);
    // The earlier refusal is not remembered: a new click asks the pane again.
    EXPECT_EQ(edited->asked, 2);
    // The held path in shouldClose leaves the flag alone, so the test clears it before agreeing,
    // as a save or a discard would.
    edited->edited = false;
    edited->held(true);
    // Checked without waiting: the selection changes within the call to held, even if the window
    // is still resizing.
    EXPECT_EQ(t.tabs->selectedTabViewItemIndex(), 1);
    EXPECT_EQ(t.tabs->tabBar()->selectedSegment(), 1);
    // A pane without edits is left at once.
    EXPECT_TRUE(t.selectAndSettle(0));
    // Unlike the registry's review, which also asks unchanged editors, the tab view does not ask a
    // pane without edits.
    EXPECT_EQ(t.panes[1]->asked, 0);
}
