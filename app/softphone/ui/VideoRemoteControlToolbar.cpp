/*
 * A small toolbar with two faces stacked in one column, of which one is shown at a time: a row of
 * command buttons and a latch that brings the row back. The buttons carry out nothing themselves;
 * they pass clicks on as the controller's signals. Collapsing and expanding swap the faces and
 * then shrink or grow the widget to fit. Mouse presses on bare parts are accepted, so they do not
 * travel on to the parent widget.
 */
#include "VideoRemoteControlToolbar.h"

#include "TVXTheme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A tab hanging from the top edge: square top corners, bottom corners of 6 points, outlined on its sides and bottom.
class VideoRemoteControlToolbarBackgroundView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a point of inset puts the 1-point outline on whole pixels; the top is not inset, so
        // the tab meets the edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0, -0.5, -0.5);
        QPainterPath path;
        // The path is left open at the top: filling closes it by itself, while drawing leaves the
        // top edge without a line.
        path.moveTo(r.left(), r.top());
        path.lineTo(r.left(), r.bottom() - 6);
        path.quadTo(r.left(), r.bottom(), r.left() + 6, r.bottom());
        path.lineTo(r.right() - 6, r.bottom());
        path.quadTo(r.right(), r.bottom(), r.right(), r.bottom() - 6);
        path.lineTo(r.right(), r.top());
        painter.fillPath(path, tvx_windowBackgroundColor());
        painter.setPen(QColor(0, 0, 0, 64));
        painter.drawPath(path);
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
};

// The collapsed toolbar: a small rounded tab with an accent line along its bottom edge and a faint outline; a click
// on it expands the toolbar and goes no further.
class ToolbarLatch : public QToolButton {
public:
    explicit ToolbarLatch(QWidget *parent) : QToolButton(parent) { setFixedSize(44, 16); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        // Keeps the square fills below, the accent line included, inside the rounded corners.
        painter.setClipPath(shape);
        painter.fillRect(rect(), tvx_windowBackgroundColor());
        painter.fillRect(QRectF(0, height() - 2, width(), 2), tvx_selectedControlColor());
        // A chevron pointing down, to where the toolbar comes out.
        QPainterPath chevron;
        // For the 44 x 16 latch this is (22, 7), so the chevron runs from (18, 5) through (22, 9)
        // to (26, 5), clear of the accent line at 14 to 16.
        const QPointF centre(width() / 2.0, height() / 2.0 - 1);
        chevron.moveTo(centre + QPointF(-4, -2));
        chevron.lineTo(centre + QPointF(0, 2));
        chevron.lineTo(centre + QPointF(4, -2));
        painter.setPen(QPen(tvx_labelColor(), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(chevron);
        painter.setPen(QColor(0, 0, 0, 64));
        painter.setBrush(Qt::NoBrush);
        // Still under the clip, so only the inner half of the outline shows.
        painter.drawPath(shape);
    }
};

} // namespace

VideoRemoteControlToolbarViewController::VideoRemoteControlToolbarViewController(QWidget *parent)
    : QWidget(parent), m_background(new VideoRemoteControlToolbarBackgroundView(this)), m_latch(new ToolbarLatch(this))
{
    setObjectName(QStringLiteral("VideoRemoteControlToolbarViewController"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_background, 0, Qt::AlignHCenter);
    layout->addWidget(m_latch, 0, Qt::AlignHCenter);
    auto *row = new QHBoxLayout(m_background);
    row->setContentsMargins(10, 4, 10, 6);
    // Pairs each title with the signal its button emits; the order here is the order on screen.
    const struct {
        QString title;
        void (VideoRemoteControlToolbarViewController::*signal)();
    } commands[] = {
        {tr("Select Screen"), &VideoRemoteControlToolbarViewController::selectScreenRequested},
        {tr("End Remote Control"), &VideoRemoteControlToolbarViewController::disableRemoteControlRequested},
        {tr("Stop Screen Sharing"), &VideoRemoteControlToolbarViewController::disableScreenSharingRequested},
    };
    for (const auto &command : commands) {
        auto *button = new QPushButton(command.title, m_background);
        // Connects signal to signal, so a click is emitted again with no slot between.
        connect(button, &QPushButton::clicked, this, command.signal);
        row->addWidget(button);
    }
    auto *collapseButton = new QToolButton(m_background);
    collapseButton->setArrowType(Qt::UpArrow);
    collapseButton->setToolTip(tr("Hide"));
    connect(collapseButton, &QToolButton::clicked, this, &VideoRemoteControlToolbarViewController::collapse);
    row->addWidget(collapseButton);
    m_background->setFixedHeight(ToolbarHeight);
    m_latch->setToolTip(tr("Show"));
    // Hidden explicitly, so showing the toolbar does not show the latch with it, and the layout
    // gives it no room.
    m_latch->hide();
    connect(m_latch, &QToolButton::clicked, this, &VideoRemoteControlToolbarViewController::expand);
    adjustSize();
}

// A hidden widget takes no space in the layout, so after the swap adjustSize brings the toolbar
// down to the latch. The size changes but the position does not.
void VideoRemoteControlToolbarViewController::collapse()
{
    m_collapsed = true;
    m_background->hide();
    m_latch->show();
    adjustSize();
}

void VideoRemoteControlToolbarViewController::expand()
{
    // The reverse of collapse; here too the size is adjusted last, once both faces have their
    // final visibility.
    m_collapsed = false;
    m_background->show();
    m_latch->hide();
    adjustSize();
}

void VideoRemoteControlToolbarViewController::mousePressEvent(QMouseEvent *event)
{
    // An ignored press would go on to the parent; the release below is held back likewise, so the
    // parent does not see half a click.
    event->accept();
}

void VideoRemoteControlToolbarViewController::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}
