#include "TVXFunctionKeysViewController.h"

#include "CallControllerProtocol.h"
#include "CallProtocol.h"
#include "ConnectionManager.h"
#include "TVXDragAndDrop.h"
#include "TVXFunctionKeyCollectionViewItem.h"
#include "TVXFunctionKeyView.h"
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

constexpr int RowPitch = TVXFunctionKeysViewController::TileHeight + 3;

QString placeholderFor(TVXFunctionKeysSearchType type)
{
    switch (type) {
    case TVXFunctionKeysSearchTypeEmail:
        return QCoreApplication::translate("TVXFunctionKeysViewController", "Email Address");
    case TVXFunctionKeysSearchTypeJabberID:
        return QCoreApplication::translate("TVXFunctionKeysViewController", "Jabber ID");
    default:
        return QCoreApplication::translate("TVXFunctionKeysViewController", "Name/Number");
    }
}

} // namespace

int TVXFunctionKeysViewController::Columns::rows(qreal height)
{
    // A panel lower than one tile still gets one row.
    return std::max(1, int(std::floor((height - 12 + 3) / RowPitch)));
}

TVXFunctionKeysViewController::Columns::Columns(int itemCount, const QSizeF &viewSize)
{
    if (itemCount < 1)
        return;
    if (viewSize.width() <= maxWidth) {
        width = viewSize.width();
        return;
    }
    count = int(std::ceil(double(itemCount) / rows(viewSize.height())));
    width = std::clamp(std::floor(viewSize.width() / count) - 1, minWidth, maxWidth);
}

TVXFunctionKeysViewController::TVXFunctionKeysViewController(TVXFunctionKeyController *controller, QWidget *parent)
    : QWidget(parent), m_controller(controller ? controller : TVXFunctionKeyController::shared())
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
        QAction *item = m_searchMenu->addAction(placeholderFor(type));
        item->setData(int(type));
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, type] { changeSearchType(type); });
    }
    // Every item is enabled; the check mark follows the search type.
    connect(m_searchMenu, &QMenu::aboutToShow, this, [this] {
        for (QAction *item : m_searchMenu->actions())
            item->setChecked(item->data().toInt() == m_searchType);
    });
    QAction *menuAction = m_searchField->addAction(TVXThemeIcon(QStringLiteral("icon_search")), QLineEdit::LeadingPosition);
    connect(menuAction, &QAction::triggered, this,
            [this] { m_searchMenu->popup(m_searchField->mapToGlobal(QPoint(0, m_searchField->height()))); });
    connect(m_searchField, &QLineEdit::textChanged, this, &TVXFunctionKeysViewController::search);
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
    m_collectionView->setWidgetResizable(false);
    m_content = new QWidget;
    m_content->setAcceptDrops(true);
    // A shade darker than the window, so the lines between the columns (in the window's colour) show.
    QPalette contentPalette = m_content->palette();
    contentPalette.setColor(QPalette::Window, tvx_windowBackgroundColor().darker(125));
    m_content->setPalette(contentPalette);
    m_content->setAutoFillBackground(true);
    m_content->installEventFilter(this);
    m_backgroundView = new TVXFunctionKeysCollectionViewBackgroundView(m_content);
    m_collectionView->setWidget(m_content);
    m_collectionView->viewport()->installEventFilter(this);
    layout->addWidget(m_collectionView, 1);

    m_placeholderLabel = new QLabel(m_collectionView);
    m_placeholderLabel->setAlignment(Qt::AlignCenter);
    m_placeholderLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = m_placeholderLabel->palette();
    palette.setColor(QPalette::WindowText, tvx_grayColor(0.55));
    m_placeholderLabel->setPalette(palette);

    setSearchType(TVXFunctionKeysSearchTypeNameOrNumber);
    if (m_controller) {
        connect(m_controller, &TVXFunctionKeyController::functionKeysListChanged, this, [this] {
            if (m_source == Source::OwnKeys)
                arrangedObjectsChanged();
        });
        connect(m_controller, &TVXFunctionKeyController::searchResultsChanged, this, [this](const QString &id) {
            if (m_source == Source::Search && m_searchID == id)
                arrangedObjectsChanged();
        });
        connect(m_controller, &TVXFunctionKeyController::loadingChanged, this, &TVXFunctionKeysViewController::updatePlaceholder);
        if (ConnectionManager *manager = m_controller->connectionManager())
            connect(manager, &ConnectionManager::connectionStateChanged, this,
                    &TVXFunctionKeysViewController::connectionStateChanged);
    }
    arrangedObjectsChanged();
    connectionStateChanged();
    bindContent();
}

TVXFunctionKeysViewController::~TVXFunctionKeysViewController() = default;

QScrollArea *TVXFunctionKeysViewController::collectionView() const
{
    return m_collectionView;
}

void TVXFunctionKeysViewController::setSearchType(TVXFunctionKeysSearchType type)
{
    m_searchType = type;
    m_searchField->setPlaceholderText(placeholderFor(type));
}

void TVXFunctionKeysViewController::changeSearchType(TVXFunctionKeysSearchType type)
{
    setSearchType(type);
    search();
}

void TVXFunctionKeysViewController::setIncludingSearchField(bool including)
{
    m_includingSearchField = including;
    m_searchFieldView->setVisible(including);
}

void TVXFunctionKeysViewController::setShowingBlindTransferButtons(bool showing)
{
    m_showingBlindTransferButtons = showing;
    reloadData();
}

void TVXFunctionKeysViewController::bindContent()
{
    m_source = m_searchID ? Source::Search : Source::OwnKeys;
    arrangedObjectsChanged();
}

void TVXFunctionKeysViewController::setUnbound()
{
    m_source = Source::None;
    arrangedObjectsChanged();
}

void TVXFunctionKeysViewController::setSearchID(const std::optional<QString> &searchID)
{
    const std::optional<QString> old = m_searchID;
    m_searchID = searchID;
    if (searchID) {
        bindContent();
    } else if (old) {
        if (m_controller)
            m_controller->terminateSearch(*old);
        bindContent();
    }
}

void TVXFunctionKeysViewController::search()
{
    const QString text = m_searchField->text().trimmed();
    if (text.size() == 1) {
        setUnbound();
        return;
    }
    if (text.size() >= 2) {
        if (!m_controller)
            return;
        if (!m_searchID) {
            setSearchID(m_controller->search(text, m_searchType));
            return;
        }
        m_controller->updateSearch(text, *m_searchID, m_searchType);
        // Growing back from one character: follow the open search again.
        if (m_source != Source::Search)
            bindContent();
        return;
    }
    if (m_searchID)
        setSearchID(std::nullopt);
    else if (m_source == Source::None)
        bindContent();
}

void TVXFunctionKeysViewController::setFilterPredicate(KeyFilter filter)
{
    m_filter = std::move(filter);
    arrangedObjectsChanged();
}

void TVXFunctionKeysViewController::arrangedObjectsChanged()
{
    YXIFunctionKeyList list;
    if (m_controller) {
        if (m_source == Source::OwnKeys)
            list = m_controller->functionKeys();
        else if (m_source == Source::Search && m_searchID)
            list = m_controller->searchResults(*m_searchID);
    }
    if (m_filter)
        list.erase(std::remove_if(list.begin(), list.end(), [this](const YXIFunctionKeyRef &key) { return !m_filter(*key); }),
                   list.end());
    std::stable_sort(list.begin(), list.end(),
                     [](const YXIFunctionKeyRef &a, const YXIFunctionKeyRef &b) { return a->position() < b->position(); });
    m_arranged = list;
    reloadData();
    updatePlaceholder();
    updateLayout();
}

void TVXFunctionKeysViewController::reloadData()
{
    while (m_items.size() > m_arranged.size()) {
        TVXFunctionKeyCollectionViewItem *item = m_items.takeLast();
        item->view()->hide();
        item->deleteLater();
    }
    while (m_items.size() < m_arranged.size()) {
        auto *item = new TVXFunctionKeyCollectionViewItem(m_content);
        item->view()->installEventFilter(this);
        connect(item, &TVXFunctionKeyCollectionViewItem::blindTransferRequested, this,
                &TVXFunctionKeysViewController::blindTransferRequested);
        item->view()->show();
        m_items.append(item);
    }
    for (int i = 0; i < m_items.size(); ++i) {
        m_items[i]->setRepresentedObject(m_arranged.at(i));
        m_items[i]->setShowBlindTransferButton(m_showingBlindTransferButtons);
    }
    placeTiles();
}

void TVXFunctionKeysViewController::updatePlaceholder()
{
    QString text;
    const ConnectionManager *manager = m_controller ? m_controller->connectionManager() : nullptr;
    if (!manager || manager->connectionState() != TVXConnectionStateConnected)
        text = tr("No Connection to Server");
    else if (m_controller->isLoading())
        text = tr("Loading\u2026");
    else if (m_arranged.isEmpty())
        text = tr("No Function Keys");
    m_placeholderLabel->setText(text);
    m_placeholderLabel->setVisible(!text.isEmpty());
    m_placeholderLabel->setGeometry(m_collectionView->rect());
}

void TVXFunctionKeysViewController::connectionStateChanged()
{
    const ConnectionManager *manager = m_controller ? m_controller->connectionManager() : nullptr;
    const bool connected = manager && manager->connectionState() == TVXConnectionStateConnected;
    if (!connected) {
        setSearchID(std::nullopt);
        const QSignalBlocker block(m_searchField);
        m_searchField->clear();
        if (m_source == Source::None)
            bindContent();
    }
    m_searchField->setEnabled(connected);
    m_editButton->setEnabled(connected);
    updatePlaceholder();
}

void TVXFunctionKeysViewController::updateLayout()
{
    const QSize frame = m_collectionView->viewport()->size();
    m_columns = Columns(int(m_arranged.size()), QSizeF(frame));
    const bool vertical = frame.width() <= Columns::maxWidth;
    m_collectionView->setHorizontalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    m_collectionView->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    m_backgroundView->setColumns(m_columns);
    placeTiles();
}

void TVXFunctionKeysViewController::placeTiles()
{
    const QSize frame = m_collectionView->viewport()->size();
    const bool vertical = frame.width() <= Columns::maxWidth;
    const int tileWidth = std::max(0, int(m_columns.width) - 12);
    const int pitch = int(m_columns.width) + 1;
    const int rows = vertical ? std::max(1, int(m_items.size())) : Columns::rows(frame.height());
    for (int i = 0; i < m_items.size(); ++i) {
        const int column = vertical ? 0 : i / rows;
        const int row = vertical ? i : i % rows;
        m_items[i]->view()->setGeometry(Inset + column * pitch, Inset + row * RowPitch, tileWidth, TileHeight);
    }
    QSize content = frame;
    if (vertical)
        content.setHeight(std::max(frame.height(), 2 * Inset + int(m_items.size()) * RowPitch - 3));
    else
        content.setWidth(std::max(frame.width(), m_columns.count * pitch - 1));
    m_content->resize(content);
    m_backgroundView->setGeometry(QRect(QPoint(0, 0), content));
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
    return index >= 0 && index < m_arranged.size() ? m_arranged.at(index) : YXIFunctionKeyRef();
}

TVXFunctionKeyCollectionViewItem *TVXFunctionKeysViewController::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

int TVXFunctionKeysViewController::indexAt(const QPoint &contentPos) const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i]->view()->geometry().contains(contentPos))
            return i;
    return -1;
}

bool TVXFunctionKeysViewController::canDragItem(int index) const
{
    const YXIFunctionKeyRef key = functionKeyAt(index);
    return key && key->isBLFOrQuickDial();
}

QMimeData *TVXFunctionKeysViewController::pasteboardWriterForItem(int index) const
{
    const YXIFunctionKeyRef key = functionKeyAt(index);
    return key ? key->mimeData() : nullptr;
}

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
    const YXIFunctionKeyRef key = functionKeyAt(index);
    if (!key || !key->isBLFOrQuickDial() || !data || data->formats().isEmpty())
        return Qt::IgnoreAction;
    TVXFunctionKeyCollectionViewItem *item = itemAt(index);
    if (data->hasUrls()) {
        const QString presence = key->userState().value(YXPUserStateKeyChatPresence).toString();
        if (!key->isBLF() || key->chatID().isEmpty() || presence == YXPChatPresenceUnavailable)
            return Qt::IgnoreAction;
        const QList<QUrl> files = readFileURLs(data);
        if (files.isEmpty())
            return Qt::IgnoreAction;
        if (item)
            item->view()->highlightView()->setTitle(files.size() == 1 ? tr("Send File") : tr("Send Files"));
        return Qt::CopyAction;
    }
    if (!data->hasFormat(QString::fromLatin1(TVXCallIDPasteboardType)))
        return Qt::IgnoreAction;
    const ConnectionManager *manager = m_controller ? m_controller->connectionManager() : nullptr;
    if (!manager || !manager->permissions().contains(YXPPermissionYXIProvScoutisioning) || !callController())
        return Qt::IgnoreAction;
    const QString callID = QString::fromUtf8(data->data(QString::fromLatin1(TVXCallIDPasteboardType)));
    const std::optional<CallRecord> call = callController()->call(callID);
    if (!call)
        return Qt::IgnoreAction;
    const CallProtocol record(*call);
    if (key->internalPhoneNumber() == record.calledNumber() || key->internalPhoneNumber() == record.callerNumber())
        return Qt::IgnoreAction;
    QString title;
    if (record.state() == YXPCallStateConnected)
        title = tr("Consult");
    else if (record.state() == YXPCallStateIncoming || record.state() == YXPCallStateRinging)
        title = tr("Redirect");
    else
        return Qt::IgnoreAction;
    if (item)
        item->view()->highlightView()->setTitle(title);
    return Qt::CopyAction;
}

bool TVXFunctionKeysViewController::acceptDrop(const QMimeData *data, int index)
{
    const YXIFunctionKeyRef key = functionKeyAt(index);
    if (!key || !data)
        return false;
    if (data->hasUrls()) {
        const QList<QUrl> files = readFileURLs(data);
        if (!key->isBLF() || key->chatID().isEmpty() || files.isEmpty() || !chatController())
            return false;
        for (const QUrl &file : files)
            chatController()->sendFile(file, key->chatID());
        return true;
    }
    if (!data->hasFormat(QString::fromLatin1(TVXCallIDPasteboardType)))
        return false;
    const ConnectionManager *manager = m_controller ? m_controller->connectionManager() : nullptr;
    if (!manager || !manager->permissions().contains(YXPPermissionYXIProvScoutisioning) || !callController())
        return false;
    const std::optional<CallRecord> call =
        callController()->call(QString::fromUtf8(data->data(QString::fromLatin1(TVXCallIDPasteboardType))));
    if (!call)
        return false;
    const QString state = CallProtocol(*call).state();
    if (state == YXPCallStateConnected) {
        callController()->placeConsultationCall(key->ID(), *call);
        return true;
    }
    if (state == YXPCallStateIncoming || state == YXPCallStateRinging) {
        callController()->forward(*call, key->ID());
        return true;
    }
    return false;
}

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
        m_pressIndex = drags ? indexAt(view->geometry().topLeft()) : -1;
    } else if (event->type() == QEvent::MouseMove && m_pressIndex >= 0) {
        auto *move = static_cast<QMouseEvent *>(event);
        if ((move->pos() - m_pressPos).manhattanLength() >= QApplication::startDragDistance() && canDragItem(m_pressIndex)) {
            QMimeData *data = pasteboardWriterForItem(m_pressIndex);
            m_pressIndex = -1;
            if (data) {
                auto *drag = new QDrag(view);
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
