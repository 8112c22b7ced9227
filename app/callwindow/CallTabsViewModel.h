#pragma once

#include "CallProtocol.h"
#include "DerivedProperties.h"

#include <QObject>
#include <array>
#include <functional>

class CallConferenceConsultTabViewModel;
class CallExtrasTabViewModel;
class CallInteractionTabViewModel;
class CallMailboxTabViewModel;

// The tab area of a call window, under its tiles: the call it works on (the window's call, or its consultation call
// while that one is in front), what each of the four tab buttons offers by the call's state and the server's
// permissions, which tab is open and the view model it shows. The buttons are worked out from the record that
// brought the last new state (a record that repeats the state leaves them as they are, its chat address too), and
// follow what else they read: the permissions, the softphone call matched to the call, the call's CCBS booking. A
// record with a new state also gives the extras tab a fresh model, which an open extras tab then shows.
//
// Main thread only.
class CallTabsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap call READ call WRITE setCall NOTIFY callChanged)
    Q_PROPERTY(QObject *selectedTabViewModel READ selectedTabViewModel NOTIFY selectedTabViewModelChanged)
    Q_PROPERTY(bool isTabViewHidden READ isTabViewHidden NOTIFY isTabViewHiddenChanged)
public:
    enum class SelectedTab { None = 0, Redirect, Mailbox, Consult, Conference, Interaction, Extras };
    enum class SelectedButton { None = 0, First, Second, Third, Fourth };
    static constexpr int ButtonCount = 4;

    // One tab button. Its command is replaced with every update; by default it does nothing.
    struct Button {
        bool enabled = false;
        QString title;
        QString imageName;
        QString toolTip;
        bool state = false; // on while its tab is open
        std::function<void()> command = [] {};
        bool looksLike(const Button &other) const
        {
            return enabled == other.enabled && title == other.title && imageName == other.imageName && toolTip == other.toolTip &&
                   state == other.state;
        }
    };

    explicit CallTabsViewModel(const CallRecord &call, QObject *parent = nullptr);

    CallRecord call() const { return m_call; }
    void setCall(const CallRecord &call);

    // Position 0 to 3: the first to the fourth button.
    const Button &button(int position) const { return m_buttons.at(position); }
    SelectedTab selectedTab() const { return m_selectedTab; }
    SelectedButton selectedButton() const { return m_selectedButton; }
    QObject *selectedTabViewModel() const { return m_selectedTabViewModel; }
    bool isTabViewHidden() const { return m_tabViewHidden; }
    void closeTab();
    // The command of every tab-opening button: opens the tab, or closes it when it is open.
    void toggle(SelectedTab tab);

    // Made on first use.
    CallConferenceConsultTabViewModel *conferenceConsultTabViewModel();
    CallMailboxTabViewModel *mailboxTabViewModel();
    CallInteractionTabViewModel *interactionTabViewModel();
    CallExtrasTabViewModel *extrasTabViewModel();

signals:
    void callChanged();
    void selectedTabViewModelChanged();
    void isTabViewHiddenChanged();
    void buttonChanged(int position);

private:
    // A new state: every button, the extras tab's model, and the open tab checked.
    void updateButtons();
    // Anything else the buttons read (of the record the buttons were worked out from): the first three buttons, and
    // the open tab checked.
    void refreshButtons();
    void updateStateButtons();
    void checkSelectedTab();
    void updateFirstButton(bool permitted);
    void updateSecondButton(bool permitted);
    void updateThirdButton();
    void updateFourthButton();
    void setButton(int position, const Button &button);
    // The button disabled without a tool tip; its title and image stay.
    void disableButton(int position);
    void setSelectedTab(SelectedTab tab);
    void setSelectedTabViewModel(QObject *viewModel);

    CallRecord m_call;
    // The record of the last new state: the buttons' state and chat address. Their commands act on m_call.
    CallRecord m_buttonsCall;
    SelectedTab m_selectedTab = SelectedTab::None;
    SelectedButton m_selectedButton = SelectedButton::None;
    std::array<Button, ButtonCount> m_buttons;
    CallConferenceConsultTabViewModel *m_conferenceConsult = nullptr;
    CallMailboxTabViewModel *m_mailbox = nullptr;
    CallInteractionTabViewModel *m_interaction = nullptr;
    CallExtrasTabViewModel *m_extras = nullptr;
    QObject *m_selectedTabViewModel = nullptr;
    bool m_tabViewHidden = true;
    DerivedProperties *m_derived = nullptr;
};
