#include "TVXSuggestionsWindowController.h"

#include "ContactsImages.h"
#include "TVXAvatarImageValueTransformer.h"
#include "TVXSuggestionsAccessibility.h"
#include "TVXTheme.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {
constexpr int RowHeight = 34;
constexpr int NumberRowHeight = 24;
constexpr int MenuWidth = 300;
constexpr int MaxVisibleRows = 10;
} // namespace

void TVXSuggestionsListModel::setItems(const QList<TVXSuggestionItem> &items)
{
    beginResetModel();
    m_items = items;
    endResetModel();
}

QVariant TVXSuggestionsListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const TVXSuggestionItem &item = m_items.at(index.row());
    switch (role) {
    case ItemRole:
        return QVariant::fromValue(item);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return item.isPhoneNumber ? item.number : item.title();
    default:
        return {};
    }
}

void TVXSuggestionsItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto item = index.data(TVXSuggestionsListModel::ItemRole).value<TVXSuggestionItem>();
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (selected)
        painter->fillRect(option.rect, tvx_selectedControlColor());
    const QColor text = selected ? QColor(Qt::white) : tvx_labelColor();
    QRect content = option.rect.adjusted(8, 0, -8, 0);
    if (item.isPhoneNumber) {
        const QImage icon = contactsImage(item.icon);
        const QRect iconRect(content.left(), content.center().y() - 8, 16, 16);
        if (!icon.isNull())
            painter->drawImage(iconRect, icon);
        content.setLeft(iconRect.right() + 8);
        painter->setPen(text);
        painter->drawText(content, Qt::AlignVCenter | Qt::AlignLeft,
                          option.fontMetrics.elidedText(item.number, Qt::ElideRight, content.width()));
        painter->restore();
        return;
    }
    const QImage portrait = item.image.isNull() ? TVXAvatarImageValueTransformer().placeholderImage() : item.image;
    const QRect imageRect(content.left(), content.center().y() - 12, 24, 24);
    if (!portrait.isNull())
        painter->drawImage(imageRect, TVXAvatarImageValueTransformer::circularImage(portrait, imageRect.width(),
                                                                                    painter->device()->devicePixelRatioF()));
    content.setLeft(imageRect.right() + 8);
    if (item.hasSubitems()) {
        const QRect arrow(content.right() - 8, content.center().y() - 4, 6, 8);
        QPolygonF triangle({arrow.topLeft(), QPointF(arrow.right(), arrow.center().y()), arrow.bottomLeft()});
        painter->setPen(Qt::NoPen);
        painter->setBrush(text);
        painter->drawPolygon(triangle);
        content.setRight(arrow.left() - 6);
    }
    // The title with its bold runs, cut at the end when it does not fit.
    QTextLayout layout(item.title(), option.font);
    QVector<QTextLayout::FormatRange> formats;
    for (const auto &run : item.attributedTitle.bold) {
        QTextLayout::FormatRange range;
        range.start = run.first;
        range.length = run.second;
        range.format.setFontWeight(QFont::Bold);
        formats.append(range);
    }
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(1e6);
    layout.endLayout();
    painter->setPen(text);
    painter->setClipRect(content);
    const qreal y = content.center().y() - (line.isValid() ? line.height() / 2 : 0);
    layout.draw(painter, QPointF(content.left(), y));
    painter->restore();
}

QSize TVXSuggestionsItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const auto item = index.data(TVXSuggestionsListModel::ItemRole).value<TVXSuggestionItem>();
    return QSize(item.isPhoneNumber ? 200 : MenuWidth, item.isPhoneNumber ? NumberRowHeight : RowHeight);
}

TVXSuggestionsMenuViewController::TVXSuggestionsMenuViewController(bool submenu, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint),
      m_isSubmenu(submenu), m_model(new TVXSuggestionsListModel(this)), m_list(new QListView)
{
    setObjectName(submenu ? QStringLiteral("TVXSuggestionsSubmenu") : QStringLiteral("TVXSuggestionsWindow"));
    // What the window system and assistive tools call the pop-up.
    setWindowTitle(submenu ? tr("Numbers") : tr("Suggestions"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new TVXSuggestionsItemDelegate(m_list));
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setMouseTracking(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->viewport()->installEventFilter(this);
    QPalette palette = m_list->palette();
    palette.setColor(QPalette::Base, tvx_windowBackgroundColor().lighter(120));
    m_list->setPalette(palette);
    layout->addWidget(m_list);
    palette = this->palette();
    palette.setColor(QPalette::Window, tvx_labelColor().darker(300));
    setPalette(palette);
    setAutoFillBackground(true);
}

TVXSuggestionsMenuViewController::~TVXSuggestionsMenuViewController()
{
    delete m_submenu;
}

void TVXSuggestionsMenuViewController::setRepresentedObject(const QList<TVXSuggestionItem> &items)
{
    closeSubmenu();
    selectRow(-1);
    m_model->setItems(items);
    resizeToRows();
}

void TVXSuggestionsMenuViewController::resizeToRows()
{
    const int rows = std::min<int>(int(m_model->rowCount()), MaxVisibleRows);
    const int rowHeight = m_isSubmenu ? NumberRowHeight : RowHeight;
    setFixedSize((m_isSubmenu ? 200 : MenuWidth) + 2, std::max(1, rows) * rowHeight + 2);
}

std::optional<TVXSuggestionItem> TVXSuggestionsMenuViewController::selectedSuggestion() const
{
    if (m_selected < 0 || m_selected >= m_model->rowCount())
        return std::nullopt;
    return m_model->items().at(m_selected);
}

QRect TVXSuggestionsMenuViewController::globalRectOfRow(int row) const
{
    const QRect rect = m_list->visualRect(m_model->index(row, 0));
    return QRect(m_list->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

void TVXSuggestionsMenuViewController::sendAction()
{
    if (action)
        action(this);
}

void TVXSuggestionsMenuViewController::selectRow(int row)
{
    closeSubmenu();
    if (row >= 0 && row < m_model->rowCount()) {
        m_list->setCurrentIndex(m_model->index(row, 0));
        m_list->scrollTo(m_model->index(row, 0));
        m_selected = row;
    } else {
        m_list->clearSelection();
        m_list->setCurrentIndex(QModelIndex());
        m_selected = -1;
    }
}

void TVXSuggestionsMenuViewController::moveUp()
{
    if (m_submenuOpen && m_submenu) {
        m_submenu->moveUp();
        return;
    }
    if (m_selected < 0) {
        selectRow(int(m_model->rowCount()) - 1);
        sendAction();
    } else if (m_selected > 0) {
        selectRow(m_selected - 1);
        sendAction();
    }
}

void TVXSuggestionsMenuViewController::moveDown()
{
    if (m_submenuOpen && m_submenu) {
        m_submenu->moveDown();
        return;
    }
    if (m_selected < 0) {
        selectRow(m_model->rowCount() > 0 ? 0 : -1);
        sendAction();
    } else if (m_selected + 1 < m_model->rowCount()) {
        selectRow(m_selected + 1);
        sendAction();
    }
}

void TVXSuggestionsMenuViewController::moveRight()
{
    if (m_submenuOpen && m_submenu) {
        m_submenu->moveRight();
        return;
    }
    const auto selected = selectedSuggestion();
    if (selected && selected->hasSubitems()) {
        openSubmenu(selected->subitems(), m_selected);
        if (m_submenu)
            m_submenu->selectFirstRow();
    }
}

void TVXSuggestionsMenuViewController::moveLeft()
{
    closeSubmenu();
}

void TVXSuggestionsMenuViewController::openSubmenu(const QList<TVXSuggestionItem> &items, int row)
{
    if (!m_submenu) {
        m_submenu = new TVXSuggestionsMenuViewController(true, this);
        m_submenu->action = action;
    }
    m_submenu->parentTextField = parentTextField;
    m_submenu->action = action;
    m_submenu->setRepresentedObject(items);
    if (!isVisible())
        return;
    const QRect rowRect = globalRectOfRow(row);
    m_submenu->move(rowRect.right() + 1, rowRect.top() - 5);
    m_submenu->show();
    m_submenu->raise();
    m_submenuOpen = true;
    // The submenu is the menu's last accessible child now.
    QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reorder);
}

void TVXSuggestionsMenuViewController::closeSubmenu()
{
    const bool wasOpen = m_submenuOpen;
    if (m_submenu && m_submenu->isVisible())
        m_submenu->hide();
    m_submenuOpen = false;
    if (wasOpen) {
        QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reorder);
    }
}

void TVXSuggestionsMenuViewController::commitSelection()
{
    QLineEdit *field = parentTextField;
    if (!field)
        return;
    emit field->editingFinished();
    QMetaObject::invokeMethod(field, "returnPressed");
}

bool TVXSuggestionsMenuViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            const int row = m_list->indexAt(mouse->pos()).row();
            if (row >= 0 && row != m_selected) {
                selectRow(row);
                sendAction();
                const auto selected = selectedSuggestion();
                if (selected && selected->hasSubitems())
                    openSubmenu(selected->subitems(), row);
            }
            return true;
        }
        if (event->type() == QEvent::Leave) {
            if (!m_submenuOpen)
                selectRow(-1);
            return false;
        }
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
            return true;
        if (event->type() == QEvent::MouseButtonRelease) {
            commitSelection();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

TVXSuggestionsWindowController::TVXSuggestionsWindowController(QObject *parent)
    : QObject(parent), m_menu(new TVXSuggestionsMenuViewController(false))
{
}

TVXSuggestionsWindowController::~TVXSuggestionsWindowController()
{
    cancelSuggestions();
    delete m_menu;
}

void TVXSuggestionsWindowController::setAction(std::function<void(TVXSuggestionsMenuViewController *)> action)
{
    m_menu->action = std::move(action);
}

void TVXSuggestionsWindowController::setSuggestions(const QList<TVXSuggestionItem> &suggestions)
{
    m_suggestions = suggestions;
    if (m_menu->isVisible())
        m_menu->setRepresentedObject(suggestions);
}

bool TVXSuggestionsWindowController::isShown() const
{
    return m_menu->isVisible();
}

void TVXSuggestionsWindowController::beginForTextField(QLineEdit *field)
{
    QWidget *fieldWindow = field ? field->window() : nullptr;
    if (!fieldWindow || !field->parentWidget())
        return;
    m_menu->setRepresentedObject(m_suggestions);
    const QPoint origin = field->mapToGlobal(QPoint(0, field->height()));
    int x = origin.x();
    if (m_menu->width() > field->width())
        x = origin.x() - (m_menu->width() - field->width()) / 2;
    m_menu->move(x, origin.y() + 3);
    m_field = field;
    m_menu->parentTextField = field;
    m_menu->show();
    m_menu->raise();
    TVXSuggestionsAccessibility::setSuggestionsWindow(field, m_menu);
    if (!m_monitoring) {
        qApp->installEventFilter(this);
        m_monitoring = true;
    }
    m_fieldWindow = fieldWindow;
}

void TVXSuggestionsWindowController::cancelSuggestions()
{
    m_menu->closeSubmenu();
    if (m_monitoring) {
        qApp->removeEventFilter(this);
        m_monitoring = false;
    }
    m_menu->hide();
    if (m_field)
        TVXSuggestionsAccessibility::setSuggestionsWindow(m_field, nullptr);
}

// The mouse-down monitor and the focus observer, while the pop-up is shown.
bool TVXSuggestionsWindowController::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::WindowDeactivate && watched == m_fieldWindow) {
        // The pop-up itself taking the activation (where the window system gives it regardless) is no loss of focus.
        QWidget *active = QApplication::activeWindow();
        if (active != m_menu && active != m_menu->submenu())
            cancelSuggestions();
        return false;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return false;
    QWidget *window = widget->window();
    if (window == m_menu || window == m_menu->submenu())
        return false;
    if (window == m_fieldWindow) {
        if (widget == m_field || (m_field && m_field->isAncestorOf(widget)))
            return false;
        cancelSuggestions();
        return true; // swallowed
    }
    cancelSuggestions();
    return false;
}
