#pragma once

#include "ServiceRegistry.h"
#include "TVXQuickAccessBarViewController.h"

#include <QLabel>
#include <functional>

class ConnectionManager;
class QMenu;
class QToolButton;
class Settings;
class TVXQABButtonsViewModel;

// The pill-shaped count badge: shows the count as text and hides itself at 0; clicks go through it to the button
// under it.
class TVXMessageWaitingIndicationTextField : public QLabel {
    Q_OBJECT
public:
    explicit TVXMessageWaitingIndicationTextField(QWidget *parent = nullptr);
    void setObjectValue(const QVariant &value);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The bar's button row: opens and closes the call list, address book, voicemail list, function keys, redirects,
// mobile phones, chat, fax list and conferences windows, each shown pressed while its window is visible; badges
// count new voicemail and unread chat messages; the row's context menu shows or hides the titles. The view binds to
// its view model (TVXQABButtonsViewModel), which follows the settings and the manager.
//
// Main thread only.
class TVXQABButtonsViewController : public TVXQABSubviewViewContoller, public ChatControllerInjectable {
    Q_OBJECT
public:
    struct Button {
        const char *name;
        const char *windowIdentifier; // its visibility key is this followed by "Visible"
        const char *image;
        const char *title;
    };
    static const QList<Button> &buttons();

    explicit TVXQABButtonsViewController(Settings *settings = nullptr, QObject *parent = nullptr,
                                         ConnectionManager *manager = nullptr);

    qreal minWidth() const override;
    TVXQABButtonsViewModel *viewModel() const { return m_viewModel; }
    QToolButton *button(int index) const { return m_buttons.value(index); }
    QToolButton *button(const QString &name) const;
    TVXMessageWaitingIndicationTextField *messageWaitingIndicationLabel() const { return m_messageWaitingIndicationLabel; }
    TVXMessageWaitingIndicationTextField *unreadChatMessagesLabel() const { return m_unreadChatMessagesLabel; }
    QMenu *contextMenu() const { return m_contextMenu; }
    int buttonWidth() const { return m_buttonWidth; }
    int badgeTop() const { return m_badgeTop; }

    void showText();
    void hideText();
    void menuWillOpen();

    // What a button does: the program context's bar button of that identifier (toggling that window).
    // Whether a permission list allows chat.
    static bool hasChatPermission(const QVariant &permissions);

protected:
    QWidget *loadView() override;

private:
    void updateShowText();
    void updateCounts();
    void layoutBadges();

    TVXQABButtonsViewModel *m_viewModel;
    QList<QToolButton *> m_buttons;
    TVXMessageWaitingIndicationTextField *m_messageWaitingIndicationLabel = nullptr;
    TVXMessageWaitingIndicationTextField *m_unreadChatMessagesLabel = nullptr;
    QMenu *m_contextMenu = nullptr;
    int m_buttonWidth = 66;
    int m_badgeTop = 2;
};
