/*
 * Two fixed-thickness lines, each painted as two one-point strips in the title bar separator's
 * colours. The size policies and hints fix only the thickness and leave the length to the layout.
 */
#include "TVXSeparator.h"

#include "TVXTheme.h"

#include <QPainter>

TVXSeparator::TVXSeparator(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(2);
}

QSize TVXSeparator::sizeHint() const
{
    return {0, 2};
}

void TVXSeparator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect b = rect();
    painter.fillRect(QRect(b.left() + 3, b.top(), b.width() - 6, 1), tvx_titleBarSeparatorTopColor());
    painter.fillRect(QRect(b.left() + 3, b.top() + 1, b.width() - 6, 1), tvx_titleBarSeparatorBottomColor());
}

TVXVerticalSeparator::TVXVerticalSeparator(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setFixedWidth(2);
}

QSize TVXVerticalSeparator::sizeHint() const
{
    return {2, 0};
}

void TVXVerticalSeparator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The colours are in the opposite order to the horizontal line's: the bottom colour comes
    // first.
    painter.fillRect(QRect(0, 0, 1, height()), tvx_titleBarSeparatorBottomColor());
    painter.fillRect(QRect(1, 0, 1, height()), tvx_titleBarSeparatorTopColor());
}
