#pragma once

#include "TVXPopover.h"
#include <QAbstractListModel>
#include <QMap>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QVector>
#include <QWidget>
#include <optional>

class FunctionKeyEditorSelectItemsViewController;
class QLineEdit;
class QListView;
class QPushButton;

// "key CONTAINS[cd] text OR ...": an item is listed when one of its texts under keys contains text, ignoring case
// and accents. The key "self" is the item's title unless the item names it itself.
struct FunctionKeyEditorSelectItemsPredicate {
    QStringList keys;
    QString text;
};

// The items a key editor offers to pick from: a value of any kind, its title, and the texts a filter may search by
// key (an account's "firstname" and "lastname"); the folded texts are kept for filtering.
class FunctionKeyEditorSelectItemsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ValueRole = Qt::UserRole + 1, FoldedRole };
    static constexpr const char *SelfKey = "self";
    struct Item {
        QVariant value;
        QString title;
        QMap<QString, QString> texts = {};
    };
    using QAbstractListModel::QAbstractListModel;
    void setItems(const QList<Item> &items);
    const QList<Item> &items() const { return m_items; }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_items.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    // The folded texts of every row under a key (empty for a key no item has).
    const QStringList &foldedTexts(const QString &key) const;

private:
    QList<Item> m_items;
    QMap<QString, QStringList> m_folded;
};

// Keeps the items the predicate accepts; without one it keeps all.
class FunctionKeyEditorSelectItemsFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setFilterPredicate(const std::optional<FunctionKeyEditorSelectItemsPredicate> &predicate);
    // A predicate over the titles; an empty text keeps all.
    void setSearchText(const QString &text);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_folded;
    QVector<const QStringList *> m_columns;
    bool m_active = false;
};

// What the item selection asks its opener: the filter for a search text, and what to do with the chosen items (a
// list in the listed order) or with a close without choice. All optional: a missing answer filters nothing, and a
// missing handler does nothing. A close after a choice reports the cancel too, after the choice.
class FunctionKeyEditorSelectItemsViewControllerDelegate {
public:
    virtual ~FunctionKeyEditorSelectItemsViewControllerDelegate() = default;
    virtual void functionKeyEditorSelectItemsViewControllerDidSelectItem(FunctionKeyEditorSelectItemsViewController *,
                                                                         const QVariantList &)
    {
    }
    virtual void functionKeyEditorSelectItemsViewControllerDidCancel(FunctionKeyEditorSelectItemsViewController *) {}
    virtual std::optional<FunctionKeyEditorSelectItemsPredicate>
    functionKeyEditorSelectItemsViewControllerFilterPredicateForText(FunctionKeyEditorSelectItemsViewController *,
                                                                     const QString &)
    {
        return std::nullopt;
    }
};

// The item selection popover of the key editors: a search field above a list of several picks and a Done button.
// The opener sets itself as delegate, sets the items and the current one, and presents it; Done (or Return, or a
// double click on a row) hands the delegate the selected items, and the opener dismisses the popover. Escape or a
// click elsewhere in the key editor closes it without a choice. A new one is made for every opening.
//
// Main thread only.
class FunctionKeyEditorSelectItemsViewController : public QWidget {
    Q_OBJECT
public:
    explicit FunctionKeyEditorSelectItemsViewController(QWidget *parent = nullptr);
    ~FunctionKeyEditorSelectItemsViewController() override;

    // Held weakly when the delegate is a QObject.
    void setDelegate(FunctionKeyEditorSelectItemsViewControllerDelegate *delegate);
    FunctionKeyEditorSelectItemsViewControllerDelegate *delegate() const;
    void setItems(const QList<FunctionKeyEditorSelectItemsModel::Item> &items);
    const QList<FunctionKeyEditorSelectItemsModel::Item> &items() const { return m_model->items(); }
    // Selects the item with this value; none selects the first listed item.
    void setSelectedItem(const std::optional<QVariant> &value);
    const std::optional<FunctionKeyEditorSelectItemsPredicate> &filterPredicate() const { return m_predicate; }
    void setFilterPredicate(const std::optional<FunctionKeyEditorSelectItemsPredicate> &predicate);

    // The search field's action: an empty text lists all, else the delegate's filter for the text as typed.
    void search(const QString &text);
    // The confirming action: the selected items among those listed, in list order, to the delegate.
    void done();
    QVariantList selectedItems() const;

    // Shows it in a popover beside rect of view (it goes with the popover); the popover's close reports the cancel.
    TVXPopover *presentAsPopover(QWidget *view, const QRect &rect, Qt::Edge edge = Qt::RightEdge);
    TVXPopover *popover() const { return m_popover.data(); }
    // The opener's dismissal: closes the popover.
    void dismiss();

    QLineEdit *searchField() const { return m_search; }
    QListView *listView() const { return m_list; }
    QPushButton *doneButton() const { return m_done; }
    FunctionKeyEditorSelectItemsFilterModel *filterModel() const { return m_filter; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void popoverDidClose();
    void keepASelection();

    FunctionKeyEditorSelectItemsViewControllerDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
    std::optional<FunctionKeyEditorSelectItemsPredicate> m_predicate;
    QLineEdit *m_search;
    QListView *m_list;
    QPushButton *m_done;
    FunctionKeyEditorSelectItemsModel *m_model;
    FunctionKeyEditorSelectItemsFilterModel *m_filter;
    QPointer<TVXPopover> m_popover;
    bool m_confirming = false;
    bool m_cancelPending = false;
};
