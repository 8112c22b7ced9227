#include "DockingTestSupport.h"
#include "TVXSeparator.h"
#include "TVXTheme.h"

#include <QScreen>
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
    dockAt(window(FunctionKeys), areaPoint(0.5, 0.5));
    EXPECT_EQ(layoutKeys(), QStringList{FunctionKeys});
    dockAt(window(CallList), areaPoint(0.98, 0.5));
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
    dockAt(w, areaPoint(0.5, 0.5));
    w->close();
    settings->removeObject(QStringLiteral("WindowDockingAreaViews"));
    w->orderFront();
    EXPECT_FALSE(w->isDocked());
    EXPECT_TRUE(w->isWindow());
    EXPECT_TRUE(w->isVisible());
}

TEST_F(DockingTest, DraggingSavesNothingUntilTheNextDockingChange)
{
    dockAt(window(QStringLiteral("A")), areaPoint(0.5, 0.5));
    dockAt(window(QStringLiteral("B")), areaPoint(0.98, 0.5));
    const QVariant docked = settings->value(QStringLiteral("DockedWindows"));
    drag(window(QStringLiteral("B")), {areaPoint(0.9, 0.5), container->mapToGlobal(QPoint(-300, 10))});
    EXPECT_FALSE(window(QStringLiteral("B"))->isDocked());
    EXPECT_EQ(settings->value(QStringLiteral("DockedWindows")), docked); // the drag and its drop outside save nothing
    window(QStringLiteral("A"))->close();
    EXPECT_TRUE(settings->arrayForKey(QStringLiteral("DockedWindows")).isEmpty());
}

TEST_F(DockingTest, NothingIsWrittenAfterTermination)
{
    dockAt(window(QStringLiteral("A")), areaPoint(0.5, 0.5));
    settings->sync();
    QVariantMap before;
    for (const QString &key : settings->keys())
        before.insert(key, settings->value(key));
    TVXUIEnvironment::shared()->applicationWillTerminate();
    dockAt(window(QStringLiteral("B")), areaPoint(0.98, 0.5));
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
    dockAt(window(QStringLiteral("A")), areaPoint(0.5, 0.5));
    dockAt(window(QStringLiteral("B")), areaPoint(0.98, 0.5));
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
    dockAt(window(QStringLiteral("A")), areaPoint(0.5, 0.5));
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
    TVXQuickAccessBarWindow *w = fresh.window();
    EXPECT_FALSE(w->isVisible());
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(w->size(), w->frameSizeForContentSize(QSize(1280, 760)).boundedTo(available.size()));
    EXPECT_EQ(w->geometry().center(), available.center());
    fresh.toggleWindow();
    EXPECT_TRUE(w->isVisible());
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
                inked += picture.pixelColor(x, y) != tvx_windowBackgroundColor();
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
