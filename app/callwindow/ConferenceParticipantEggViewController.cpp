/*
 * Draws one conference participant as a tile and turns clicks on it into calls on the view model.
 * setViewModel() ties the model's changes to refresh(), which copies the model's state into
 * labels, picture and buttons and ends in layoutContent(), where the children are placed. A click
 * runs the other way: it calls the model and leaves the drawing alone until the model announces a
 * change. Without a model, refresh() hides the big button and disables the switches, but leaves
 * the texts and pictures as they were.
 */
#include "ConferenceParticipantEggViewController.h"

#include "CallWindowDrawing.h"
#include "ConferenceParticipantEggViewModel.h"
#include "TVXCallManagerAvatarImageView.h"
#include "TVXMouseOverButton.h"
#include "TVXTheme.h"

namespace {

constexpr int BigButtonSize = 44;
constexpr int SwitchSize = 22;

} // namespace

ConferenceParticipantEggViewController::ConferenceParticipantEggViewController(QWidget *parent)
    : CallEggView(parent), m_avatar(new TVXCallManagerAvatarImageView(this)), m_name(new TVXElidingLabel(this)),
      m_number(new TVXElidingLabel(this)),
      m_hangup(makeCallButton(this, QStringLiteral("callm_button_hangup"), BigButtonSize, tr("Remove from Conference"))),
      m_mute(makeCallButton(this, QStringLiteral("callm_button_mute"), SwitchSize, tr("Mute"))),
      m_listen(makeCallButton(this, QStringLiteral("callm_button_listen"), SwitchSize, tr("Listening")))
{
    setObjectName(QStringLiteral("ConferenceParticipantEggViewController"));
    setStyle(CallEggStyleActive);
    setPosition(m_eggPosition);
    setHasSeparatorLine(false);
    setSmallButtonHidden(true);
    m_avatar->setOverlayIsBadge(true);
    QFont name = font();
    name.setPointSizeF(13);
    name.setBold(true);
    m_name->setFont(name);
    QFont number = font();
    number.setPointSizeF(11);
    m_number->setFont(number);
    m_name->setTextColor(tvx_lightBackgroundLabelColor());
    m_number->setTextColor(tvx_lightBackgroundSecondaryLabelColor());
    connect(m_hangup, &QAbstractButton::clicked, this, &ConferenceParticipantEggViewController::hangup);
    // Asks for the opposite of what the model reports at the moment of the click. The model stores
    // nothing on a request, so two clicks before the next record arrives ask for the same value
    // twice.
    connect(m_mute, &QAbstractButton::clicked, this, [this] {
        if (m_viewModel && m_viewModel->isAdmin())
            m_viewModel->setMuted(!m_viewModel->isMuted());
    });
    connect(m_listen, &QAbstractButton::clicked, this, [this] {
        if (m_viewModel && m_viewModel->isAdmin())
            m_viewModel->setListening(!m_viewModel->isListening());
    });
    refresh();
}

void ConferenceParticipantEggViewController::setViewModel(ConferenceParticipantEggViewModel *viewModel)
{
    if (viewModel == m_viewModel)
        return;
    // The slot is given as text, which the compiler does not check: a renamed refresh() has to be
    // renamed here as well.
    m_viewModel.bindEveryChange(viewModel, this, "refresh()");
}

void ConferenceParticipantEggViewController::setEggPosition(int position)
{
    m_eggPosition = position;
    setPosition(position);
}

void ConferenceParticipantEggViewController::refresh()
{
    ConferenceParticipantEggViewModel *model = m_viewModel;
    // The big button is the administrator's.
    const bool admin = model && model->isAdmin();
    // Set before layoutContent() runs below, because the place of the switches depends on whether
    // the big button is hidden.
    setBigButtonHidden(!admin);
    m_hangup->setVisible(admin);
    m_mute->setEnabled(admin);
    m_listen->setEnabled(admin);
    if (model) {
        m_avatar->setImage(model->avatarImage());
        const QString overlay = model->overlayImageName();
        // An empty name means no overlay; the null image takes away one left from an earlier
        // state.
        m_avatar->setOverlayImage(overlay.isEmpty() ? QImage() : callWindowImage(overlay));
        m_name->setText(model->name());
        m_number->setText(model->number());
        const bool muted = model->isMuted(), listening = model->isListening();
        setCallButtonImage(m_mute, muted ? QStringLiteral("callm_button_mute_on") : QStringLiteral("callm_button_mute"),
                           SwitchSize);
        setCallButtonImage(
            m_listen, listening ? QStringLiteral("callm_button_listen") : QStringLiteral("callm_button_listen_off"), SwitchSize);
        m_mute->setToolTip(muted ? tr("Muted") : tr("Not Muted"));
        m_listen->setToolTip(listening ? tr("Listening") : tr("Not Listening"));
    }
    layoutContent();
}

void ConferenceParticipantEggViewController::layoutContent()
{
    const QRect socket = singleSocketRect();
    // QRect::center() rounds down for an even size: a socket from 0 with width 44 has its centre
    // at 21. Adding 1 gives 22, and subtracting half of a 44 wide button puts it at exactly 0.
    const QPoint centre = socket.center() + QPoint(1, 1);
    m_hangup->move(centre - QPoint(m_hangup->width() / 2, m_hangup->height() / 2));
    // The row is laid out from the right. With the big button hidden and a width of 300, the
    // switches end at 286, listen starts at 264, mute at 238, and the texts get 238 - 6 - 80 =
    // 152.
    const int switchesRight = (isBigButtonHidden() ? width() - 14 : socket.left() - 6);
    m_listen->move(switchesRight - SwitchSize, centre.y() - SwitchSize / 2);
    m_mute->move(switchesRight - 2 * SwitchSize - 4, centre.y() - SwitchSize / 2);
    m_avatar->move(13, 9);
    // On a narrow tile the difference turns negative; the texts then get width 0.
    const int textWidth = std::max(0, m_mute->x() - 6 - 80);
    m_name->setGeometry(80, 17, textWidth, 20);
    m_number->setGeometry(80, 38, textWidth, 17);
}

void ConferenceParticipantEggViewController::resizeEvent(QResizeEvent *event)
{
    CallEggView::resizeEvent(event);
    layoutContent();
}

void ConferenceParticipantEggViewController::hangup()
{
    if (m_viewModel)
        m_viewModel->hangup();
}
