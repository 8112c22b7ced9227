#pragma once

#include "CallEggView.h"
#include "CallEggViewControllerProtocol.h"
#include "TVXViewModelBinding.h"

#include <QMetaObject>
#include <QPointer>

#include "ConferenceParticipantEggViewModel.h"
class TVXCallManagerAvatarImageView;
class TVXElidingLabel;
class TVXMouseOverButton;

// The tile of another participant of the user's conference room: picture with the speaking overlay, name and
// number, the muted and listening switches and, shown only to the room's administrator, the button that removes
// the participant (the switches, too, act only for the administrator).
//
// Main thread only.
class ConferenceParticipantEggViewController : public CallEggView, public CallEggViewControllerProtocol {
    Q_OBJECT
    Q_PROPERTY(int eggPosition READ eggPosition WRITE setEggPosition)
public:
    explicit ConferenceParticipantEggViewController(QWidget *parent = nullptr);

    ConferenceParticipantEggViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(ConferenceParticipantEggViewModel *viewModel);
    int eggPosition() const override { return m_eggPosition; }
    void setEggPosition(int position) override;

    TVXMouseOverButton *hangupButton() const { return m_hangup; }
    TVXMouseOverButton *muteButton() const { return m_mute; }
    TVXMouseOverButton *listenButton() const { return m_listen; }
    TVXElidingLabel *nameLabel() const { return m_name; }
    TVXElidingLabel *numberLabel() const { return m_number; }
    TVXCallManagerAvatarImageView *avatarImageView() const { return m_avatar; }

    Q_INVOKABLE void hangup();

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void refresh();

private:
    void layoutContent();

    TVXViewModelBinding<ConferenceParticipantEggViewModel> m_viewModel;
    int m_eggPosition = CallEggPositionMiddle;
    TVXCallManagerAvatarImageView *m_avatar;
    TVXElidingLabel *m_name;
    TVXElidingLabel *m_number;
    TVXMouseOverButton *m_hangup;
    TVXMouseOverButton *m_mute;
    TVXMouseOverButton *m_listen;
};
