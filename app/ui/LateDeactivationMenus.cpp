/*
 * Links two events through m_closed: the filter notes a menu the program hides while no window has
 * the focus, and focusWindowChanged pops it up again when the focus reaches that menu's own
 * window.
 */
#include "LateDeactivationMenus.h"

#include "Log.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QWindow>

void LateDeactivationMenus::install(QApplication *app)
{
    if (!app || app->findChild<LateDeactivationMenus *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    auto *menus = new LateDeactivationMenus(app);
    app->installEventFilter(menus);
    QObject::connect(app, &QGuiApplication::focusWindowChanged, menus, &LateDeactivationMenus::focusWindowChanged);
}

bool LateDeactivationMenus::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide && !event->spontaneous() && !QGuiApplication::focusWindow()) {
        if (auto *menu = qobject_cast<QMenu *>(watched); menu && menu->isWindow()) {
            m_closed = menu;
            m_highlighted = menu->activeAction();
        }
    } else if (event->type() == QEvent::Show && watched == m_closed) {
        // Already open again by other means, so there is nothing left to reopen.
        m_closed.clear();
    }
    return false;
}

void LateDeactivationMenus::focusWindowChanged(QWindow *window)
{
    QMenu *menu = m_closed;
    if (!window || !menu || menu->isVisible() || menu->windowHandle() != window)
        return;
    // Forgotten first, so one noted close leads to one reopening at most.
    m_closed.clear();
    TVX_LOG_INFO("The menu {} closed by a late deactivation as it opened is shown again.", menu->objectName());
    menu->popup(menu->pos());
    // The pointer covers a deleted action, contains() one taken out of the menu meanwhile.
    if (m_highlighted && menu->actions().contains(m_highlighted))
        menu->setActiveAction(m_highlighted);
}
