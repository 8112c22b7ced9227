#pragma once

#include "CallEggView.h"
#include "CallEggViewControllerProtocol.h"
#include "TVXViewModelBinding.h"

#include <QMetaObject>
#include <QPointer>

#include "CallEggViewModel.h"
class TVXCallManagerAvatarImageView;
class TVXElidingLabel;
class TVXMouseOverButton;

// The tile of one call party: its picture (dragged out as the call), the far party's name and number, the user's own
// line, and the accept, hang-up (big, or small beside accept or open door) and open-door buttons, all following a
// CallEggViewModel. Its view is itself: the artwork follows the model's style and button visibility, its place the
// position the stack gives it.
//
// Main thread only.
class CallEggViewController : public CallEggView, public CallEggViewControllerProtocol {
    Q_OBJECT
    Q_PROPERTY(int eggPosition READ eggPosition WRITE setEggPosition)
public:
    explicit CallEggViewController(QWidget *parent = nullptr);
    ~CallEggViewController() override;

    CallEggViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(CallEggViewModel *viewModel);
    int eggPosition() const override { return m_eggPosition; }
    void setEggPosition(int position) override;

    TVXCallManagerAvatarImageView *avatarImageView() const { return m_avatar; }
    TVXMouseOverButton *acceptButton() const { return m_accept; }
    TVXMouseOverButton *bigHangupButton() const { return m_bigHangup; }
    TVXMouseOverButton *smallHangupButton() const { return m_smallHangup; }
    TVXMouseOverButton *openDoorButton() const { return m_openDoor; }
    TVXMouseOverButton *muteButton() const { return m_mute; }
    TVXElidingLabel *remoteNameLabel() const { return m_remoteName; }
    TVXElidingLabel *remoteNumberLabel() const { return m_remoteNumber; }
    TVXElidingLabel *localLabel() const { return m_local; }

    // The actions of the tile's buttons. Accepting an ended call (a call back) also closes its window.
    Q_INVOKABLE void accept();
    Q_INVOKABLE void hangup();
    Q_INVOKABLE void openDoor();

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void refresh();

private:
    void layoutContent();
    // Logs the buttons the tile shows when they change.
    void noteShownButtons();

    TVXViewModelBinding<CallEggViewModel> m_viewModel;
    int m_eggPosition = CallEggPositionTop;
    TVXCallManagerAvatarImageView *m_avatar;
    TVXElidingLabel *m_remoteName;
    TVXElidingLabel *m_remoteNumber;
    TVXElidingLabel *m_local;
    TVXMouseOverButton *m_accept;
    TVXMouseOverButton *m_bigHangup;
    TVXMouseOverButton *m_smallHangup;
    TVXMouseOverButton *m_openDoor;
    TVXMouseOverButton *m_mute;
    QString m_shownButtons;
};
