#pragma once

#include "ChatTranscriptView.h"

#include <QPersistentModelIndex>
#include <QPointer>
#include <QUrl>

class ChatBubbleDelegate;
class ChatMessageBodyCache;
class ChatMessagesModel;
class QTextBrowser;
class TVXFunctionKeySearchViewController;

// The message list of a conversation: a transcript over the conversation's archived rows, painted by one bubble
// delegate; it stays pinned to the bottom while it was there when rows arrive, and opens the link a click hits: a web
// link in the browser, a mail address in the mail program, a number in the program's dial window.
// Text is selected through one read-only editor laid over the text of the message under the pointer. While its window
// is closed the list holds no rows, also in a tab that was not shown.
class ChatMessagesViewController : public ChatTranscriptView {
    Q_OBJECT
public:
    ChatMessagesViewController(ChatMessagesModel *model, ChatMessageBodyCache *bodies, QWidget *parent = nullptr);

    ChatMessagesModel *messagesModel() const { return m_model; }
    ChatBubbleDelegate *bubbleDelegate() const { return m_delegate; }
    // The one editor, and the row it lies over (-1 while hidden).
    QTextBrowser *textEditor() const { return m_editor; }
    int editorRow() const { return m_editorRow.isValid() ? m_editorRow.row() : -1; }
    // The senders' function keys, searched on the server the first time a sender's row is drawn.
    TVXFunctionKeySearchViewController *functionKeySearch() const { return m_keys; }

    // A transferred file's place shown in the file manager (over D-Bus; else its folder opened), and its preview in
    // the program: an image, the start of a text, or its icon, name and size. Files are never opened or run. A folder
    // that nothing opened is told on the window.
    void revealFile(const QUrl &fileURL);
    void previewFile(const QUrl &fileURL);
    QWidget *previewWindow() const { return m_preview; }
    // Its window closed: the rows, their sizes, rendered bodies and thumbnails and the text editor's document go;
    // shown again, the list reads the newest page.
    void releaseRows();
    // What a click on a link of a message does (linkActivated).
    void openLink(const QString &link);

signals:
    void linkActivated(const QString &link);
    void fileRevealRequested(const QUrl &fileURL);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

public:
    // The delegate's style option for a row, at the row's place in the view.
    QStyleOptionViewItem optionFor(const QModelIndex &index) const;

private:
    void placeEditor(const QModelIndex &index);
    void hideEditor();

    ChatMessagesModel *m_model;
    QPointer<ChatMessageBodyCache> m_bodies;
    QTextBrowser *m_editor;
    QPersistentModelIndex m_editorRow;
    ChatBubbleDelegate *m_delegate;
    TVXFunctionKeySearchViewController *m_keys;
    QPoint m_pressAt;
    QPersistentModelIndex m_pressedFile;
    QPointer<QWidget> m_preview;
};
