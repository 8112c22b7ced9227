// A door camera's browser window zooms to its picture under the title bar, its top-left corner where it was; zoomed
// again it takes back the user's frame. Without a picture yet it takes the screen, as a web page's does.
#include "DoorCamera.h"
#include "Settings.h"
#include "TVXBrowserWindowController.h"
#include "TVXRurerureImageViewController.h"
#include "TVXThemeWindow.h"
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
    const QVariantMap record{{QStringLiteral("ID"), QStringLiteral("8D3C1E2A-0000-4000-8000-00000000CAFE")},
                             {QStringLiteral("name"), QStringLiteral("Front door")},
                             {QStringLiteral("URL"), camera.url()},
                             {QStringLiteral("isRurerure"), 1}};
    TVXBrowserWindowController controller(record, &settings, TVXBrowserViewHost());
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
