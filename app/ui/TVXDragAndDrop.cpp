/*
 * Turns Qt's drag events on a view into calls on a dragging delegate, and picks the usable files
 * out of dropped data. A TVXDropTarget filters the events of the view that owns it: the delegate
 * chooses the action on enter and move, and a drop has to pass the type check before the delegate
 * performs it. The target is also recorded on the view, so TVXForwardDragEvent() can run the same
 * steps for events that reached another widget.
 */
#include "TVXDragAndDrop.h"

#include "Log.h"
#include "TVXHighlightView.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QWidget>

namespace {
const char *DropTargetProperty = "tvxDropTarget";
}

TVXDropTarget::TVXDropTarget(QWidget *view, const QStringList &registeredTypes, TVXDraggingDelegate *delegate,
                             TVXHighlightView *highlightView)
    : QObject(view), m_view(view), m_types(registeredTypes), m_delegate(delegate), m_highlight(highlightView)
{
    view->setAcceptDrops(true);
    view->installEventFilter(this);
    // Stored as a QObject pointer, the type of() asks for; a view without this property yields
    // null there.
    view->setProperty(DropTargetProperty, QVariant::fromValue(static_cast<QObject *>(this)));
}

TVXDropTarget *TVXDropTarget::of(const QWidget *view)
{
    return view ? qobject_cast<TVXDropTarget *>(view->property(DropTargetProperty).value<QObject *>()) : nullptr;
}

Qt::DropAction TVXDropTarget::draggingEntered(const QMimeData *data, Qt::DropActions possibleActions)
{
    const Qt::DropAction action = m_delegate ? m_delegate->draggingEntered(data, possibleActions) : Qt::IgnoreAction;
    if (m_highlight && action != Qt::IgnoreAction) {
        m_highlight->raise();
        m_highlight->show();
    }
    return action;
}

void TVXDropTarget::draggingExited()
{
    if (m_highlight)
        m_highlight->hide();
}

bool TVXDropTarget::prepareForDragOperation(const QMimeData *data)
{
    // Qt sends no leave event after a drop, so the highlight is hidden here, also when the types
    // are then refused.
    if (m_highlight)
        m_highlight->hide();
    // One registered type among the offered formats is enough; with none registered, each drop is
    // refused.
    for (const QString &type : data->formats())
        if (m_types.contains(type))
            return true;
    return false;
}

bool TVXDropTarget::performDragOperation(const QMimeData *data)
{
    return m_delegate && m_delegate->performDragOperation(data);
}

bool TVXDropTarget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so the cast holds for both cases. A move
        // asks the delegate directly instead of calling draggingEntered(), which leaves the
        // highlight as the enter event set it.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        const Qt::DropAction action =
            event->type() == QEvent::DragEnter
                ? draggingEntered(drag->mimeData(), drag->possibleActions())
                : (m_delegate ? m_delegate->draggingEntered(drag->mimeData(), drag->possibleActions()) : Qt::IgnoreAction);
        if (action == Qt::IgnoreAction) {
            drag->ignore();
        } else {
            drag->setDropAction(action);
            // accept() keeps the action just set; acceptProposedAction() would put the proposed
            // one in its place.
            drag->accept();
        }
        return true;
    }
    case QEvent::DragLeave:
        draggingExited();
        return true;
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (prepareForDragOperation(drop->mimeData()) && performDragOperation(drop->mimeData()))
            drop->acceptProposedAction();
        else
            drop->ignore();
        return true;
    }
    default:
        return false;
    }
}

// Returns whether the destination took a drag or drop. A leave event counts as handled even
// without a target, and other event types return false untouched.
bool TVXForwardDragEvent(QEvent *event, QWidget *to)
{
    // Qt hands a drag's later events to the widget that took its enter event, so they are answered here, by the
    // destination's drop target; a view without one takes no drags.
    TVXDropTarget *target = TVXDropTarget::of(to);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        const Qt::DropAction action =
            target ? (event->type() == QEvent::DragEnter ? target->draggingEntered(drag->mimeData(), drag->possibleActions())
                      : target->draggingDelegate()
                          ? target->draggingDelegate()->draggingEntered(drag->mimeData(), drag->possibleActions())
                          : Qt::IgnoreAction)
                   : Qt::IgnoreAction;
        if (action == Qt::IgnoreAction) {
            drag->ignore();
            return false;
        }
        drag->setDropAction(action);
        drag->accept();
        return true;
    }
    case QEvent::DragLeave:
        if (target)
            target->draggingExited();
        return true;
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const bool done =
            target && target->prepareForDragOperation(drop->mimeData()) && target->performDragOperation(drop->mimeData());
        if (done)
            drop->acceptProposedAction();
        else
            drop->ignore();
        return done;
    }
    default:
        return false;
    }
}

QList<QUrl> readFileURLs(const QMimeData *data)
{
    QList<QUrl> urls;
    if (!data)
        return urls;
    for (const QUrl &url : data->urls()) {
        // Order is kept: a.txt, a folder, a web link and a.txt again give just a.txt. A local file
        // that does not exist stays in the list, since isDirectoryURL() logs it and answers false.
        if (!url.isLocalFile() || isDirectoryURL(url) || urls.contains(url))
            continue;
        urls.append(url);
    }
    return urls;
}

bool isDirectoryURL(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    const QFileInfo info(url.toLocalFile());
    if (!info.exists()) {
        TVX_LOG_ERROR("Error getting resource value: {} does not exist", url.toLocalFile());
        return false;
    }
    return info.isDir();
}
