#pragma once

#include <QSplitter>

// A split view in the theme: two panes with a divider 8 points thick, filled with the window background and a
// framed 2-point groove in its middle (drawn by TVXStyle).
class TVXSplitView : public QSplitter {
    Q_OBJECT
public:
    static constexpr int DividerThickness = 8;

    explicit TVXSplitView(Qt::Orientation orientation, QWidget *parent = nullptr);
    explicit TVXSplitView(QWidget *parent = nullptr) : TVXSplitView(Qt::Horizontal, parent) {}

    // Side by side (the panes left and right of a vertical divider), as opposed to stacked top to bottom.
    bool isVertical() const { return orientation() == Qt::Horizontal; }
    void setVertical(bool vertical) { setOrientation(vertical ? Qt::Horizontal : Qt::Vertical); }
    int dividerThickness() const { return handleWidth(); }
    // Puts the divider at position (points from the left or top edge).
    void setDividerPosition(int position);

signals:
    // Its size changed, and its panes were laid out anew.
    void resized();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    QSplitterHandle *createHandle() override;
};

// The corner between a scroll area's two scroll bars, in the slot colour.
class TVXScrollViewCorner : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};
