#pragma once

#include "FunctionKeyEditorViewModel.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>
#include <memory>

class FunctionKeyEditorSelectItemsViewController;
class QuickDialFunctionKeyEditorViewController;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableView;

// The rows of adding several keys: one key per row (its name, editable, and what it targets); removing rows down to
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
    // Removes the keys of the rows; the first key always stays.
    void removeRowsAt(const QList<int> &rows);
    void reload();

private:
    QPointer<FunctionKeyEditorViewModel> m_owner;
};

// The key editor popover beside a tile of the grid: the key's name, its kind (the kinds the set cannot take any more
// are greyed, the key's own is always there) and that kind's fields; with several keys picked, the table of keys to
// add. "Done" validates and hands the keys to the editor model (an invalid key shows its error and the popover
// stays); any other end (Escape, a click outside the popover) drops the copy and removes a key placed just now.
// It stays open while its own error or a list of its own is up.
//
// Main thread only.
class EditFunctionKeyViewController : public QWidget {
    Q_OBJECT
public:
    explicit EditFunctionKeyViewController(std::unique_ptr<FunctionKeyEditorViewModel> viewModel, QWidget *parent = nullptr);
    ~EditFunctionKeyViewController() override;

    FunctionKeyEditorViewModel *viewModel() const { return m_viewModel.get(); }
    // Shows the popover to the right of anchor (global coordinates), kept on the screen.
    void popUp(const QRect &anchor);
    // Confirms; false (with the error shown) when the keys are not valid.
    bool done();
    QLineEdit *nameField() const { return m_name; }
    QComboBox *kindPopUp() const { return m_kind; }
    QPushButton *doneButton() const { return m_done; }
    QTableView *addMultipleView() const { return m_table; }
    AddMultipleFunctionKeysViewModel *addMultipleViewModel() const { return m_rows; }
    QWidget *fieldsView() const { return m_fields; }
    FunctionKeyEditorSelectItemsViewController *selectItemsViewController() const;
    QWidget *shownError() const { return m_error.data(); }
    // The quick-dial key's number field with its contact suggestions; none for other kinds.
    QuickDialFunctionKeyEditorViewController *quickDialViewController() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showMode();
    void showFrame();
    void buildFields();
    bool ownsWidget(QWidget *widget) const;

    std::unique_ptr<FunctionKeyEditorViewModel> m_viewModel;
    QPointer<EditSingleFunctionKeyViewModel> m_frame;
    QStackedWidget *m_stack;
    QLineEdit *m_name;
    QComboBox *m_kind;
    QWidget *m_fields;
    QFormLayout *m_fieldsLayout;
    QTableView *m_table;
    AddMultipleFunctionKeysViewModel *m_rows;
    QPushButton *m_done;
    QPointer<QWidget> m_error;
    QPointer<QuickDialFunctionKeyEditorViewController> m_quickDial;
    bool m_confirmed = false;
};
