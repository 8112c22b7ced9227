#pragma once

#include <QList>
#include <QRect>
#include <QWidget>
#include <optional>
#include <utility>

// The drop zones a docking area shows while a window is dragged over it: marks over the pane under the pointer that
// say where the window docks when it is let go on them. An empty area, and a pane without a window, have one mark in
// their middle (the window fills them); a pane holding another window has one at each of its four sides (the window
// takes that half of it). The mark under the pointer lights up in the accent colour.
//
// A window of its own, shaped to its marks, above every other window (the dragged one too) and taking no input.
// Main thread only.
class TVXDockingDropZones : public QWidget {
    Q_OBJECT
public:
    enum Zone { Centre, Left, Top, Right, Bottom };
    // The marks shown over a target: one in its middle, or one at each of its sides.
    enum Layout { Middle, Sides };
    static constexpr int MarkSize = 40;
    static constexpr int MarkSpacing = 8;

    explicit TVXDockingDropZones(QWidget *parent = nullptr);

    static QList<Zone> zones(Layout layout);
    // A zone's mark over a target (both in global coordinates): around the target's middle.
    static QRect markRect(const QRect &target, Zone zone);

    // Shows the marks of a layout over a target (global), none lit.
    void showOver(const QRect &target, Layout layout);
    void hideZones();
    bool isShown() const { return !isHidden(); }
    QRect target() const { return m_target; }
    Layout layout() const { return m_layout; }
    // The shown mark at a point (global), or none.
    std::optional<Zone> zoneAt(const QPoint &global) const;
    std::optional<Zone> litZone() const { return m_lit; }
    void setLitZone(std::optional<Zone> zone);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The marks' frames in this window's coordinates.
    QList<std::pair<Zone, QRect>> localMarks() const;

    QRect m_target;
    Layout m_layout = Middle;
    std::optional<Zone> m_lit;
};
