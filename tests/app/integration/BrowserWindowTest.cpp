// A door camera's browser window zooms to its picture under the title bar, its top-left corner where it was; zoomed
// again it takes back the user's frame. Without a picture yet it takes the screen, as a web page's does.
#include "DoorCamera.h"
#include "Settings.h"
#include "TVXBrowserWindowController.h"
#include "TVXRurerureImageViewController.h"
#include "TVXThemeWindow.h"
#include "TVXUIEnvironment.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(BrowserWindow, DoorCameraZoomsToItsPicture)
{
    DoorCamera camera;
    ASSERT_TRUE(camera.start());
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("settings.conf")));
    TVXUIEnvironment::shared()->setSettings(&settings);
    const QVariantMap record{{QStringLiteral("ID"), QStringLiteral("8D3C1E2A-0000-4000-8000-00000000CAFE")},
                             {QStringLiteral("name"), QStringLiteral("Front door")},
                             {QStringLiteral("URL"), camera.url()},
                             {QStringLiteral("isRurerure"), 1}};
    TVXBrowserWindowController controller(record, TVXBrowserViewHost());
    TVXThemeWindow *window = controller.window();
    ASSERT_TRUE(window);
    auto *content = dynamic_cast<TVXRurerureImageViewController *>(controller.contentViewController());
    ASSERT_TRUE(content);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();

    // Before the picture: the screen's frame.
    EXPECT_EQ(controller.windowWillUseStandardFrame(window, screen), screen);

    controller.showWindow();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !content->image().isNull(); }));
    const QSize picture = QImage::fromData(DoorCamera::picture()).size();
    ASSERT_EQ(content->image().size(), picture);

    const QRect user(100, 80, 700, 520);
    window->setGeometry(user);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return window->geometry() == user; }));
    window->performZoom();
    const int titleBar = window->frameSizeForContentSize(QSize(0, 0)).height();
    EXPECT_GE(titleBar, TVXThemeWindow::TitlebarHeight);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return window->geometry().size() == picture + QSize(0, titleBar); }))
        << window->geometry().width() << "x" << window->geometry().height();
    EXPECT_EQ(window->geometry().topLeft(), user.topLeft());

    // Zoomed again: the user's frame.
    window->performZoom();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return window->geometry() == user; }));
}

// Each record's window keeps its own frame and visibility under its identifier: moved while open, it comes back
// there after a quit; another record's window keeps its own.
TEST(BrowserWindow, EachRecordsWindowKeepsWhereItWasLeft)
{
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("settings.conf")));
    TVXUIEnvironment::shared()->setSettings(&settings);
    const auto record = [](const char *id, const char *name) {
        return QVariantMap{{QStringLiteral("ID"), QString::fromLatin1(id)},
                           {QStringLiteral("name"), QString::fromLatin1(name)},
                           {QStringLiteral("URL"), QStringLiteral("http://127.0.0.1:9/door.jpg")},
                           {QStringLiteral("isRurerure"), 1}};
    };
    const QVariantMap front = record("8D3C1E2A-0000-4000-8000-000000000001", "Front door");
    const QVariantMap back = record("8D3C1E2A-0000-4000-8000-000000000002", "Back door");
    const QString frontVisible = QStringLiteral("VXBrowserWindow-8D3C1E2A-0000-4000-8000-000000000001-Visible");
    const QRect moved(120, 90, 420, 330);
    const QRect elsewhere(300, 200, 380, 290);
    {
        TVXBrowserWindowController first(front, TVXBrowserViewHost());
        TVXBrowserWindowController second(back, TVXBrowserViewHost());
        first.showWindow();
        second.showWindow();
        EXPECT_TRUE(settings.boolForKey(frontVisible));
        first.window()->setGeometry(moved);
        second.window()->setGeometry(elsewhere);
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return first.window()->geometry() == moved && second.window()->geometry() == elsewhere; }));
        // The program quits with both windows open.
        TVXUIEnvironment::shared()->applicationWillTerminate();
    }
    TVXUIEnvironment::shared()->resetTermination();
    EXPECT_TRUE(settings.boolForKey(frontVisible));
    TVXBrowserWindowController first(front, TVXBrowserViewHost());
    TVXBrowserWindowController second(back, TVXBrowserViewHost());
    EXPECT_EQ(first.window()->geometry(), moved);
    EXPECT_EQ(second.window()->geometry(), elsewhere);
    first.showWindow();
    first.closeWindow();
    EXPECT_FALSE(settings.boolForKey(frontVisible));
}
