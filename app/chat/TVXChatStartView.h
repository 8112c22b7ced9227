#pragma once

#include <QWidget>

class ChatColleaguesModel;
class QLabel;
class QListView;
class TVXChatWindowController;

// What the chat window shows while no conversation is open: how to start one, and the user's colleagues (the people
// on the function keys with a chat address), each of whom starts a chat with a click.
class TVXChatStartView : public QWidget {
    Q_OBJECT
public:
    TVXChatStartView(TVXChatWindowController *controller, QWidget *parent = nullptr);

    ChatColleaguesModel *colleagues() const { return m_colleagues; }
    QListView *colleaguesView() const { return m_list; }
    QString hintText() const;

private:
    void updateEmpty();

    ChatColleaguesModel *m_colleagues;
    QLabel *m_title;
    QLabel *m_hint;
    QListView *m_list;
    QLabel *m_none;
};
