#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

class QMimeData;
class QWidget;
#include "TVXHighlightView.h"

// The application's own drag types, each the reverse-domain prefix followed by a suffix. Writers and readers
// use these constants, never the strings.
inline constexpr const char *TVXFunctionKeyIDPasteboardType = "com.tolvanex.functionKeyID"; // a function key's ID
inline constexpr const char *TVXCallIDPasteboardType = "com.tolvanex.callID";               // a server call ID
inline constexpr const char *TVXContactSummaryPasteboardType = "com.tolvanex.contactSummary";
inline constexpr const char *TVXCallListEntryPasteboardType = "com.tolvanex.callListEntry";
// A slot of the function-key editor's grid (its key's ID) and a key kind from the editor's palette (its raw value).
inline constexpr const char *TVXFunctionKeyEditorFunctionKeyPasteboardType = "com.tolvanex.FunctionKeyEditor.FunctionKey";
inline constexpr const char *TVXFunctionKeyTypePasteboardType = "com.tolvanex.FunctionKey.FunctionKeyType";

// What a drop target asks the object that handles its drops.
class TVXDraggingDelegate {
public:
    virtual ~TVXDraggingDelegate() = default;
    // The action a drag of data would have; Qt::IgnoreAction refuses it.
    virtual Qt::DropAction draggingEntered(const QMimeData *data, Qt::DropActions possibleActions) = 0;
    virtual bool performDragOperation(const QMimeData *data) = 0;
};

// Default drop handling for a view whose drops a delegate handles: the delegate's answer on entering (its
// highlight shown while it accepts), the highlight hidden on leaving and on the drop, a drop refused when its data
// has none of the registered types, the delegate's answer to the drop. Installed as an event filter on the view;
// without a delegate every drag is refused.
//
// Main thread only.
class TVXDropTarget : public QObject {
    Q_OBJECT
public:
    TVXDropTarget(QWidget *view, const QStringList &registeredTypes, TVXDraggingDelegate *delegate,
                  TVXHighlightView *highlightView = nullptr);

    QWidget *view() const { return m_view; }
    QStringList registeredTypes() const { return m_types; }
    TVXDraggingDelegate *draggingDelegate() const { return m_delegate; }
    TVXHighlightView *highlightView() const { return m_highlight; }
    void setDraggingDelegate(TVXDraggingDelegate *delegate) { m_delegate = delegate; }

    Qt::DropAction draggingEntered(const QMimeData *data, Qt::DropActions possibleActions);
    void draggingExited();
    // Hides the highlight; true when data carries at least one registered type.
    bool prepareForDragOperation(const QMimeData *data);
    bool performDragOperation(const QMimeData *data);

    // The drop target installed on view, if any.
    static TVXDropTarget *of(const QWidget *view);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_view;
    QStringList m_types;
    TVXDraggingDelegate *m_delegate;
    QPointer<TVXHighlightView> m_highlight;
};

// Answers a drag event (enter, move, leave, drop) as the drop target of the view to would; a view without a drop
// target refuses it. Answers whether it was taken.
bool TVXForwardDragEvent(QEvent *event, QWidget *to);

// The file URLs of data, in order: folders left out, each file once.
QList<QUrl> readFileURLs(const QMimeData *data);
// Whether url names a local folder; false for any URL that is not a local file. A file that cannot be looked at
// is logged and answers false.
bool isDirectoryURL(const QUrl &url);
