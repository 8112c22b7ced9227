#pragma once

#include "VideoWindowViewModel.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class RenderView;

// The content view of a call's video window: holds the partner's render view (filling it) and turns the user's
// mouse, wheel, keys and typed text over it into remote-control events. Mouse positions become video pixels
// (origin top left); plain moves over a control of an overlay (the remote-control toolbar) are not sent.
//
// Main thread only.
class VideoWrapperView : public QWidget {
    Q_OBJECT
public:
    explicit VideoWrapperView(QWidget *parent = nullptr);

    VideoWrapperViewViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(VideoWrapperViewViewModel *viewModel) { m_viewModel = viewModel; }
    QWidget *videoView() const { return m_videoView; }
    // Places the render view under every other child, filling the view.
    void setVideoView(QWidget *view);

    // A point of the view in video pixels; none without a render view of known size.
    std::optional<QPointF> videoLocation(const QPointF &point) const;
    // The characters a key press or release stands for, with dead keys composed here when the platform did not.
    QString remoteCharacters(QKeyEvent *event);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void send(const RemoteControlEvent &event) const;
    bool isOverOverlayControl(const QPoint &point) const;
    QString plainCharacters(QKeyEvent *event) const;

    QPointer<VideoWrapperViewViewModel> m_viewModel;
    QPointer<QWidget> m_videoView;
    std::optional<int> m_deadKey; // the Qt dead key pending
};
