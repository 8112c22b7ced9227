#pragma once

#include "ServiceRegistry.h"
#include "TVXFunctionKeyController.h"
#include "YXIFunctionKey.h"

#include <QPointer>
#include <QSizeF>
#include <QWidget>

class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QPushButton;
class QScrollArea;
class TVXFunctionKeyCollectionViewItem;
class TVXFunctionKeysCollectionView;
class TVXFunctionKeysCollectionViewBackgroundView;
class TVXFunctionKeysViewModel;

// The key grid: the user's function keys (or the open search's results) as tiles sorted by position, in columns
// that adapt to the space (one column up to 320 points, else as many rows of 36-point tiles as fit and columns
// 160 to 320 points wide, scrolling sideways). A search field above it (name or number, e-mail, chat ID) runs a
// server search from two characters on; a placeholder covers the empty grid. Busy-lamp and quick-dial keys drag
// out; files dropped on a busy lamp go to its user by chat, a call dropped on a key is consulted or redirected
// to it. The function-keys window shows it with its search field; the call window's consult tab without, with
// the tiles' blind-transfer buttons. What it shows and does is its view model's (TVXFunctionKeysViewModel); the
// widget binds to it and lays the tiles out.
//
// Main thread only.
class TVXFunctionKeysViewController : public QWidget, public CallControllerInjectable, public ChatControllerInjectable {
    Q_OBJECT
public:
    // The grid's column geometry: count columns, each width points apart (without the 1-point separator).
    struct Columns {
        static constexpr qreal maxWidth = 320;
        static constexpr qreal minWidth = maxWidth / 2;
        int count = 1;
        qreal width = minWidth;
        // Whether the grid scrolls up and down (one column, or the columns that fit the width, filled row by row)
        // rather than sideways.
        bool vertical = true;
        Columns() = default;
        Columns(int itemCount, const QSizeF &viewSize);
        // The columns that fit viewSize's width with at least readableWidth each, filled row by row and scrolling
        // up and down: never a sideways scroll, never a column narrower than readableWidth (unless the view is).
        static Columns fitting(int itemCount, const QSizeF &viewSize, qreal readableWidth);
        // Tiles per column (the rows) for a view height; never below 1.
        static int rows(qreal height);
        bool operator==(const Columns &o) const { return count == o.count && width == o.width && vertical == o.vertical; }
    };
    static constexpr int TileHeight = 36;
    static constexpr int Inset = 6;

    explicit TVXFunctionKeysViewController(TVXFunctionKeyController *controller = nullptr, QWidget *parent = nullptr);
    ~TVXFunctionKeysViewController() override;

    TVXFunctionKeyController *functionKeyController() const { return m_controller; }
    TVXFunctionKeysViewModel *viewModel() const { return m_viewModel; }
    QWidget *searchFieldView() const { return m_searchFieldView; }
    QLineEdit *searchField() const { return m_searchField; }
    QPushButton *editButton() const { return m_editButton; }
    QLabel *placeholderLabel() const { return m_placeholderLabel; }
    QScrollArea *collectionView() const;
    TVXFunctionKeysCollectionViewBackgroundView *backgroundView() const { return m_backgroundView; }

    TVXFunctionKeysSearchType searchType() const;
    bool isIncludingSearchField() const { return m_includingSearchField; }
    void setIncludingSearchField(bool including);
    bool showingBlindTransferButtons() const;
    void setShowingBlindTransferButtons(bool showing);
    std::optional<QString> searchID() const;
    // Which keys the grid offers (all without one); applied afresh to every list.
    using KeyFilter = std::function<bool(const YXIFunctionKey &key)>;
    void setFilterPredicate(KeyFilter filter);
    Columns columns() const { return m_columns; }
    // Fits the columns to the view's width at a readable tile width (Columns::fitting), for a narrow place such as
    // a call's consultation tab; 0 (the default) keeps the window's sideways-scrolling columns.
    void setReadableColumnWidth(qreal width);
    qreal readableColumnWidth() const { return m_readableColumnWidth; }

    // The grid list (sorted by position) and its tiles, by index.
    YXIFunctionKeyList arrangedObjects() const;
    YXIFunctionKeyRef functionKeyAt(int index) const;
    TVXFunctionKeyCollectionViewItem *itemAt(int index) const;
    int indexAt(const QPoint &contentPos) const;
    QWidget *contentView() const { return m_content; }

    // Runs the search-text rules on the field's text; chooses another kind of search.
    void search();
    void changeSearchType(TVXFunctionKeysSearchType type);
    QMenu *searchMenu() const { return m_searchMenu; }

    // Drag and drop on the key at index: whether it may be dragged out, its drag data, the validation (the action
    // a drop would have, with the highlight title it sets) and the drop.
    bool canDragItem(int index) const;
    QMimeData *pasteboardWriterForItem(int index) const;
    Qt::DropAction validateDrop(const QMimeData *data, int index);
    bool acceptDrop(const QMimeData *data, int index);

    // The edit button's action (the window's editor), when set.
    void setEditAction(std::function<void()> action) { m_editAction = std::move(action); }

signals:
    // A tile's blind-transfer button was pressed.
    void blindTransferRequested(const QString &keyID);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void arrangedObjectsChanged();
    void updatePlaceholder();
    void updateLayout();
    void connectionStateChanged();
    void searchTextChanged();
    void reloadData();
    void placeTiles();
    void setHighlightedIndex(int index, const QString &title = {});

    QPointer<TVXFunctionKeyController> m_controller;
    QWidget *m_searchFieldView;
    QLineEdit *m_searchField;
    QMenu *m_searchMenu;
    QPushButton *m_editButton;
    TVXFunctionKeysCollectionView *m_collectionView;
    QWidget *m_content;
    TVXFunctionKeysCollectionViewBackgroundView *m_backgroundView;
    QLabel *m_placeholderLabel;
    TVXFunctionKeysViewModel *m_viewModel;
    bool m_includingSearchField = true;
    QList<TVXFunctionKeyCollectionViewItem *> m_items;
    Columns m_columns;
    qreal m_readableColumnWidth = 0;
    int m_highlighted = -1;
    QPoint m_pressPos;
    int m_pressIndex = -1;
    std::function<void()> m_editAction;
};

// The grid's background: scrolls with the tiles and draws the 1-point lines between columns.
class TVXFunctionKeysCollectionViewBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit TVXFunctionKeysCollectionViewBackgroundView(QWidget *parent = nullptr) : QWidget(parent) {}
    TVXFunctionKeysViewController::Columns columns() const { return m_columns; }
    void setColumns(const TVXFunctionKeysViewController::Columns &columns);
    // The x positions of the lines.
    QList<qreal> separatorPositions() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TVXFunctionKeysViewController::Columns m_columns;
};
