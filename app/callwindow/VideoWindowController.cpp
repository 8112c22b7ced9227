#include "VideoWindowController.h"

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
    m_window->resize(m_window->frameSizeForContentSize(QSize(640, 360)));
    m_window->installEventFilter(this);
    m_wrapper->installEventFilter(this);
}

// Hanging from the top edge, centred.
void VideoWindowController::placeToolbar()
{
    if (m_toolbar)
        m_toolbar->move((m_wrapper->width() - m_toolbar->width()) / 2, 0);
}

VideoWindowController::~VideoWindowController()
{
    m_window->removeEventFilter(this);
    m_wrapper->removeEventFilter(this);
}

bool VideoWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window.get() && event->type() == QEvent::Hide && !m_window->isMinimized())
        emit windowWillClose();
    if (watched == m_wrapper && event->type() == QEvent::Resize)
        placeToolbar();
    return QObject::eventFilter(watched, event);
}

void VideoWindowController::setViewModel(VideoWindowViewModel *viewModel)
{
    if (viewModel == m_viewModel)
        return;
    disconnect(m_remoteControlObservation);
    m_viewModel = viewModel;
    if (viewModel) {
        m_remoteControlObservation = connect(viewModel, &VideoWindowViewModel::remoteControlEnabledChanged, this,
                                             &VideoWindowController::remoteControlEnabledChanged);
        remoteControlEnabledChanged();
    }
    m_wrapper->setViewModel(viewModel ? viewModel->videoWrapperViewViewModel() : nullptr);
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
    if (m_toolbar)
        return;
    m_toolbar = new VideoRemoteControlToolbarViewController(m_wrapper);
    connect(m_toolbar, &VideoRemoteControlToolbarViewController::selectScreenRequested, this,
            &VideoWindowController::selectScreen);
    connect(m_toolbar, &VideoRemoteControlToolbarViewController::disableRemoteControlRequested, this,
            &VideoWindowController::disableRemoteControl);
    connect(m_toolbar, &VideoRemoteControlToolbarViewController::disableScreenSharingRequested, this,
            &VideoWindowController::disableScreenSharing);
    placeToolbar();
    m_toolbar->raise();
    m_toolbar->show();
}

void VideoWindowController::removeToolbar()
{
    if (m_toolbar)
        m_toolbar->deleteLater();
    m_toolbar = nullptr;
}

void VideoWindowController::showWindow()
{
    TVXShowWindow(m_window.get());
    placeToolbar();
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
    removeToolbar();
}

void VideoWindowController::disableScreenSharing()
{
    if (m_viewModel)
        m_viewModel->sendRemoteControlEvent(RemoteControlEvent::commandEvent(RemoteControlEvent::CommandName::StopScreenSharing));
    close();
}
