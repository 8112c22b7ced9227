#pragma once

#include "TVXViewModelBinding.h"
#include <QPointer>
#include <QWidget>
#include <memory>

#include "CallVideoViewModel.h"

class QToolButton;
class RenderView;
class VideoWindowController;

// The root of a call window's video area: the title colour with side borders; a double click moves the video into
// the video window.
class CallVideoView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

// The bar above the video: the collapse toggle and the button that moves the video into its window.
class CallVideoControlsViewController : public QWidget {
    Q_OBJECT
public:
    explicit CallVideoControlsViewController(QWidget *parent = nullptr);
    QToolButton *toggleViedeoButton() const { return m_toggle; }
    QToolButton *windowButton() const { return m_window; }

signals:
    void moveVideoToWindowRequested();
    void collapsedToggled(bool collapsed);

private:
    QToolButton *m_toggle;
    QToolButton *m_window;
};

// The video area of a call window: the partner's video, in a render view this area makes for the call's frame sink,
// inline under a thin bar (190 points), collapsed to the bar (20), or in the call's video window (the area takes no
// room), also full screen. A new video always starts inline; when the partner allows remote control the video moves
// into the window; closing the window brings it back.
//
// Main thread only.
class CallVideoViewController : public CallVideoView {
    Q_OBJECT
public:
    static constexpr int VideoHeight = 170;
    static constexpr int ControlsHeight = 20;

    explicit CallVideoViewController(QWidget *parent = nullptr);
    ~CallVideoViewController() override;

    CallVideoViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(CallVideoViewModel *viewModel);
    // The partner's video: the frame sink shown, and the render view this area made for it (none without a sink).
    TVXVideoFrameSink *videoSink() const { return m_videoSink; }
    void setVideoSink(const std::shared_ptr<TVXVideoFrameSink> &sink);
    QWidget *videoView() const { return m_videoView; }
    RenderView *renderView() const { return m_videoView ? m_renderView : nullptr; }
    // The area's height: 190 inline, 20 collapsed, 0 with the video in the window.
    int areaHeight() const { return m_height; }
    VideoWindowController *videoWindowController() const { return m_videoWindowController; }
    CallVideoControlsViewController *controlsViewController() const { return m_controls; }

    void moveVideoToView();
    void moveVideoToWindow();
    void moveVideoToWindowAndToggleFullScreen();
    void collapseVideo();
    void expandVideo();

private:
    void setVideoView(RenderView *view);
    void setAreaHeight(int height);
    void videoWindowWillClose();

    TVXViewModelBinding<CallVideoViewModel> m_viewModel;
    QPointer<TVXVideoFrameSink> m_videoSink;
    QPointer<QWidget> m_videoView; // this area's, with the render view it is
    RenderView *m_renderView = nullptr;
    CallVideoControlsViewController *m_controls;
    VideoWindowController *m_videoWindowController = nullptr;
    int m_height = VideoHeight + ControlsHeight;
};
