#include "ClosedWindowMemory.h"

#include "MemoryRelease.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace {

// QWidget::destroy() is protected: reached through a member pointer taken in a subclass.
class WidgetDestroyer : public QWidget {
public:
    static void destroyNative(QWidget *widget) { (widget->*&WidgetDestroyer::destroy)(true, true); }
};

bool hasNativeChild(const QWidget *window)
{
    const QList<QWidget *> children = window->findChildren<QWidget *>();
    return std::any_of(children.begin(), children.end(), [](const QWidget *child) { return child->internalWinId() != 0; });
}

} // namespace

void ClosedWindowMemory::install(QApplication *app)
{
    if (!app || app->findChild<ClosedWindowMemory *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new ClosedWindowMemory(app));
}

bool ClosedWindowMemory::releaseWindow(QWidget *window)
{
    // A window closed through its native window (the window manager's close button) has lost that already, but
    // keeps its backing store.
    if (!window || !window->isWindow() || window->isVisible() ||
        (!window->testAttribute(Qt::WA_WState_Created) && !window->backingStore()) ||
        window->testAttribute(Qt::WA_DeleteOnClose) || hasNativeChild(window))
        return false;
    WidgetDestroyer::destroyNative(window);
    return true;
}

bool ClosedWindowMemory::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide && !event->spontaneous() && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        const Qt::WindowType type = widget->windowType();
        // A menu's pixels go too (the tray menu is a tall one), but menus open and close often: no trim for them.
        const bool menu = type == Qt::Popup && widget->inherits("QMenu");
        if (widget->isWindow() && ((type != Qt::Popup && type != Qt::ToolTip) || menu)) {
            // After the hide has run its course (focus, the window manager's unmap).
            QTimer::singleShot(0, widget, [window = QPointer<QWidget>(widget)] { releaseWindow(window); });
            if (!menu)
                MemoryRelease::releaseSoon();
        }
    }
    return false;
}
