#include "FunctionKeyEditorSelectItemsViewController.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QVBoxLayout>

QString foldForSearch(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_SpacingCombining &&
            c.category() != QChar::Mark_Enclosing)
            out.append(c);
    return out.toCaseFolded();
}

void FunctionKeyEditorSelectItemsModel::setItems(const QList<Item> &items)
{
    beginResetModel();
    m_items = items;
    m_folded.clear();
    m_folded.reserve(items.size());
    for (const Item &item : items)
        m_folded.append(foldForSearch(item.title));
    endResetModel();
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
        return m_folded.at(index.row());
    default:
        return {};
    }
}

void FunctionKeyEditorSelectItemsFilterModel::setSearchText(const QString &text)
{
    const QString folded = foldForSearch(text.trimmed());
    if (folded == m_folded)
        return;
    m_folded = folded;
    invalidateFilter();
}

bool FunctionKeyEditorSelectItemsFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (m_folded.isEmpty())
        return true;
    const auto *items = qobject_cast<const FunctionKeyEditorSelectItemsModel *>(sourceModel());
    const QString folded = items ? items->data(items->index(sourceRow), FunctionKeyEditorSelectItemsModel::FoldedRole).toString()
                                 : foldForSearch(sourceModel()->index(sourceRow, 0, sourceParent).data().toString());
    return folded.contains(m_folded);
}

FunctionKeyEditorSelectItemsViewController::FunctionKeyEditorSelectItemsViewController(bool several, QWidget *parent)
    : QWidget(parent), m_search(new QLineEdit(this)), m_list(new QListView(this)),
      m_model(new FunctionKeyEditorSelectItemsModel(this)), m_filter(new FunctionKeyEditorSelectItemsFilterModel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_search->setPlaceholderText(QCoreApplication::translate("FunctionKeysEditing", "Search"));
    m_search->setClearButtonEnabled(true);
    layout->addWidget(m_search);
    layout->addWidget(m_list);
    m_filter->setSourceModel(m_model);
    m_list->setModel(m_filter);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(several ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(m_search, &QLineEdit::textChanged, m_filter, &FunctionKeyEditorSelectItemsFilterModel::setSearchText);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FunctionKeyEditorSelectItemsViewController::selectionChanged);
}

void FunctionKeyEditorSelectItemsViewController::setItems(const QList<FunctionKeyEditorSelectItemsModel::Item> &items,
                                                          const QVariantList &selected)
{
    const QSignalBlocker block(m_list->selectionModel());
    m_model->setItems(items);
    for (int row = 0; row < m_filter->rowCount(); ++row) {
        const QModelIndex index = m_filter->index(row, 0);
        if (selected.contains(index.data(FunctionKeyEditorSelectItemsModel::ValueRole)))
            m_list->selectionModel()->select(index, QItemSelectionModel::Select);
    }
}

QVariantList FunctionKeyEditorSelectItemsViewController::selectedValues() const
{
    QModelIndexList rows = m_list->selectionModel()->selectedIndexes();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QVariantList out;
    for (const QModelIndex &index : rows)
        out.append(index.data(FunctionKeyEditorSelectItemsModel::ValueRole));
    return out;
}
