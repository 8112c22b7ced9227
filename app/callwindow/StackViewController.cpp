/*
 * Keeps a box layout in step with a list of child widgets, changing only what differs between the
 * old list and the new.
 */
#include "StackViewController.h"

#include <QBoxLayout>

StackViewController::StackViewController(Qt::Orientation orientation, QWidget *parent)
    : QWidget(parent), m_orientation(orientation),
      m_layout(new QBoxLayout(orientation == Qt::Vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void StackViewController::setChildViewControllers(const QList<QWidget *> &children)
{
    for (QWidget *child : std::as_const(m_children)) {
        if (!children.contains(child)) {
            m_layout->removeWidget(child);
            // Only children hidden here are remembered; one already hidden for its own reasons
            // must not be shown on its return.
            if (!child->isHidden()) {
                child->hide();
                m_hiddenByStack.insert(child);
            }
        }
    }
    for (int i = 0; i < children.size(); ++i) {
        QWidget *child = children.at(i);
        // Positions before i are already right. Going from A, B to B, A moves B to 0, which leaves
        // A at 1 untouched.
        if (m_layout->indexOf(child) != i) {
            m_layout->removeWidget(child);
            m_layout->insertWidget(i, child);
        }
        // A child that hid itself stays hidden.
        if (m_hiddenByStack.remove(child))
            child->show();
    }
    m_children = children;
}
