/*
 * Keeps a menu button pinned to a themed window's title bar and opens the menu on a press or F10.
 * The button filters the window's events and listens to its style changes; both lead to place(),
 * which sets position and visibility anew. Mouse and key meet in showMenu(), and paintEvent()
 * reads the hover flag and the menu's own visibility.
 */
#include "TVXMainMenuButton.h"

#include "TVXTheme.h"
#include "TVXThemeWindow.h"

#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QShortcut>

TVXMainMenuButton::TVXMainMenuButton(QMenu *menu, TVXThemeWindow *window)
    : QAbstractButton(window), m_menu(menu), m_window(window)
{
    setObjectName(QStringLiteral("TVXMainMenuButton"));
    setFocusPolicy(Qt::NoFocus);
    setToolTip(tr("Menu"));
    setAccessibleName(tr("Main Menu"));
    // Pressed, not clicked: the menu opens as the mouse goes down, as a menu bar's do.
    connect(this, &QAbstractButton::pressed, this, &TVXMainMenuButton::showMenu);
    // The menu is still visible when this signal comes; update() only schedules the paint, which
    // then finds it closed and drops the open look.
    if (menu)
        connect(menu, &QMenu::aboutToHide, this, qOverload<>(&QWidget::update));
    // Owned by the window, not the button: a shortcut whose parent widget is hidden does not fire.
    auto *key = new QShortcut(QKeySequence(Qt::Key_F10), window, nullptr, nullptr, Qt::WindowShortcut);
    key->setObjectName(QStringLiteral("TVXMainMenuShortcut"));
    connect(key, &QShortcut::activated, this, &TVXMainMenuButton::showMenu);
    // The window would keep the shortcut after the button is gone. With key as context, the
    // connection ends if the shortcut dies first.
    connect(this, &QObject::destroyed, key, [key] { delete key; });
    connect(window, &TVXThemeWindow::styleMaskChanged, this, &TVXMainMenuButton::place);
    window->installEventFilter(this);
    place();
}

QMenu *TVXMainMenuButton::menu() const
{
    return m_menu;
}

QSize TVXMainMenuButton::sizeHint() const
{
    return {Width, Height};
}

void TVXMainMenuButton::place()
{
    // False until the window is on screen, so the Show event has to run this again.
    const bool titled = m_window->titlebar()->isVisible();
    setGeometry(m_window->width() - RightInset - Width, (TVXThemeWindow::TitlebarHeight - Height) / 2, Width, Height);
    setVisible(titled);
    raise();
}

bool TVXMainMenuButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        place();
    return QAbstractButton::eventFilter(watched, event);
}

void TVXMainMenuButton::showMenu()
{
    if (!m_menu || m_menu->isVisible())
        return;
    // The open menu takes the mouse release, which would leave the button looking pressed.
    setDown(false);
    // Lines up the right edges: a 200-wide menu under the 26-wide button starts at x = -174.
    const QPoint below = isVisible() ? mapToGlobal(QPoint(width() - m_menu->sizeHint().width(), height() + 2))
                                     : m_window->mapToGlobal(QPoint(m_window->width() - m_menu->sizeHint().width(), 0));
    m_menu->popup(below);
}

void TVXMainMenuButton::enterEvent(QEvent *event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TVXMainMenuButton::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void TVXMainMenuButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool open = m_menu && m_menu->isVisible();
    if (m_hover || open) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(tvx_grayColor(1.0, open ? 0.18 : 0.1));
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    // Three lines, in the title's colour (the active one while hovered or open).
    const QColor colour = TVXThemeWindowTitlebar::titleColor(m_hover || open || m_window->isTitleActive());
    painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
    const qreal left = width() / 2.0 - 6, right = width() / 2.0 + 6;
    for (const qreal dy : {-4.0, 0.0, 4.0}) {
        const qreal y = height() / 2.0 + dy;
        painter.drawLine(QPointF(left, y), QPointF(right, y));
    }
}
