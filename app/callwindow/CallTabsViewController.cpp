#include "CallTabsViewController.h"

#include "TVXTheme.h"

#include <QLayout>
#include <QPainter>
#include <QPainterPath>

CallTabsViewController::CallTabsViewController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CallTabsViewController"));
    setFixedHeight(Height);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

bool CallTabsViewController::isLastInStack() const
{
    const QLayout *stack = parentWidget() ? parentWidget()->layout() : nullptr;
    if (!stack)
        return true;
    for (int i = stack->indexOf(const_cast<CallTabsViewController *>(this)) + 1; i < stack->count(); ++i)
        if (QWidget *next = stack->itemAt(i)->widget(); next && !next->isHidden())
            return false;
    return true;
}

void CallTabsViewController::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isLastInStack()) {
        painter.fillRect(rect(), tvx_windowBackgroundColor());
        return;
    }
    // The window's last view: its lower corners are rounded.
    QPainterPath path;
    path.addRoundedRect(QRectF(0, -Height, width(), 2 * Height), Height, Height);
    painter.fillPath(path, tvx_windowBackgroundColor());
}
