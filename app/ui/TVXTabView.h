#pragma once

#include <QStackedWidget>

// A tab view without tabs: its panes on a plain background (the window colour while it has panes, the content
// colour without), which takes function-key and call drags and hands them to the pane shown (to its parent when
// it shows none).
class TVXTabView : public QStackedWidget {
    Q_OBJECT
public:
    explicit TVXTabView(QWidget *parent = nullptr);

    // The widget the drags go to.
    QWidget *draggingDestination() const;

    // Every drag event is answered by the drag destination's drop target.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
