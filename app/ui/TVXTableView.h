#pragma once

#include <QHeaderView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>

#include <QMenu>

// The themed table: a grey header with light titles and thin column separators (TVXStyle), an accent-coloured
// selection in the active window (the window colour otherwise), light cell text that turns white on selected rows,
// and a hover row. Widgets placed in cells (setIndexWidget) with a slot setMouseOverRow(bool) or
// setRowSelected(bool) hear when the mouse enters or leaves their row and when it is selected.
//
// Main thread only.
class TVXTableView : public QTableView {
    Q_OBJECT
public:
    explicit TVXTableView(QWidget *parent = nullptr);

    // The context menu; shown only over a cell of a row that is not a group row.
    QMenu *menu() const { return m_menu; }
    void setMenu(QMenu *menu) { m_menu = menu; }
    // Tells group (and paging) rows apart; none are without it.
    void setGroupRowTest(std::function<bool(int row)> isGroupRow) { m_isGroupRow = std::move(isGroupRow); }
    // The menu for a click at pos (viewport coordinates), or null.
    QMenu *menuForPosition(const QPoint &pos) const;
    // The row under the mouse, -1 for none.
    int mouseOverRow() const { return m_mouseOverRow; }
    void setMouseOverRow(int row);

signals:
    void mouseOverRowChanged(int row);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    void tellRowWidgets(int row, const char *slot, bool value);

    QPointer<QMenu> m_menu;
    std::function<bool(int)> m_isGroupRow;
    int m_mouseOverRow = -1;
};

// The header of a themed table.
class TVXTableHeaderView : public QHeaderView {
    Q_OBJECT
public:
    explicit TVXTableHeaderView(Qt::Orientation orientation, QWidget *parent = nullptr);
};

// Draws the cells of a themed table: the selection fill and the text colours by row state.
class TVXTableItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The fill of a selected row: the accent in the active window, the window colour otherwise.
    static QColor selectionColor(bool windowActive);
    // Cell text: white on a selected row, else the label colour or, for a disabled cell, the disabled one.
    static QColor textColor(bool selected, bool enabled);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
