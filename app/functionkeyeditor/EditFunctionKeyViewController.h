#pragma once

#include "FunctionKeyEditorSelectItemsViewController.h"
#include "FunctionKeyEditorViewModel.h"
#include "TVXPopover.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <memory>

class QuickDialFunctionKeyEditorViewController;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableView;

// The rows of adding several keys of one kind (busy lamp, park position or shown number): one key per row, its name
// (editable) and its target. A row's target is picked in the item selection (several picks fill the row and add
// rows after it); rows can be added without a target and the rows still without one dropped. Removing rows down to
// one key returns the popover to the single-key frame.
class AddMultipleFunctionKeysViewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit AddMultipleFunctionKeysViewModel(FunctionKeyEditorViewModel *owner, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    // Removes the keys of the rows; removing them all keeps the first key.
    void removeRowsAt(const QList<int> &rows);
    void reload();

    // The kind of the rows: the first key's, as of the last reload (the rows of one opening share it).
    const FunctionKey::FunctionKeyType &type() const { return m_type; }
    // "Select User" for busy lamps, else "Select Number".
    QString buttonTitle() const;
    // Whether an item is left that no key uses.
    bool canAddItem() const;
    // What a row may pick: the items no other key uses, its own included.
    QList<FunctionKeyEditorField::Choice> selectableItems(int row) const;
    // The keys the item selection's search looks at for this kind.
    QStringList searchKeys() const;
    // The row's target among what it may pick (a park position as it is); none without one.
    std::optional<QVariant> item(int row) const;
    // The first item becomes the row's target; each further one a new key in a row after it, in order.
    void setItems(const QVariantList &items, int row);
    // Appends a row without target; its index, or -1 for a kind without rows.
    int addItem();
    // Drops every row without target (all gone: the first key stays).
    void removeEmptyItems();

private:
    QString itemText(const QVariant &item) const;
    void setRowItem(const FunctionKey::Ptr &key, const std::optional<QVariant> &item);
    FunctionKey::Ptr makeKey(const QVariant &item) const;

    QPointer<FunctionKeyEditorViewModel> m_owner;
    FunctionKey::FunctionKeyType m_type;
};

// Paints a row's target with the button that opens its item selection (no widget per row); a click on the button
// asks for the selection.
class AddMultipleFunctionKeysRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void setButtonTitle(const QString &title) { m_buttonTitle = title; }
    // The button within a target cell.
    QRect buttonRect(const QStyleOptionViewItem &option) const;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

signals:
    void selectItemRequested(int row, const QRect &button);

private:
    QString m_buttonTitle;
};

// The key editor popover beside a tile's edit button: the key's name, its kind (the kinds the set cannot take any
// more are greyed, the key's own is always there) and that kind's fields; with several keys picked, the table of keys
// to add. "Done" validates and hands the keys to the editor model (an invalid key shows its error and the popover
// stays); any other end (Escape, a click elsewhere in the editor window) drops the copy and removes a key placed just
// now. It stays open while its own error is up; a click elsewhere while its item selection is up closes only that.
//
// Main thread only.
class EditFunctionKeyViewController : public QWidget, public FunctionKeyEditorSelectItemsViewControllerDelegate {
    Q_OBJECT
public:
    explicit EditFunctionKeyViewController(std::unique_ptr<FunctionKeyEditorViewModel> viewModel, QWidget *parent = nullptr);
    ~EditFunctionKeyViewController() override;

    FunctionKeyEditorViewModel *viewModel() const { return m_viewModel.get(); }
    // Shows the controller in a popover on the right of rect (view's coordinates), semi-transient in view's window.
    // The popover, and the controller with it, is deleted when it has closed.
    void popUp(QWidget *view, const QRect &rect);
    TVXPopover *popover() const { return m_popover.data(); }
    // Closes the popover as a click elsewhere would (a new key placed just now goes).
    void dismiss();
    // Confirms; false (with the error shown) when the keys are not valid.
    bool done();
    // The popover's question before Escape or a click elsewhere closes it.
    bool popoverShouldClose();
    // Any close but a confirmation: the copy goes, and a key placed just now.
    void popoverWillClose();
    QLineEdit *nameField() const { return m_name; }
    QComboBox *kindPopUp() const { return m_kind; }
    QPushButton *doneButton() const { return m_done; }
    QTableView *addMultipleView() const { return m_table; }
    AddMultipleFunctionKeysViewModel *addMultipleViewModel() const { return m_rows; }
    // The kind of the keys to add (busy lamp, park position, shown number).
    QComboBox *addMultipleKindPopUp() const { return m_rowsKind; }
    // The add-several view's controls: add a row, remove the selected rows.
    QPushButton *addRowButton() const { return m_addRow; }
    QPushButton *removeRowsButton() const { return m_removeRows; }
    QWidget *fieldsView() const { return m_fields; }
    // The item selection while it is shown.
    FunctionKeyEditorSelectItemsViewController *selectItemsViewController() const;
    QWidget *shownError() const { return m_error.data(); }
    // Opens the item selection of the shown kind's target (the first such field), or of a row of the keys to add.
    bool openSelectItems();
    bool openSelectItems(int row);
    // The add-several view's add: a row without target, its selection opened.
    void addItem();
    void functionKeyEditorSelectItemsViewControllerDidSelectItem(FunctionKeyEditorSelectItemsViewController *controller,
                                                                 const QVariantList &items) override;
    void functionKeyEditorSelectItemsViewControllerDidCancel(FunctionKeyEditorSelectItemsViewController *controller) override;
    std::optional<FunctionKeyEditorSelectItemsPredicate>
    functionKeyEditorSelectItemsViewControllerFilterPredicateForText(FunctionKeyEditorSelectItemsViewController *controller,
                                                                     const QString &text) override;
    // The quick-dial key's number field with its contact suggestions; none for other kinds.
    QuickDialFunctionKeyEditorViewController *quickDialViewController() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showMode();
    void showFrame();
    // The user chose the kind at index of the kind pop-up.
    void changeKeyType(int index);
    void buildFields();
    void updateContentSize();
    FunctionKeyEditorSelectItemsViewController *presentSelectItems(QWidget *view, const QRect &rect,
                                                                   const QList<FunctionKeyEditorField::Choice> &choices,
                                                                   const std::optional<QVariant> &selected,
                                                                   Qt::Edge edge = Qt::RightEdge);

    std::unique_ptr<FunctionKeyEditorViewModel> m_viewModel;
    QPointer<EditSingleFunctionKeyViewModel> m_frame;
    QStackedWidget *m_stack;
    QLineEdit *m_name;
    QComboBox *m_kind;
    QWidget *m_fields;
    QFormLayout *m_fieldsLayout;
    QTableView *m_table;
    AddMultipleFunctionKeysViewModel *m_rows;
    AddMultipleFunctionKeysRowDelegate *m_rowDelegate;
    QComboBox *m_rowsKind;
    QPushButton *m_addRow;
    QPushButton *m_removeRows;
    QPushButton *m_done;
    QPointer<QWidget> m_error;
    QPointer<QuickDialFunctionKeyEditorViewController> m_quickDial;
    QPointer<TVXPopover> m_popover;
    // The shown selection, the field it picks for (by place in the shown kind's fields) or the row.
    QPointer<FunctionKeyEditorSelectItemsViewController> m_selection;
    int m_selectionField = -1;
    std::optional<int> m_rowForSelection;
    // The target fields' summaries and buttons, by field.
    QList<std::pair<int, QPushButton *>> m_selectButtons;
    bool m_confirmed = false;
};
