/*
 * Lays out function-key tiles in a scrolling grid and turns mouse and drag events on them into
 * drags, drops and highlights. The view model supplies the list: its change signal makes
 * reloadData match one tile item to each key, then updateLayout work out the columns and
 * placeTiles set the geometry. Tile index, list index and drag index are the same number, so the
 * tile items must be matched to the list before anything looks them up. The scroll area's viewport
 * and content widget and the tiles' views all report to one eventFilter, which relayouts on a
 * resize and runs both ends of a drag. The background widget gets a copy of the same columns to
 * draw the lines between them.
 */
#include "TVXFunctionKeysViewController.h"

#include "CallControllerProtocol.h"
#include "CallProtocol.h"
#include "ConnectionManager.h"
#include "TVXDragAndDrop.h"
#include "TVXFunctionKeyCollectionViewItem.h"
#include "TVXFunctionKeyView.h"
#include "TVXFunctionKeysViewModel.h"
#include "TVXHighlightView.h"
#include "TVXTheme.h"
#include "YXPConstants.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

// The scrolling grid; its viewport is the clip view whose size the columns follow.
class TVXFunctionKeysCollectionView : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
};

namespace {

// From the top of one tile to the top of the next: 36 for the tile and 3 for the gap, 39 in all.
constexpr int RowPitch = TVXFunctionKeysViewController::TileHeight + 3;

} // namespace

// Takes off the insets above and below (12) and adds back the gap that the last tile does not need
// (3). A height of 204 gives 195 / 39 = 5 rows, while 203 gives 4. placeTiles uses the same sum
// for the content height, so the two must change together.
int TVXFunctionKeysViewController::Columns::rows(qreal height)
{
    // A panel lower than one tile still gets one row.
    return std::max(1, int(std::floor((height - 12 + 3) / RowPitch)));
}

// Works out the window's columns. A view 1000 wide and 204 high with 30 keys has 5 rows, so 6
// columns of floor(166.67) - 1 = 165. With 50 keys there are 10 columns, the 99 left for each is
// raised to 160, and the grid becomes wider than the view and scrolls sideways.
TVXFunctionKeysViewController::Columns::Columns(int itemCount, const QSizeF &viewSize)
{
    vertical = viewSize.width() <= maxWidth;
    // An empty list keeps the default single column of 160, which also avoids a count of zero and
    // the division by it below.
    if (itemCount < 1)
        return;
    if (vertical) {
        width = viewSize.width();
        return;
    }
    // Rows are filled first, so the number of columns follows from the height; the width is then
    // shared among them, less 1 for each separator.
    count = int(std::ceil(double(itemCount) / rows(viewSize.height())));
    width = std::clamp(std::floor(viewSize.width() / count) - 1, minWidth, maxWidth);
}

TVXFunctionKeysViewController::Columns TVXFunctionKeysViewController::Columns::fitting(int itemCount, const QSizeF &viewSize,
                                                                                       qreal readableWidth)
{
    Columns columns;
    const qreal readable = std::max(readableWidth, minWidth);
    // Two columns need twice the readable width plus the separator between them. At a readable
    // width of 200, a view of 400 still gets one column and a view of 401 gets two.
    if (viewSize.width() < 2 * readable + 1) {
        // One column as wide as the view.
        columns.width = viewSize.width();
        return columns;
    }
    // Adding 1 to both sides accounts for the last column having no separator: 401 at 200 gives
    // 402 / 201 = 2 columns.
    const int fit = std::max(1, int(std::floor((viewSize.width() + 1) / (readable + 1))));
    columns.count = std::clamp(itemCount, 1, fit);
    // The floor takes off a separator for the last column too, so an exact fit comes out one
    // short: 401 / 2 gives 200 - 1 = 199. The maximum brings it back to 200, and 200 + 1 + 200
    // still fills the 401 exactly.
    columns.width = std::max(readable, std::floor(viewSize.width() / columns.count) - 1);
    return columns;
}

// Builds the widgets, connects them to the view model and then fills them once. The view model is
// built from m_controller, not from the parameter, so that it also gets the shared controller when
// none was passed; this relies on m_controller being declared before m_viewModel.
TVXFunctionKeysViewController::TVXFunctionKeysViewController(TVXFunctionKeyController *controller, QWidget *parent)
    : QWidget(parent), m_controller(controller ? controller : TVXFunctionKeyController::shared()),
      m_viewModel(new TVXFunctionKeysViewModel(m_controller, this))
{
    setObjectName(QStringLiteral("TVXFunctionKeysViewController"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_searchFieldView = new QWidget(this);
    auto *searchLayout = new QHBoxLayout(m_searchFieldView);
    searchLayout->setContentsMargins(6, 6, 6, 4);
    m_searchField = new QLineEdit(m_searchFieldView);
    m_searchField->setClearButtonEnabled(true);
    m_searchMenu = new QMenu(m_searchField);
    for (const auto type :
         {TVXFunctionKeysSearchTypeNameOrNumber, TVXFunctionKeysSearchTypeEmail, TVXFunctionKeysSearchTypeJabberID}) {
        QAction *item = m_searchMenu->addAction(TVXFunctionKeysViewModel::searchPlaceholder(type));
        item->setData(int(type));
        item->setCheckable(true);
        // Clicking a checkable item also toggles its own check mark, so the marks are set afresh
        // from the model each time the menu is about to show.
        connect(item, &QAction::triggered, this, [this, type] { changeSearchType(type); });
    }
    // Every item is enabled; the check mark follows the search type.
    connect(m_searchMenu, &QMenu::aboutToShow, this, [this] {
        for (QAction *item : m_searchMenu->actions())
            item->setChecked(item->data().toInt() == m_viewModel->searchType());
    });
    QAction *menuAction = m_searchField->addAction(TVXThemeIcon(QStringLiteral("icon_search")), QLineEdit::LeadingPosition);
    connect(menuAction, &QAction::triggered, this,
            [this] { m_searchMenu->popup(m_searchField->mapToGlobal(QPoint(0, m_searchField->height()))); });
    connect(m_searchField, &QLineEdit::textChanged, m_viewModel, &TVXFunctionKeysViewModel::setSearchText);
    searchLayout->addWidget(m_searchField, 1);
    m_editButton = new QPushButton(tr("Edit"), m_searchFieldView);
    m_editButton->setToolTip(tr("Edit Function Keys"));
    connect(m_editButton, &QPushButton::clicked, this, [this] {
        if (m_editAction)
            m_editAction();
    });
    searchLayout->addWidget(m_editButton);
    layout->addWidget(m_searchFieldView);

    m_collectionView = new TVXFunctionKeysCollectionView(this);
    m_collectionView->setFrameShape(QFrame::NoFrame);
    // The scroll area must not size the content itself: placeTiles computes that size, and the
    // scroll range comes from it.
    m_collectionView->setWidgetResizable(false);
    m_content = new QWidget;
    m_content->setAcceptDrops(true);
    // A shade darker than the window, so the lines between the columns (in the window's colour) show.
    QPalette contentPalette = m_content->palette();
    contentPalette.setColor(QPalette::Window, tvx_windowBackgroundColor().darker(125));
    m_content->setPalette(contentPalette);
    m_content->setAutoFillBackground(true);
    // Drags and drops arrive at the content widget, so their positions are already in the
    // coordinates of the tiles' geometry, whatever the scroll position.
    m_content->installEventFilter(this);
    m_backgroundView = new TVXFunctionKeysCollectionViewBackgroundView(m_content);
    m_collectionView->setWidget(m_content);
    // The viewport is watched as well as this widget because it can change size alone, for
    // instance when a scroll bar appears.
    m_collectionView->viewport()->installEventFilter(this);
    layout->addWidget(m_collectionView, 1);

    // A child of the scroll area but in no layout, so its geometry is set by hand wherever the
    // grid's size or the text changes. It lets the mouse through to the grid below.
    m_placeholderLabel = new QLabel(m_collectionView);
    m_placeholderLabel->setAlignment(Qt::AlignCenter);
    m_placeholderLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = m_placeholderLabel->palette();
    palette.setColor(QPalette::WindowText, tvx_grayColor(0.55));
    m_placeholderLabel->setPalette(palette);

    connect(m_viewModel, &TVXFunctionKeysViewModel::arrangedObjectsChanged, this,
            &TVXFunctionKeysViewController::arrangedObjectsChanged);
    connect(m_viewModel, &TVXFunctionKeysViewModel::placeholderTextChanged, this,
            &TVXFunctionKeysViewController::updatePlaceholder);
    connect(m_viewModel, &TVXFunctionKeysViewModel::connectedChanged, this,
            &TVXFunctionKeysViewController::connectionStateChanged);
    connect(m_viewModel, &TVXFunctionKeysViewModel::searchTextChanged, this, &TVXFunctionKeysViewController::searchTextChanged);
    connect(m_viewModel, &TVXFunctionKeysViewModel::searchTypeChanged, this,
            [this] { m_searchField->setPlaceholderText(m_viewModel->searchPlaceholder()); });
    // Reloading is enough here: the buttons change the tiles' contents, not the number of keys or
    // the columns.
    connect(m_viewModel, &TVXFunctionKeysViewModel::showingBlindTransferButtonsChanged, this,
            &TVXFunctionKeysViewController::reloadData);
    m_searchField->setPlaceholderText(m_viewModel->searchPlaceholder());
    // The signals report later changes only, so the present list and connection state are applied
    // once by hand.
    arrangedObjectsChanged();
    connectionStateChanged();
}

TVXFunctionKeysViewController::~TVXFunctionKeysViewController() = default;

// Defined here and not in the header, where the grid's class is only declared and could not be
// converted to its QScrollArea base.
QScrollArea *TVXFunctionKeysViewController::collectionView() const
{
    return m_collectionView;
}

TVXFunctionKeysSearchType TVXFunctionKeysViewController::searchType() const
{
    return m_viewModel->searchType();
}

void TVXFunctionKeysViewController::changeSearchType(TVXFunctionKeysSearchType type)
{
    m_viewModel->changeSearchType(type);
}

void TVXFunctionKeysViewController::setIncludingSearchField(bool including)
{
    m_includingSearchField = including;
    m_searchFieldView->setVisible(including);
}

bool TVXFunctionKeysViewController::showingBlindTransferButtons() const
{
    return m_viewModel->showingBlindTransferButtons();
}

void TVXFunctionKeysViewController::setShowingBlindTransferButtons(bool showing)
{
    m_viewModel->setShowingBlindTransferButtons(showing);
}

void TVXFunctionKeysViewController::setReadableColumnWidth(qreal width)
{
    if (m_readableColumnWidth == width)
        return;
    m_readableColumnWidth = width;
    updateLayout();
}

std::optional<QString> TVXFunctionKeysViewController::searchID() const
{
    return m_viewModel->searchID();
}

YXIFunctionKeyList TVXFunctionKeysViewController::arrangedObjects() const
{
    return m_viewModel->arrangedObjects();
}

void TVXFunctionKeysViewController::search()
{
    m_viewModel->setSearchText(m_searchField->text());
}

void TVXFunctionKeysViewController::setFilterPredicate(KeyFilter filter)
{
    m_viewModel->setFilterPredicate(std::move(filter));
}

// The tiles are matched to the new list first, because updateLayout counts the columns from the
// list but places the tile items. The placement inside reloadData still uses the old columns;
// updateLayout then replaces it.
void TVXFunctionKeysViewController::arrangedObjectsChanged()
{
    reloadData();
    updatePlaceholder();
    updateLayout();
}

// The field follows the model's text (emptied on disconnect) without running the search again.
void TVXFunctionKeysViewController::searchTextChanged()
{
    // Not under a signal blocker: the field's own text signal also fades its clear button out. The model ignores
    // the text it already holds.
    if (m_searchField->text() != m_viewModel->searchText())
        m_searchField->setText(m_viewModel->searchText());
}

// Reuses the tiles by index: surplus ones go from the end, missing ones are added, and then every
// tile gets its key again. A tile may therefore show a different key after a reload, so code that
// must follow a key should hold its ID and not the tile.
void TVXFunctionKeysViewController::reloadData()
{
    const YXIFunctionKeyList arranged = m_viewModel->arrangedObjects();
    while (m_items.size() > arranged.size()) {
        TVXFunctionKeyCollectionViewItem *item = m_items.takeLast();
        // Hidden at once because deleteLater leaves the item alive until control returns to the
        // event loop, which also lets a signal handler of that item finish.
        item->view()->hide();
        item->deleteLater();
    }
    while (m_items.size() < arranged.size()) {
        auto *item = new TVXFunctionKeyCollectionViewItem(m_content);
        // This filter is what makes a tile draggable: the presses and moves on its view reach
        // eventFilter first.
        item->view()->installEventFilter(this);
        connect(item, &TVXFunctionKeyCollectionViewItem::blindTransferRequested, this,
                &TVXFunctionKeysViewController::blindTransferRequested);
        item->view()->show();
        m_items.append(item);
    }
    for (int i = 0; i < m_items.size(); ++i) {
        m_items[i]->setRepresentedObject(arranged.at(i));
        m_items[i]->setShowBlindTransferButton(m_viewModel->showingBlindTransferButtons());
    }
    placeTiles();
}

void TVXFunctionKeysViewController::updatePlaceholder()
{
    const QString text = m_viewModel->placeholderText();
    m_placeholderLabel->setText(text);
    m_placeholderLabel->setVisible(!text.isEmpty());
    m_placeholderLabel->setGeometry(m_collectionView->rect());
}

void TVXFunctionKeysViewController::connectionStateChanged()
{
    m_searchField->setEnabled(m_viewModel->isConnected());
    m_editButton->setEnabled(m_viewModel->isConnected());
}

// Recomputes the columns and passes them to the background and the tiles. A positive readable
// width chooses Columns::fitting, otherwise the window's columns apply. Changing the scroll bars
// can resize the viewport, which leads back here through eventFilter; placeTiles therefore reads
// the viewport's size again and does not take over the one read here.
void TVXFunctionKeysViewController::updateLayout()
{
    const QSize frame = m_collectionView->viewport()->size();
    const int items = int(m_viewModel->arrangedObjects().size());
    m_columns =
        m_readableColumnWidth > 0 ? Columns::fitting(items, QSizeF(frame), m_readableColumnWidth) : Columns(items, QSizeF(frame));
    const bool vertical = m_columns.vertical;
    m_collectionView->setHorizontalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    m_collectionView->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    m_backgroundView->setColumns(m_columns);
    placeTiles();
}

// Places the tiles by the current m_columns. With columns of 165 the tiles are 153 wide and the
// pitch is 166. Scrolling sideways with 5 rows, index 7 falls in column 1, row 2, at x = 6 + 166 =
// 172 and y = 6 + 2 * 39 = 84.
void TVXFunctionKeysViewController::placeTiles()
{
    const QSize frame = m_collectionView->viewport()->size();
    const bool vertical = m_columns.vertical;
    const int tileWidth = std::max(0, int(m_columns.width) - 12);
    const int pitch = int(m_columns.width) + 1;
    const int columns = std::max(1, m_columns.count);
    const int rows = vertical ? std::max(1, int(std::ceil(double(m_items.size()) / columns))) : Columns::rows(frame.height());
    for (int i = 0; i < m_items.size(); ++i) {
        // Up and down: row by row across the columns; sideways: column by column.
        const int column = vertical ? i % columns : i / rows;
        const int row = vertical ? i / columns : i % rows;
        m_items[i]->view()->setGeometry(Inset + column * pitch, Inset + row * RowPitch, tileWidth, TileHeight);
    }
    // The content is at least as large as the viewport, so the background and the drop area cover
    // the whole visible grid. It grows along the scrolling direction only; the last gap or
    // separator is left off.
    QSize content = frame;
    if (vertical)
        content.setHeight(std::max(frame.height(), 2 * Inset + rows * RowPitch - 3));
    else
        content.setWidth(std::max(frame.width(), m_columns.count * pitch - 1));
    m_content->resize(content);
    m_backgroundView->setGeometry(QRect(QPoint(0, 0), content));
    // Kept below the tiles, its siblings in the content widget, which it would otherwise cover.
    m_backgroundView->lower();
    m_placeholderLabel->setGeometry(m_collectionView->rect());
}

void TVXFunctionKeysViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateLayout();
    updatePlaceholder();
}

YXIFunctionKeyRef TVXFunctionKeysViewController::functionKeyAt(int index) const
{
    return m_viewModel->functionKeyAt(index);
}

// Returns null for an index outside the tiles, -1 included, so callers can pass the result of
// indexAt straight in.
TVXFunctionKeyCollectionViewItem *TVXFunctionKeysViewController::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

// Takes content coordinates. The insets and the gaps between tiles belong to no key and give -1.
int TVXFunctionKeysViewController::indexAt(const QPoint &contentPos) const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i]->view()->geometry().contains(contentPos))
            return i;
    return -1;
}

bool TVXFunctionKeysViewController::canDragItem(int index) const
{
    return m_viewModel->canDragItem(index);
}

QMimeData *TVXFunctionKeysViewController::pasteboardWriterForItem(int index) const
{
    return m_viewModel->pasteboardWriterForItem(index);
}

// Moves the drop highlight to the tile at index; -1 just clears it. An empty title leaves the
// tile's title alone, which keeps the one validateDrop has set just before.
void TVXFunctionKeysViewController::setHighlightedIndex(int index, const QString &title)
{
    if (m_highlighted != index)
        if (TVXFunctionKeyCollectionViewItem *old = itemAt(m_highlighted))
            old->setHighlightState(0);
    m_highlighted = index;
    if (TVXFunctionKeyCollectionViewItem *item = itemAt(index)) {
        if (!title.isEmpty())
            item->view()->highlightView()->setTitle(title);
        item->setHighlightState(3);
    }
}

Qt::DropAction TVXFunctionKeysViewController::validateDrop(const QMimeData *data, int index)
{
    const TVXFunctionKeysViewModel::DropValidation validation = m_viewModel->validateDrop(data, index);
    if (validation.action != Qt::IgnoreAction)
        if (TVXFunctionKeyCollectionViewItem *item = itemAt(index))
            item->view()->highlightView()->setTitle(validation.title);
    return validation.action;
}

bool TVXFunctionKeysViewController::acceptDrop(const QMimeData *data, int index)
{
    return m_viewModel->acceptDrop(data, index);
}

// Handles three kinds of watched object in turn: the viewport's resize, the drag events on the
// content, and the mouse on a tile's view. Returning true keeps the event from the watched widget,
// so presses and releases are passed on and the tile still handles its own clicks.
bool TVXFunctionKeysViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_collectionView->viewport() && event->type() == QEvent::Resize) {
        updateLayout();
        return false;
    }
    if (watched == m_content) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *drag = static_cast<QDragMoveEvent *>(event);
            const int index = indexAt(drag->pos());
            const Qt::DropAction action = validateDrop(drag->mimeData(), index);
            if (action == Qt::IgnoreAction) {
                setHighlightedIndex(-1);
                if (event->type() == QEvent::DragEnter)
                    drag->accept(); // follow the drag to the keys that take it
                else
                    drag->ignore(itemAt(index) ? itemAt(index)->view()->geometry() : QRect());
            } else {
                // The rectangle given to accept tells Qt that the answer holds for the whole tile,
                // so it may leave out further moves within it.
                setHighlightedIndex(index);
                drag->setDropAction(action);
                drag->accept(itemAt(index)->view()->geometry());
            }
            return true;
        }
        case QEvent::DragLeave:
            setHighlightedIndex(-1);
            return true;
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            const int index = indexAt(drop->pos());
            setHighlightedIndex(-1);
            // Validated again at the drop, since the key under the mouse or its state may have
            // changed since the last move.
            if (validateDrop(drop->mimeData(), index) != Qt::IgnoreAction && acceptDrop(drop->mimeData(), index))
                drop->acceptProposedAction();
            else
                drop->ignore();
            return true;
        }
        default:
            return false;
        }
    }
    auto *view = qobject_cast<TVXFunctionKeyView *>(watched);
    if (!view)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        auto *press = static_cast<QMouseEvent *>(event);
        m_pressPos = press->pos();
        // A press on the menu disclosure opens the menu; it never starts a drag.
        const bool drags =
            press->button() == Qt::LeftButton && view->partAt(press->pos()) != TVXFunctionKeyView::Part::MenuButton;
        // The view's own corner, in content coordinates, gives its index. Other buttons and the
        // menu disclosure store -1, which keeps the following moves from starting a drag.
        m_pressIndex = drags ? indexAt(view->geometry().topLeft()) : -1;
    } else if (event->type() == QEvent::MouseMove && m_pressIndex >= 0) {
        auto *move = static_cast<QMouseEvent *>(event);
        // Both positions are relative to the same view. The drag waits for the platform's start
        // distance, so a slightly shaky click remains a click.
        if ((move->pos() - m_pressPos).manhattanLength() >= QApplication::startDragDistance() && canDragItem(m_pressIndex)) {
            QMimeData *data = pasteboardWriterForItem(m_pressIndex);
            // Cleared before exec, which blocks until the drag ends; the release that ends it may
            // never reach the view.
            m_pressIndex = -1;
            if (data) {
                auto *drag = new QDrag(view);
                // The drag takes ownership of the data here. When there is no data, no drag
                // starts, but the move is still consumed.
                drag->setMimeData(data);
                drag->setPixmap(view->grab().scaledToHeight(TileHeight / 2 * 2));
                drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
            }
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        m_pressIndex = -1;
    }
    return QWidget::eventFilter(watched, event);
}

void TVXFunctionKeysCollectionViewBackgroundView::setColumns(const TVXFunctionKeysViewController::Columns &columns)
{
    m_columns = columns;
    update();
}

// One line after each column but the last, so a single column has none. Columns of 165 give lines
// at 165, 331 and so on; the next column starts 1 further, in step with the pitch in placeTiles.
QList<qreal> TVXFunctionKeysCollectionViewBackgroundView::separatorPositions() const
{
    QList<qreal> xs;
    for (int i = 1; i < m_columns.count; ++i)
        xs.append(m_columns.width + (i - 1) * (m_columns.width + 1));
    return xs;
}

void TVXFunctionKeysCollectionViewBackgroundView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (const qreal x : separatorPositions())
        painter.fillRect(QRectF(x, 6, 1, height() - 12), tvx_windowBackgroundColor());
}
