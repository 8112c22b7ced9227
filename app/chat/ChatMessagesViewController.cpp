#include "ChatMessagesViewController.h"

#include "ChatBubbleDelegate.h"
#include "ChatMessagesModel.h"
#include "TVXFunctionKeySearchViewController.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBrowser>
#include <QUrl>

namespace {

// The key search of a list: a found key redraws the rows.
class ChatMessageKeySearch : public TVXFunctionKeySearchViewController {
public:
    ChatMessageKeySearch(std::function<void()> found, QObject *parent)
        : TVXFunctionKeySearchViewController(nullptr, parent), m_found(std::move(found))
    {
    }

protected:
    void didFindFunctionKey(const YXIFunctionKeyRef &key) override
    {
        TVXFunctionKeySearchViewController::didFindFunctionKey(key);
        m_found();
    }

private:
    std::function<void()> m_found;
};

} // namespace

ChatMessagesViewController::ChatMessagesViewController(ChatMessagesModel *model, ChatMessageBodyCache *bodies, QWidget *parent)
    : QListView(parent), m_model(model), m_editor(new QTextBrowser(viewport())), m_delegate(new ChatBubbleDelegate(bodies, this))
{
    m_editor->setObjectName(QStringLiteral("chatMessageText"));
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setReadOnly(true);
    m_editor->setOpenLinks(false);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    m_editor->document()->setDocumentMargin(0);
    m_editor->hide();
    connect(m_editor, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) { emit linkActivated(url.toString()); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ChatMessagesViewController::hideEditor);
    connect(model, &QAbstractItemModel::modelReset, this, &ChatMessagesViewController::hideEditor);
    setObjectName(QStringLiteral("chatMessages"));
    setModel(model);
    setItemDelegate(m_delegate);
    m_keys = new ChatMessageKeySearch([this] { viewport()->update(); }, this);
    m_delegate->setFunctionKeyLookup([keys = m_keys](const QString &jabberID) {
        YXIFunctionKeyRef key = keys->functionKeyForJID(jabberID);
        if (!key) {
            keys->startFunctionKeySearchForJID(jabberID);
            key = keys->functionKeyForJID(jabberID);
        }
        return key;
    });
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

void ChatMessagesViewController::hideEditor()
{
    m_editor->hide();
    m_editorRow = QPersistentModelIndex();
}

void ChatMessagesViewController::placeEditor(const QModelIndex &index)
{
    if (index == m_editorRow && m_editor->isVisible())
        return;
    QStyleOptionViewItem option = viewOptions();
    option.rect = visualRect(index);
    const QRect text = m_delegate->textRect(option, index);
    if (text.isNull()) {
        hideEditor();
        return;
    }
    const RenderedChatBody body = m_delegate->renderedBody(index);
    QPalette palette = m_editor->palette();
    palette.setColor(QPalette::Base, ChatBubbleDelegate::bubbleColor(index));
    palette.setColor(QPalette::Text, QColor(0x33, 0x33, 0x33));
    m_editor->setPalette(palette);
    m_editor->setFont(option.font);
    m_editor->setHtml(body.toHtml());
    m_editor->setGeometry(text.adjusted(0, 0, 2, 2));
    m_editorRow = index;
    m_editor->show();
}

void ChatMessagesViewController::mouseMoveEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid())
        placeEditor(index);
    else
        hideEditor();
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
