#pragma once

#include "VideoDisplay.h"

#include <QImage>
#include <QRect>
#include <QSizeF>
#include <QWidget>
#include <memory>

class QOpenGLWindow;

// What every video render view offers: the frames' size in pixels (0 x 0 until known) and the latest frame, 32-bit
// pixels in the order blue, green, red, ignored, rows packed top to bottom. Setting buffer copies the frame before
// it returns and shows it; a null buffer or a frame without a size changes nothing, so the last frame stays.
// It receives a call's frames once shown with a frame sink (TVXShowVideoFrames).
//
// Main thread only.
class RenderView : public TVXVideoFrameReceiver {
public:
    ~RenderView() override = default;
    virtual QSizeF videoSize() const = 0;
    void setVideoSize(const QSizeF &size) override = 0;
    // Always null outside setBuffer: the frame is not kept by pointer.
    const uchar *buffer() const { return nullptr; }
    void setBuffer(const uchar *pixels) override = 0;
    // The view as a widget, to place in a window.
    virtual QWidget *view() = 0;
    // The frame shown, for pictures and tests.
    virtual QImage currentFrame() const = 0;
};

// The view of a frame's size and pixels as an image, or a null image for no size or no pixels.
QImage renderViewFrame(const QSizeF &size, const uchar *pixels);

// Paints frames with QPainter, scaled to fit with their aspect kept on black.
class RenderViewCoreGraphics : public QWidget, public RenderView {
    Q_OBJECT
public:
    explicit RenderViewCoreGraphics(const QRect &frame = {}, QWidget *parent = nullptr);

    QSizeF videoSize() const override { return m_videoSize; }
    void setVideoSize(const QSizeF &size) override { m_videoSize = size; }
    void setBuffer(const uchar *pixels) override;
    QWidget *view() override { return this; }
    QImage currentFrame() const override { return m_frame; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSizeF m_videoSize;
    QImage m_frame;
};

// Draws frames with OpenGL in a native window of its own (the application's widgets draw without GL): the frame is
// a texture of the frame's size, drawn to fit with its aspect kept.
class RenderViewOpenGL : public QWidget, public RenderView {
    Q_OBJECT
public:
    explicit RenderViewOpenGL(const QRect &frame = {}, QWidget *parent = nullptr);
    ~RenderViewOpenGL() override;

    QSizeF videoSize() const override { return m_videoSize; }
    void setVideoSize(const QSizeF &size) override { m_videoSize = size; }
    void setBuffer(const uchar *pixels) override;
    QWidget *view() override { return this; }
    QImage currentFrame() const override;

    // Whether this system can draw with OpenGL at all.
    static bool isAvailable();

protected:
    bool event(QEvent *event) override;

private:
    QSizeF m_videoSize;
    class FrameWindow *m_window;
};

// A new render view of the kind the system and the setting VideoRenderView call for: OpenGL when it is there and the
// setting is 0 or absent, else QPainter. Main thread only.
RenderView *TVXCreateVideoRenderView(const QRect &frame);
// The view shows the sink's latest frame now and each later one, while both live. Main thread only.
void TVXShowVideoFrames(RenderView *view, const std::shared_ptr<TVXVideoFrameSink> &sink);
