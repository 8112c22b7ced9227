/*
 * Runs the window that shows a call's video and the floating toolbar for controlling the partner's
 * screen. The view model's remote-control flag decides whether the toolbar exists, while an event
 * filter on the window, its content and the toolbar keeps the toolbar placed and shown along with
 * the window. The toolbar's buttons come back as signals that send commands through the view
 * model. Hiding the window by any route but minimising is reported with windowWillClose.
 */
#include "VideoWindowController.h"

#include "RenderView.h"
#include "TVXThemeWindow.h"
#include "VideoRemoteControlToolbar.h"
#include "VideoWrapperView.h"

#include <QEvent>

VideoWindowController::VideoWindowController(QObject *parent)
    : QObject(parent), m_window(std::make_unique<TVXThemeWindow>()), m_wrapper(new VideoWrapperView)
{
    m_window->setObjectName(QStringLiteral("VideoWindow"));
    m_window->setIdentifier(QStringLiteral("VideoWindow"));
    m_window->setTitle(tr("Video"));
    // No separator line under the title.
    m_window->setTitlebarSeparator(false);
    m_window->setContentView(m_wrapper);
    // The wanted 640 by 360 is the size of the video area; the window itself is made larger by
    // whatever its frame takes.
    m_window->resize(m_window->frameSizeForContentSize(QSize(640, 360)));
    m_window->installEventFilter(this);
    m_wrapper->installEventFilter(this);
}

// Hanging from the top edge of the video, centred.
void VideoWindowController::placeToolbar()
{
    // The toolbar is a top-level window, so its place must be in global coordinates. With a
    // wrapper 640 wide and a toolbar 200 wide it starts 220 pixels from the wrapper's left edge.
    if (m_toolbar)
        m_toolbar->move(m_wrapper->mapToGlobal(QPoint((m_wrapper->width() - m_toolbar->width()) / 2, 0)));
}

VideoWindowController::~VideoWindowController()
{
    // The window is a member and is destroyed only after this body. Events it sends while going
    // down would otherwise reach eventFilter when other members are already destroyed.
    m_window->removeEventFilter(this);
    m_wrapper->removeEventFilter(this);
}

bool VideoWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // A hide that comes with minimising is not a close, so it neither hides the toolbar here nor
    // emits windowWillClose.
    if (watched == m_window.get() && event->type() == QEvent::Hide && !m_window->isMinimized()) {
        if (m_toolbar)
            m_toolbar->hide();
        emit windowWillClose();
    }
    // The toolbar does not move with the window by itself, so each move places it again. On show
    // it is placed first and shown second, which keeps it from flashing at its old spot.
    if (watched == m_window.get() && (event->type() == QEvent::Move || event->type() == QEvent::Show)) {
        placeToolbar();
        if (m_toolbar && event->type() == QEvent::Show)
            m_toolbar->show();
    }
    // Collapsed to its latch or expanded again, the toolbar stays centred.
    if ((watched == m_wrapper || (m_toolbar && watched == m_toolbar)) && event->type() == QEvent::Resize)
        placeToolbar();
    return QObject::eventFilter(watched, event);
}

void VideoWindowController::setViewModel(VideoWindowViewModel *viewModel)
{
    if (viewModel == m_viewModel)
        return;
    m_viewModel.bind(
        viewModel,
        [this](VideoWindowViewModel *model) {
            return QList<QMetaObject::Connection>{connect(model, &VideoWindowViewModel::remoteControlEnabledChanged, this,
                                                          &VideoWindowController::remoteControlEnabledChanged)};
        },
        [this, viewModel] {
            // The signal reports only changes, so the flag the new model already has is applied by
            // hand.
            if (viewModel)
                remoteControlEnabledChanged();
            m_wrapper->setViewModel(viewModel ? viewModel->videoWrapperViewViewModel() : nullptr);
        });
}

void VideoWindowController::remoteControlEnabledChanged()
{
    if (m_viewModel && m_viewModel->isRemoteControlEnabled())
        showToolbar();
    else
        removeToolbar();
}

void VideoWindowController::showToolbar()
{
    // Safe to repeat: a toolbar that exists is kept, so its signals are connected once.
    if (m_toolbar)
        return;
    // A window of its own over the video window: an OpenGL render view draws in a native window that would cover a
    // child widget.
    m_toolbar = new VideoRemoteControlToolbarViewController(m_window.get());
    // As a tool window it stays above its parent, and with the focus refused and no activation on
    // show the keyboard stays with the video window.
    m_toolbar->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    m_toolbar->setAttribute(Qt::WA_ShowWithoutActivating);
    connect(m_toolbar, &VideoRemoteControlToolbarViewController::selectScreenRequested, this,
            &VideoWindowController::selectScreen);
    connect(m_toolbar, &VideoRemoteControlToolbarViewController::disableRemoteControlRequested, this,
            &VideoWindowController::disableRemoteControl);
    connect(m_toolbar, &VideoRemoteControlToolbarViewController::disableScreenSharingRequested, this,
            &VideoWindowController::disableScreenSharing);
    m_toolbar->installEventFilter(this);
    // For a window not yet visible the toolbar is only placed; the window's Show event, handled in
    // eventFilter, brings it up later.
    placeToolbar();
    if (m_window->isVisible())
        m_toolbar->show();
}

void VideoWindowController::removeToolbar()
{
    // disableRemoteControl gets here from the toolbar's own signal, so the toolbar must not be
    // deleted on the spot. It vanishes at once and is deleted later, and with the pointer cleared
    // showToolbar can make a new one meanwhile.
    if (m_toolbar) {
        m_toolbar->hide();
        m_toolbar->deleteLater();
    }
    m_toolbar = nullptr;
}

void VideoWindowController::showWindow()
{
    TVXShowWindow(m_window.get());
    placeToolbar();
    if (m_toolbar)
        m_toolbar->show();
}

void VideoWindowController::close()
{
    m_window->close();
}

void VideoWindowController::toggleFullScreen()
{
    m_window->toggleFullScreen();
}

void VideoWindowController::selectScreen()
{
    if (m_viewModel)
        m_viewModel->sendRemoteControlEvent(RemoteControlEvent::commandEvent(RemoteControlEvent::CommandName::SelectScreen));
}

void VideoWindowController::disableRemoteControl()
{
    if (m_viewModel)
        m_viewModel->sendRemoteControlEvent(
            RemoteControlEvent::commandEvent(RemoteControlEvent::CommandName::DisableRemoteControl));
    // The toolbar goes without waiting for the partner to answer or for the view model's flag to
    // change.
    removeToolbar();
}

void VideoWindowController::disableScreenSharing()
{
    if (m_viewModel)
        m_viewModel->sendRemoteControlEvent(RemoteControlEvent::commandEvent(RemoteControlEvent::CommandName::StopScreenSharing));
    // The toolbar is not removed here; the hide event of the closing window hides it.
    close();
}
