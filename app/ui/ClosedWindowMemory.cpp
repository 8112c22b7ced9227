#include "ClosedWindowMemory.h"

#include "MemoryRelease.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

void ClosedWindowMemory::install(QApplication *app)
{
    if (!app || app->findChild<ClosedWindowMemory *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new ClosedWindowMemory(app));
}

bool ClosedWindowMemory::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide && !event->spontaneous() && watched->isWidgetType()) {
        const auto *widget = static_cast<const QWidget *>(watched);
        const Qt::WindowType type = widget->windowType();
        if (widget->isWindow() && type != Qt::Popup && type != Qt::ToolTip)
            MemoryRelease::releaseSoon();
    }
    return false;
}
