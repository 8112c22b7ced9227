#pragma once

#include "CallEggTypes.h"
#include "TVXCallManagerButtons.h"
#include "TVXViewModelBinding.h"

#include <QPointer>
#include <QWidget>
#include <array>

#include "CallTabsViewModel.h"

class CallConferenceConsultTabViewController;
class CallExtrasTabViewController;
class CallInteractionTabViewController;
class CallMailboxTabViewController;

// The view under the tab buttons that holds the open tab's view.
class CallTabsBackgroundView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The tab row of a call window: four tab buttons (icon on their background, title under the pointer) bound to a
// CallTabsViewModel, each shown only while enabled (its place kept free otherwise), and under them the open tab, one view
// controller per tab kind, made when its tab first opens (most call windows open none) and kept for the controller's life.
// The strip rounds the window's lower corners when it is the last view of its stack.
//
// Main thread only.
class CallTabsViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int ButtonRowHeight = 40;
    static constexpr int BottomHeight = 12;

    explicit CallTabsViewController(QWidget *parent = nullptr);

    CallTabsViewModel *viewModel() const { return m_viewModel; }
    // Shows the new model's selected tab (none closes the open one) and follows it.
    void setViewModel(CallTabsViewModel *viewModel);
    QSize sizeHint() const override;

    TVXCallManagerTabButton *button(int position) const { return m_buttons.at(position); }
    CallTabsBackgroundView *tabsBackgroundView() const { return m_background; }
    // Each none before its tab first opened.
    CallConferenceConsultTabViewController *conferenceConsultTabViewController() const { return m_conferenceConsult; }
    CallMailboxTabViewController *mailboxTabViewController() const { return m_mailbox; }
    CallInteractionTabViewController *interactionTabViewController() const { return m_interaction; }
    CallExtrasTabViewController *extrasTabViewController() const { return m_extras; }

public slots:
    // Closes the open tab (the interaction tab sends it after a chat message).
    void closeTab();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool isLastInStack() const;
    void updateButton(int position);
    void showSelectedTab();
    // The tab's view, made hidden on first use.
    template <typename View>
    View *tabView(View *&view);

    TVXViewModelBinding<CallTabsViewModel> m_viewModel;
    std::array<TVXCallManagerTabButton *, CallTabsViewModel::ButtonCount> m_buttons{};
    CallTabsBackgroundView *m_background;
    CallConferenceConsultTabViewController *m_conferenceConsult = nullptr;
    CallMailboxTabViewController *m_mailbox = nullptr;
    CallInteractionTabViewController *m_interaction = nullptr;
    CallExtrasTabViewController *m_extras = nullptr;
};
