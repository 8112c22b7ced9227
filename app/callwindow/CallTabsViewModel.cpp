/*
 * Works out four tab buttons from a call's state, the user's permissions and the call services,
 * and keeps the open tab in step with them. setCall passes each record on to the tab models, but
 * reworks all the buttons only when the state differs; refreshButtons, the callback given to
 * DerivedProperties, reworks the first three. Button commands either open and close a tab through
 * toggle or act on the call directly. Tabs open and close in setSelectedTab, which updates the
 * hidden flag, the shown view model and the button marks in that order.
 */
#include "CallTabsViewModel.h"

#include "CCBSCallController.h"
#include "CallControllerProtocol.h"
#include "CallTabViewModels.h"
#include "CurrentUserProtocol.h"
#include "ServiceRegistry.h"
#include "YXPConstants.h"

CallTabsViewModel::CallTabsViewModel(const CallRecord &call, QObject *parent) : QObject(parent), m_call(call), m_buttonsCall(call)
{
    updateButtons();
    m_derived = new DerivedProperties(this, {}, [this] { refreshButtons(); });
}

void CallTabsViewModel::setCall(const CallRecord &call)
{
    // Read before m_call is overwritten, or the comparison below would set the new record against
    // itself.
    const QString previousState = CallProtocol(m_call).state();
    m_call = call;
    // The getters make a missing model from m_call, so m_call has to hold the new record by now.
    conferenceConsultTabViewModel()->setCall(call);
    mailboxTabViewModel()->setCall(call);
    interactionTabViewModel()->setCall(call);
    extrasTabViewModel()->setCall(call);
    // Goes out before the buttons are reworked: a listener that reads them here still finds those
    // of the earlier state.
    emit callChanged();
    // A record that repeats the state leaves the buttons as they are, whatever else it changes.
    if (CallProtocol(call).state() != previousState) {
        m_buttonsCall = call;
        updateButtons();
    }
}

void CallTabsViewModel::closeTab()
{
    setSelectedTab(SelectedTab::None);
}

// Compares tabs, not view models: with Consult open, toggle(Conference) switches over although
// both use the same view model, and a second toggle(Conference) closes it.
void CallTabsViewModel::toggle(SelectedTab tab)
{
    setSelectedTab(m_selectedTab == tab ? SelectedTab::None : tab);
}

CallConferenceConsultTabViewModel *CallTabsViewModel::conferenceConsultTabViewModel()
{
    if (!m_conferenceConsult)
        m_conferenceConsult = new CallConferenceConsultTabViewModel(m_call, this);
    return m_conferenceConsult;
}

CallMailboxTabViewModel *CallTabsViewModel::mailboxTabViewModel()
{
    if (!m_mailbox)
        m_mailbox = new CallMailboxTabViewModel(m_call, this);
    return m_mailbox;
}

CallInteractionTabViewModel *CallTabsViewModel::interactionTabViewModel()
{
    if (!m_interaction)
        m_interaction = new CallInteractionTabViewModel(m_call, this);
    return m_interaction;
}

CallExtrasTabViewModel *CallTabsViewModel::extrasTabViewModel()
{
    // updateFourthButton replaces this model on a new state, so ask again after setCall instead of
    // keeping the pointer.
    if (!m_extras)
        m_extras = new CallExtrasTabViewModel(m_call, this);
    return m_extras;
}

void CallTabsViewModel::updateButtons()
{
    updateStateButtons();
    updateFourthButton();
    // Comes last because it reads whether the third button is enabled, which updateStateButtons
    // has just settled.
    checkSelectedTab();
}

// Leaves out the fourth button, whose update would replace the extras model although the call's
// state is the same.
void CallTabsViewModel::refreshButtons()
{
    updateStateButtons();
    checkSelectedTab();
}

void CallTabsViewModel::updateStateButtons()
{
    CurrentUserProtocol *user = CurrentUserInjectable().currentUser();
    const QStringList permissions = user ? user->permissions() : QStringList();
    updateFirstButton(permissions.contains(YXPPermissionYXIProvScoutisioning));
    updateSecondButton(permissions.contains(YXPPermissionYXIProvScoutisioning));
    updateThirdButton();
}

// Moves or closes a tab that the state no longer allows. An open Redirect tab turns into Consult
// once the call is connected, with the same button and view model, so the tab area stays open;
// after a hangup it closes. Mailbox has no such successor and closes as soon as ringing ends.
// Extras is not checked and stays open in every state.
void CallTabsViewModel::checkSelectedTab()
{
    const QString state = CallProtocol(m_buttonsCall).state();
    const bool ringing = state == YXPCallStateIncoming || state == YXPCallStateRinging;
    const bool talking = state == YXPCallStateConnected || state == YXPCallStateConferenceActive;
    if (m_selectedTab == SelectedTab::Redirect)
        setSelectedTab(ringing ? SelectedTab::Redirect : talking ? SelectedTab::Consult : SelectedTab::None);
    if (m_selectedTab == SelectedTab::Mailbox && !ringing)
        setSelectedTab(SelectedTab::None);
    if ((m_selectedTab == SelectedTab::Consult || m_selectedTab == SelectedTab::Conference) && !talking)
        setSelectedTab(SelectedTab::None);
    if (m_selectedTab == SelectedTab::Interaction && !m_buttons[2].enabled)
        setSelectedTab(SelectedTab::None);
}

// Stores the button even when it looks the same, because its command may be new and looksLike does
// not compare commands. The store comes before the signal, so that a listener reading
// button(position) gets the new one.
void CallTabsViewModel::setButton(int position, const Button &button)
{
    const bool changed = !m_buttons[position].looksLike(button);
    m_buttons[position] = button;
    if (changed)
        emit buttonChanged(position);
}

void CallTabsViewModel::disableButton(int position)
{
    Button button = m_buttons[position];
    button.enabled = false;
    button.toolTip.clear();
    // A function that does nothing, not an empty std::function, which would throw when called.
    button.command = [] {};
    setButton(position, button);
}

void CallTabsViewModel::updateFirstButton(bool permitted)
{
    if (!permitted) {
        Button button = m_buttons[0];
        button.enabled = false;
        button.toolTip.clear();
        setButton(0, button);
        return;
    }
    const QString state = CallProtocol(m_buttonsCall).state();
    // Starts from the present button to keep its state mark, which setSelectedTab sets.
    Button button = m_buttons[0];
    button.enabled = true;
    if (state == YXPCallStateIncoming || state == YXPCallStateRinging) {
        button.title = tr("Redirect");
        button.imageName = QStringLiteral("callm_redirect_normal");
        button.toolTip = tr("Redirect Call");
        button.command = [this] { toggle(SelectedTab::Redirect); };
    } else if (state == YXPCallStateConnected || state == YXPCallStateConferenceActive) {
        button.title = tr("Consult");
        button.imageName = QStringLiteral("callm_query_normal");
        button.toolTip = tr("Place Consultation Call");
        button.command = [this] { toggle(SelectedTab::Consult); };
    } else if (state == YXPCallStateConsult) {
        button.title = tr("Transfer");
        button.imageName = QStringLiteral("callm_transfer_normal");
        button.toolTip = tr("Transfer Call on Hold");
        // Acts at once and opens no tab. The lambda captures this, so m_call is read at the click.
        button.command = [this] { ServiceRegistry::callController()->transfer(m_call); };
    } else {
        disableButton(0);
        return;
    }
    setButton(0, button);
}

void CallTabsViewModel::updateSecondButton(bool permitted)
{
    if (!permitted) {
        Button button = m_buttons[1];
        button.enabled = false;
        button.toolTip.clear();
        setButton(1, button);
        return;
    }
    const QString state = CallProtocol(m_buttonsCall).state();
    Button button = m_buttons[1];
    button.enabled = true;
    // Title and image for the four conference cases below; the voicemail and redial cases replace
    // them.
    button.title = tr("Conference");
    button.imageName = QStringLiteral("callm_conference_normal");
    const auto toConference = [this] { ServiceRegistry::callController()->transferToConference(m_call); };
    if (state == YXPCallStateIncoming || state == YXPCallStateRinging) {
        button.title = tr("Voicemail");
        button.imageName = QStringLiteral("callm_voicemail_normal");
        button.toolTip = tr("Redirect Call to Voicemail");
        button.command = [this] { toggle(SelectedTab::Mailbox); };
    } else if (state == YXPCallStateConnected) {
        button.toolTip = tr("Start Conference");
        button.command = [this] { toggle(SelectedTab::Conference); };
    } else if (state == YXPCallStateConferenceActive) {
        button.toolTip = tr("Add Participant to Conference");
        button.command = [this] { toggle(SelectedTab::Conference); };
    } else if (state == YXPCallStateConsult) {
        button.toolTip = tr("Start Conference with Active Call and Call on Hold");
        button.command = toConference;
    } else if (state == YXPCallStateConferenceConsult) {
        button.toolTip = tr("Add Call to Conference and Resume");
        button.command = toConference;
    } else {
        CCBSCallControllerProtocol *bookings = ServiceRegistry::ccbsCallController();
        // The booking is asked for only after a hangup; in any other state reaching this branch
        // the result is empty and the button is disabled.
        const auto booking = state == YXPCallStateHangup && bookings ? bookings->ccbsCall(m_buttonsCall) : std::nullopt;
        if (!booking || CCBSCallProtocol(*booking).ccbsCallState() != YXPCCBSCallStateAvailable) {
            // The Conference title set above is only in the local copy and is dropped:
            // disableButton starts from the stored button.
            disableButton(1);
            return;
        }
        button.title = tr("Redial");
        button.imageName = QStringLiteral("callm_redial_normal");
        button.toolTip = tr("Redial");
        button.command = [this] { ServiceRegistry::ccbsCallController()->ccbs(CallProtocol(m_call).id()); };
    }
    setButton(1, button);
}

// Either of two grounds is enough. Chat needs a chat address and the messaging permission, in
// whatever state; video needs a connected call with a matching softphone call, but no permission.
// So a connected call without a chat address still gets the button if sipCall finds a match.
void CallTabsViewModel::updateThirdButton()
{
    const CallProtocol call(m_buttonsCall);
    CurrentUserProtocol *user = CurrentUserInjectable().currentUser();
    CallControllerProtocol *calls = ServiceRegistry::callController();
    const bool chat = !call.jabberID().isEmpty() && user && user->permissions().contains(YXPPermissionInstantMessaging);
    const bool video = call.state() == YXPCallStateConnected && calls && calls->sipCall(m_buttonsCall);
    if (!chat && !video) {
        disableButton(2);
        // Only the view model goes here. The tab itself is closed by checkSelectedTab, which both
        // callers of updateStateButtons run afterwards.
        if (m_selectedTabViewModel && m_selectedTabViewModel == m_interaction)
            setSelectedTabViewModel(nullptr);
        return;
    }
    Button button = m_buttons[2];
    button.enabled = true;
    button.title = tr("Interaction");
    button.imageName = QStringLiteral("callm_interaktion_normal");
    button.toolTip = tr("Interaction");
    button.command = [this] { toggle(SelectedTab::Interaction); };
    setButton(2, button);
}

void CallTabsViewModel::updateFourthButton()
{
    Button button = m_buttons[3];
    button.enabled = true;
    button.title = tr("Extras");
    button.imageName = QStringLiteral("callm_extra_normal");
    button.toolTip = tr("Extras");
    button.command = [this] { toggle(SelectedTab::Extras); };
    setButton(3, button);
    // A fresh extras model with every update; an open extras tab follows it at once and looks its contact up, so
    // that it never goes on showing the earlier record.
    CallExtrasTabViewModel *previous = m_extras;
    m_extras = new CallExtrasTabViewModel(m_call, this);
    if (previous && m_selectedTabViewModel == previous) {
        setSelectedTabViewModel(m_extras);
        m_extras->lookupContact();
    }
    // Deleted from the event loop, after the selection has moved on, so code still running with
    // the old model keeps a live object.
    if (previous)
        previous->deleteLater();
}

void CallTabsViewModel::setSelectedTab(SelectedTab tab)
{
    m_selectedTab = tab;
    // Changes only between no tab and some tab: Consult to Conference leaves it alone. On opening,
    // the signal comes before selectedTabViewModel is set.
    if (m_tabViewHidden != (tab == SelectedTab::None)) {
        m_tabViewHidden = tab == SelectedTab::None;
        emit isTabViewHiddenChanged();
    }
    using State = CallConferenceConsultTabViewModel::State;
    switch (tab) {
    case SelectedTab::None:
        m_selectedButton = SelectedButton::None;
        setSelectedTabViewModel(nullptr);
        break;
    case SelectedTab::Redirect:
        // The getter also fills m_conferenceConsult, used directly below. Redirect, Consult and
        // Conference share this model, so going from one to another emits no
        // selectedTabViewModelChanged; setState and the button marks carry the change.
        conferenceConsultTabViewModel()->setState(State::Redirect);
        m_selectedButton = SelectedButton::First;
        setSelectedTabViewModel(m_conferenceConsult);
        break;
    case SelectedTab::Mailbox:
        m_selectedButton = SelectedButton::Second;
        setSelectedTabViewModel(mailboxTabViewModel());
        break;
    case SelectedTab::Consult:
        conferenceConsultTabViewModel()->setState(State::Consult);
        m_selectedButton = SelectedButton::First;
        setSelectedTabViewModel(m_conferenceConsult);
        break;
    case SelectedTab::Conference:
        conferenceConsultTabViewModel()->setState(State::Conference);
        m_selectedButton = SelectedButton::Second;
        setSelectedTabViewModel(m_conferenceConsult);
        break;
    case SelectedTab::Interaction:
        m_selectedButton = SelectedButton::Third;
        setSelectedTabViewModel(interactionTabViewModel());
        break;
    case SelectedTab::Extras:
        m_selectedButton = SelectedButton::Fourth;
        setSelectedTabViewModel(extrasTabViewModel());
        break;
    }
    for (int i = 0; i < ButtonCount; ++i) {
        Button button = m_buttons[i];
        // SelectedButton counts from 1 and positions from 0: Second, 2, marks position 1, and
        // None, 0, marks nothing. setButton then signals only the buttons whose mark changed.
        button.state = int(m_selectedButton) == i + 1;
        setButton(i, button);
    }
}

void CallTabsViewModel::setSelectedTabViewModel(QObject *viewModel)
{
    if (viewModel == m_selectedTabViewModel)
        return;
    m_selectedTabViewModel = viewModel;
    emit selectedTabViewModelChanged();
}
