/*
 * Sets up a table's look and keeps the widgets in its cells informed of hover and selection. Mouse
 * moves and leaving both end in setMouseOverRow, selection changes in selectionChanged, and both
 * pass the news to tellRowWidgets, which calls slots by name so that cell widgets need no common
 * base class.
 */
#include "TVXTableView.h"

#include "TVXTheme.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>

TVXTableView::TVXTableView(QWidget *parent) : QTableView(parent)
{
    setHorizontalHeader(new TVXTableHeaderView(Qt::Horizontal, this));
    setItemDelegate(new TVXTableItemDelegate(this));
    setAlternatingRowColors(true);
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Without tracking, move events come only while a button is held, and the hover row would not
    // follow the mouse.
    setMouseTracking(true);
    verticalHeader()->hide();
    setFrameShape(QFrame::NoFrame);
}

QMenu *TVXTableView::menuForPosition(const QPoint &pos) const
{
    if (!m_menu)
        return nullptr;
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || columnAt(pos.x()) < 0 || rowAt(pos.y()) < 0)
        return nullptr;
    if (m_isGroupRow && m_isGroupRow(index.row()))
        return nullptr; // group and paging rows have no context menu
    return m_menu;
}

void TVXTableView::contextMenuEvent(QContextMenuEvent *event)
{
    // A click's event comes in the viewport's coordinates, a key's in the table's: the place on the screen holds for
    // both.
    if (QMenu *menu = menuForPosition(viewport()->mapFromGlobal(event->globalPos())))
        menu->popup(event->globalPos());
    // Accepted without a menu too, so the event does not go on to the parent widget.
    event->accept();
}

void TVXTableView::setMouseOverRow(int row)
{
    if (row == m_mouseOverRow)
        return;
    const int old = m_mouseOverRow;
    // Stored before anyone is told, so a slot that asks mouseOverRow() gets the new row. The old
    // row's widgets hear first.
    m_mouseOverRow = row;
    if (old >= 0)
        tellRowWidgets(old, "setMouseOverRow", false);
    if (row >= 0)
        tellRowWidgets(row, "setMouseOverRow", true);
    viewport()->update();
    emit mouseOverRowChanged(row);
}

void TVXTableView::mouseMoveEvent(QMouseEvent *event)
{
    // rowAt gives -1 below the last row, which clears the hover row.
    setMouseOverRow(rowAt(event->pos().y()));
    QTableView::mouseMoveEvent(event);
}

void TVXTableView::leaveEvent(QEvent *event)
{
    setMouseOverRow(-1);
    QTableView::leaveEvent(event);
}

void TVXTableView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTableView::selectionChanged(selected, deselected);
    QSet<int> rows;
    // Both lists go into one set, so each row is told once, with its state after the change. A row
    // counts as selected only when the whole of it is.
    for (const QModelIndex &index : selected.indexes() + deselected.indexes())
        rows.insert(index.row());
    for (const int row : rows)
        tellRowWidgets(row, "setRowSelected", selectionModel() && selectionModel()->isRowSelected(row, rootIndex()));
}

void TVXTableView::tellRowWidgets(int row, const char *slot, bool value)
{
    if (!model())
        return;
    const QByteArray signature = QByteArray(slot) + "(bool)";
    for (int column = 0; column < model()->columnCount(rootIndex()); ++column) {
        QWidget *cell = indexWidget(model()->index(row, column, rootIndex()));
        // The check keeps invokeMethod from warning about widgets without the slot.
        if (cell && cell->metaObject()->indexOfMethod(signature.constData()) >= 0)
            QMetaObject::invokeMethod(cell, slot, Q_ARG(bool, value));
    }
}

TVXTableHeaderView::TVXTableHeaderView(Qt::Orientation orientation, QWidget *parent) : QHeaderView(orientation, parent)
{
    // A header made by hand ignores clicks, unlike the one QTableView makes for itself.
    setSectionsClickable(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QColor TVXTableItemDelegate::selectionColor(bool windowActive)
{
    return windowActive ? tvx_selectedControlColor() : tvx_windowBackgroundColor();
}

QColor TVXTableItemDelegate::textColor(bool selected, bool enabled)
{
    if (selected)
        return Qt::white;
    return enabled ? tvx_labelColor() : tvx_disabledLabelColor();
}

void TVXTableItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem copy = option;
    const bool selected = option.state & QStyle::State_Selected;
    const bool active = option.state & QStyle::State_Active;
    if (selected)
        painter->fillRect(option.rect, selectionColor(active));
    const QColor text = textColor(selected, index.flags() & Qt::ItemIsEnabled);
    // The base class picks a palette group by the cell's state, so all three get the same colours.
    // The transparent highlight keeps it from painting over the fill above.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        copy.palette.setColor(group, QPalette::Text, text);
        copy.palette.setColor(group, QPalette::HighlightedText, text);
        copy.palette.setColor(group, QPalette::Highlight, Qt::transparent);
    }
    // Keeps the focus frame off the current cell.
    copy.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, copy, index);
}
