#pragma once

#include <QList>
#include <QSet>
#include <QWidget>

class QBoxLayout;

// A view stacking its child views (each a view controller that is its own view) in order, without gaps; a hidden
// child takes no room, and the stack's size follows its children's.
//
// Main thread only.
class StackViewController : public QWidget {
    Q_OBJECT
public:
    explicit StackViewController(Qt::Orientation orientation = Qt::Vertical, QWidget *parent = nullptr);

    Qt::Orientation orientation() const { return m_orientation; }
    QList<QWidget *> childViewControllers() const { return m_children; }
    // Children that leave are hidden (their owner keeps them) and shown again when they come back; new ones join as
    // they are, in order.
    virtual void setChildViewControllers(const QList<QWidget *> &children);

private:
    Qt::Orientation m_orientation;
    QBoxLayout *m_layout;
    QList<QWidget *> m_children;
    QSet<QWidget *> m_hiddenByStack;
};
