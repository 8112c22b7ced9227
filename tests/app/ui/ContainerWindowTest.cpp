#include "DockingTestSupport.h"
#include "TVXSeparator.h"
#include "TVXTheme.h"

#include <QAccessible>
#include <QPainter>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <functional>
#include <thread>

namespace {
const QString FunctionKeys = QStringLiteral("VXFunctionKeysWindow");
const QString CallList = QStringLiteral("VXCallListViewControllerWindow");
} // namespace

TEST(ContainerWindowTest, LayoutKeyIsSortedAndIndependentOfOrder)
{
    EXPECT_EQ(TVXWindowContainerWindow::layoutKey({FunctionKeys, CallList}),
              QStringLiteral("VXCallListViewControllerWindow-VXFunctionKeysWindow"));
    EXPECT_EQ(TVXWindowContainerWindow::layoutKey({CallList, FunctionKeys}),
              TVXWindowContainerWindow::layoutKey({FunctionKeys, CallList}));
    EXPECT_EQ(TVXWindowContainerWindow::layoutKey({}), QString());
    EXPECT_EQ(TVXWindowContainerWindow::layoutKey({CallList, CallList}), CallList);
}

TEST_F(DockingTest, EachSetOfDockedWindowsKeepsItsLayout)
{
    dockAt(window(FunctionKeys), emptyAreaZone());
    EXPECT_EQ(layoutKeys(), QStringList{FunctionKeys});
    dockAt(window(CallList), zonePoint(window(FunctionKeys), TVXDockingDropZones::Right));
    EXPECT_EQ(layoutKeys(), (QStringList{CallList + QStringLiteral("-") + FunctionKeys, FunctionKeys}));
    EXPECT_EQ(settings->arrayForKey(QStringLiteral("DockedWindows")), (QVariantList{CallList, FunctionKeys}));

    // The call list closed while docked: the one-window layout again; the two-window entry stays.
    const QVariantMap before = settings->dictionaryForKey(QStringLiteral("WindowDockingAreaViews"));
    window(CallList)->close();
    EXPECT_FALSE(window(CallList)->isVisible());
    EXPECT_TRUE(window(CallList)->isDocked()); // it keeps its docked state for its return
    EXPECT_EQ(settings->arrayForKey(QStringLiteral("DockedWindows")), QVariantList{FunctionKeys});
    const QVariantMap after = settings->dictionaryForKey(QStringLiteral("WindowDockingAreaViews"));
    EXPECT_EQ(after.value(CallList + QStringLiteral("-") + FunctionKeys),
              before.value(CallList + QStringLiteral("-") + FunctionKeys));

    // Shown again, it comes back into the layout saved with it.
    window(CallList)->orderFront();
    EXPECT_TRUE(window(CallList)->isEmbedded());
    EXPECT_EQ(container->dockedWindows().size(), 2);
}

TEST_F(DockingTest, AWindowWithoutASavedLayoutUndocksWhenShown)
{
    TestWindow *w = window(QStringLiteral("A"));
    dockAt(w, emptyAreaZone());
    w->close();
    settings->removeObject(QStringLiteral("WindowDockingAreaViews"));
    // Its last frame of its own, partly off the screen (another desktop's): it comes back inside the screen.
    settings->setValue(TVXThemeWindow::frameSettingsKey(QStringLiteral("A")), QStringLiteral("700 100 320 200"));
    w->orderFront();
    EXPECT_FALSE(w->isDocked());
    EXPECT_TRUE(w->isWindow());
    EXPECT_TRUE(w->isVisible());
    const QRect screen = w->screen()->availableGeometry();
    EXPECT_EQ(w->geometry(), QRect(screen.right() + 1 - 320, 100, 320, 200));
}

// Undocked by a drag, a window takes its own size again (not its pane's), under the pointer, inside the screen; the
// bar window shrinks back to its bar when the last window leaves, and grows again for the next.
TEST_F(DockingTest, AnUndockedWindowTakesItsOwnSizeAndTheBarWindowFollows)
{
    TestWindow *w = window(QStringLiteral("A"));
    const int barOnly = container->height();
    EXPECT_EQ(barOnly, container->barOnlyHeight(container->width()));
    w->orderFront();
    w->resize(300, 280);
    dockAt(w, emptyAreaZone());
    ASSERT_TRUE(w->isDocked());
    EXPECT_FALSE(container->isBarOnly());
    EXPECT_EQ(container->height(), barOnly + 280);
    EXPECT_EQ(area()->height(), 280);
    EXPECT_EQ(w->size(), QSize(container->width(), 280)); // its pane

    // Taken by the middle of its title bar and dragged out below: as far along its own width from the pointer.
    const QPoint press = w->mapToGlobal(QPoint(w->width() / 2, TVXThemeWindow::TitlebarHeight / 2));
    const QPoint out = container->mapToGlobal(QPoint(container->width() / 3, barOnly + 400));
    drag(w, {press + QPoint(0, 30), out}, false);
    EXPECT_FALSE(w->isDocked());
    EXPECT_TRUE(container->isBarOnly());
    EXPECT_EQ(container->height(), barOnly);
    const QRect underPointer(out - QPoint(150, TVXThemeWindow::TitlebarHeight / 2), QSize(300, 280));
    EXPECT_EQ(w->geometry(), underPointer); // its title bar stays under the pointer while the drag goes on
    send(w, QEvent::MouseButtonRelease, out, Qt::LeftButton, Qt::NoButton);
    // Let go, it is kept inside the screen.
    EXPECT_EQ(w->geometry(), TVXThemeWindow::frameInsideUsableArea(underPointer));
    EXPECT_NE(w->geometry(), underPointer);

    // Docked again it brings the area back at its height; a layout read brings the area's height it was kept with.
    dockAt(w, emptyAreaZone());
    EXPECT_EQ(container->height(), barOnly + 280);
    container->resize(container->width(), barOnly + 330);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return area()->height() == 330; }));
    const QByteArray layout = container->archivedWindowDockingArea();
    w->close();
    EXPECT_TRUE(container->isBarOnly());
    EXPECT_EQ(container->height(), barOnly);
    ASSERT_TRUE(container->unarchiveWindowDockingArea(layout));
    EXPECT_EQ(container->height(), barOnly + 330);
    EXPECT_TRUE(w->isEmbedded());
}

// However a window leaves the layout, the settings follow: a drag saves nothing while it runs (its layout has a pane
// without a window), and its drop off the zones saves the layout without the window, for one of three and for the
// last one.
TEST_F(DockingTest, AWindowDroppedOffTheZonesIsSavedUndocked)
{
    const QString a = QStringLiteral("A"), b = QStringLiteral("B"), c = QStringLiteral("C");
    dockAt(window(a), emptyAreaZone());
    dockAt(window(b), zonePoint(window(a), TVXDockingDropZones::Right));
    dockAt(window(c), zonePoint(window(b), TVXDockingDropZones::Bottom));
    ASSERT_EQ(settings->stringArrayForKey(QStringLiteral("DockedWindows")), (QStringList{a, b, c}));
    const QPoint outside = container->mapToGlobal(QPoint(-300, 10));

    const struct {
        QString window;
        QStringList dockedAfter;
    } cases[] = {{b, {a, c}}, {a, {c}}, {c, {}}};
    for (const auto &step : cases) {
        SCOPED_TRACE(step.window.toStdString());
        TestWindow *w = window(step.window);
        const QVariant docked = settings->value(QStringLiteral("DockedWindows"));
        drag(w, {w->mapToGlobal(QPoint(w->width() / 2, 60)), outside}, false);
        EXPECT_FALSE(w->isDocked());
        EXPECT_EQ(settings->value(QStringLiteral("DockedWindows")), docked); // nothing while the drag runs
        send(w, QEvent::MouseButtonRelease, outside, Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(settings->stringArrayForKey(QStringLiteral("DockedWindows")), step.dockedAfter);
        const auto stored = DockingLayoutArchive::decode(
            settings->dictionaryForKey(QStringLiteral("WindowDockingAreaViews")).value(step.dockedAfter.join('-')).toByteArray());
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored, area()->dockingLayout());
    }
    EXPECT_TRUE(area()->containers().isEmpty());
}

TEST_F(DockingTest, NothingIsWrittenAfterTermination)
{
    dockAt(window(QStringLiteral("A")), emptyAreaZone());
    settings->sync();
    QVariantMap before;
    for (const QString &key : settings->keys())
        before.insert(key, settings->value(key));
    TVXUIEnvironment::shared()->applicationWillTerminate();
    dockAt(window(QStringLiteral("B")), zonePoint(window(QStringLiteral("A")), TVXDockingDropZones::Right));
    window(QStringLiteral("A"))->close();
    container->showFullScreen();
    container->close();
    QApplication::processEvents();
    QVariantMap after;
    for (const QString &key : settings->keys())
        after.insert(key, settings->value(key));
    EXPECT_EQ(after, before);
}

TEST_F(DockingTest, ClosingTheContainerClosesItsWindowsAndKeepsTheLayout)
{
    dockAt(window(QStringLiteral("A")), emptyAreaZone());
    dockAt(window(QStringLiteral("B")), zonePoint(window(QStringLiteral("A")), TVXDockingDropZones::Right));
    const QVariant layouts = settings->value(QStringLiteral("WindowDockingAreaViews"));
    const QVariant docked = settings->value(QStringLiteral("DockedWindows"));
    container->close();
    EXPECT_FALSE(window(QStringLiteral("A"))->isVisible());
    EXPECT_FALSE(window(QStringLiteral("B"))->isVisible());
    EXPECT_TRUE(window(QStringLiteral("A"))->isDocked());
    EXPECT_EQ(settings->value(QStringLiteral("WindowDockingAreaViews")), layouts);
    EXPECT_EQ(settings->value(QStringLiteral("DockedWindows")), docked);
    EXPECT_FALSE(settings->boolForKey(QStringLiteral("QuickAccessBarWindowVisible")));

    // Shown again, its first hidden window brings the layout of both back.
    container->orderFront();
    EXPECT_TRUE(window(QStringLiteral("A"))->isVisible());
    EXPECT_TRUE(window(QStringLiteral("B"))->isVisible());
    EXPECT_EQ(container->dockedWindows().size(), 2);
    EXPECT_TRUE(settings->boolForKey(QStringLiteral("QuickAccessBarWindowVisible")));
}

TEST_F(DockingTest, FullScreenIsKeptInTheSettings)
{
    container->showFullScreen();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return settings->boolForKey(QStringLiteral("FullScreen")); }));
    EXPECT_FALSE(container->titlebar()->isVisible());
    container->showNormal();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !settings->boolForKey(QStringLiteral("FullScreen")); }));
    EXPECT_TRUE(container->titlebar()->isVisible());
}

TEST_F(DockingTest, QuickAccessBarWindowLayoutAndZoom)
{
    const QList<QWidget *> views = container->contentViews();
    ASSERT_EQ(views.size(), 3);
    EXPECT_EQ(views[0], controller->quickAccessBarViewController());
    EXPECT_TRUE(qobject_cast<TVXSeparator *>(views[1]));
    EXPECT_EQ(views[2], area());
    EXPECT_EQ(container->title(), QStringLiteral("Tolvanex Glidecalling"));
    EXPECT_EQ(container->frameAutosaveName(), QStringLiteral("VXQuickAccessBarWindow"));

    // Zoomed with no docked window: the bar alone across the top; with one: the whole usable area.
    const QRect screen(0, 0, 1000, 700);
    EXPECT_EQ(controller->windowWillUseStandardFrame(container, screen),
              QRect(0, 0, 1000, TVXQuickAccessBarWindowController::BarHeight + TVXThemeWindow::TitlebarHeight + 2));
    dockAt(window(QStringLiteral("A")), emptyAreaZone());
    EXPECT_EQ(controller->windowWillUseStandardFrame(container, screen), screen);

    // An imported layout takes the old area's place at the bottom, under the separator.
    ASSERT_TRUE(container->unarchiveWindowDockingArea(container->archivedWindowDockingArea()));
    EXPECT_EQ(container->contentViews().size(), 3);
    EXPECT_EQ(container->contentViews().value(2), area());
    EXPECT_TRUE(area()->isVisible());
}

TEST_F(DockingTest, QuickAccessBarWindowOpensCentredAndToggles)
{
    TVXQuickAccessBarWindowController fresh;
    settings->setValue(QStringLiteral("QuickAccessBarWindowVisible"), false);
    settings->removeObject(TVXThemeWindow::frameSettingsKey(QStringLiteral("VXQuickAccessBarWindow"))); // a first launch
    TVXQuickAccessBarWindow *w = fresh.window();
    EXPECT_FALSE(w->isVisible());
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(w->size(), w->frameSizeForContentSize(QSize(1280, 760)).boundedTo(available.size()));
    EXPECT_EQ(w->geometry().center(), available.center());
    const QRect centred = w->geometry();
    fresh.toggleWindow();
    EXPECT_TRUE(w->isVisible());
    // Nothing docked: the bar alone, from the top of the centred window.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return w->isBarOnly(); }));
    EXPECT_EQ(w->geometry(), QRect(centred.topLeft(), QSize(centred.width(), w->barOnlyHeight(centred.width()))));
    EXPECT_TRUE(settings->boolForKey(QStringLiteral("QuickAccessBarWindowVisible")));
    fresh.toggleWindow();
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(settings->boolForKey(QStringLiteral("QuickAccessBarWindowVisible")));

    TVXQuickAccessBarWindowController shownAtLoad;
    settings->setValue(QStringLiteral("QuickAccessBarWindowVisible"), true);
    EXPECT_TRUE(shownAtLoad.window()->isVisible()); // its visibility follows the setting
}

TEST_F(DockingTest, QuickAccessBarWindowFollowsLaterChangesOfItsSetting)
{
    const QString key = QStringLiteral("QuickAccessBarWindowVisible");
    ASSERT_TRUE(container->isVisible());
    // Changes on the main thread apply at once; one from another thread arrives through the event loop.
    const struct {
        bool shown;
        bool fromOtherThread;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto &c : cases) {
        if (c.fromOtherThread) {
            std::thread writer([&] { settings->setValue(key, c.shown); });
            writer.join();
            ASSERT_TRUE(TestSupport::waitUntil([&] { return container->isVisible() == c.shown; })) << c.shown;
        } else {
            settings->setValue(key, c.shown);
            EXPECT_EQ(container->isVisible(), c.shown);
        }
        EXPECT_EQ(settings->boolForKey(key), c.shown); // hiding or showing writes nothing new
    }
    // Once the application terminates, the setting no longer moves the window.
    TVXUIEnvironment::shared()->applicationWillTerminate();
    settings->setValue(key, false);
    EXPECT_TRUE(container->isVisible());
    TVXUIEnvironment::shared()->resetTermination();
}

// A frame kept under its autosave name comes back inside the usable area of its screen: moved in where it reaches past
// it, made smaller (not below the window's minimum) where it is larger; one on no screen at all is not taken.
TEST_F(DockingTest, AKeptFrameComesBackInsideTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        QString kept;
        QRect restored;
    } cases[] = {
        {QStringLiteral("40 50 300 200"), QRect(40, 50, 300, 200)},
        {QStringLiteral("700 500 300 200"), QRect(screen.right() + 1 - 300, screen.bottom() + 1 - 200, 300, 200)},
        {QStringLiteral("-100 -20 300 200"), QRect(0, 0, 300, 200)},
        {QStringLiteral("0 5 5000 3000"), screen},
        {QStringLiteral("100 100 50 40"), QRect(100, 100, 120, 100)},   // its minimum
        {QStringLiteral("9000 9000 300 200"), QRect(11, 12, 300, 200)}, // off every screen: left where it was
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kept.toStdString());
        TestWindow w(QStringLiteral("Kept"));
        w.setGeometry(11, 12, 300, 200);
        settings->setValue(TVXThemeWindow::frameSettingsKey(QStringLiteral("K")), c.kept);
        w.setFrameAutosaveName(QStringLiteral("K"));
        EXPECT_EQ(w.geometry(), c.restored);
    }
}

TEST(ThemeWindowTest, TitleSeparatorAndFullScreenRule)
{
    TVXThemeWindow window;
    window.setTitle(QStringLiteral("Call List"));
    EXPECT_EQ(window.titlebar()->title(), QStringLiteral("Call List"));
    window.resize(400, 300);
    window.show();
    EXPECT_TRUE(window.titlebar()->isSeparatorShown());
    window.setTitlebarSeparator(false);
    EXPECT_FALSE(window.titlebar()->isSeparatorShown());
    window.setTitlebarSeparator(true);

    // A style mask change that leaves full screen alone changes nothing in the title bar.
    window.setStyleMask(TVXThemeWindow::Titled | TVXThemeWindow::Closable);
    EXPECT_TRUE(window.titlebar()->isVisible());
    EXPECT_FALSE(window.titlebar()->isButtonShown(TVXThemeWindowTitlebar::MiniaturizeButton));
    window.setStyleMask(TVXThemeWindow::StandardStyleMask | TVXThemeWindow::FullScreen);
    EXPECT_FALSE(window.titlebar()->isVisible()); // and the separator under it
    window.setTitlebarSeparator(false);           // off in full screen: nothing to remove, and it stays off after
    window.setStyleMask(TVXThemeWindow::StandardStyleMask);
    EXPECT_TRUE(window.titlebar()->isVisible());
    EXPECT_FALSE(window.titlebar()->isSeparatorShown());

    // Sheets hang just below the title bar.
    EXPECT_EQ(window.sheetRect(QRect(10, 500, 100, 50)).top(),
              window.mapToGlobal(QPoint(0, TVXThemeWindow::TitlebarHeight + 1)).y());
    EXPECT_EQ(TVXThemeWindowTitlebar::titleBand(QRect(0, 0, 50, 28)).width(), 0);
    EXPECT_EQ(TVXThemeWindowTitlebar::titleColor(true), tvx_windowTitleColor());
    EXPECT_EQ(TVXThemeWindowTitlebar::titleColor(false), tvx_windowInactiveTitleColor());
}

TEST(ThemeWindowTest, NewWindowsCascadeApartAndStayOnTheScreen)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char *name;
        QSize size;
    };
    const Case cases[] = {
        {"small", QSize(available.width() / 3, available.height() / 3)},
        {"as tall as the screen", QSize(available.width() / 2, available.height())},
        {"taller than the screen", QSize(available.width() / 2, available.height() + 200)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<TVXThemeWindow>> windows;
        QSet<QPair<int, int>> corners;
        for (int i = 0; i < 4; ++i) {
            auto window = std::make_unique<TVXThemeWindow>();
            window->setMinimumSize(120, 100);
            window->resize(c.size);
            window->show();
            const QRect frame = window->frameGeometry();
            EXPECT_TRUE(available.contains(frame))
                << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
            corners.insert({frame.x(), frame.y()});
            windows.push_back(std::move(window));
        }
        EXPECT_EQ(corners.size(), 4); // none piled on another
    }
}

// With the quick access bar window shown across the top of the screen, new windows (wrapped back to the top too) are
// placed below its bar, where they leave its buttons uncovered; one that cannot fit there still goes on the screen.
TEST_F(DockingTest, NewWindowsArePlacedBelowTheQuickAccessBar)
{
    const QRect available = container->screen()->availableGeometry();
    container->setGeometry(available);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return area()->mapToGlobal(QPoint(0, 0)).y() > available.top(); }));
    const QRect clear = container->frameToKeepClear();
    EXPECT_EQ(clear.topLeft(), container->frameGeometry().topLeft());
    EXPECT_EQ(clear.width(), container->frameGeometry().width());
    EXPECT_EQ(clear.bottom() + 1, area()->mapToGlobal(QPoint(0, 0)).y()); // the title bar, the bar and its separator

    std::vector<std::unique_ptr<TVXThemeWindow>> windows;
    QSet<QPair<int, int>> corners;
    bool wrapped = false;
    for (int i = 0; i < 16; ++i) {
        auto window = std::make_unique<TVXThemeWindow>();
        window->setMinimumSize(120, 100);
        window->resize(available.width() / 3, available.height() / 3);
        window->show();
        const QRect frame = window->frameGeometry();
        EXPECT_GT(frame.top(), clear.bottom()) << i;
        EXPECT_TRUE(available.contains(frame)) << i;
        wrapped = wrapped || (!windows.empty() && frame.top() < windows.back()->frameGeometry().top());
        corners.insert({frame.x(), frame.y()});
        windows.push_back(std::move(window));
    }
    EXPECT_TRUE(wrapped); // enough windows to start again at the top
    EXPECT_EQ(corners.size(), 16);

    TVXThemeWindow tall;
    tall.setMinimumSize(120, available.height() - clear.height() + 20);
    tall.resize(tall.minimumSize());
    tall.show();
    EXPECT_TRUE(available.contains(tall.frameGeometry()));

    container->hide();
    EXPECT_TRUE(container->frameToKeepClear().isEmpty());
}

namespace {
// A content view with size hints of its own.
class HintedView : public QWidget {
public:
    QSize hint{210, 160};
    QSize least{90, 70};
    QSize sizeHint() const override { return hint; }
    QSize minimumSizeHint() const override { return least; }
};
} // namespace

TEST(ThemeWindowTest, ContentPlacedByHandLiesWhereTheLayoutPutsIt)
{
    // Alike but for how the content lies: in a themed window's layout, or placed by a dockable window itself.
    TVXThemeWindow laidOut;
    TVXDockableWindow byHand;
    ASSERT_TRUE(laidOut.layout());
    ASSERT_FALSE(byHand.layout());
    auto *a = new HintedView;
    auto *b = new HintedView;
    laidOut.setContentView(a);
    byHand.setContentView(b);
    const auto both = [&](const std::function<void(TVXThemeWindow &)> &step) {
        step(laidOut);
        step(byHand);
        laidOut.layout()->activate();
    };
    const auto same = [&](const char *step) {
        EXPECT_EQ(byHand.contentView()->geometry(), laidOut.contentView()->geometry()) << step;
        EXPECT_EQ(byHand.sizeHint(), laidOut.sizeHint()) << step;
        EXPECT_EQ(byHand.minimumSizeHint(), laidOut.minimumSizeHint()) << step;
    };
    both([](TVXThemeWindow &w) {
        w.resize(400, 300);
        w.show();
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return a->isVisible() && b->isVisible(); }));
    same("shown");
    const int bar = byHand.titlebar()->height();
    EXPECT_EQ(b->geometry(), QRect(0, bar, 400, 300 - bar));
    EXPECT_EQ(byHand.minimumSizeHint(), QSize(90, 70 + bar));

    both([](TVXThemeWindow &w) { w.resize(500, 260); });
    same("resized");
    both([](TVXThemeWindow &w) { w.setTitlebarSeparator(false); });
    same("without the separator");
    both([](TVXThemeWindow &w) { w.setStyleMask(TVXThemeWindow::StandardStyleMask | TVXThemeWindow::FullScreen); });
    same("in full screen");
    EXPECT_EQ(b->geometry(), QRect(0, 0, 500, 260));
    both([](TVXThemeWindow &w) { w.setStyleMask(TVXThemeWindow::StandardStyleMask); });
    same("back from full screen");

    // The content's hints change: the window's follow; an own minimum wins over the hint.
    for (HintedView *view : {a, b}) {
        view->hint = QSize(320, 240);
        view->least = QSize(150, 120);
        view->updateGeometry();
    }
    b->setMinimumWidth(180);
    a->setMinimumWidth(180);
    laidOut.layout()->activate();
    same("the content's hints changed");
    EXPECT_EQ(byHand.minimumSizeHint(), QSize(180, 120 + byHand.titlebar()->height()));

    // A new content into a window on screen shows at its place; the old one goes.
    QPointer<QWidget> old = b;
    both([](TVXThemeWindow &w) { w.setContentView(new HintedView); });
    EXPECT_FALSE(old);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return laidOut.contentView()->isVisible(); }));
    EXPECT_TRUE(byHand.contentView()->isVisible());
    same("a new content");
}

TEST(ThemeWindowTest, TitlesOfEveryScriptAreMeasuredAndDrawn)
{
    // Latin titles are placed glyph by glyph, the others laid out: either way as wide as the text and on screen.
    const QStringList titles = {QStringLiteral("Call List"), QStringLiteral("Caf\u00e9 \u2013 \u201cAV\u201d Wa"),
                                QStringLiteral("\u0645\u0631\u062d\u0628\u0627"), QStringLiteral("\u901a\u8bdd\u8bb0\u5f55"),
                                QStringLiteral("e\u0301t\u00e9")};
    for (const QString &title : titles) {
        TVXThemeWindow window;
        window.setTitle(title);
        window.resize(500, 200);
        const int width = window.titlebar()->sizeHint().width() - 2 * TVXThemeWindow::TitlebarButtonsWidth;
        EXPECT_NEAR(width, window.titlebar()->fontMetrics().horizontalAdvance(title), 2) << qPrintable(title);
        const QImage picture = window.titlebar()->grab().toImage();
        const QRect band = TVXThemeWindowTitlebar::titleBand(QRect(0, 0, picture.width(), TVXThemeWindow::TitlebarHeight));
        int inked = 0;
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x)
                inked += QColor(picture.pixel(x, y)).rgb() != tvx_windowBackgroundColor().rgb();
        EXPECT_GT(inked, 10) << qPrintable(title);
    }
}

TEST(ThemeWindowTest, CloseAsksTheDelegateAndToggleShowsOrCloses)
{
    struct Refusing : TVXThemeWindowDelegate {
        bool allow = false;
        bool windowShouldClose(TVXThemeWindow *) override { return allow; }
    } delegate;
    TVXThemeWindow window;
    window.setDelegate(&delegate);
    TVXToggleWindow(&window);
    EXPECT_TRUE(window.isVisible());
    TVXToggleWindow(&window);
    EXPECT_TRUE(window.isVisible()); // the delegate refused
    delegate.allow = true;
    window.titlebar()->clickButton(TVXThemeWindowTitlebar::CloseButton);
    EXPECT_FALSE(window.isVisible());
}

namespace {

// A titled window of the tests' size on screen.
bool showTitled(TVXThemeWindow &window, const QString &title)
{
    window.setTitle(title);
    window.setGeometry(40, 60, 420, 300);
    window.show();
    return TestSupport::waitUntil([&] { return window.isVisible(); });
}

void mouse(QWidget *target, QEvent::Type type, const QPoint &local, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, target->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// The inked columns of the title bar's title row (pixels that are not the window colour), left of the buttons' end
// excluded.
QList<int> inkedColumns(const QImage &bar)
{
    QList<int> columns;
    for (int x = TVXThemeWindow::TitlebarButtonsWidth; x < bar.width(); ++x)
        for (int y = 0; y < TVXThemeWindow::TitlebarHeight; ++y)
            if (QColor(bar.pixel(x, y)).rgb() != tvx_windowBackgroundColor().rgb()) {
                columns.append(x);
                break;
            }
    return columns;
}

} // namespace

TEST(ThemeWindowTest, UnsavedEditsMarkTheCloseButtonUntilThePointerShowsItsSign)
{
    TVXThemeWindow window;
    ASSERT_TRUE(showTitled(window, QStringLiteral("Preferences")));
    TVXThemeWindowTitlebar *bar = window.titlebar();
    const QRect close = bar->buttonRect(TVXThemeWindowTitlebar::CloseButton);
    const QPoint middle(window.width() / 2, TVXThemeWindow::TitlebarHeight / 2);
    const auto outsideClose = [&](QImage image) {
        QPainter(&image).fillRect(close, Qt::black);
        return image;
    };

    const QImage plain = bar->grab().toImage();
    window.setWindowModified(true);
    const QImage marked = bar->grab().toImage();
    EXPECT_NE(marked.copy(close), plain.copy(close));
    EXPECT_EQ(outsideClose(marked), outsideClose(plain)); // the mark alone

    // Under the pointer the close button shows its sign, as without edits.
    mouse(&window, QEvent::MouseMove, close.center(), Qt::NoButton);
    const QImage hoveredMarked = bar->grab().toImage();
    window.setWindowModified(false);
    EXPECT_EQ(bar->grab().toImage(), hoveredMarked);
    mouse(&window, QEvent::MouseMove, middle, Qt::NoButton);
    EXPECT_EQ(bar->grab().toImage(), plain);
}

TEST(ThemeWindowTest, TitlebarButtonsHoverClickAndDoubleClick)
{
    TVXThemeWindow window;
    ASSERT_TRUE(showTitled(window, QStringLiteral("Chat")));
    TVXThemeWindowTitlebar *bar = window.titlebar();
    const QPoint middle(window.width() / 2, TVXThemeWindow::TitlebarHeight / 2);
    const QPoint zoom = bar->buttonRect(TVXThemeWindowTitlebar::ZoomButton).center();

    // The pointer over a button shows the buttons' signs; off it and out of the window they go again.
    const QImage plain = bar->grab().toImage();
    mouse(&window, QEvent::MouseMove, zoom, Qt::NoButton);
    EXPECT_NE(bar->grab().toImage(), plain);
    mouse(&window, QEvent::MouseMove, middle, Qt::NoButton);
    EXPECT_EQ(bar->grab().toImage(), plain);
    mouse(&window, QEvent::MouseMove, zoom, Qt::NoButton);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&window, &leave);
    EXPECT_EQ(bar->grab().toImage(), plain);

    // A pressed button looks pressed while the pointer is on it, not while it is off it.
    mouse(&window, QEvent::MouseMove, zoom, Qt::NoButton);
    mouse(&window, QEvent::MouseButtonPress, zoom, Qt::LeftButton);
    const QImage pressed = bar->grab().toImage();
    mouse(&window, QEvent::MouseMove, middle, Qt::LeftButton);
    const QImage pressedOff = bar->grab().toImage();
    EXPECT_NE(pressedOff, pressed);
    mouse(&window, QEvent::MouseMove, zoom, Qt::LeftButton);
    EXPECT_EQ(bar->grab().toImage(), pressed);
    mouse(&window, QEvent::MouseMove, middle, Qt::LeftButton);
    mouse(&window, QEvent::MouseButtonRelease, middle, Qt::NoButton);
    mouse(&window, QEvent::MouseMove, middle, Qt::NoButton);
    EXPECT_EQ(bar->grab().toImage(), plain);

    // A press on a button let go elsewhere is no click; let go on it, it is. Double clicks: on the bar they zoom
    // and zoom back, on a button they do nothing more than its click.
    const QRect user = window.geometry();
    const struct {
        const char *what;
        QList<QPair<QEvent::Type, QPoint>> events;
        QRect frame;
    } cases[] = {
        {"press on zoom, let go on the title", {{QEvent::MouseButtonPress, zoom}, {QEvent::MouseButtonRelease, middle}}, user},
        {"click on zoom", {{QEvent::MouseButtonPress, zoom}, {QEvent::MouseButtonRelease, zoom}}, window.standardFrame()},
        {"double click on the title", {{QEvent::MouseButtonDblClick, middle}}, user},
        {"double click on zoom", {{QEvent::MouseButtonDblClick, zoom}}, user},
        {"double click below the title bar", {{QEvent::MouseButtonDblClick, QPoint(middle.x(), 100)}}, user},
    };
    for (const auto &c : cases) {
        for (const auto &[type, pos] : c.events)
            mouse(&window, type, pos, type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton);
        EXPECT_EQ(window.geometry(), c.frame) << c.what;
    }

    // A press on the title moves the window with the pointer.
    const QPoint before = window.pos();
    mouse(&window, QEvent::MouseButtonPress, middle, Qt::LeftButton);
    mouse(&window, QEvent::MouseMove, middle + QPoint(30, 20), Qt::LeftButton);
    mouse(&window, QEvent::MouseButtonRelease, middle + QPoint(30, 20), Qt::NoButton);
    EXPECT_EQ(window.pos(), before + QPoint(30, 20));

    // A window that does not resize has no zoom button, and a double click on its title does not zoom it.
    window.setStyleMask(TVXThemeWindow::Titled | TVXThemeWindow::Closable);
    const QRect fixed = window.geometry();
    mouse(&window, QEvent::MouseButtonDblClick, middle, Qt::LeftButton);
    EXPECT_EQ(window.geometry(), fixed);
    EXPECT_EQ(bar->buttonAt(zoom), TVXThemeWindowTitlebar::NoButton);
}

TEST(ThemeWindowTest, TitleIsCentredAndCutAtItsEndInTheBand)
{
    const struct {
        QString title;
        bool cut;
    } cases[] = {
        {QStringLiteral("Address Book"), false},
        {QStringLiteral("A very long title for a narrow window that cannot hold all of it at once"), true},
    };
    for (const auto &c : cases) {
        TVXThemeWindow window;
        window.setTitle(c.title);
        window.resize(320, 200);
        const QImage picture = window.titlebar()->grab().toImage();
        const QRect band = TVXThemeWindowTitlebar::titleBand(QRect(0, 0, picture.width(), TVXThemeWindow::TitlebarHeight));
        const QList<int> inked = inkedColumns(picture);
        ASSERT_FALSE(inked.isEmpty()) << qPrintable(c.title);
        // Within the band, with as much room on either side (to a pixel or two of rounding).
        EXPECT_GE(inked.first(), band.left()) << qPrintable(c.title);
        EXPECT_LE(inked.last(), band.right()) << qPrintable(c.title);
        EXPECT_NEAR(inked.first() - band.left(), band.right() - inked.last(), 3) << qPrintable(c.title);
        const int width = inked.last() - inked.first() + 1;
        const int full = window.titlebar()->fontMetrics().horizontalAdvance(c.title);
        if (c.cut)
            EXPECT_LT(width, full) << qPrintable(c.title);
        else
            EXPECT_NEAR(width, full, 3) << qPrintable(c.title);
    }
}

TEST(ThemeWindowTest, TitlebarButtonsAreAccessibleAndPressable)
{
    struct Counting : TVXThemeWindowDelegate {
        int asked = 0;
        bool windowShouldClose(TVXThemeWindow *) override { return ++asked > 1; }
    } delegate;
    TVXThemeWindow window;
    window.setTitle(QStringLiteral("Voicemail"));
    window.setDelegate(&delegate);
    window.setGeometry(40, 60, 420, 300);
    window.show();
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&window);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->role(), QAccessible::Window);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Voicemail"));
    const auto button = [&](const QString &name) -> QAccessibleInterface * {
        for (int i = 0; i < face->childCount(); ++i)
            if (QAccessibleInterface *child = face->child(i); child && child->text(QAccessible::Name) == name)
                return child;
        return nullptr;
    };
    const struct {
        QString name;
        TVXThemeWindowTitlebar::Button button;
    } buttons[] = {{QStringLiteral("Close"), TVXThemeWindowTitlebar::CloseButton},
                   {QStringLiteral("Minimize"), TVXThemeWindowTitlebar::MiniaturizeButton},
                   {QStringLiteral("Zoom"), TVXThemeWindowTitlebar::ZoomButton}};
    for (const auto &b : buttons) {
        QAccessibleInterface *child = button(b.name);
        ASSERT_TRUE(child) << qPrintable(b.name);
        EXPECT_EQ(child->role(), QAccessible::Button);
        EXPECT_EQ(child->parent(), face);
        EXPECT_EQ(face->indexOfChild(child), face->childCount() - 3 + int(b.button));
        const QRect local = window.titlebar()->buttonRect(b.button);
        EXPECT_EQ(child->rect(), QRect(window.mapToGlobal(local.topLeft()), local.size()));
        EXPECT_EQ(face->childAt(child->rect().center().x(), child->rect().center().y()), child);
        EXPECT_FALSE(child->state().invisible);
        ASSERT_TRUE(child->actionInterface());
        EXPECT_EQ(child->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    }

    // Buttons the window does not show are invisible and cannot be pressed.
    window.setStyleMask(TVXThemeWindow::Titled | TVXThemeWindow::Closable);
    EXPECT_TRUE(button(QStringLiteral("Zoom"))->state().invisible);
    EXPECT_TRUE(button(QStringLiteral("Zoom"))->actionInterface()->actionNames().isEmpty());
    const QRect frame = window.geometry();
    button(QStringLiteral("Zoom"))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(window.geometry(), frame);

    // Pressing close goes the close button's way: the delegate is asked first.
    QAccessibleActionInterface *close = button(QStringLiteral("Close"))->actionInterface();
    close->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(window.isVisible());
    close->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(delegate.asked, 2);
}

TEST(ThemeWindowTest, KeyboardClosesAndMinimisesAsTheButtonsDo)
{
    const struct {
        const char *what;
        uint styleMask;
        int key;
        bool closed, minimised;
    } cases[] = {
        {"Ctrl+W", TVXThemeWindow::StandardStyleMask, Qt::Key_W, true, false},
        {"Ctrl+F4", TVXThemeWindow::StandardStyleMask, Qt::Key_F4, true, false},
        {"Ctrl+M", TVXThemeWindow::StandardStyleMask, Qt::Key_M, false, true},
        {"Ctrl+W without a close button", TVXThemeWindow::Titled | TVXThemeWindow::Miniaturizable, Qt::Key_W, false, false},
        {"Ctrl+M without a minimise button", TVXThemeWindow::Titled | TVXThemeWindow::Closable, Qt::Key_M, false, false},
    };
    for (const auto &c : cases) {
        TVXThemeWindow window;
        auto *content = new QWidget;
        auto *field = new QLineEdit(content);
        (new QVBoxLayout(content))->addWidget(field);
        window.setContentView(content);
        window.setStyleMask(c.styleMask);
        window.resize(300, 200);
        window.show();
        field->setFocus();
        // From the focused text field, which leaves the key to its window.
        QTest::keyClick(field, Qt::Key(c.key), Qt::ControlModifier);
        EXPECT_EQ(!window.isVisible(), c.closed) << c.what;
        EXPECT_EQ(window.isMinimized(), c.minimised) << c.what;
    }
}

TEST_F(DockingTest, ADockedWindowClosedFromTheKeyboardLeavesItsPane)
{
    TestWindow *keys = window(FunctionKeys);
    TestWindow *calls = window(CallList);
    dockAt(keys, emptyAreaZone());
    dockAt(calls, zonePoint(keys, TVXDockingDropZones::Right));
    ASSERT_EQ(area()->containers().size(), 2);
    // Docked: titled and closable only, so Ctrl+M does nothing; Ctrl+W closes the window the focus is in.
    calls->field->setFocus();
    QTest::keyClick(calls->field, Qt::Key_M, Qt::ControlModifier);
    EXPECT_TRUE(calls->isVisible());
    QTest::keyClick(calls->field, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(calls->isVisible());
    EXPECT_TRUE(keys->isVisible());
    EXPECT_TRUE(container->isVisible());
    ASSERT_EQ(area()->containers().size(), 1);
    EXPECT_EQ(area()->containers().front()->dockedWindow(), keys);
}

TEST_F(DockingTest, APaneSqueezedToNothingLeavesItsWindowAlone)
{
    TestWindow *keys = window(FunctionKeys);
    keys->show();
    LooseArea loose;
    TVXWindowContainerView *pane = loose.area->windowContainerForPoint(QPoint(100, 100), keys);
    ASSERT_TRUE(pane);
    pane->setDockedWindow(keys);
    keys->setDocked(true);
    const QRect frame = keys->geometry();
    ASSERT_FALSE(frame.isEmpty());
    pane->setMinimumSize(0, 0);
    for (const QSize size : {QSize(0, 200), QSize(200, 0), QSize(0, 0)}) {
        pane->resize(size);
        EXPECT_EQ(keys->geometry(), frame) << size.width() << "x" << size.height();
    }
    pane->resize(240, 180);
    EXPECT_EQ(keys->geometry(), QRect(0, 0, 240, 180));
    const int bar = keys->titlebar()->height();
    EXPECT_EQ(keys->contentView()->geometry(), QRect(0, bar, 240, 180 - bar));
}

TEST_F(DockingTest, ReadingALayoutActivatesTheContainerOnceItIsRead)
{
    dockAt(window(FunctionKeys), emptyAreaZone());
    dockAt(window(CallList), zonePoint(window(FunctionKeys), TVXDockingDropZones::Right));
    const QByteArray data = container->archivedWindowDockingArea();
    // Another window is the active one when the layout is read.
    QWidget other;
    other.setGeometry(850, 0, 100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return other.isActiveWindow(); }));

    int activeWhileReading = 0;
    container->setWindowOpener([&](const QString &identifier) {
        window(identifier)->orderFront();
        QApplication::processEvents(); // an activation asked for in the middle of the read would land here
        activeWhileReading += container->isActiveWindow() ? 1 : 0;
    });
    ASSERT_TRUE(container->unarchiveWindowDockingArea(data));
    EXPECT_EQ(activeWhileReading, 0);
    EXPECT_TRUE(window(FunctionKeys)->isDocked() && window(CallList)->isDocked());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return container->isActiveWindow(); }));

    // Outside a read, docking activates the container at once, as before.
    other.activateWindow();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return other.isActiveWindow(); }));
    window(CallList)->setDocked(true);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return container->isActiveWindow(); }));
}
