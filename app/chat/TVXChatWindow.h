#pragma once

#include "TVXThemeWindow.h"

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QPointer>

class ChatMessageBodyCache;
class QStackedWidget;
class TVXTabBarView;
class TVXAlertWindow;
class TVXHighlightView;
class TVXChatView;
class TVXChatStartView;
class TVXChatViewController;
class TVXChatWindowController;

// The chat window ("VXChatWindow"): one tab per open conversation with its title and unread badge, the selected
// conversation's view below; with none open, how to start one and the colleagues to start it with. It only binds:
// the controller keeps the conversations, the selection and the counts. A themed window without the title-bar
// separator: the program keeps its frame and whether it shows under its identifier.
class TVXChatWindow : public TVXThemeWindow {
    Q_OBJECT
public:
    static constexpr const char *Identifier = "VXChatWindow";

    TVXChatWindow(TVXChatWindowController *controller, ChatMessageBodyCache *bodies, QWidget *parent = nullptr);

    TVXTabBarView *tabBar() const { return m_tabs; }
    TVXChatView *viewOf(TVXChatViewController *chat) const { return m_views.value(chat); }
    TVXChatView *currentView() const;
    // Shown while no conversation is open.
    TVXChatStartView *startView() const { return m_start; }
    // A conversation's tab icon, from its icon name.
    static QIcon tabIcon(const QString &name);
    // The unread badge's colour and whether the tab has a close button, as the conversation gives them.
    static QColor objectCountColor(const TVXChatViewController *chat);
    static bool hasCloseButton(const TVXChatViewController *chat);
    // Where a received message asks for the user's attention: the chat window while it shows, else the first
    // window of the program that shows; none when nothing shows.
    static QWidget *attentionWindow(QWidget *chatWindow);
    // How long the window's entry is marked (an informational request, not one that waits for the user).
    static constexpr int AttentionMs = 2000;

    // Whether the chat counts as the key window: the active window is its window, a dialog of it (a sheet), or a
    // question the chat put up while it was key. A message shown in the open tab behind such a question is read.
    bool holdsActivation() const;

protected:
    bool event(QEvent *event) override;
    // Closed, no conversation's list holds rows, the tabs not shown included.
    void hideEvent(QHideEvent *event) override;
    // A function key or a call dropped on the window starts a chat with its person; the content view shows the
    // highlight meanwhile.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void addChat(TVXChatViewController *chat);
    void removeChat(TVXChatViewController *chat);
    void selectionChanged(TVXChatViewController *chat);
    void updateTab(TVXChatViewController *chat);
    int tabOf(TVXChatViewController *chat) const;
    void updateStartView();
    // Tells the controller whether the chat is key, when that changed.
    void updateActivation();
    // A question put up over the chat window: the chat stays key while the question is; over the shown window it
    // stands below the tabs, no wider than the window.
    void questionShown(TVXAlertWindow *question);
    static constexpr int QuestionGap = 16;

    QPointer<TVXChatWindowController> m_controller;
    ChatMessageBodyCache *m_bodies;
    TVXTabBarView *m_tabs;
    QStackedWidget *m_stack;
    TVXChatStartView *m_start;
    QHash<TVXChatViewController *, TVXChatView *> m_views;
    bool m_binding = false;
    TVXHighlightView *m_highlight = nullptr;
    bool m_active = false;
    QList<QPointer<QWidget>> m_questions;
    // The dialog over the window that is active, while one is (closed: it goes).
    bool m_overDialog = false;
    QPointer<QWidget> m_dialog;
};
