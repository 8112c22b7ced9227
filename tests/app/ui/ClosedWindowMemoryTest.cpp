#include "ClosedWindowMemory.h"
#include "MemoryRelease.h"
#include "TVXThemeWindow.h"
#include "TestSupport.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

class ClosedWindowMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClosedWindowMemory::install(qApp);
        MemoryRelease::setDelay(0);
    }
    void TearDown() override { MemoryRelease::setDelay(1000); }

    // Lets a trim already on its way happen, so that what follows starts with none pending.
    static bool settled()
    {
        return TestSupport::waitUntil([] { return !MemoryRelease::isPending(); });
    }
};

} // namespace

// A closed window (plain, themed, or deleted on close) trims the heap once; several closes in a row, once.
TEST_F(ClosedWindowMemoryTest, ClosingAWindowTrimsTheHeapOnce)
{
    QWidget plain;
    TVXThemeWindow themed;
    auto *deleted = new TVXThemeWindow;
    deleted->setAttribute(Qt::WA_DeleteOnClose);
    for (QWidget *window : {&plain, static_cast<QWidget *>(&themed), static_cast<QWidget *>(deleted)}) {
        window->show();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return window->isVisible(); }));
    }
    ASSERT_TRUE(settled());

    for (QWidget *window : {&plain, static_cast<QWidget *>(&themed), static_cast<QWidget *>(deleted)}) {
        const int before = MemoryRelease::releaseCount();
        window->close();
        EXPECT_TRUE(MemoryRelease::isPending());
        ASSERT_TRUE(TestSupport::waitUntil([&] { return MemoryRelease::releaseCount() == before + 1; }));
    }

    plain.show();
    themed.show();
    ASSERT_TRUE(settled());
    const int before = MemoryRelease::releaseCount();
    plain.close();
    themed.close();
    ASSERT_TRUE(settled());
    EXPECT_EQ(MemoryRelease::releaseCount(), before + 1);
}

// A menu, a child widget or a window that was never shown leaves the heap alone.
TEST_F(ClosedWindowMemoryTest, MenusAndChildWidgetsDoNotTrim)
{
    QWidget window;
    auto *child = new QWidget(&window);
    QMenu menu;
    menu.addAction(QStringLiteral("Item"));
    window.show();
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return menu.isVisible() && child->isVisible(); }));
    ASSERT_TRUE(settled());

    menu.close();
    child->hide();
    QWidget never;
    never.close();
    EXPECT_FALSE(MemoryRelease::isPending());
}

// A closed menu lets go of its backing store and native window without trimming the heap; opened again, it has new
// ones and its items; a combo box's list or another popup keeps its own.
TEST_F(ClosedWindowMemoryTest, AClosedMenuDropsItsBackingStore)
{
    QMenu menu;
    QAction *item = menu.addAction(QStringLiteral("Item"));
    QWidget popup(nullptr, Qt::Popup);
    popup.resize(40, 30);
    for (int round = 0; round < 2; ++round) {
        menu.popup(QPoint(10, 10));
        ASSERT_TRUE(TestSupport::waitUntilPainted(&menu));
        ASSERT_NE(menu.backingStore(), nullptr);
        EXPECT_EQ(menu.actions(), QList<QAction *>{item});
        EXPECT_GT(menu.actionGeometry(item).height(), 0);
        ASSERT_TRUE(settled());

        menu.close();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !menu.testAttribute(Qt::WA_WState_Created); }));
        EXPECT_EQ(menu.backingStore(), nullptr);
        EXPECT_EQ(menu.windowHandle(), nullptr);
        EXPECT_FALSE(MemoryRelease::isPending());
    }

    popup.show();
    ASSERT_TRUE(TestSupport::waitUntilPainted(&popup));
    popup.close();
    bool released = false;
    QTimer::singleShot(0, [&] { released = true; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return released; }));
    EXPECT_TRUE(popup.testAttribute(Qt::WA_WState_Created));
    EXPECT_NE(popup.backingStore(), nullptr);
}

// A closed window lets go of its backing store and native window; shown again it has new ones, in its place and
// with its content; a window deleted on close or with a native child window keeps its own.
TEST_F(ClosedWindowMemoryTest, AClosedWindowDropsItsBackingStoreAndReopensInItsPlace)
{
    TVXThemeWindow themed;
    themed.setTitle(QStringLiteral("Kept"));
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("content"));
    themed.setContentView(content);
    themed.setGeometry(120, 90, 360, 240);
    themed.show();
    ASSERT_TRUE(TestSupport::waitUntilPainted(&themed));
    ASSERT_NE(themed.backingStore(), nullptr);
    const QRect frame = themed.geometry();

    themed.close();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !themed.testAttribute(Qt::WA_WState_Created); }));
    EXPECT_EQ(themed.backingStore(), nullptr);
    EXPECT_EQ(themed.windowHandle(), nullptr);

    themed.show();
    ASSERT_TRUE(TestSupport::waitUntilPainted(&themed));
    EXPECT_NE(themed.backingStore(), nullptr);
    EXPECT_EQ(themed.geometry(), frame);
    EXPECT_EQ(themed.title(), QStringLiteral("Kept"));
    EXPECT_EQ(themed.contentView(), content);
    EXPECT_TRUE(content->isVisible());

    // Closed as a window manager closes it: the native window goes first, the backing store with it.
    const QRect moved(150, 110, 380, 260);
    themed.setGeometry(moved);
    ASSERT_TRUE(TestSupport::waitUntilPainted(&themed));
    ASSERT_TRUE(themed.windowHandle()->close());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return themed.backingStore() == nullptr; }));
    EXPECT_FALSE(themed.isVisible());
    themed.show();
    ASSERT_TRUE(TestSupport::waitUntilPainted(&themed));
    EXPECT_EQ(themed.geometry(), moved);

    QWidget withNative;
    auto *native = new QWidget(&withNative);
    native->setAttribute(Qt::WA_NativeWindow);
    withNative.show();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return withNative.isVisible() && native->internalWinId() != 0; }));
    withNative.hide();
    EXPECT_FALSE(ClosedWindowMemory::releaseWindow(&withNative));
    EXPECT_TRUE(withNative.testAttribute(Qt::WA_WState_Created));

    auto *deleted = new TVXThemeWindow;
    deleted->setAttribute(Qt::WA_DeleteOnClose);
    deleted->show();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return deleted->isVisible(); }));
    deleted->hide();
    EXPECT_FALSE(ClosedWindowMemory::releaseWindow(deleted));
    delete deleted;
}
