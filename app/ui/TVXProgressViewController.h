#pragma once

#include <QDialog>

class QTimer;

// A spinning progress indicator: it turns only while it is shown.
class TVXProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit TVXProgressIndicator(QWidget *parent = nullptr);
    bool isAnimating() const;
    void startAnimation();
    void stopAnimation();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer *m_timer;
    int m_step = 0;
};

// A sheet holding only a spinning progress indicator, shown while a long request runs: it spins from the moment
// it has appeared until it is about to disappear.
class TVXProgressViewController : public QDialog {
    Q_OBJECT
public:
    explicit TVXProgressViewController(QWidget *parent = nullptr);
    TVXProgressIndicator *progressIndicator() const { return m_progressIndicator; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    TVXProgressIndicator *m_progressIndicator;
};
