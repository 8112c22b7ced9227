/*
 * Builds and drives a frameless floating panel docked at the right edge of a screen, with a
 * preview of the video being sent and the buttons that act on it. setDevice is the main input: it
 * stores the source, updates label and buttons, moves the window and refreshes the preview.
 * Showing and uncollapsing start the preview, hiding and collapsing stop it. Whenever the window
 * moves, resizes, shows or hides, the area masked in the X11 screen source is brought up to date.
 * Picking a source is left to the receiver of deviceChooserRequested, while stopping and remote
 * control go to the SIP controller and the remote-control module.
 */
#include "TVXVideoSidebarWindowController.h"

#include "Log.h"
#include "NotificationCenter.h"
#include "RemoteControlEvent.h"
#include "RenderView.h"
#include "TVXMouseOverButton.h"
#include "TVXSIPController.h"
#include "TVXTheme.h"
#include "X11ScreenSource.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <mutex>

// Q_INIT_RESOURCE cannot be used inside a namespace, so this helper stands at file scope, apart
// from its caller.
static void initSidebarImages()
{
    Q_INIT_RESOURCE(softphone_ui_images);
}

namespace {

QPixmap sidebarImage(const QString &name)
{
    // The images must be registered before the first lookup; later calls go straight to the
    // pixmap.
    static std::once_flag once;
    std::call_once(once, initSidebarImages);
    return TVXThemePixmap(name);
}

// Frames the preview: black behind the picture, a 2-point border in the accent colour around it.
class PreviewWrapperView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        painter.setPen(QPen(tvx_selectedControlColor(), 2));
        painter.setBrush(Qt::NoBrush);
        // A 2-point pen is centred on its line, so an inset of 1 puts the border exactly on the
        // outer 2 points, which the preview's layout margins leave free.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

} // namespace

// Members are initialised in the order the header declares them, so m_background must stay
// declared ahead of the widgets that take it as their parent. The two controllers are kept as
// plain pointers and are not owned.
TVXVideoSidebarWindowController::TVXVideoSidebarWindowController(TVXSIPController *sipController,
                                                                 RemoteControlModuleProtocol *remoteControlModule,
                                                                 QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      m_sipController(sipController), m_remoteControlModule(remoteControlModule), m_background(new QWidget(this)),
      m_previewWrapperView(new PreviewWrapperView(m_background)),
      m_videoPreviewView(new RenderViewCoreGraphics(QRect(), m_previewWrapperView)), m_latch(new QToolButton(this)),
      m_source(new QLabel(m_background)), m_selectCameraButton(new QPushButton(tr("Camera…"), m_background)),
      m_selectScreenButton(new QPushButton(tr("Display…"), m_background)), m_stopButton(new TVXMouseOverButton(m_background)),
      m_remoteControlButton(new QToolButton(m_background))
{
    setObjectName(QStringLiteral("TVXVideoSidebarWindow"));
    // Lets the corners outside the painted outline show what lies behind the window.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The same LatchWidth - 6 = 34 that sidebarFrame reckons with; the two must change together.
    m_latch->setFixedWidth(LatchWidth - 6);
    m_latch->setArrowType(Qt::RightArrow);
    m_latch->setAutoRaise(true);
    m_latch->setToolTip(tr("Hide"));
    layout->addWidget(m_latch, 0, Qt::AlignTop);
    m_background->setFixedWidth(BackgroundWidth);
    layout->addWidget(m_background);
    auto *column = new QVBoxLayout(m_background);
    column->setContentsMargins(8, 10, 8, 10);
    auto *previewLayout = new QVBoxLayout(m_previewWrapperView);
    previewLayout->setContentsMargins(2, 2, 2, 2);
    previewLayout->addWidget(m_videoPreviewView);
    // The column is 200 - 2 * 8 = 184 wide, so inside the 2-point border the picture gets 180 x
    // 100.
    m_previewWrapperView->setFixedHeight(104);
    column->addWidget(m_previewWrapperView);
    m_source->setWordWrap(true);
    m_source->setAlignment(Qt::AlignCenter);
    QPalette colours = m_source->palette();
    colours.setColor(QPalette::WindowText, tvx_labelColor());
    m_source->setPalette(colours);
    column->addWidget(m_source);
    column->addWidget(m_selectCameraButton);
    column->addWidget(m_selectScreenButton);
    m_remoteControlButton->setText(tr("Allow Remote Control"));
    m_remoteControlButton->setCheckable(true);
    m_remoteControlButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_remoteControlButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_remoteControlButton);
    column->addWidget(m_stopButton, 0, Qt::AlignHCenter);
    setFixedHeight(ViewHeight);
    connect(m_latch, &QToolButton::clicked, this, [this] { m_collapsed ? uncollapse() : collapse(); });
    connect(m_selectCameraButton, &QPushButton::clicked, this,
            [this] { emit deviceChooserRequested(TVXVideoCaptureDevice::Camera); });
    connect(m_selectScreenButton, &QPushButton::clicked, this,
            [this] { emit deviceChooserRequested(TVXVideoCaptureDevice::Screen); });
    connect(m_stopButton, &QPushButton::clicked, this, &TVXVideoSidebarWindowController::stopScreenSharing);
    // A click flips the checked state before clicked is emitted, so toggleRemoteControl receives
    // the new state.
    connect(m_remoteControlButton, &QToolButton::clicked, this, &TVXVideoSidebarWindowController::toggleRemoteControl);
    // The switch follows the module (a partner's "cancelremotecontrol" turns it off), and the partner's request to
    // select a screen opens the screen chooser; both from the module only.
    if (const QObject *module = dynamic_cast<const QObject *>(remoteControlModule)) {
        m_remoteControlButton->setChecked(remoteControlModule->isRemoteControlEnabled());
        NotificationCenter *center = NotificationCenter::defaultCenter();
        // setChecked does not emit clicked, so following the module here does not call back into
        // toggleRemoteControl.
        center->addObserver(
            this, QString::fromLatin1(RemoteControlModuleIsRemoteControlEnabledDidChangeNotification), module,
            [this](const Notification &) { m_remoteControlButton->setChecked(m_remoteControlModule->isRemoteControlEnabled()); });
        center->addObserver(this, QString::fromLatin1(RemoteControlModuleDidReceiveSelectScreenCommandNotification), module,
                            [this](const Notification &) { emit deviceChooserRequested(TVXVideoCaptureDevice::Screen); });
    }
    // No source is set yet, so this starts with remote control disabled and the stop button in its
    // video form.
    updateButtons();
}

TVXVideoSidebarWindowController::~TVXVideoSidebarWindowController()
{
    // The observers capture this, so they go first. The SIP controller must still exist if a
    // preview is running here.
    NotificationCenter::defaultCenter()->removeObserver(this);
    stopPreview();
    // The mask is kept outside this object; left set, it would outlive the window.
    X11ScreenSource::setMaskedArea({}, 0);
}

QRect TVXVideoSidebarWindowController::sidebarFrame(const QRect &screen, bool collapsed, int latchWidth, int backgroundWidth,
                                                    int height)
{
    // Example on a 1920 x 1080 screen at 0,0: expanded, the width is 40 - 6 + 200 = 234 and the
    // frame starts at 1686,390. Collapsed, the width is 34 and it starts at 1886,390.
    const int width = latchWidth - 6 + (collapsed ? 0 : backgroundWidth);
    return QRect(screen.x() + screen.width() - width, screen.y() + (screen.height() - height) / 2, width, height);
}

std::optional<std::pair<QRect, int>> TVXVideoSidebarWindowController::screenOf(const std::optional<TVXVideoCaptureDevice> &device)
{
    if (device && device->type == TVXVideoCaptureDevice::Screen) {
        // The shared display is looked up by number on each call, so a changed geometry or a
        // removed display is noticed.
        for (const X11ScreenSource::Screen &screen : X11ScreenSource::screens())
            if (quint32(screen.number) == device->display)
                return std::pair(screen.geometry, screen.screen);
        return std::nullopt;
    }
    QScreen *primary = QGuiApplication::primaryScreen();
    // A camera has no display of its own, so the primary screen stands in, paired with X screen 0.
    return primary ? std::optional(std::pair(primary->geometry(), 0)) : std::nullopt;
}

void TVXVideoSidebarWindowController::setDevice(const std::optional<TVXVideoCaptureDevice> &device)
{
    m_device = device;
    // Keeps everything after the first ": ", so "Camera: Front: HD" shows "Front: HD". A name
    // without that separator leaves the label empty.
    m_source->setText(device ? device->name.section(QStringLiteral(": "), 1) : QString());
    updateButtons();
    updateWindowFrame();
    // Asks for the preview again even if it is running, since a different source may come with a
    // different sink.
    if (isVisible() && !m_collapsed)
        startPreview();
}

void TVXVideoSidebarWindowController::startPreview()
{
    if (!m_sipController)
        return;
    const std::shared_ptr<TVXVideoFrameSink> sink = m_sipController->startVideoPreview();
    // Connecting the same sink twice would present each frame twice, so the view is joined only to
    // a sink it does not have yet. Holding the pointer also keeps the sink alive for that
    // connection.
    if (sink != m_previewSink) {
        m_previewSink = sink;
        TVXShowVideoFrames(m_videoPreviewView, sink);
    }
    // Set even when no sink came back, so that each start is matched by a stop.
    m_previewRunning = true;
}

void TVXVideoSidebarWindowController::stopPreview()
{
    // Makes repeated stops harmless: collapsing and then hiding the sidebar tells the controller
    // once.
    if (!m_previewRunning)
        return;
    m_previewRunning = false;
    if (m_sipController)
        m_sipController->stopVideoPreview();
}

void TVXVideoSidebarWindowController::updateButtons()
{
    const bool screen = m_device && m_device->type == TVXVideoCaptureDevice::Screen;
    // Remote control needs a display to act on, so a camera or a missing module disables the
    // switch.
    m_remoteControlButton->setEnabled(screen && m_remoteControlModule);
    // These are lookup names for the images, completed by "_normal" and "_over"; they must match
    // the resources letter for letter.
    const QString stop =
        screen ? QStringLiteral("sidbar_icon_stop Streensharing") : QStringLiteral("sidebar_Icon_change stop_video");
    m_stopButton->setDefaultImage(sidebarImage(stop + QStringLiteral("_normal")));
    m_stopButton->setMouseOverImage(sidebarImage(stop + QStringLiteral("_over")));
    m_stopButton->setAccessibleName(screen ? tr("Stop Screen Sharing") : tr("Stop Video"));
}

void TVXVideoSidebarWindowController::updateWindowFrame()
{
    const auto place = screenOf(m_device);
    // The shared display is gone: the window stays where it was.
    if (!place)
        return;
    setGeometry(sidebarFrame(place->first, m_collapsed));
    // Needed although moves and resizes update the mask too: going from a camera to a display can
    // leave the frame unchanged, and then no such event comes.
    updateMask();
}

void TVXVideoSidebarWindowController::updateMask()
{
    // What the screen source must not send: this window, where it stands on the display being shared.
    const bool screen = m_device && m_device->type == TVXVideoCaptureDevice::Screen;
    const auto place = screen && isVisible() ? screenOf(m_device) : std::nullopt;
    // An empty rectangle clears the mask, which is the case for a camera, a hidden sidebar or a
    // display that is gone.
    X11ScreenSource::setMaskedArea(place ? geometry() : QRect(), place ? place->second : 0);
}

void TVXVideoSidebarWindowController::collapse()
{
    // Set first, because updateWindowFrame and the paint code choose width and outline by it.
    m_collapsed = true;
    stopPreview();
    m_background->hide();
    m_latch->setArrowType(Qt::LeftArrow);
    m_latch->setToolTip(tr("Show"));
    layout()->activate(); // the narrower minimum before the new frame
    updateWindowFrame();
}

void TVXVideoSidebarWindowController::uncollapse()
{
    m_collapsed = false;
    // While the window is hidden the preview waits; showEvent starts it.
    if (isVisible())
        startPreview();
    m_background->show();
    m_latch->setArrowType(Qt::RightArrow);
    m_latch->setToolTip(tr("Hide"));
    // Counts the background in again before the wider frame is set.
    layout()->activate();
    updateWindowFrame();
}

void TVXVideoSidebarWindowController::toggleRemoteControl(bool on)
{
    if (!m_remoteControlModule)
        return;
    if (!on) {
        // Turning off needs no source, so it comes ahead of the display check.
        m_remoteControlModule->disableRemoteControl();
        return;
    }
    if (!m_device || m_device->type != TVXVideoCaptureDevice::Screen) {
        TVX_LOG_ERROR("Cannot enable remote control because display is nil.");
        // The click has already checked the button, so the refusal has to uncheck it.
        m_remoteControlButton->setChecked(false);
        return;
    }
    m_remoteControlModule->enableRemoteControl(m_device->display);
}

void TVXVideoSidebarWindowController::stopScreenSharing()
{
    if (!m_sipController)
        return;
    // Takes the video out of each active call that is sending it, whether the source is a display
    // or a camera; the button serves both.
    for (const TVXSIPCallPtr &call : m_sipController->activeCalls())
        if (call->sendingVideo())
            m_sipController->removeVideoFromCall(call);
}

QPainterPath TVXVideoSidebarWindowController::backgroundShape(const QSizeF &size)
{
    // Flush with the screen's right edge; the two left corners rounded.
    const qreal w = size.width(), h = size.height();
    // Runs clockwise from the bottom right corner. Each curve spans 6 points, from (6, h) to (0, h
    // - 6) and from (0, 6) to (6, 0).
    QPainterPath shape;
    shape.moveTo(w, h);
    shape.lineTo(6, h);
    shape.cubicTo(0, h, 0, h - 6, 0, h - 6);
    shape.lineTo(0, 6);
    shape.cubicTo(0, 0, 6, 0, 6, 0);
    shape.lineTo(w, 0);
    shape.closeSubpath();
    return shape;
}

QPainterPath TVXVideoSidebarWindowController::latchShape(const QSizeF &size)
{
    // The tab across the top, both left corners rounded, joined to a strip down the right edge whose lower-left
    // corner is rounded.
    const qreal w = size.width(), h = size.height();
    QPainterPath shape;
    shape.moveTo(w, h);
    shape.lineTo(w - 2, h);
    // Qt counts angles anticlockwise from three o'clock, so 270 is the bottom of the circle and
    // -90 sweeps clockwise to its left side. With w = 34 the arc leads from (32, h) to (26, h -
    // 6), where the 8-point strip begins.
    shape.arcTo(QRectF(w - 8, h - 12, 12, 12), 270, -90);
    shape.lineTo(w - LatchStripWidth, LatchTabHeight);
    shape.lineTo(6, LatchTabHeight);
    // Rounds the tab's lower left corner, from (6, 32) to (0, 26).
    shape.arcTo(QRectF(0, LatchTabHeight - 12, 12, 12), 270, -90);
    shape.lineTo(0, 6);
    shape.arcTo(QRectF(0, 0, 12, 12), 180, -90);
    shape.lineTo(w, 0);
    shape.closeSubpath();
    return shape;
}

void TVXVideoSidebarWindowController::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_collapsed) {
        painter.fillPath(backgroundShape(size()), tvx_windowBackgroundColor());
        return;
    }
    // Collapsed: the latch alone, with a 2-point accent stripe on the tab's left edge.
    painter.setClipPath(latchShape(size()));
    // The clip set above trims both this fill and the stripe to the latch outline.
    painter.fillRect(rect(), tvx_windowBackgroundColor());
    painter.fillRect(QRectF(0, 0, 2, LatchTabHeight), tvx_selectedControlColor());
}

void TVXVideoSidebarWindowController::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // The mask is in screen coordinates, so it has to follow each move.
    updateMask();
}

void TVXVideoSidebarWindowController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateMask();
}

void TVXVideoSidebarWindowController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_collapsed)
        startPreview();
    // The window already counts as visible here, so updateMask can set the area.
    updateMask();
}

void TVXVideoSidebarWindowController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    stopPreview();
    // Cleared outright instead of through updateMask, because isVisible() stays true when the
    // window system hides the window, as in minimising.
    X11ScreenSource::setMaskedArea({}, 0);
}
