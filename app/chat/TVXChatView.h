#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class ChatMessageBodyCache;
class ChatMessagesModel;
class ChatMessagesViewController;
class TVXChatTextField;
class TVXChatViewController;
class TVXChatWindowController;
class TVXDropTarget;
class TVXHighlightView;

// A conversation's view in its tab: the message list above the input field, bound to its TVXChatViewController.
class TVXChatView : public QWidget {
    Q_OBJECT
public:
    TVXChatView(TVXChatWindowController *controller, TVXChatViewController *chat, ChatMessageBodyCache *bodies,
                QWidget *parent = nullptr);

    TVXChatViewController *chat() const { return m_chat; }
    ChatMessagesViewController *messagesView() const { return m_messages; }
    ChatMessagesModel *messagesModel() const { return m_model; }
    TVXChatTextField *textField() const { return m_field; }
    TVXHighlightView *highlightView() const { return m_highlight; }
    TVXDropTarget *dropTarget() const { return m_dropTarget; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The confirmation of a paste, as a sheet of the window; send runs on "Send".
    void askBeforeSending(const QString &messageText, const QString &informativeText, std::function<void()> send);

    QPointer<TVXChatViewController> m_chat;
    ChatMessagesModel *m_model;
    ChatMessagesViewController *m_messages;
    TVXChatTextField *m_field;
    TVXHighlightView *m_highlight;
    TVXDropTarget *m_dropTarget;
};
