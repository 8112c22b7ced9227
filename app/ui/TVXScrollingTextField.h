#pragma once

#include <QWidget>

class QTimer;

// A ticker: one line of text that, when wider than the field, runs to the left in an endless loop (15 points a
// second); text that fits stands still at the left edge. The timer runs only while the field is shown and its text
// does not fit.
//
// Main thread only.
class TVXScrollingTextField : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    // 30 ticks a second, half a point each.
    static constexpr int TickIntervalMs = 1000 / 30;
    static constexpr qreal StepPerTick = 0.5;

    explicit TVXScrollingTextField(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    // The drawing offset: 0, then less by a step each tick, back to 0 once the text has run out completely.
    qreal x() const { return m_x; }
    QTimer *timer() const { return m_timer; }
    // One tick of the timer.
    void timerFired();
    // The width of the text in the field's font.
    qreal textWidth() const;
    QSize sizeHint() const override;

signals:
    void textChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateTimer();

    QString m_text;
    qreal m_x = 0;
    QTimer *m_timer;
};
