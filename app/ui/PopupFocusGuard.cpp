#include "PopupFocusGuard.h"

#include "Log.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <xcb/xcb.h>

void PopupFocusGuard::install(QApplication *app)
{
    if (!app || app->findChild<PopupFocusGuard *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    auto *guard = new PopupFocusGuard(app);
    app->installNativeEventFilter(guard);
    app->installEventFilter(guard);
}

bool PopupFocusGuard::nativeEventFilter(const QByteArray &eventType, void *message, long *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_FOCUS_OUT)
        return false;
    // No loss: focus that leaves because the pointer moved (with the focus on the pointer's root), as for Qt, and focus
    // taken by a grab (a pop-up of ours taking the keyboard; no other client can grab while one of ours holds it).
    const auto *focus = reinterpret_cast<const xcb_focus_out_event_t *>(event);
    if (focus->detail != XCB_NOTIFY_DETAIL_POINTER && focus->mode != XCB_NOTIFY_MODE_GRAB)
        m_focusLost = ++m_turn;
    return false;
}

bool PopupFocusGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->windowType() == Qt::Popup) {
        m_popups.erase(std::remove_if(m_popups.begin(), m_popups.end(),
                                      [](const QPointer<QWidget> &popup) { return !popup || !popup->isVisible(); }),
                       m_popups.end());
        if (m_popups.isEmpty())
            m_popupOpened = ++m_turn;
        m_popups.append(static_cast<QWidget *>(watched));
    } else if (event->type() == QEvent::ApplicationDeactivate && watched == qApp && QApplication::activePopupWidget() &&
               m_focusLost < m_popupOpened) {
        TVX_LOG_DEBUG("A deactivation of an earlier focus loss leaves the pop-up {} open.",
                      QApplication::activePopupWidget()->objectName());
        return true;
    }
    return false;
}
