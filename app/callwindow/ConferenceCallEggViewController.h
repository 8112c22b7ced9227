#pragma once

#include "CallEggView.h"
#include "TVXViewModelBinding.h"

#include <QMetaObject>
#include <QPointer>

#include "ConferenceCallEggViewModel.h"
class TVXCallManagerAvatarImageView;
class TVXElidingLabel;
class TVXMouseOverButton;

// The user's own tile in a conference room, at the top of its window in the dark artwork: the user's picture and
// name, the big button (hang up the room as its administrator, leave it as a member, rejoin it while on hold), the
// administrator's actions (everybody may speak, everybody listens), a member's wish to speak, and the mute switch
// of the user's leg.
//
// Main thread only.
class ConferenceCallEggViewController : public CallEggView {
    Q_OBJECT
public:
    explicit ConferenceCallEggViewController(QWidget *parent = nullptr);

    ConferenceCallEggViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(ConferenceCallEggViewModel *viewModel);

    QWidget *conferenceAdminActionsView() const { return m_adminActions; }
    QWidget *conferenceMemberActionsView() const { return m_memberActions; }
    TVXMouseOverButton *hangupButton() const { return m_hangup; }
    TVXMouseOverButton *leaveButton() const { return m_leave; }
    TVXMouseOverButton *resumeButton() const { return m_resume; }
    TVXMouseOverButton *muteButton() const { return m_mute; }
    TVXElidingLabel *nameLabel() const { return m_name; }

    Q_INVOKABLE void hangup();
    Q_INVOKABLE void leave();
    Q_INVOKABLE void resume();
    Q_INVOKABLE void wantToTalk();
    Q_INVOKABLE void allCanSpeak();
    Q_INVOKABLE void allCanListen();

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void refresh();

private:
    void layoutContent();

    TVXViewModelBinding<ConferenceCallEggViewModel> m_viewModel;
    TVXCallManagerAvatarImageView *m_avatar;
    TVXElidingLabel *m_name;
    TVXElidingLabel *m_role;
    TVXMouseOverButton *m_hangup;
    TVXMouseOverButton *m_leave;
    TVXMouseOverButton *m_resume;
    QWidget *m_adminActions;
    QWidget *m_memberActions;
    TVXMouseOverButton *m_mute;
};
