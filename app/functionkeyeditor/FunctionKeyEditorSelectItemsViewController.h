#pragma once

#include <QAbstractListModel>
#include <QSortFilterProxyModel>
#include <QWidget>

class QLineEdit;
class QListView;

// Text folded for matching: case-folded, in canonical decomposition without combining marks, so "José" is found
// by "jose" and "JOSE".
QString foldForSearch(const QString &text);

// The items a key editor offers to pick from (a value and its title), with their folded titles kept for filtering.
class FunctionKeyEditorSelectItemsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ValueRole = Qt::UserRole + 1, FoldedRole };
    struct Item {
        QVariant value;
        QString title;
    };
    using QAbstractListModel::QAbstractListModel;
    void setItems(const QList<Item> &items);
    const QList<Item> &items() const { return m_items; }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_items.size()); }
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<Item> m_items;
    QStringList m_folded;
};

// Keeps the items whose folded title contains the folded search text ([cd] substring); an empty text keeps all.
class FunctionKeyEditorSelectItemsFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setSearchText(const QString &text);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_folded;
};

// The searchable item list of the key editors: a search field over a filtered list; one pick or several.
//
// Main thread only.
class FunctionKeyEditorSelectItemsViewController : public QWidget {
    Q_OBJECT
public:
    explicit FunctionKeyEditorSelectItemsViewController(bool several, QWidget *parent = nullptr);
    void setItems(const QList<FunctionKeyEditorSelectItemsModel::Item> &items, const QVariantList &selected);
    QVariantList selectedValues() const;
    QLineEdit *searchField() const { return m_search; }
    QListView *listView() const { return m_list; }
    FunctionKeyEditorSelectItemsFilterModel *filterModel() const { return m_filter; }

signals:
    void selectionChanged();

private:
    QLineEdit *m_search;
    QListView *m_list;
    FunctionKeyEditorSelectItemsModel *m_model;
    FunctionKeyEditorSelectItemsFilterModel *m_filter;
};
