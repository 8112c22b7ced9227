#pragma once

#include <QStyledItemDelegate>

// Paints every tile of the key grid, no widget per tile: a key tile (its face in white, the theme's hover colour
// under the mouse, a kind icon or the busy-lamp face, the name and the target's number, the edit and delete buttons
// while hovered or selected, the selection border, a red mark on a key the server refused) or the dashed outline of
// a free slot. Renaming uses the delegate's one line editor over the name: Return commits, Escape aborts.
//
// Main thread only.
class FunctionKeysEditorTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The parts of a tile drawn in a grid cell (view coordinates).
    static QRect tileRect(const QRect &cell);
    static QRect nameRect(const QRect &cell);
    // The face's square within a tile's drawn rectangle.
    static QRectF faceRect(const QRectF &tile);
    static QRect editButtonRect(const QRect &cell);
    static QRect deleteButtonRect(const QRect &cell);
    // The round face's letters of a busy-lamp tile: the first letter or digit of the name's first two words that have
    // one, in upper case ("Kim (Sales)" gives "KS").
    static QString initials(const QString &name);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

signals:
    // The tile's edit button was clicked, or the tile double-clicked.
    void editRequested(int slot);
    // The tile's own delete button was clicked.
    void deleteRequested(int slot);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
};
