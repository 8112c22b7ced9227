#pragma once

#include <QStringList>
#include <QWidget>

// A segmented control in the theme: a dark rounded track, the selected segment filled with the accent colour
// (white label), thin dividers between segments; a label wider than its segment is cut short. Selecting one segment
// unselects the others; a click on a segment selects it and emits activated().
//
// Main thread only.
class TVXSegmentedControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int selectedSegment READ selectedSegment WRITE setSelectedSegment NOTIFY selectedSegmentChanged)
public:
    explicit TVXSegmentedControl(QWidget *parent = nullptr);
    explicit TVXSegmentedControl(const QStringList &labels, QWidget *parent = nullptr);

    QStringList labels() const { return m_labels; }
    void setLabels(const QStringList &labels);
    int segmentCount() const { return int(m_labels.size()); }
    // -1 when none is selected.
    int selectedSegment() const { return m_selected; }
    void setSelectedSegment(int segment);
    // The frame of a segment in the control's coordinates (the track inset by one point, divided evenly).
    QRectF segmentFrame(int segment) const;
    // The segment at a point; -1 outside every segment.
    int segmentAt(const QPoint &point) const;
    QSize sizeHint() const override;
    // The narrowest width at which every label still shows whole, with some room on either side.
    int fittingWidth() const;

signals:
    void selectedSegmentChanged(int segment);
    // The user clicked a segment.
    void activated(int segment);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QStringList m_labels;
    int m_selected = -1;
};
