/*
 * Lists the key kinds and lets the user drag one out to create a key. The model caches for each
 * row whether the editor model accepts another key of that kind and refreshes the cache on
 * functionKeysChanged; flags, painting and the drag payload read the cache. The list view runs the
 * drag: it marks the dragged rows, then has the delegate paint the drag picture, and the delegate
 * asks the view which rows are marked. The controller builds header and list and is given its
 * model from outside.
 */
#include "FunctionKeysEditorDragSourceViewController.h"

#include "FunctionKeyEditorConstants.h"
#include "FunctionKeyKinds.h"
#include "FunctionKeysEditorViewModel.h"
#include "TVXTheme.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDrag>
#include <QHoverEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

FunctionKeysEditorDragSourceViewModel::FunctionKeysEditorDragSourceViewModel(FunctionKeysEditorViewModel *editorViewModel,
                                                                             QObject *parent)
    : QAbstractListModel(parent), m_editorViewModel(editorViewModel), m_kinds(FunctionKeyKinds::allCases())
{
    // update() indexes m_enabled by row, so one entry per kind must exist before it runs. Starting
    // from false, the first pass signals just the rows that become enabled.
    for (int i = 0; i < m_kinds.size(); ++i)
        m_enabled.append(false);
    if (editorViewModel)
        connect(editorViewModel, &FunctionKeysEditorViewModel::functionKeysChanged, this,
                &FunctionKeysEditorDragSourceViewModel::update);
    update();
}

void FunctionKeysEditorDragSourceViewModel::update()
{
    for (int i = 0; i < m_kinds.size(); ++i) {
        // Once the editor model is gone the pointer is null and each row turns disabled. Unchanged
        // rows send no dataChanged, which spares their repaint.
        const bool enabled = m_editorViewModel && m_editorViewModel->canAddFunctionKey(m_kinds[i]);
        if (enabled == m_enabled[i])
            continue;
        m_enabled[i] = enabled;
        emit dataChanged(index(i), index(i));
    }
}

FunctionKey::FunctionKeyType FunctionKeysEditorDragSourceViewModel::kind(int row) const
{
    // A row out of range yields separator instead of an assertion.
    return m_kinds.value(row, FunctionKey::FunctionKeyType::separator);
}

bool FunctionKeysEditorDragSourceViewModel::isEnabled(int row) const
{
    return m_enabled.value(row, false);
}

int FunctionKeysEditorDragSourceViewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_kinds.size());
}

QVariant FunctionKeysEditorDragSourceViewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_kinds.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return FunctionKeyKinds::displayName(m_kinds[index.row()]);
    case KindRole:
        return m_kinds[index.row()].rawValue();
    case EnabledRole:
        return m_enabled[index.row()];
    default:
        return {};
    }
}

Qt::ItemFlags FunctionKeysEditorDragSourceViewModel::flags(const QModelIndex &index) const
{
    // Without flags an entry can be neither selected nor dragged, so startDrag() does not get it
    // from the selection.
    if (!index.isValid() || !isEnabled(index.row()))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList FunctionKeysEditorDragSourceViewModel::mimeTypes() const
{
    return {QString::fromLatin1(FunctionKeyEditorConstants::FunctionKeyTypePasteboardType)};
}

QMimeData *FunctionKeysEditorDragSourceViewModel::mimeData(const QModelIndexList &indexes) const
{
    // The payload holds a single kind: the first enabled index wins and later ones are ignored.
    // The caller owns the result, and null tells startDrag() that there is nothing to drag.
    for (const QModelIndex &index : indexes) {
        if (!index.isValid() || !isEnabled(index.row()))
            continue;
        auto *data = new QMimeData;
        data->setData(QString::fromLatin1(FunctionKeyEditorConstants::FunctionKeyTypePasteboardType),
                      m_kinds[index.row()].rawValue().toUtf8());
        return data;
    }
    return nullptr;
}

namespace {

// One palette entry: a rounded key face with the kind's name, greyed when disabled, highlighted under the mouse.
class PaletteDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {184, 28}; }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const bool enabled = index.data(FunctionKeysEditorDragSourceViewModel::EnabledRole).toBool();
        // dragImage() sets option.widget to the list as well, so the drag picture finds the marked
        // rows. In another kind of view the cast gives null and the dragged look is left out.
        const auto *list = qobject_cast<const FunctionKeysEditorDragSourceListView *>(option.widget);
        // The first state that holds: being dragged, disabled, under the mouse, plain.
        const bool dragged = list && list->isDragged(index.row());
        const bool hover = enabled && (option.state & QStyle::State_MouseOver);
        const QRectF face = QRectF(option.rect).adjusted(8, 2, -8, -2);
        if (dragged) {
            painter->setPen(QPen(tvx_selectedControlColor(), 1.5));
            painter->setBrush(tvx_selectedControlColor().darker(160));
        } else {
            painter->setPen(QPen(enabled ? tvx_grayColor(1.0, 0.35) : tvx_grayColor(1.0, 0.12), 1));
            painter->setBrush(hover ? tvx_grayColor(1.0, 0.18) : tvx_grayColor(1.0, 0.06));
        }
        painter->drawRoundedRect(face, 6, 6);
        painter->setPen(enabled ? tvx_labelColor() : tvx_disabledLabelColor());
        // The 16 taken off is the sum of the text insets, 10 left and 6 right: a cell 184 wide has
        // a face of 168 and leaves 152 for the name.
        painter->drawText(face.adjusted(10, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, int(face.width()) - 16));
        painter->restore();
    }
};

} // namespace

QPixmap FunctionKeysEditorDragSourceListView::dragImage(const QModelIndex &index) const
{
    const QRect rect = visualRect(index);
    if (!index.isValid() || rect.isEmpty())
        return {};
    const qreal scale = devicePixelRatioF();
    // The pixmap is allocated in device pixels: at a ratio of 2 an entry of 184 by 28 gets 368 by
    // 56. With the ratio set on it, painting still uses the logical size.
    QPixmap image(rect.size() * scale);
    image.setDevicePixelRatio(scale);
    // A new pixmap has undefined content, which would show around the rounded corners.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QStyleOptionViewItem option = viewOptions();
    option.rect = QRect(QPoint(0, 0), rect.size());
    option.widget = this;
    itemDelegate(index)->paint(&painter, option, index);
    return image;
}

void FunctionKeysEditorDragSourceListView::startDrag(Qt::DropActions supportedActions)
{
    const QModelIndexList indexes = selectedIndexes();
    QModelIndexList dragged;
    for (const QModelIndex &index : indexes)
        if (model()->flags(index) & Qt::ItemIsDragEnabled)
            dragged.append(index);
    if (dragged.isEmpty())
        return;
    QMimeData *data = model()->mimeData(dragged);
    if (!data)
        return;
    QSet<int> rows;
    for (const QModelIndex &index : dragged)
        rows.insert(index.row());
    // The rows are marked before dragImage() runs, because the delegate picks the dragged look
    // from isDragged().
    setDraggedRows(rows);
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    const QPixmap image = dragImage(dragged.first());
    drag->setPixmap(image);
    // The pointer's offset inside the entry, so the picture stays where it was grabbed: a pointer
    // at (60, 40) over an entry at (1, 30) gives (59, 10).
    drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - visualRect(dragged.first()).topLeft());
    // Blocks until the drag is dropped or cancelled, so the lines after it undo the dragged look
    // and the selection in either case.
    drag->exec(supportedActions, Qt::CopyAction);
    setDraggedRows({});
    clearSelection();
    // The mouse move that started the drag still brings its hover event, at the press, once this returns; afterwards
    // the pointer's place decides whether an entry is under it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!viewport()->rect().contains(viewport()->mapFromGlobal(QCursor::pos()))) {
                QHoverEvent leave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1));
                QCoreApplication::sendEvent(viewport(), &leave);
            }
        },
        Qt::QueuedConnection);
}

void FunctionKeysEditorDragSourceListView::setDraggedRows(const QSet<int> &rows)
{
    if (rows == m_dragged)
        return;
    m_dragged = rows;
    viewport()->update();
}

FunctionKeysEditorDragSourceViewController::FunctionKeysEditorDragSourceViewController(QWidget *parent)
    : QWidget(parent), m_view(new FunctionKeysEditorDragSourceListView(this))
{
    setObjectName(QStringLiteral("FunctionKeysEditorDragSourceViewController"));
    setFixedWidth(Width);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *header = new QLabel(tr("Key Types"), this);
    header->setAutoFillBackground(true);
    QPalette headerPalette = header->palette();
    headerPalette.setColor(QPalette::Window, tvx_tableHeaderViewBackgroundColor());
    headerPalette.setColor(QPalette::WindowText, tvx_labelColor());
    header->setPalette(headerPalette);
    header->setContentsMargins(10, 4, 10, 4);
    layout->addWidget(header);
    layout->addWidget(m_view);
    m_view->setItemDelegate(new PaletteDelegate(m_view));
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->setDragEnabled(true);
    m_view->setDragDropMode(QAbstractItemView::DragOnly);
    m_view->setDefaultDropAction(Qt::CopyAction);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setMouseTracking(true);
    // Hover events on the viewport drive the State_MouseOver flag that the delegate reads for its
    // highlight.
    m_view->viewport()->setAttribute(Qt::WA_Hover);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setSpacing(1);
    m_view->setAccessibleName(tr("Key types"));
    QPalette palette = m_view->palette();
    palette.setColor(QPalette::Base, tvx_windowContentBackgroundColor());
    m_view->setPalette(palette);
}

// Neither the guarded pointer nor setModel() takes ownership, so the caller must keep the model
// alive while it is shown.
void FunctionKeysEditorDragSourceViewController::setViewModel(FunctionKeysEditorDragSourceViewModel *viewModel)
{
    m_viewModel = viewModel;
    m_view->setModel(viewModel);
}
