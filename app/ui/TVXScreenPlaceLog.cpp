/*
 * An event filter on the control and on the widgets around it turns show, move and resize events
 * into at most one log line per distinct place. The ancestors are picked up when the control is
 * shown, so reparenting is noticed at the next show. Each relevant event leads to logPlace(),
 * which compares the place with the last one logged.
 */
#include "TVXScreenPlaceLog.h"

#include "Log.h"

#include <QEvent>
#include <QWidget>
#include <utility>

TVXScreenPlaceLog::TVXScreenPlaceLog(QWidget *control, std::function<QString()> name, std::function<QRect()> part)
    : QObject(control), m_control(control), m_name(std::move(name)), m_part(std::move(part))
{
    control->installEventFilter(this);
}

bool TVXScreenPlaceLog::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == m_control) {
        if (type == QEvent::FocusIn)
            TVX_LOG_DEBUG("{} has the focus.", m_name());
        else if (type == QEvent::FocusOut)
            TVX_LOG_DEBUG("{} lost the focus.", m_name());
        else if (type == QEvent::Show)
            // The widgets it lies in may have been given other parents since it last showed.
            for (QWidget *widget = m_control->parentWidget(); widget; widget = widget->parentWidget())
                widget->installEventFilter(this);
    }
    // A widget it no longer lies in is still watched, and says nothing of its place.
    const bool around =
        watched == m_control || (watched->isWidgetType() && static_cast<QWidget *>(watched)->isAncestorOf(m_control));
    if (around && (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize))
        logPlace();
    // The base result lets the event go on to its widget: this only listens.
    return QObject::eventFilter(watched, event);
}

void TVXScreenPlaceLog::logPlace()
{
    if (!m_control->isVisible())
        return;
    // An empty part function means the whole control.
    const QRect inControl = m_part ? m_part() : m_control->rect();
    const QRect place(m_control->mapToGlobal(inControl.topLeft()), inControl.size());
    if (place == m_logged || place.isEmpty())
        return;
    // Kept while the control is hidden, so showing it again in the same place logs nothing.
    m_logged = place;
    TVX_LOG_DEBUG("{} at {},{} {}x{}.", m_name(), place.x(), place.y(), place.width(), place.height());
}
