/*
 * Lets the user search a list and pick one or more items in a popover, then reports the choice to
 * a delegate. The item model prepares folded search texts once per item list, and the filter model
 * matches the folded search text against those columns. Typing asks the delegate for a predicate,
 * which the controller keeps so that it can apply it again to new items. Return, a double click or
 * the button all end in done(), while the closing of the popover is reported as a cancel, held
 * back until a running confirmation is over.
 */
#include "FunctionKeyEditorSelectItemsViewController.h"

#include "FunctionKeyEditorConstants.h"
#include "Log.h"
#include "TVXContactSearch.h"
#include "TVXPopover.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

// --- Items and their filter

void FunctionKeyEditorSelectItemsModel::setItems(const QList<Item> &items)
{
    beginResetModel();
    m_items = items;
    m_folded.clear();
    // Collects every text key used by at least one item. The self key is always included, so a
    // plain title search has its column even when no item brings texts.
    QStringList keys{QString::fromLatin1(SelfKey)};
    for (const Item &item : items)
        for (auto it = item.texts.cbegin(); it != item.texts.cend(); ++it)
            if (!keys.contains(it.key()))
                keys.append(it.key());
    for (const QString &key : keys) {
        QStringList &column = m_folded[key];
        column.reserve(items.size());
        const bool self = key == QLatin1String(SelfKey);
        // Appends for every item, even one without this key, so that position n in each column
        // belongs to source row n. With texts under "name" for the first of two items only, that
        // column holds its folded text and then an empty one. The self column falls back to the
        // title.
        for (const Item &item : items)
            column.append(TVXContactSearch::folded(item.texts.value(key, self ? item.title : QString())));
    }
    endResetModel();
}

const QStringList &FunctionKeyEditorSelectItemsModel::foldedTexts(const QString &key) const
{
    // A static list, because the function returns a reference and the filter keeps its address. An
    // unknown key thus gives an empty column that matches no row.
    static const QStringList none;
    const auto it = m_folded.constFind(key);
    return it == m_folded.cend() ? none : *it;
}

QVariant FunctionKeyEditorSelectItemsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_items.at(index.row()).title;
    case ValueRole:
        return m_items.at(index.row()).value;
    case FoldedRole:
        return foldedTexts(QString::fromLatin1(SelfKey)).value(index.row());
    default:
        return {};
    }
}

void FunctionKeyEditorSelectItemsFilterModel::setFilterPredicate(
    const std::optional<FunctionKeyEditorSelectItemsPredicate> &predicate)
{
    // Columns can only be looked up in the item model, so the source model has to be set first;
    // with any other source the filter stays inactive and accepts all rows.
    const auto *items = qobject_cast<const FunctionKeyEditorSelectItemsModel *>(sourceModel());
    m_columns.clear();
    m_folded.clear();
    m_active = predicate.has_value() && items;
    if (m_active) {
        m_folded = TVXContactSearch::folded(predicate->text);
        // Stores addresses into the item model's columns, not copies. They hold only until the
        // next setItems on that model, after which the predicate has to be set again.
        for (const QString &key : predicate->keys)
            m_columns.append(&items->foldedTexts(key));
    }
    invalidateFilter();
}

void FunctionKeyEditorSelectItemsFilterModel::setSearchText(const QString &text)
{
    if (text.isEmpty())
        setFilterPredicate(std::nullopt);
    else
        setFilterPredicate(
            FunctionKeyEditorSelectItemsPredicate{{QString::fromLatin1(FunctionKeyEditorSelectItemsModel::SelfKey)}, text});
}

bool FunctionKeyEditorSelectItemsFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    if (!m_active)
        return true;
    // One matching column is enough, and a match may lie anywhere in the text. An active predicate
    // without keys has no columns and therefore hides every row.
    for (const QStringList *column : m_columns)
        if (sourceRow < column->size() && column->at(sourceRow).contains(m_folded))
            return true;
    return false;
}

// --- The popover

namespace {

QString text(const char *key)
{
    return QCoreApplication::translate(FunctionKeyEditorConstants::TranslationContext, key);
}

} // namespace

FunctionKeyEditorSelectItemsViewController::FunctionKeyEditorSelectItemsViewController(QWidget *parent)
    : QWidget(parent), m_search(new QLineEdit(this)), m_list(new QListView(this)), m_done(new QPushButton(text("Done"), this)),
      m_model(new FunctionKeyEditorSelectItemsModel(this)), m_filter(new FunctionKeyEditorSelectItemsFilterModel(this))
{
    setObjectName(QStringLiteral("SelectItemViewController"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_search->setPlaceholderText(text("Search"));
    m_search->setClearButtonEnabled(true);
    m_search->setMaxLength(256);
    layout->addWidget(m_search);
    layout->addWidget(m_list);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_done);
    layout->addLayout(buttons);
    // The models are chained before anything touches the selection: the list gets its selection
    // model from setModel, and its rows are rows of the filter, not of the item model.
    m_filter->setSourceModel(m_model);
    m_list->setModel(m_filter);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setMinimumSize(240, 200);
    m_done->setDefault(true);
    // Both widgets are watched so that Return confirms whichever of them has the focus.
    m_search->installEventFilter(this);
    m_list->installEventFilter(this);
    setFocusProxy(m_search);
    connect(m_search, &QLineEdit::textChanged, this, &FunctionKeyEditorSelectItemsViewController::search);
    connect(m_done, &QPushButton::clicked, this, &FunctionKeyEditorSelectItemsViewController::done);
    connect(m_list, &QListView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            done();
    });
}

FunctionKeyEditorSelectItemsViewController::~FunctionKeyEditorSelectItemsViewController() = default;

void FunctionKeyEditorSelectItemsViewController::setDelegate(FunctionKeyEditorSelectItemsViewControllerDelegate *delegate)
{
    m_delegate = delegate;
    // The delegate interface is not itself a QObject, so the cast finds out whether the object
    // behind it is one and can be tracked. The separate flag tells a QObject that has been deleted
    // from a delegate that never was one; the latter must be reset by its owner before it goes
    // away.
    auto *object = dynamic_cast<QObject *>(delegate);
    m_delegateObject = object;
    m_delegateIsObject = object != nullptr;
}

FunctionKeyEditorSelectItemsViewControllerDelegate *FunctionKeyEditorSelectItemsViewController::delegate() const
{
    // A QObject delegate that is gone is no delegate.
    return m_delegateIsObject && !m_delegateObject ? nullptr : m_delegate;
}

void FunctionKeyEditorSelectItemsViewController::setItems(const QList<FunctionKeyEditorSelectItemsModel::Item> &items)
{
    m_model->setItems(items);
    // Resolves the kept predicate against the new columns, since those the filter pointed to were
    // replaced with the old items.
    m_filter->setFilterPredicate(m_predicate);
}

void FunctionKeyEditorSelectItemsViewController::setSelectedItem(const std::optional<QVariant> &value)
{
    QItemSelectionModel *selection = m_list->selectionModel();
    selection->clearSelection();
    // Looks only at rows that pass the filter and takes the first equal value. Without a value the
    // first row is selected; a value that is not listed leaves nothing selected.
    for (int row = 0; row < m_filter->rowCount(); ++row) {
        const QModelIndex index = m_filter->index(row, 0);
        if (!value || index.data(FunctionKeyEditorSelectItemsModel::ValueRole) == *value) {
            selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            m_list->scrollTo(index);
            return;
        }
    }
}

void FunctionKeyEditorSelectItemsViewController::setFilterPredicate(
    const std::optional<FunctionKeyEditorSelectItemsPredicate> &predicate)
{
    m_predicate = predicate;
    m_filter->setFilterPredicate(predicate);
    keepASelection();
}

void FunctionKeyEditorSelectItemsViewController::keepASelection()
{
    // A filter that hides the selection selects the first listed item, so Return takes what the search found.
    if (m_filter->rowCount() > 0 && !m_list->selectionModel()->hasSelection())
        m_list->selectionModel()->setCurrentIndex(m_filter->index(0, 0), QItemSelectionModel::ClearAndSelect);
}

void FunctionKeyEditorSelectItemsViewController::search(const QString &text)
{
    FunctionKeyEditorSelectItemsViewControllerDelegate *asked = delegate();
    // Without a delegate the text filters nothing. The delegate may also answer with no predicate,
    // which lists all items.
    if (text.isEmpty() || !asked)
        setFilterPredicate(std::nullopt);
    else
        setFilterPredicate(asked->functionKeyEditorSelectItemsViewControllerFilterPredicateForText(this, text));
}

QVariantList FunctionKeyEditorSelectItemsViewController::selectedItems() const
{
    QModelIndexList rows = m_list->selectionModel()->selectedRows();
    // The selection model promises no order, so the rows are sorted to hand over the items as
    // listed, whatever order they were clicked in.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QVariantList out;
    for (const QModelIndex &index : rows)
        out.append(index.data(FunctionKeyEditorSelectItemsModel::ValueRole));
    return out;
}

void FunctionKeyEditorSelectItemsViewController::done()
{
    // Read before the delegate is called, as it may close the popover. The choice can be empty,
    // for instance when the search found nothing, and is still delivered.
    const QVariantList chosen = selectedItems();
    TVX_LOG_INFO("Item selection chose {} of {} items.", chosen.size(), m_model->rowCount());
    // The opener dismisses the popover while it takes the choice; the close's cancel reaches it afterwards.
    m_confirming = true;
    if (FunctionKeyEditorSelectItemsViewControllerDelegate *asked = delegate())
        asked->functionKeyEditorSelectItemsViewControllerDidSelectItem(this, chosen);
    m_confirming = false;
    // Delivers the cancel that arrived during the call above and clears the flag, so a later
    // confirmation does not repeat it. A delegate therefore gets a cancel after a choice too, if
    // it closed the popover meanwhile. This object is still used here, so the delegate must not
    // delete it directly.
    if (std::exchange(m_cancelPending, false))
        popoverDidClose();
}

TVXPopover *FunctionKeyEditorSelectItemsViewController::presentAsPopover(QWidget *view, const QRect &rect, Qt::Edge edge)
{
    auto *popover = new TVXPopover(view ? view->window() : nullptr);
    popover->setObjectName(QStringLiteral("SelectItemPopover"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setContentView(this);
    m_popover = popover;
    // Connected before the popover is shown, so that no close can go unreported.
    connect(popover, &TVXPopover::didClose, this, &FunctionKeyEditorSelectItemsViewController::popoverDidClose);
    popover->showRelativeTo(view, rect, edge);
    // Laid out again in the fonts it is shown with.
    popover->updateContentSize();
    popover->activateWindow();
    m_search->setFocus();
    return popover;
}

void FunctionKeyEditorSelectItemsViewController::dismiss()
{
    if (m_popover && m_popover->isVisible())
        m_popover->close();
}

void FunctionKeyEditorSelectItemsViewController::popoverDidClose()
{
    // Closed from within done(): only noted here, so that the delegate finishes taking the choice
    // before it hears of the end.
    if (m_confirming) {
        m_cancelPending = true;
        return;
    }
    if (FunctionKeyEditorSelectItemsViewControllerDelegate *asked = delegate())
        asked->functionKeyEditorSelectItemsViewControllerDidCancel(this);
}

bool FunctionKeyEditorSelectItemsViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Consumed for both watched widgets, so neither handles the key itself as well.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            done();
            return true;
        }
        // Up and Down in the search field move through the list.
        if (watched == m_search && (key == Qt::Key_Up || key == Qt::Key_Down) && m_filter->rowCount() > 0) {
            // Without a current row the count starts at -1, so Down gives 0, and Up gives -2,
            // clamped to 0. On the last of five rows Down gives 5, clamped to 4. The check for
            // listed rows above is required, as clamp needs an upper bound not below the lower
            // one.
            const QModelIndex current = m_list->currentIndex();
            const int row = std::clamp((current.isValid() ? current.row() : -1) + (key == Qt::Key_Down ? 1 : -1), 0,
                                       m_filter->rowCount() - 1);
            m_list->selectionModel()->setCurrentIndex(m_filter->index(row, 0), QItemSelectionModel::ClearAndSelect);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
