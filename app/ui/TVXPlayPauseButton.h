#pragma once

#include <QAbstractButton>
#include <QColor>

// A round play button with a progress ring: a play symbol while idle, a stop square while progress runs (above 0),
// the ring filled clockwise from the top by progress (0 to 1). The symbol shows only while the pointer is over its
// row, unless mouseOverRow is set for good. Main thread only.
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

    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_progress = 0;
    bool m_mouseOverRow = false;
    QColor m_color;
};
