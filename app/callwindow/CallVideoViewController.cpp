/*
 * Places one render view either inline in the call window or in a separate video window, and sizes
 * the area to match. A changed frame sink from the view model reaches setVideoSink(), which makes
 * a new render view, then setVideoView(), which disposes of the old one and starts the new one
 * inline. From there a click, a double click or the partner's remote control permission moves it.
 * The view's parent widget tells where the video is and no separate flag is kept, so a move must
 * change the parent before it sets the height.
 */
#include "CallVideoViewController.h"

#include "CallWindowImages.h"
#include "RenderView.h"
#include "TVXTheme.h"
#include "TVXThemeWindow.h"
#include "VideoWindowController.h"
#include "VideoWrapperView.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

void CallVideoView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), tvx_callManagerTitleBackgroundColor());
    painter.setPen(tvx_callManagerTitleBorderColor());
    painter.drawLine(0, 0, 0, height());
    // The last pixel column is width() - 1: 299 for a width of 300.
    painter.drawLine(width() - 1, 0, width() - 1, height());
}

void CallVideoView::mouseDoubleClickEvent(QMouseEvent *event)
{
    QWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}

CallVideoControlsViewController::CallVideoControlsViewController(QWidget *parent)
    : QWidget(parent), m_toggle(new QToolButton(this)), m_window(new QToolButton(this))
{
    setObjectName(QStringLiteral("CallVideoControlsViewController"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(2);
    m_toggle->setObjectName(QStringLiteral("toggleViedeoButton"));
    m_toggle->setCheckable(true);
    m_toggle->setArrowType(Qt::DownArrow);
    m_toggle->setAutoRaise(true);
    m_toggle->setToolTip(tr("Hide Video"));
    m_window->setObjectName(QStringLiteral("videoWindowButton"));
    m_window->setIcon(QIcon(QPixmap::fromImage(callWindowImage(QStringLiteral("callm_video_window")))));
    m_window->setIconSize(QSize(12, 12));
    m_window->setAutoRaise(true);
    m_window->setToolTip(tr("Show Video in a Window"));
    for (QToolButton *button : {m_toggle, m_window})
        button->setFixedSize(18, 18);
    layout->addWidget(m_toggle);
    layout->addStretch();
    layout->addWidget(m_window);
    setFixedHeight(CallVideoViewController::ControlsHeight);
    // toggled also fires for setChecked(), so the arrow stays right when the controller resets the
    // button.
    connect(m_toggle, &QToolButton::toggled, this,
            [this](bool on) { m_toggle->setArrowType(on ? Qt::RightArrow : Qt::DownArrow); });
    // The user's click acts; a state set by the controller does not.
    connect(m_toggle, &QToolButton::clicked, this, &CallVideoControlsViewController::collapsedToggled);
    // The signal comes first, so the video has left for the window before the toggle is reset.
    // setChecked() emits toggled but not clicked, so the reset turns the arrow down without asking
    // the area to expand.
    connect(m_window, &QToolButton::clicked, this, [this] {
        emit moveVideoToWindowRequested();
        m_toggle->setChecked(false);
    });
}

CallVideoViewController::CallVideoViewController(QWidget *parent)
    : CallVideoView(parent), m_controls(new CallVideoControlsViewController(this))
{
    setObjectName(QStringLiteral("CallVideoViewController"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_controls->setGeometry(0, 0, width(), ControlsHeight);
    connect(m_controls, &CallVideoControlsViewController::moveVideoToWindowRequested, this,
            &CallVideoViewController::moveVideoToWindow);
    connect(m_controls, &CallVideoControlsViewController::collapsedToggled, this,
            [this](bool collapsed) { collapsed ? collapseVideo() : expandVideo(); });
    connect(this, &CallVideoView::doubleClicked, this, &CallVideoViewController::moveVideoToWindow);
    setAreaHeight(VideoHeight + ControlsHeight);
    // Stays hidden until a frame sink brings a render view.
    hide();
}

CallVideoViewController::~CallVideoViewController()
{
    if (m_videoWindowController) {
        // Cut first: closing could otherwise reach videoWindowWillClose() and move the video back
        // into an area that is being destroyed. The controller was made without a parent, so it is
        // deleted here.
        disconnect(m_videoWindowController, nullptr, this, nullptr);
        m_videoWindowController->close();
        delete m_videoWindowController;
    }
    // The render view is this area's, wherever it is placed.
    delete m_videoView;
}

void CallVideoViewController::setAreaHeight(int height)
{
    m_height = height;
    setFixedHeight(height);
    m_controls->setGeometry(0, 0, width(), ControlsHeight);
    // A video that sits in the window must not be moved by the area's layout. The clamp keeps the
    // height from going below 0; at 190 the video gets 170.
    if (m_videoView && m_videoView->parentWidget() == this)
        m_videoView->setGeometry(0, ControlsHeight, width(), std::max(0, height - ControlsHeight));
}

void CallVideoViewController::setViewModel(CallVideoViewModel *viewModel)
{
    // A window that already exists gets the new window model here; one made later takes it in
    // moveVideoToWindow().
    if (m_videoWindowController)
        m_videoWindowController->setViewModel(viewModel ? viewModel->videoWindowViewModel() : nullptr);
    m_viewModel.bind(
        viewModel,
        [this](CallVideoViewModel *model) {
            return QList<QMetaObject::Connection>{
                connect(model, &CallVideoViewModel::isRemoteControlEnabledChanged, this,
                        [this] {
                            // Acts when the permission is given; when it is withdrawn the video
                            // stays where it is.
                            if (m_viewModel && m_viewModel->isRemoteControlEnabled())
                                moveVideoToWindow();
                        }),
                connect(model, &CallVideoViewModel::videoStateChanged, this, [this] { setVideoSink(m_viewModel->videoSink()); })};
        },
        [this, viewModel] { setVideoSink(viewModel ? viewModel->videoSink() : nullptr); });
}

void CallVideoViewController::setVideoSink(const std::shared_ptr<TVXVideoFrameSink> &sink)
{
    // The same sink keeps its render view, so a repeated announcement does not pull the video out
    // of its window. The second test covers a sink that was destroyed: the QPointer is then null
    // and equals a null argument, yet the old view still has to be removed.
    if (sink.get() == m_videoSink && (sink || !m_videoView))
        return;
    m_videoSink = sink.get();
    RenderView *view = nullptr;
    if (sink) {
        view = TVXCreateVideoRenderView({});
        TVXShowVideoFrames(view, sink);
    }
    setVideoView(view);
}

void CallVideoViewController::setVideoView(RenderView *render)
{
    if (m_videoView) {
        // The wrapper has to let go of the view before it is deleted, so that it is not left with
        // a dangling pointer.
        if (m_videoWindowController && m_videoWindowController->wrapperView()->videoView() == m_videoView)
            m_videoWindowController->wrapperView()->setVideoView(nullptr);
        delete m_videoView;
    }
    // A plain pointer, valid as long as m_videoView is; check that one first, as renderView()
    // does.
    m_renderView = render;
    m_videoView = render ? render->view() : nullptr;
    if (QWidget *view = m_videoView) {
        show();
        view->show();
        // A new video starts inline and expanded.
        moveVideoToView();
    } else {
        hide();
        // m_videoView is null by now, so if closing leads to videoWindowWillClose(), that finds
        // nothing to bring back.
        if (m_videoWindowController)
            m_videoWindowController->close();
        moveVideoToView();
    }
}

void CallVideoViewController::moveVideoToView()
{
    if (!m_videoView)
        return;
    // setParent() hides the widget, hence the show() below. It must also come before
    // setAreaHeight(), which places the video only as a child of this area.
    m_videoView->setParent(this);
    // Lets mouse events fall through to this area, whose double click moves the video into the
    // window.
    m_videoView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_videoView->show();
    // Turns the arrow down without emitting clicked, so the height is set explicitly next.
    m_controls->toggleViedeoButton()->setChecked(false);
    setAreaHeight(VideoHeight + ControlsHeight);
    // A child that was just given this parent lies on top of its siblings.
    m_controls->raise();
}

void CallVideoViewController::moveVideoToWindow()
{
    if (!m_videoView)
        return;
    if (!m_videoWindowController) {
        m_videoWindowController = new VideoWindowController;
        m_videoWindowController->setViewModel(m_viewModel ? m_viewModel->videoWindowViewModel() : nullptr);
        connect(m_videoWindowController, &VideoWindowController::windowWillClose, this,
                &CallVideoViewController::videoWindowWillClose);
    }
    VideoWrapperView *wrapper = m_videoWindowController->wrapperView();
    wrapper->setVideoView(m_videoView);
    // The window takes the video's aspect: its height stays, the width follows.
    if (m_renderView && !m_renderView->videoSize().isEmpty()) {
        TVXThemeWindow *window = m_videoWindowController->window();
        // A wrapper without a height yet is taken as 360 high. A 640 x 480 video then gets a width
        // of 640 * 360 / 480 = 480. The isEmpty() test above rules out a division by zero.
        const int contentHeight = wrapper->height() > 0 ? wrapper->height() : 360;
        const QSizeF video = m_renderView->videoSize();
        window->resize(
            window->frameSizeForContentSize(QSize(int(video.width() * contentHeight / video.height()), contentHeight)));
    }
    m_videoWindowController->showWindow();
    // The area gives up its room in the call window but is not hidden; moveVideoToView() restores
    // the height.
    setAreaHeight(0);
}

void CallVideoViewController::moveVideoToWindowAndToggleFullScreen()
{
    // Without a video the move does nothing, so the controller may still be null afterwards.
    moveVideoToWindow();
    if (m_videoWindowController)
        m_videoWindowController->toggleFullScreen();
}

void CallVideoViewController::videoWindowWillClose()
{
    // The parent test skips a video that is already inline, whose collapsed state would otherwise
    // be reset.
    if (m_videoView && m_videoView->parentWidget() != this)
        moveVideoToView();
}

void CallVideoViewController::collapseVideo()
{
    // An inline video's own height becomes 20 - 20 = 0, but its render view goes on existing.
    setAreaHeight(ControlsHeight);
}

void CallVideoViewController::expandVideo()
{
    setAreaHeight(VideoHeight + ControlsHeight);
}
