#pragma once

#include "StackViewController.h"
#include "TVXViewModelBinding.h"

#include <QHash>
#include <QMetaObject>
#include <QPointer>

class CallEggViewController;
#include "CallEggsViewModel.h"
class CallTabsViewController;
class ConferenceCallEggViewController;
class ConferenceParticipantEggViewController;
class ConferenceParticipantEggViewModel;

// The tiles and the tab area of a call window, stacked in the order of a CallEggsViewModel's list: one controller
// per tile kind (the call's, the tab area's, and the conference's and a consultation partner's made on first use,
// as most windows never show them), one per participant view model, all kept for the controller's life. The tiles' places follow
// the list (the first tile top, the others middle, the last one bottom); the stack is replaced only when its controllers differ.
//
// Main thread only.
class CallEggsViewController : public StackViewController {
    Q_OBJECT
public:
    explicit CallEggsViewController(QWidget *parent = nullptr);

    CallEggsViewModel *viewModel() const { return m_viewModel; }
    // Follows the model's list from now on (at once, too); none keeps the current stack.
    void setViewModel(CallEggsViewModel *viewModel);

    CallEggViewController *primaryCallEggViewController() const { return m_primary; }
    // None before the first conference.
    ConferenceCallEggViewController *conferenceCallEggViewController() const { return m_conference; }
    CallTabsViewController *tabsViewController() const { return m_tabs; }
    CallEggViewController *consultationCallEggViewController() const { return m_consultation; }
    ConferenceParticipantEggViewController *participantViewController(ConferenceParticipantEggViewModel *viewModel) const
    {
        return m_participants.value(viewModel);
    }
    // How often the stack was replaced, for tests.
    int stackChanges() const { return m_stackChanges; }

    void setChildViewControllers(const QList<QWidget *> &children) override;

private:
    void updateChildViewControllers();

    TVXViewModelBinding<CallEggsViewModel> m_viewModel;
    CallEggViewController *m_primary;
    ConferenceCallEggViewController *m_conference = nullptr;
    CallTabsViewController *m_tabs;
    CallEggViewController *m_consultation = nullptr;
    QHash<ConferenceParticipantEggViewModel *, ConferenceParticipantEggViewController *> m_participants;
    int m_stackChanges = 0;
};
