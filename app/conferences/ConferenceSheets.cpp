/*
 * Helps dialogs with two things: showing an error as a sheet on top of them, and reacting to a
 * double click on the empty area of a list or table. The second works through an event filter that
 * watches the view's viewport.
 */
#include "ConferenceSheets.h"

#include "TVXAlertViewController.h"
#include "TVXAlertWindow.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QMouseEvent>

TVXAlertWindow *presentErrorOnSheet(QWidget *sheet, const Error &error)
{
    auto *alert = new TVXAlertWindow({error.description(),
                                      error.localizedRecoverySuggestion(),
                                      {QCoreApplication::translate("CommonUI", "OK")},
                                      TVXAlertStyle::warning},
                                     sheet);
    TVXAlertWindow::beginSheet(alert, sheet);
    return alert;
}

namespace {

class DoubleClickOutsideRows : public QObject {
public:
    // The view is the parent, so the filter is deleted with it and needs no owner elsewhere.
    DoubleClickOutsideRows(QAbstractItemView *view, std::function<void()> action)
        : QObject(view), m_view(view), m_action(std::move(action))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonDblClick && watched == m_view->viewport()) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            // The position is relative to the viewport, which is what indexAt expects. An invalid
            // index means there is no item under the pointer.
            if (mouse->button() == Qt::LeftButton && !m_view->indexAt(mouse->pos()).isValid()) {
                m_action();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QAbstractItemView *m_view;
    std::function<void()> m_action;
};

} // namespace

void onDoubleClickOutsideRows(QAbstractItemView *view, std::function<void()> action)
{
    // Each call adds another filter. The newest runs first and consumes the click, so an earlier
    // action on the same view no longer runs.
    view->viewport()->installEventFilter(new DoubleClickOutsideRows(view, std::move(action)));
}
