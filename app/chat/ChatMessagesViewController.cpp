#include "ChatMessagesViewController.h"

#include "ChatBubbleDelegate.h"
#include "ChatMessagesModel.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QScrollBar>
#include <QUrl>

ChatMessagesViewController::ChatMessagesViewController(ChatMessagesModel *model, ChatMessageBodyCache *bodies, QWidget *parent)
    : QListView(parent), m_model(model), m_delegate(new ChatBubbleDelegate(bodies, this))
{
    setObjectName(QStringLiteral("chatMessages"));
    setModel(model);
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setUniformItemSizes(false);
    viewport()->setAutoFillBackground(true);
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Base, Qt::white);
    viewport()->setPalette(p);

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { m_pinned = value >= verticalScrollBar()->maximum() - 4; });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (m_pinned)
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { m_pinned = true; });
    connect(this, &ChatMessagesViewController::linkActivated, this, [](const QString &link) {
        const QUrl url(link);
        // Web links only go to the browser; nothing else is handed to the desktop.
        if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
            QDesktopServices::openUrl(url);
    });
}

void ChatMessagesViewController::resizeEvent(QResizeEvent *event)
{
    m_delegate->clearSizes();
    QListView::resizeEvent(event);
}

void ChatMessagesViewController::mouseMoveEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    QStyleOptionViewItem option = viewOptions();
    option.rect = visualRect(index);
    const bool overLink = index.isValid() && !m_delegate->linkAt(option, index, event->pos()).isEmpty();
    viewport()->setCursor(overLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QListView::mouseMoveEvent(event);
}

void ChatMessagesViewController::mouseReleaseEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid() && event->button() == Qt::LeftButton) {
        QStyleOptionViewItem option = viewOptions();
        option.rect = visualRect(index);
        const QString link = m_delegate->linkAt(option, index, event->pos());
        if (!link.isEmpty())
            emit linkActivated(link);
    }
    QListView::mouseReleaseEvent(event);
}
