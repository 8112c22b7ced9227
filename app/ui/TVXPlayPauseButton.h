#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>

class QPainter;

// A round play button with a progress ring: a play symbol while idle, a stop square while progress runs (above 0),
// the ring filled clockwise from the top by progress (0 to 1). Circle and symbol show while mouseOverRow is set or
// progress runs; otherwise the button draws nothing. Main thread only.
class TVXPlayPauseButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(double progress READ progress WRITE setProgress)
public:
    explicit TVXPlayPauseButton(QWidget *parent = nullptr);

    double progress() const { return m_progress; }
    void setProgress(double progress);
    bool mouseOverRow() const { return m_mouseOverRow; }
    void setMouseOverRow(bool over);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    QSize sizeHint() const override { return {17, 17}; }

    // The drawing of a play control in frame, shared with the list rows that paint it without a widget: with
    // progress or under the pointer, a thin circle, the ring of progress from the top (line 2.5) and the play
    // triangle (progress 0) or the stop square; otherwise image, 16 x 16, in the centre (nothing when null).
    static void paintPlayPause(QPainter *painter, const QRectF &frame, double progress, bool mouseOver, const QColor &color,
                               const QPixmap &image = {});

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_progress = 0;
    bool m_mouseOverRow = false;
    QColor m_color;
};
