#include "CallWindowDrawing.h"

#include "TVXMouseOverButton.h"
#include "TVXTheme.h"

#include <QHash>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <mutex>

// Outside any namespace, as Q_INIT_RESOURCE requires: the images are compiled into this static library.
static void initCallWindowResources()
{
    Q_INIT_RESOURCE(callwindow_images);
}

namespace {

QPixmap shaded(const QImage &image, int size, const QColor &shade)
{
    const qreal ratio = image.devicePixelRatio();
    QImage scaled = image.scaled(QSize(size, size) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    if (shade.alpha() > 0) {
        QPainter painter(&scaled);
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        painter.fillRect(QRectF(0, 0, size, size), shade);
    }
    return QPixmap::fromImage(scaled);
}

// A button face: the named image at size points under a shade. Made once and shared by every window's buttons (the
// scaling is what a new window's tiles would otherwise spend most of their making on); the names and sizes are the
// tiles' own, a few dozen at most.
QPixmap shadedCallWindowImage(const QString &name, int size, const QColor &shade)
{
    static QHash<QString, QPixmap> faces;
    const QString key = QStringLiteral("%1@%2/%3").arg(name).arg(size).arg(shade.rgba(), 8, 16, QLatin1Char('0'));
    auto found = faces.constFind(key);
    if (found == faces.constEnd())
        found = faces.insert(key, shaded(callWindowImage(name), size, shade));
    return *found;
}

} // namespace

QImage callWindowImage(const QString &name)
{
    static std::once_flag once;
    std::call_once(once, initCallWindowResources);
    return TVXThemeImage(name);
}

void drawThreePartImage(QPainter &painter, const QRectF &rect, const QImage &start, const QImage &center, const QImage &end)
{
    const auto pointSize = [](const QImage &image) { return QSizeF(image.size()) / image.devicePixelRatio(); };
    const auto widthAt = [&](const QImage &image) {
        const QSizeF size = pointSize(image);
        return size.height() > 0 ? size.width() * rect.height() / size.height() : 0.0;
    };
    const qreal startWidth = std::min(widthAt(start), rect.width() / 2);
    const qreal endWidth = std::min(widthAt(end), rect.width() / 2);
    if (!start.isNull())
        painter.drawImage(QRectF(rect.left(), rect.top(), startWidth, rect.height()), start);
    if (!end.isNull())
        painter.drawImage(QRectF(rect.right() - endWidth, rect.top(), endWidth, rect.height()), end);
    const qreal middle = rect.width() - startWidth - endWidth;
    if (!center.isNull() && middle > 0)
        painter.drawImage(QRectF(rect.left() + startWidth, rect.top(), middle, rect.height()), center);
}

void drawStretchedImage(QPainter &painter, const QRectF &rect, const QImage &image, qreal capWidth)
{
    if (image.isNull())
        return;
    const qreal ratio = image.devicePixelRatio();
    const int cap = int(capWidth * ratio);
    const int width = image.width();
    if (width <= 2 * cap) {
        painter.drawImage(rect, image);
        return;
    }
    // The pieces of each artwork, cut once: every tile of every window paints from them.
    struct Pieces {
        QImage start, center, end;
    };
    static QHash<QPair<qint64, int>, Pieces> cut;
    const QPair<qint64, int> key(image.cacheKey(), cap);
    auto found = cut.constFind(key);
    if (found == cut.constEnd()) {
        const auto part = [&](int x, int w) {
            QImage piece = image.copy(x, 0, w, image.height());
            piece.setDevicePixelRatio(ratio);
            return piece;
        };
        // The artwork drawn this way is a handful of shared images; the bound only guards against others.
        if (cut.size() >= 64)
            cut.clear();
        found = cut.insert(key, {part(0, cap), part(width / 2, 1), part(width - cap, cap)});
    }
    const QSize size = rect.size().toSize();
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (QSizeF(size) != rect.size() || size.isEmpty()) {
        drawThreePartImage(painter, rect, found->start, found->center, found->end);
        return;
    }
    // Stretched once per artwork and size: a burst of calls paints the same tile in every new window.
    struct Stretched {
        qint64 image;
        int cap;
        QSize size;
        qreal scale;
        QPixmap pixmap;
    };
    static QList<Stretched> stretched;
    auto done = std::find_if(stretched.begin(), stretched.end(), [&](const Stretched &s) {
        return s.image == image.cacheKey() && s.cap == cap && s.size == size && qFuzzyCompare(s.scale, scale);
    });
    if (done == stretched.end()) {
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter into(&pixmap);
        into.setRenderHints(painter.renderHints());
        drawThreePartImage(into, QRectF(QPointF(), rect.size()), found->start, found->center, found->end);
        into.end();
        if (stretched.size() >= 16) // the tiles' few looks and widths
            stretched.removeFirst();
        stretched.append({image.cacheKey(), cap, size, scale, pixmap});
        done = stretched.end() - 1;
    }
    painter.drawPixmap(rect.topLeft(), done->pixmap);
}

TVXElidingLabel::TVXElidingLabel(QWidget *parent) : QWidget(parent), m_colour(palette().color(QPalette::WindowText))
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

int TVXElidingLabel::textWidth() const
{
    // Shaping a text is most of what a label costs: a new window's labels are measured by every layout pass.
    if (m_textWidth < 0)
        m_textWidth = fontMetrics().horizontalAdvance(m_text);
    return m_textWidth;
}

bool TVXElidingLabel::isElided() const
{
    return textWidth() > width();
}

// A text cut short shows whole in a tool tip; clicks and drags go on to the tile and the window.
bool TVXElidingLabel::event(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        m_textWidth = m_shownWidth = -1;
        updateGeometry();
    }
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    if (isElided()) {
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), m_text, this);
    } else {
        QToolTip::hideText();
        event->ignore();
    }
    return true;
}

void TVXElidingLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_textWidth = m_shownWidth = -1;
    update();
}

void TVXElidingLabel::setTextColor(const QColor &colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    update();
}

void TVXElidingLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

QSize TVXElidingLabel::sizeHint() const
{
    return {textWidth(), fontMetrics().height()};
}

void TVXElidingLabel::paintEvent(QPaintEvent *)
{
    if (m_shownWidth != width()) {
        m_shown = isElided() ? fontMetrics().elidedText(m_text, Qt::ElideRight, width()) : m_text;
        m_shownWidth = width();
    }
    QPainter painter(this);
    painter.setPen(m_colour);
    painter.drawText(rect(), int(m_alignment), m_shown);
}

TVXMouseOverButton *makeCallButton(QWidget *parent, const QString &imageName, int size, const QString &toolTip)
{
    auto *button = new TVXMouseOverButton(parent);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(size, size);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    setCallButtonImage(button, imageName, size);
    return button;
}

void setCallButtonImage(TVXMouseOverButton *button, const QString &imageName, int size)
{
    const QPixmap pressed = shadedCallWindowImage(imageName, size, QColor(0, 0, 0, 60));
    button->setDefaultImage(shadedCallWindowImage(imageName, size, Qt::transparent));
    button->setMouseOverImage(shadedCallWindowImage(imageName, size, QColor(255, 255, 255, 40)));
    button->setDefaultAlternateImage(pressed);
    button->setMouseOverAlternateImage(pressed);
}
