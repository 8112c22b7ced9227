/*
 * Turns raw video frames into pictures on screen through two interchangeable widgets: one paints
 * with QPainter, the other passes its frames to a native OpenGL window embedded in it. Both copy
 * the caller's pixels through renderViewFrame and letterbox the picture on black with fitted. The
 * video size must be set before the pixels arrive, since a buffer without a size is dropped.
 * TVXCreateVideoRenderView picks the kind of view, and TVXShowVideoFrames ties a view to a frame
 * sink.
 */
#include "RenderView.h"

#include "Settings.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QOpenGLWindow>
#include <QPainter>

// The QImage first only wraps the caller's memory, so the copy is what lets the frame outlive it.
// The caller must supply width * 4 bytes for each row: a 640 x 480 frame needs 1,228,800 bytes.
QImage renderViewFrame(const QSizeF &size, const uchar *pixels)
{
    const int width = int(size.width());
    const int height = int(size.height());
    if (!pixels || width <= 0 || height <= 0)
        return {};
    // Blue, green, red, ignored in memory: a 32-bit RGB word on a little-endian machine.
    return QImage(pixels, width, height, width * 4, QImage::Format_RGB32).copy();
}

namespace {

// The part of bounds a picture of size fills with its aspect kept, centred.
QRectF fitted(const QSizeF &size, const QRectF &bounds)
{
    // An empty size has no aspect to keep, so the bounds come back whole.
    if (size.isEmpty())
        return bounds;
    // Example: 640 x 480 in bounds of 800 x 400 scales to about 533 x 400, with its left edge at
    // 400 - 267 = 133.
    const QSizeF scaled = size.scaled(bounds.size(), Qt::KeepAspectRatio);
    return QRectF(bounds.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
}

} // namespace

RenderViewCoreGraphics::RenderViewCoreGraphics(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RenderViewCoreGraphics"));
    // Qt skips erasing the background, which holds only because paintEvent fills the whole
    // rectangle first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (!frame.isNull())
        setGeometry(frame);
}

void RenderViewCoreGraphics::setBuffer(const uchar *pixels)
{
    QImage frame = renderViewFrame(m_videoSize, pixels);
    if (frame.isNull())
        return;
    m_frame = std::move(frame);
    update();
}

void RenderViewCoreGraphics::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!m_frame.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Fitted by the frame's own size, not m_videoSize: a new size set ahead of its pixels does
        // not distort the old frame.
        painter.drawImage(fitted(m_frame.size(), rect()), m_frame);
    }
}

// The native GL window of a RenderViewOpenGL.
class FrameWindow : public QOpenGLWindow {
public:
    // Without partial updates each paint starts from scratch, so paintGL clears and draws
    // everything.
    FrameWindow() : QOpenGLWindow(QOpenGLWindow::NoPartialUpdate) {}
    ~FrameWindow() override
    {
        // Texture and program belong to the GL context and must go while it is current, hence
        // before the members' own destruction.
        makeCurrent();
        m_texture.reset();
        m_program.reset();
        doneCurrent();
    }
    // Only stores the frame and schedules a paint; the upload waits for paintGL, where the context
    // is current. Frames arriving faster than paints replace each other.
    void show(QImage frame)
    {
        m_frame = std::move(frame);
        m_newFrame = true;
        update();
    }
    QImage frame() const { return m_frame; }
    void requestRedraw()
    {
        // Forces a new upload of the kept frame; an upload already pending stays pending.
        m_newFrame = m_newFrame || !m_frame.isNull();
        update();
    }

protected:
    void initializeGL() override
    {
        // A new context (the window was made again, moved into another window say): the frame is uploaded anew.
        m_texture.reset();
        m_newFrame = !m_frame.isNull();
        m_program = std::make_unique<QOpenGLShaderProgram>();
        m_program->addShaderFromSourceCode(QOpenGLShader::Vertex,
                                           "attribute vec2 position; attribute vec2 coordinate;\n"
                                           "varying vec2 texel;\n"
                                           "void main() { texel = coordinate; gl_Position = vec4(position, 0.0, 1.0); }\n");
        m_program->addShaderFromSourceCode(QOpenGLShader::Fragment, "uniform sampler2D frame; varying highp vec2 texel;\n"
                                                                    "void main() { gl_FragColor = texture2D(frame, texel); }\n");
        // The result is checked in paintGL through isLinked(): if linking fails, the window stays
        // black.
        m_program->link();
    }
    void paintGL() override
    {
        QOpenGLFunctions *gl = context()->functions();
        // Cleared before the early return, so a window without a frame is black; the same clear
        // makes the bars around the picture.
        gl->glClearColor(0, 0, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        if (m_frame.isNull() || !m_program || !m_program->isLinked())
            return;
        if (m_newFrame || !m_texture) {
            // The texture follows the frame's size; the same size only uploads the pixels.
            if (!m_texture || m_texture->width() != m_frame.width() || m_texture->height() != m_frame.height()) {
                // A texture's size is fixed once its storage is allocated, so another frame size
                // needs a new texture object.
                m_texture = std::make_unique<QOpenGLTexture>(QOpenGLTexture::Target2D);
                m_texture->setSize(m_frame.width(), m_frame.height());
                m_texture->setFormat(QOpenGLTexture::RGBA8_UNorm);
                m_texture->setMinMagFilters(QOpenGLTexture::Linear, QOpenGLTexture::Linear);
                m_texture->setWrapMode(QOpenGLTexture::ClampToEdge);
                m_texture->allocateStorage();
            }
            // Format_RGB32 lies in memory as blue, green, red, unused on a little-endian machine,
            // which is what BGRA bytes describe.
            m_texture->setData(QOpenGLTexture::BGRA, QOpenGLTexture::UInt8, m_frame.constBits());
            m_newFrame = false;
        }
        const QSizeF area = size() * devicePixelRatio();
        const QRectF target = fitted(m_frame.size(), QRectF(QPointF(0, 0), area));
        // Maps pixels to GL's -1 to 1 range. For a picture from 133 to 667 in an area 800 wide,
        // left is about -0.67 and right 0.67. The vertical axis is flipped because GL counts
        // upwards.
        const float left = float(target.left() / area.width() * 2 - 1), right = float(target.right() / area.width() * 2 - 1);
        const float top = float(1 - target.top() / area.height() * 2), bottom = float(1 - target.bottom() / area.height() * 2);
        // Corner order for a triangle strip: left top, left bottom, right top, right bottom. The
        // texture coordinates below must keep the same order.
        const GLfloat positions[] = {left, top, left, bottom, right, top, right, bottom};
        const GLfloat coordinates[] = {0, 0, 0, 1, 1, 0, 1, 1}; // the first row at the top
        m_program->bind();
        m_texture->bind(0);
        m_program->setUniformValue("frame", 0);
        m_program->enableAttributeArray("position");
        m_program->enableAttributeArray("coordinate");
        // These arrays are read from client memory at the draw call, so both must stay alive until
        // glDrawArrays returns.
        m_program->setAttributeArray("position", GL_FLOAT, positions, 2);
        m_program->setAttributeArray("coordinate", GL_FLOAT, coordinates, 2);
        gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        m_program->disableAttributeArray("position");
        m_program->disableAttributeArray("coordinate");
        m_texture->release();
        m_program->release();
    }

private:
    QImage m_frame;
    // Set when m_frame differs from what the texture holds; cleared by the upload in paintGL.
    bool m_newFrame = false;
    std::unique_ptr<QOpenGLShaderProgram> m_program;
    std::unique_ptr<QOpenGLTexture> m_texture;
};

RenderViewOpenGL::RenderViewOpenGL(const QRect &frame, QWidget *parent) : QWidget(parent), m_window(new FrameWindow)
{
    setObjectName(QStringLiteral("RenderViewOpenGL"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget *container = QWidget::createWindowContainer(m_window, this);
    // Input goes to the view, not the native window.
    m_window->setFlag(Qt::WindowTransparentForInput);
    container->setAttribute(Qt::WA_TransparentForMouseEvents);
    container->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(container);
    if (!frame.isNull())
        setGeometry(frame);
}

// The window container owns m_window and is a child of this widget, so nothing is deleted by hand.
RenderViewOpenGL::~RenderViewOpenGL() = default;

bool RenderViewOpenGL::event(QEvent *event)
{
    // Shown again, or asked to draw: the native window draws its frame again.
    if (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Show || event->type() == QEvent::WinIdChange)
        m_window->requestRedraw();
    return QWidget::event(event);
}

void RenderViewOpenGL::setBuffer(const uchar *pixels)
{
    QImage frame = renderViewFrame(m_videoSize, pixels);
    if (!frame.isNull())
        m_window->show(std::move(frame));
}

QImage RenderViewOpenGL::currentFrame() const
{
    return m_window->frame();
}

bool RenderViewOpenGL::isAvailable()
{
    // Probed once and remembered for the life of the process, so the first call needs a running
    // QGuiApplication.
    static const bool available = [] {
        // Other platforms are turned down before a context is tried.
        if (!QGuiApplication::platformName().contains(QLatin1String("xcb")) &&
            !QGuiApplication::platformName().contains(QLatin1String("wayland")))
            return false;
        QOpenGLContext context;
        if (!context.create())
            return false;
        QOffscreenSurface surface;
        surface.create();
        return context.makeCurrent(&surface);
    }();
    return available;
}

RenderView *TVXCreateVideoRenderView(const QRect &frame)
{
    // The view is made without a parent, so it belongs to the caller until it is placed in another
    // widget.
    if (RenderViewOpenGL::isAvailable() && Settings::standard()->integerForKey(QStringLiteral("VideoRenderView")) == 0)
        return new RenderViewOpenGL(frame);
    return new RenderViewCoreGraphics(frame);
}

void TVXShowVideoFrames(RenderView *view, const std::shared_ptr<TVXVideoFrameSink> &sink)
{
    if (!view || !sink)
        return;
    // Presents what the sink already holds, so the view need not wait for the next frame.
    sink->presentTo(view);
    // The view's widget as the context: the connection ends with the view or the sink, whichever goes first.
    TVXVideoFrameSink *source = sink.get();
    // The lambda holds a plain pointer and does not keep the sink alive; the caller must. Each
    // call adds a connection, so a pair should be joined only once.
    QObject::connect(source, &TVXVideoFrameSink::framePresented, view->view(), [view, source] { source->presentTo(view); });
}
