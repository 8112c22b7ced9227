#pragma once

#include "TVXVideoCaptureDevice.h"

#include <QPainterPath>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;
class RemoteControlModuleProtocol;
class RenderViewCoreGraphics;
class TVXMouseOverButton;
class TVXSIPController;
class TVXVideoFrameSink;

// The floating sidebar at the right edge of a display while the softphone sends video: what is sent, buttons to
// choose another camera or display, to stop sending, to let the partner control this computer (screens only), and a
// latch to collapse it. It stays out of what the screen source sends (X11 cannot exclude a window from capture: the
// source blacks its place out).
//
// Main thread only.
class TVXVideoSidebarWindowController : public QWidget {
    Q_OBJECT
public:
    static constexpr int LatchWidth = 40;
    static constexpr int BackgroundWidth = 200;
    static constexpr int ViewHeight = 300;
    static constexpr int LatchTabHeight = 32;
    static constexpr int LatchStripWidth = 8;

    // Either may be null (no remote-control module yet).
    TVXVideoSidebarWindowController(TVXSIPController *sipController, RemoteControlModuleProtocol *remoteControlModule,
                                    QWidget *parent = nullptr);
    ~TVXVideoSidebarWindowController() override;

    std::optional<TVXVideoCaptureDevice> device() const { return m_device; }
    // The source being sent; places the sidebar on its display and updates the buttons.
    void setDevice(const std::optional<TVXVideoCaptureDevice> &device);
    bool isCollapsed() const { return m_collapsed; }
    void collapse();
    void uncollapse();

    // The sidebar's frame on a screen: flush with its right edge, vertically centred.
    static QRect sidebarFrame(const QRect &screen, bool collapsed, int latchWidth = LatchWidth,
                              int backgroundWidth = BackgroundWidth, int height = ViewHeight);
    // The place and X screen of a shared display; the primary screen for a camera or none; none for a display that
    // is gone. (The screen sources are numbered from 0: a display is told by its type, not by a number above 0.)
    static std::optional<std::pair<QRect, int>> screenOf(const std::optional<TVXVideoCaptureDevice> &device);

    // The outlines drawn in a window of a size: expanded, and collapsed to the latch.
    static QPainterPath backgroundShape(const QSizeF &size);
    static QPainterPath latchShape(const QSizeF &size);

    // The preview of what is sent (black while nothing arrives); it runs while the sidebar is shown expanded.
    RenderViewCoreGraphics *previewView() const { return m_videoPreviewView; }
    bool isPreviewRunning() const { return m_previewRunning; }

    TVXMouseOverButton *stopButton() const { return m_stopButton; }
    QToolButton *remoteControlButton() const { return m_remoteControlButton; }

    void toggleRemoteControl(bool on);
    void stopScreenSharing();

signals:
    // Asks for the picker of a type (1 camera, 2 display) beside the sidebar.
    void deviceChooserRequested(quint64 type);

protected:
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateButtons();
    void updateWindowFrame();
    void updateMask();
    void startPreview();
    void stopPreview();

    TVXSIPController *m_sipController;
    RemoteControlModuleProtocol *m_remoteControlModule;
    std::optional<TVXVideoCaptureDevice> m_device;
    bool m_collapsed = false;
    QWidget *m_background;
    QWidget *m_previewWrapperView;
    RenderViewCoreGraphics *m_videoPreviewView;
    std::shared_ptr<TVXVideoFrameSink> m_previewSink;
    bool m_previewRunning = false;
    QToolButton *m_latch;
    QLabel *m_source;
    QPushButton *m_selectCameraButton;
    QPushButton *m_selectScreenButton;
    TVXMouseOverButton *m_stopButton;
    QToolButton *m_remoteControlButton;
};
