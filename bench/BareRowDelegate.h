#pragma once

#include <QPainter>
#include <QStyledItemDelegate>

// A bare painted row: its display text in one line, elided, the selection filled; every row of one height. For the
// baselines of the benches whose lists paint their rows with a delegate of their own, so that both sides paint rows of
// the same height with a delegate.
class BareRowDelegate : public QStyledItemDelegate {
public:
    explicit BareRowDelegate(int rowHeight, QObject *parent = nullptr) : QStyledItemDelegate(parent), m_rowHeight(rowHeight) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        if (selected)
            painter->fillRect(option.rect, option.palette.highlight());
        painter->setPen(selected ? option.palette.highlightedText().color() : option.palette.text().color());
        const QRect text = option.rect.adjusted(4, 0, -4, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {200, m_rowHeight}; }

private:
    int m_rowHeight;
};
