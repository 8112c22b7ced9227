#include "ClosedWindowMemory.h"
#include "MemoryRelease.h"
#include "TVXThemeWindow.h"
#include "TestSupport.h"

#include <QApplication>
#include <QMenu>
#include <QWidget>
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
