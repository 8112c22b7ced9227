#pragma once

#include <QWidget>

class QPushButton;
class QToolButton;

// The tab hanging from the top of a video window while the user controls the partner's screen: the commands for
// the partner, and a latch to collapse it out of the way. Clicks on it never reach the video below.
//
// Main thread only.
class VideoRemoteControlToolbarViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int ToolbarHeight = 44;

    explicit VideoRemoteControlToolbarViewController(QWidget *parent = nullptr);
    bool isCollapsed() const { return m_collapsed; }
    void collapse();
    void expand();
    QWidget *backgroundView() const { return m_background; }
    QToolButton *latchView() const { return m_latch; }

signals:
    void selectScreenRequested();
    void disableRemoteControlRequested();
    void disableScreenSharingRequested();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QWidget *m_background;
    QToolButton *m_latch;
    bool m_collapsed = false;
};
