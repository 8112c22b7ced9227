/*
 * Fills one tile from its view model and sends the button clicks back to it. A change in the model
 * runs refresh(), which copies the values into the drawing base class and the child widgets, then
 * lays them out and logs the shown buttons. The layout depends on the base class's small-button
 * flag and on which buttons are visible, so both are set before layoutContent() runs. Which
 * buttons show is decided by the model alone; this class only places them.
 */
#include "CallEggViewController.h"

#include "CallEggViewModel.h"
#include "CallProtocol.h"
#include "CallWindowDrawing.h"
#include "Log.h"
#include "TVXCallManagerAvatarImageView.h"
#include "TVXMouseOverButton.h"
#include "YXPConstants.h"

namespace {

constexpr int BigButtonSize = 44;
constexpr int SmallButtonSize = 36;
constexpr int MuteButtonSize = 22;

// Uses the widget's present size, so a widget has to be resized before it is centred.
void centre(QWidget *widget, const QPoint &centre)
{
    widget->move(centre - QPoint(widget->width() / 2, widget->height() / 2));
}

} // namespace

CallEggViewController::CallEggViewController(QWidget *parent)
    : CallEggView(parent), m_avatar(new TVXCallManagerAvatarImageView(this)), m_remoteName(new TVXElidingLabel(this)),
      m_remoteNumber(new TVXElidingLabel(this)), m_local(new TVXElidingLabel(this)),
      m_accept(makeCallButton(this, QStringLiteral("callm_button_accept"), BigButtonSize, tr("Accept"))),
      m_bigHangup(makeCallButton(this, QStringLiteral("callm_button_hangup"), BigButtonSize, tr("Hang Up"))),
      m_smallHangup(makeCallButton(this, QStringLiteral("callm_button_hangup"), SmallButtonSize, tr("Hang Up"))),
      m_openDoor(makeCallButton(this, QStringLiteral("callm_button_opendoor"), SmallButtonSize, tr("Open Door"))),
      m_mute(makeCallButton(this, QStringLiteral("callm_button_mute"), MuteButtonSize, tr("Mute")))
{
    setObjectName(QStringLiteral("CallEggViewController"));
    setHasSeparatorLine(true);
    // Nothing else in this class touches this flag, so whenever the small button is hidden the
    // single socket is painted.
    setBigButtonHidden(false);
    QFont name = font();
    name.setPointSizeF(13);
    name.setBold(true);
    m_remoteName->setFont(name);
    QFont number = font();
    number.setPointSizeF(11);
    m_remoteNumber->setFont(number);
    QFont local = font();
    local.setPointSizeF(9);
    m_local->setFont(local);
    m_avatar->setImage(callWindowImage(QStringLiteral("call_egg_dummy_avatar")));
    connect(m_accept, &QAbstractButton::clicked, this, &CallEggViewController::accept);
    connect(m_bigHangup, &QAbstractButton::clicked, this, &CallEggViewController::hangup);
    connect(m_smallHangup, &QAbstractButton::clicked, this, &CallEggViewController::hangup);
    connect(m_openDoor, &QAbstractButton::clicked, this, &CallEggViewController::openDoor);
    // Toggles from the model's current value, not from a state kept in the button, so a mute
    // changed elsewhere is still reversed correctly.
    connect(m_mute, &QAbstractButton::clicked, this, [this] {
        if (m_viewModel)
            m_viewModel->setMute(!m_viewModel->mute());
    });
    // There is no model yet, so this only lays out the empty tile.
    refresh();
}

CallEggViewController::~CallEggViewController() = default;

void CallEggViewController::setViewModel(CallEggViewModel *viewModel)
{
    if (viewModel == m_viewModel)
        return;
    // The avatar view takes its drag data from the same model the tile shows, so the two are
    // switched together.
    m_avatar->setPasteboardWriter(viewModel);
    // The slot is given as text, so a rename of refresh() has to be carried over here by hand.
    m_viewModel.bindEveryChange(viewModel, this, "refresh()");
}

void CallEggViewController::setEggPosition(int position)
{
    // Kept beside the base class's own position: setPosition() called directly changes the drawing
    // but not eggPosition().
    m_eggPosition = position;
    setPosition(position);
}

void CallEggViewController::refresh()
{
    CallEggViewModel *model = m_viewModel;
    if (!model) {
        // Without a model the tile keeps what it showed.
        layoutContent();
        return;
    }
    setStyle(model->eggStyle());
    // Has to come before layoutContent(), which reads this flag to choose the separator's width,
    // the accept button's size and the socket.
    setSmallButtonHidden(model->isSmallHangupButtonHidden());
    const QImage avatar = model->avatarImage();
    m_avatar->setImage(avatar.isNull() ? callWindowImage(QStringLiteral("call_egg_dummy_avatar")) : avatar);
    const QString overlay = model->overlayImageName();
    m_avatar->setOverlayImage(overlay.isEmpty() ? QImage() : callWindowImage(overlay));
    m_remoteName->setText(model->remoteName());
    m_remoteName->setTextColor(model->labelColor());
    m_remoteNumber->setText(model->remoteNumber());
    m_remoteNumber->setTextColor(model->secondaryLabelColor());
    // Trimming removes the joining space when one part is missing: an empty name and "12" give
    // "12".
    m_local->setText(QStringList{model->localName(), model->localNumber()}.join(QLatin1Char(' ')).trimmed());
    m_local->setTextColor(model->secondaryLabelColor());
    m_accept->setVisible(!model->isAcceptButtonHidden());
    m_bigHangup->setVisible(!model->isBigHangupButtonHidden());
    m_smallHangup->setVisible(!model->isSmallHangupButtonHidden());
    m_openDoor->setVisible(!model->isOpenDoorButtonHidden());
    m_mute->setVisible(model->canMute());
    const bool muted = model->mute();
    setCallButtonImage(m_mute, muted ? QStringLiteral("callm_button_mute_on") : QStringLiteral("callm_button_mute"),
                       MuteButtonSize);
    m_mute->setToolTip(muted ? tr("Unmute") : tr("Mute"));
    // An ended call is called back with the accept button.
    m_accept->setToolTip(CallProtocol(model->call()).state() == YXPCallStateHangup ? tr("Call Back") : tr("Accept"));
    layoutContent();
    noteShownButtons();
}

void CallEggViewController::noteShownButtons()
{
    QStringList shown;
    // isHidden() tells whether the button itself was hidden, so the list is also right while the
    // tile's window is not on screen, when isVisible() would be false for all of them.
    for (const auto &[button, name] : {std::pair{m_accept, "accept"},
                                       {m_openDoor, "open door"},
                                       {m_smallHangup, "small hang up"},
                                       {m_bigHangup, "hang up"},
                                       {m_mute, "mute"}})
        if (!button->isHidden())
            shown.append(QLatin1String(name));
    const QString buttons = shown.join(QLatin1String(", "));
    // refresh() runs on changes that leave the buttons alone, and those log nothing. As the
    // remembered text starts out empty, a first refresh without buttons is not logged either.
    if (buttons == m_shownButtons)
        return;
    m_shownButtons = buttons;
    TVX_LOG_DEBUG("Call {} shows the buttons {}.", m_viewModel ? CallProtocol(m_viewModel->call()).id() : QString(), buttons);
}

void CallEggViewController::layoutContent()
{
    const QRect separator = separatorRect();
    m_avatar->move(13, 9);
    m_remoteName->setGeometry(80, 11, separator.width(), 20);
    m_remoteNumber->setGeometry(80, 31, separator.width(), 17);
    // Leaves room for the mute button and a gap of 4: a separator of 180 gives the label 154.
    // isVisibleTo() also works before the window is shown. On a very narrow tile the difference
    // can fall below zero, hence the limit in the next line.
    const int localWidth = separator.width() - (m_mute->isVisibleTo(this) ? MuteButtonSize + 4 : 0);
    m_local->setGeometry(80, 53, std::max(0, localWidth), 15);
    // right() is the last point inside the rectangle, so 1 is added to reach its edge. With a
    // separator from 80 to 260, the mute button starts at 238 and ends flush with it.
    m_mute->move(separator.right() + 1 - MuteButtonSize, 50);
    // Accept is big on a socket of its own, small beside hang-up.
    const int acceptSize = isSmallButtonHidden() ? BigButtonSize : SmallButtonSize;
    // The image is made anew only when the size really changes. This comes before the centring
    // below, which depends on the button's width.
    if (m_accept->width() != acceptSize) {
        m_accept->setFixedSize(acceptSize, acceptSize);
        setCallButtonImage(m_accept, QStringLiteral("callm_button_accept"), acceptSize);
    }
    if (isSmallButtonHidden()) {
        // One button on the single socket: hang up, or accept on its own.
        const QPoint single = singleSocketRect().center() + QPoint(1, 1);
        centre(m_bigHangup, single);
        centre(m_accept, single);
        // The three can share one spot because the model shows just one of them while the small
        // hang-up button is hidden.
        centre(m_openDoor, single);
    } else {
        // Accept or open the door on the left, hang up on the right.
        const QRect pair = pairSocketRect();
        const QPoint left(pair.left() + 22, pair.center().y() + 1);
        // Both buttons sit 22 points in from their end of the socket; 21 is used here because
        // right() is already one point inside the edge.
        const QPoint right(pair.right() - 21, pair.center().y() + 1);
        centre(m_accept, left);
        centre(m_openDoor, left);
        centre(m_smallHangup, right);
        centre(m_bigHangup, right);
    }
}

void CallEggViewController::resizeEvent(QResizeEvent *event)
{
    CallEggView::resizeEvent(event);
    // The separator and the sockets are measured from the tile's width, so everything on top of
    // them has to move along.
    layoutContent();
}

void CallEggViewController::accept()
{
    if (!m_viewModel)
        return;
    // The model is tested again after this call, since accept() runs other code that may let go of
    // it. The test against window() keeps a tile that is itself the top-level widget from closing
    // itself.
    m_viewModel->accept();
    // A call back: the ended call's window goes.
    if (m_viewModel && CallProtocol(m_viewModel->call()).state() == YXPCallStateHangup && window() != this)
        window()->close();
}

void CallEggViewController::hangup()
{
    if (m_viewModel)
        m_viewModel->hangup();
}

void CallEggViewController::openDoor()
{
    if (m_viewModel)
        m_viewModel->openDoor();
}
