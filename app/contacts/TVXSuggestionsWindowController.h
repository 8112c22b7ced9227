#pragma once

#include "TVXSuggestionItem.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>

#include <QLineEdit>

// The rows of a suggestion menu.
class TVXSuggestionsListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ItemRole = Qt::UserRole + 1 };
    using QAbstractListModel::QAbstractListModel;
    void setItems(const QList<TVXSuggestionItem> &items);
    const QList<TVXSuggestionItem> &items() const { return m_items; }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_items.size()); }
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<TVXSuggestionItem> m_items;
};

// Paints a suggestion row: a contact's portrait, its title with the typed text in bold and an arrow when it has a
// submenu; a number's icon and number.
class TVXSuggestionsItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// One suggestion menu in a frameless tool window that never takes the focus: the pop-up's rows, or a contact's
// numbers in its submenu window beside the row. Hovering selects a row (and opens a contact's submenu), a click
// commits: the field's edit is validated and its Return sent. Arrow keys come from the field's delegate. Every
// change of the selection is reported through the action. Main thread only.
class TVXSuggestionsMenuViewController : public QWidget {
    Q_OBJECT
public:
    explicit TVXSuggestionsMenuViewController(bool submenu = false, QWidget *parent = nullptr);
    ~TVXSuggestionsMenuViewController() override;

    void setRepresentedObject(const QList<TVXSuggestionItem> &items);
    const QList<TVXSuggestionItem> &items() const { return m_model->items(); }
    std::function<void(TVXSuggestionsMenuViewController *menu)> action;
    QPointer<QLineEdit> parentTextField;

    int selectedRow() const { return m_selected; }
    std::optional<TVXSuggestionItem> selectedSuggestion() const;
    bool isSubmenuOpen() const { return m_submenuOpen; }
    TVXSuggestionsMenuViewController *submenu() const { return m_submenu; }
    QListView *listView() const { return m_list; }
    // The row's rectangle on the screen.
    QRect globalRectOfRow(int row) const;

    void moveUp();
    void moveDown();
    void moveRight();
    void moveLeft();
    void selectRow(int row);
    void selectFirstRow() { selectRow(m_model->rowCount() > 0 ? 0 : -1); }
    void openSubmenu(const QList<TVXSuggestionItem> &items, int row);
    void closeSubmenu();
    void commitSelection();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sendAction();
    void resizeToRows();

    bool m_isSubmenu;
    TVXSuggestionsListModel *m_model;
    QListView *m_list;
    int m_selected = -1;
    bool m_submenuOpen = false;
    TVXSuggestionsMenuViewController *m_submenu = nullptr;
};

// The pop-up under a text field: shows its menu 3 points below the field (centred under a narrower field), closes
// on a click elsewhere in the field's window (the click is swallowed), a click in another window (it goes through)
// and when the field's window loses the focus. Main thread only.
class TVXSuggestionsWindowController : public QObject {
    Q_OBJECT
public:
    explicit TVXSuggestionsWindowController(QObject *parent = nullptr);
    ~TVXSuggestionsWindowController() override;

    TVXSuggestionsMenuViewController *menu() const { return m_menu; }
    QWidget *window() const { return m_menu; }
    void setAction(std::function<void(TVXSuggestionsMenuViewController *)> action);
    const QList<TVXSuggestionItem> &suggestions() const { return m_suggestions; }
    void setSuggestions(const QList<TVXSuggestionItem> &suggestions);
    QLineEdit *parentTextField() const { return m_field; }

    void beginForTextField(QLineEdit *field);
    void cancelSuggestions();
    bool isShown() const;

    void moveUp() { m_menu->moveUp(); }
    void moveDown() { m_menu->moveDown(); }
    void moveRight() { m_menu->moveRight(); }
    void moveLeft() { m_menu->moveLeft(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TVXSuggestionsMenuViewController *m_menu;
    QList<TVXSuggestionItem> m_suggestions;
    QPointer<QLineEdit> m_field;
    QPointer<QWidget> m_fieldWindow;
    bool m_monitoring = false;
};
