#pragma once

#include <QListView>

class ChatBubbleDelegate;
class ChatMessageBodyCache;
class ChatMessagesModel;

// The message list of a conversation: a list view over the conversation's archived rows, painted by one bubble
// delegate; it stays pinned to the bottom while it was there when rows arrive, and opens web links a click hits.
class ChatMessagesViewController : public QListView {
    Q_OBJECT
public:
    ChatMessagesViewController(ChatMessagesModel *model, ChatMessageBodyCache *bodies, QWidget *parent = nullptr);

    ChatMessagesModel *messagesModel() const { return m_model; }
    ChatBubbleDelegate *bubbleDelegate() const { return m_delegate; }
    bool isPinnedToBottom() const { return m_pinned; }

signals:
    void linkActivated(const QString &link);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    ChatMessagesModel *m_model;
    ChatBubbleDelegate *m_delegate;
    bool m_pinned = true;
};
