/*
 * Drives tool-tip views with made-up mouse events and checks when a tip starts, shows, follows its
 * source and goes away. A move over a tool tip starts the view's timer; the tests call showToolTip
 * themselves instead of waiting for it, which binds the tip to the one shared controller and shows
 * its window, and leaving undoes both. Because the controller outlives each test, the fixture
 * records its notifications and resets it afterwards.
 */
#include "NotificationCenter.h"
#include "TVXCustomToolTip.h"
#include "TestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A tool-tip view that takes whether the application is active from the test.
class View : public TVXCustomToolTipView {
public:
    // Keeps a reference, not a copy, so a test can change the flag after building the view. The
    // bool must therefore outlive the view; passing a temporary would leave the reference
    // dangling.
    explicit View(const bool &active)
    {
        setApplicationActiveTest([&active] { return active; });
    }
};

// Tool-tip views with the application active; the notifications the controller posts, in order.
class ToolTipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Limited to the shared controller as sender, and the callback captures this, so the
        // observer has to be removed before the fixture is destroyed.
        NotificationCenter::defaultCenter()->addObserver(&observer, {}, TVXToolTipController::sharedToolTipController(),
                                                         [this](const Notification &n) { posted.append(n); });
    }
    // The observer goes first, so nothing posted during the clean-up reaches the list. Unbinding
    // and hiding then keep a tip left showing by one test from being seen by the next.
    void TearDown() override
    {
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        TVXToolTipController::sharedToolTipController()->unbind();
        TVXToolTipController::sharedToolTipController()->window()->hide();
    }

    // sendEvent delivers before it returns, so the timer can be checked on the very next line. The
    // real cursor does not move, which is why window positions are compared with QCursor::pos()
    // and not with the point given here.
    static void moveMouse(QWidget *view, const QPoint &pos)
    {
        QMouseEvent event(QEvent::MouseMove, pos, view->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }
    static void leave(QWidget *view)
    {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(view, &event);
    }
    QStringList postedNames() const
    {
        QStringList names;
        for (const Notification &n : posted)
            names.append(n.name);
        return names;
    }

    bool active = true;
    QObject observer;
    QList<Notification> posted;
};

TVXCustomToolTip *tip(QObject *parent, const QString &title)
{
    auto *t = new TVXCustomToolTip(parent);
    t->setTitle(title);
    t->setContent(QStringLiteral("Busy<br>On a call with 2002"));
    t->setDrawsSeparators(true);
    return t;
}

} // namespace

// The disappearing notification is expected even though the window never showed, so observers must
// cope with one that has no appearing notification before it.
TEST_F(ToolTipTest, LeavingWithinASecondShowsNothing)
{
    View view(active);
    view.resize(200, 100);
    view.addCustomToolTip(tip(&view, QStringLiteral("Erika")), QRect(0, 0, 50, 50));
    moveMouse(&view, QPoint(10, 10));
    ASSERT_TRUE(view.customToolTipTimer()->isActive());
    EXPECT_EQ(view.customToolTipTimer()->interval(), 1000);
    EXPECT_EQ(view.activeToolTip()->title(), QStringLiteral("Erika"));
    leave(&view);
    EXPECT_FALSE(view.customToolTipTimer()->isActive());
    EXPECT_FALSE(TVXToolTipController::sharedToolTipController()->window()->isVisible());
    EXPECT_EQ(postedNames(), QStringList{QString::fromLatin1(TVXToolTipController::WillDisappearNotification)});
}

TEST_F(ToolTipTest, ShowsAfterTheDelayBelowTheMouseAndFollowsItsToolTip)
{
    View view(active);
    view.resize(200, 100);
    view.show();
    TVXCustomToolTip *toolTip = tip(&view, QStringLiteral("Erika"));
    view.addCustomToolTip(toolTip, QRect(0, 0, 50, 50));
    moveMouse(&view, QPoint(10, 10));
    view.showToolTip(); // the timer's firing
    TVXToolTipController *controller = TVXToolTipController::sharedToolTipController();
    EXPECT_TRUE(controller->window()->isVisible());
    // The window is placed from the real cursor at the time of showing, not from the position in
    // the move event.
    EXPECT_EQ(controller->window()->y(), QCursor::pos().y() + 19);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].name, QString::fromLatin1(TVXToolTipController::WillAppearNotification));
    EXPECT_EQ(posted[0].userInfo.value(QString::fromLatin1(TVXToolTipController::ViewKey)).value<QObject *>(), &view);
    EXPECT_EQ(controller->title(), QStringLiteral("Erika"));
    toolTip->setTitle(QStringLiteral("Erika Mustermann"));
    EXPECT_EQ(controller->title(), QStringLiteral("Erika Mustermann")); // bound while shown
    EXPECT_TRUE(controller->drawsSeparators());

    // Leaving cuts the binding at once, while the window stays up for its fade. The title set next
    // therefore no longer reaches the controller, and the fading window keeps its old text.
    leave(&view);
    EXPECT_EQ(controller->boundToolTip(), nullptr);
    toolTip->setTitle(QStringLiteral("Later"));
    EXPECT_EQ(controller->title(), QStringLiteral("Erika Mustermann"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !controller->window()->isVisible(); })); // after the fade
}

TEST_F(ToolTipTest, NothingStartsInTheBackgroundOrOutsideEveryToolTip)
{
    View view(active);
    view.resize(200, 100);
    view.addCustomToolTip(tip(&view, QStringLiteral("Key")), QRect(0, 0, 50, 50));
    moveMouse(&view, QPoint(150, 80)); // no whole-view tool tip
    EXPECT_FALSE(view.customToolTipTimer()->isActive());
    leave(&view);
    // Reaches the view through its reference. The point used next lies inside the rectangle, so
    // only the inactive application can keep the timer from starting.
    active = false;
    moveMouse(&view, QPoint(10, 10));
    EXPECT_FALSE(view.customToolTipTimer()->isActive());
}

TEST_F(ToolTipTest, WholeViewToolTipAndLeavingAnInnerRectangle)
{
    View view(active);
    view.resize(200, 100);
    view.setCustomToolTip(tip(&view, QStringLiteral("Whole")));
    view.addCustomToolTip(tip(&view, QStringLiteral("Inner")), QRect(0, 0, 50, 50));
    moveMouse(&view, QPoint(10, 10));
    EXPECT_EQ(view.activeToolTip()->title(), QStringLiteral("Inner")); // a registered rectangle wins
    // This point belongs to the whole-view tool tip, yet crossing out of the inner rectangle only
    // stops the timer. The whole-view tip starts once the mouse has left the view and come back to
    // the same point.
    moveMouse(&view, QPoint(100, 80));
    EXPECT_FALSE(view.customToolTipTimer()->isActive()); // leaving any rectangle hides, still inside the view
    leave(&view);
    moveMouse(&view, QPoint(100, 80));
    EXPECT_TRUE(view.customToolTipTimer()->isActive());
    EXPECT_EQ(view.activeToolTip()->title(), QStringLiteral("Whole"));
}

// addCustomToolTip returns a number that identifies the rectangle for removal. Removing the other
// one must leave the shown tip bound; removing the shown one unbinds it without any mouse
// movement.
TEST_F(ToolTipTest, RemovingTheShownToolTipHidesIt)
{
    View view(active);
    view.resize(200, 100);
    const int shown = view.addCustomToolTip(tip(&view, QStringLiteral("A")), QRect(0, 0, 50, 50));
    const int other = view.addCustomToolTip(tip(&view, QStringLiteral("B")), QRect(60, 0, 50, 50));
    moveMouse(&view, QPoint(10, 10));
    view.showToolTip();
    TVXToolTipController *controller = TVXToolTipController::sharedToolTipController();
    view.removeCustomToolTip(other);
    EXPECT_NE(controller->boundToolTip(), nullptr);
    view.removeCustomToolTip(shown);
    EXPECT_EQ(controller->boundToolTip(), nullptr);
    EXPECT_EQ(postedNames().last(), QString::fromLatin1(TVXToolTipController::WillDisappearNotification));
}

TEST_F(ToolTipTest, OneWindowForAllViews)
{
    View first(active), second(active);
    for (auto *view : {&first, &second})
        view->resize(100, 100);
    TVXCustomToolTip *secondTip = tip(&second, QStringLiteral("Second"));
    first.addCustomToolTip(tip(&first, QStringLiteral("First")), QRect(0, 0, 50, 50));
    second.addCustomToolTip(secondTip, QRect(0, 0, 50, 50));
    moveMouse(&first, QPoint(5, 5));
    first.showToolTip();
    moveMouse(&second, QPoint(5, 5));
    second.showToolTip();
    TVXToolTipController *controller = TVXToolTipController::sharedToolTipController();
    EXPECT_EQ(controller->boundToolTip(), secondTip);
    // The binding belongs to the shared controller, so hiding through the first view also clears
    // the tip that the second view showed.
    first.hideToolTip();
    EXPECT_EQ(controller->boundToolTip(), nullptr);
}

// Rows are 14 high, and both results fit lines at multiples of 14 that stay below the height less
// one row: for 70 the limit is 56, giving 14, 28 and 42; for 28 it is 14, giving none.
TEST(ToolTipBackgroundTest, SeparatorsEveryRowBetweenTheContentLines)
{
    EXPECT_EQ(TVXToolTipBackgroundView::separatorPositions(70), (QList<int>{14, 28, 42}));
    EXPECT_TRUE(TVXToolTipBackgroundView::separatorPositions(28).isEmpty());
    TVXToolTipBackgroundView view;
    view.setTitle(QStringLiteral("Erika"));
    // A newline and a <br/> both end a line, which makes three content lines; with the title that
    // is four rows, or 56.
    view.setContent(QStringLiteral("one\ntwo<br/>three"));
    EXPECT_EQ(view.contentLines().size(), 3);
    EXPECT_EQ(view.sizeHint().height(), 4 * 14);
}
