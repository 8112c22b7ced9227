/*
 * Shows the user's own conference tile and passes its clicks to the view model. Each change of the
 * model runs refresh(), which rereads the whole model, sets texts, images and visibility, and ends
 * in layoutContent(), because the placement depends on which buttons are visible. Clicks go the
 * other way, from a button through a method here to the model, and the tile does not alter its own
 * look on a click. The children are placed by hand, so a resize runs layoutContent() too.
 */
#include "ConferenceCallEggViewController.h"

#include "CallWindowDrawing.h"
#include "ConferenceCallEggViewModel.h"
#include "TVXCallManagerAvatarImageView.h"
#include "TVXMouseOverButton.h"
#include "TVXTheme.h"

#include <QHBoxLayout>

namespace {

constexpr int BigButtonSize = 44;
constexpr int ActionButtonSize = 26;

// Puts the buttons in a row and sizes the row to fit them. Two action buttons give 26 + 4 + 26 =
// 56 points, a width layoutContent() relies on when it places the row. The buttons arrive without
// a parent; adding them to the layout makes them children of the row, which then owns them.
QWidget *actionsView(QWidget *parent, const QList<QWidget *> &buttons)
{
    auto *view = new QWidget(parent);
    auto *row = new QHBoxLayout(view);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (QWidget *button : buttons)
        row->addWidget(button);
    view->adjustSize();
    return view;
}

} // namespace

ConferenceCallEggViewController::ConferenceCallEggViewController(QWidget *parent)
    : CallEggView(parent), m_avatar(new TVXCallManagerAvatarImageView(this)), m_name(new TVXElidingLabel(this)),
      m_role(new TVXElidingLabel(this)),
      m_hangup(makeCallButton(this, QStringLiteral("callm_button_hangup"), BigButtonSize, tr("End Conference"))),
      m_leave(makeCallButton(this, QStringLiteral("callm_button_leave"), BigButtonSize, tr("Leave Conference"))),
      m_resume(makeCallButton(this, QStringLiteral("callm_button_resume"), BigButtonSize, tr("Rejoin Conference"))),
      m_adminActions(actionsView(
          this,
          {makeCallButton(nullptr, QStringLiteral("callm_button_allcanspeak"), ActionButtonSize, tr("Everybody May Speak")),
           makeCallButton(nullptr, QStringLiteral("callm_button_allcanlisten"), ActionButtonSize, tr("Everybody Listens"))})),
      m_memberActions(actionsView(
          this, {makeCallButton(nullptr, QStringLiteral("callm_button_wanttotalk"), ActionButtonSize, tr("Ask to Speak"))})),
      m_mute(makeCallButton(this, QStringLiteral("callm_button_mute"), ActionButtonSize, tr("Mute")))
{
    setObjectName(QStringLiteral("ConferenceCallEggViewController"));
    setPosition(CallEggPositionTop);
    setStyle(CallEggStylePassive);
    setHasSeparatorLine(false);
    setSmallButtonHidden(true);
    setBigButtonHidden(false);
    QFont name = font();
    name.setPointSizeF(13);
    name.setBold(true);
    m_name->setFont(name);
    QFont role = font();
    role.setPointSizeF(11);
    m_role->setFont(role);
    m_name->setTextColor(tvx_labelColor());
    m_role->setTextColor(tvx_labelColor());
    // Finds a row's buttons in the order they were added, so the indexes below follow the lists in
    // the initialisers: 0 is "Everybody May Speak" and 1 is "Everybody Listens". Reordering a list
    // without these indexes would swap the actions.
    const auto buttons = [](QWidget *view) { return view->findChildren<TVXMouseOverButton *>(); };
    connect(buttons(m_adminActions).at(0), &QAbstractButton::clicked, this, &ConferenceCallEggViewController::allCanSpeak);
    connect(buttons(m_adminActions).at(1), &QAbstractButton::clicked, this, &ConferenceCallEggViewController::allCanListen);
    connect(buttons(m_memberActions).at(0), &QAbstractButton::clicked, this, &ConferenceCallEggViewController::wantToTalk);
    connect(m_hangup, &QAbstractButton::clicked, this, &ConferenceCallEggViewController::hangup);
    connect(m_leave, &QAbstractButton::clicked, this, &ConferenceCallEggViewController::leave);
    connect(m_resume, &QAbstractButton::clicked, this, &ConferenceCallEggViewController::resume);
    // Asks for the opposite of the state the model reports now. The icon and tool tip change in
    // refresh(), once the model announces the new state.
    connect(m_mute, &QAbstractButton::clicked, this, [this] {
        if (m_viewModel)
            m_viewModel->setMuted(!m_viewModel->isMuted());
    });
    // No model is bound yet, so this hides the action buttons and gives the children their first
    // positions.
    refresh();
}

void ConferenceCallEggViewController::setViewModel(ConferenceCallEggViewModel *viewModel)
{
    if (viewModel == m_viewModel)
        return;
    // The slot is given as text, so renaming refresh() means changing this string as well; the
    // compiler does not connect the two.
    m_viewModel.bindEveryChange(viewModel, this, "refresh()");
}

void ConferenceCallEggViewController::refresh()
{
    ConferenceCallEggViewModel *model = m_viewModel;
    if (model) {
        const QImage avatar = model->avatarImage();
        m_avatar->setImage(avatar.isNull() ? callWindowImage(QStringLiteral("call_egg_dummy_avatar")) : avatar);
        const QString overlay = model->overlayImageName();
        m_avatar->setOverlayImage(overlay.isEmpty() ? QImage() : callWindowImage(overlay));
        m_name->setText(model->name());
        m_role->setText(model->isAdmin() ? tr("Leader") : tr("Participant"));
        // The three big buttons share one spot, and the model's conditions let at most one show.
        // An active administrator gets hang up, the administrator's actions and mute; an active
        // member gets leave, the wish to speak and mute; an inactive conference leaves just
        // rejoin.
        m_hangup->setVisible(!model->isHangupButtonHidden());
        m_leave->setVisible(!model->isLeaveButtonHidden());
        m_resume->setVisible(!model->isResumeButtonHidden());
        m_adminActions->setVisible(!model->isHangupButtonHidden());
        m_memberActions->setVisible(!model->isLeaveButtonHidden());
        // The user's leg can be muted while it takes part.
        m_mute->setVisible(model->isResumeButtonHidden());
        setCallButtonImage(m_mute,
                           model->isMuted() ? QStringLiteral("callm_button_mute_on") : QStringLiteral("callm_button_mute"),
                           ActionButtonSize);
        m_mute->setToolTip(model->isMuted() ? tr("Unmute") : tr("Mute"));
    } else {
        // Without a model there is nothing to act on, so every button goes, while the picture and
        // the labels keep what they last showed.
        for (QWidget *widget :
             {static_cast<QWidget *>(m_hangup), static_cast<QWidget *>(m_leave), static_cast<QWidget *>(m_resume), m_adminActions,
              m_memberActions, static_cast<QWidget *>(m_mute)})
            widget->hide();
    }
    layoutContent();
}

void ConferenceCallEggViewController::layoutContent()
{
    const QRect socket = singleSocketRect();
    // QRect::center() rounds down from the last pixel inside, hence the added point. In a socket
    // 50 wide starting at 0 it gives 24, corrected to 25; a 44-point button then starts at 3 and
    // leaves 3 on either side.
    const QPoint centre = socket.center() + QPoint(1, 1);
    for (QWidget *button : {m_hangup, m_leave, m_resume})
        button->move(centre - QPoint(button->width() / 2, button->height() / 2));
    // The name across the tile; below it the role, and the actions with the mute switch at the right, so that a
    // long name is not cut short by the buttons.
    const int textRight = socket.left() - 6;
    constexpr int SecondRowCentre = 47;
    int right = textRight;
    // Places a widget against the right edge still free and moves that edge past it with a gap of
    // 6. The test is isVisibleTo(this) because isVisible() is false for every child while the tile
    // itself is not on screen. Hidden widgets take no room.
    const auto placeLeft = [&](QWidget *widget) {
        if (!widget->isVisibleTo(this))
            return;
        widget->adjustSize();
        right -= widget->width();
        widget->move(right, SecondRowCentre - widget->height() / 2);
        right -= 6;
    };
    // The first one placed stands furthest right. With textRight at 240, the administrator's row
    // starts at 184 and mute at 152, which leaves the edge at 146 and the role 66 points from its
    // start at 80.
    placeLeft(m_adminActions);
    placeLeft(m_memberActions);
    placeLeft(m_mute);
    m_avatar->move(13, 9);
    // The name may run to the socket, the role just to the leftmost button. The lower bound of 0
    // keeps a narrow tile from producing a negative width.
    m_name->setGeometry(80, 13, std::max(0, textRight - 80), 20);
    m_role->setGeometry(80, SecondRowCentre - 8, std::max(0, right - 80), 17);
}

void ConferenceCallEggViewController::resizeEvent(QResizeEvent *event)
{
    CallEggView::resizeEvent(event);
    layoutContent();
}

// The button connections outlast any one model, so this and the methods below test for a model and
// do nothing without one.
void ConferenceCallEggViewController::hangup()
{
    if (m_viewModel)
        m_viewModel->hangup();
}

void ConferenceCallEggViewController::leave()
{
    if (m_viewModel)
        m_viewModel->leave();
}

void ConferenceCallEggViewController::resume()
{
    if (m_viewModel)
        m_viewModel->resume();
}

void ConferenceCallEggViewController::wantToTalk()
{
    if (m_viewModel)
        m_viewModel->wantToTalk();
}

void ConferenceCallEggViewController::allCanSpeak()
{
    if (m_viewModel)
        m_viewModel->allCanSpeak();
}

void ConferenceCallEggViewController::allCanListen()
{
    if (m_viewModel)
        m_viewModel->allCanListen();
}
