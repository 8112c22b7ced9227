#pragma once

#include "Error.h"
#include "TVXDockableWindow.h"
#include "TVXTableView.h"
#include "TVXWindowDockingAreaView.h" // the dockable window's container, complete for its QPointer
#include "WindowIdentifiers.h"

#include <QPointer>
#include <optional>

class QComboBox;
class QLineEdit;
class QMenu;
class QProgressBar;
class QToolButton;
class TVXAddressBookViewModel;
class TVXContactDetailPopover;
class TVXRESTAPI;

// Paints the address book's rows: contact cells as the themed table does, the paging rows as buttons centred across
// the row, without selection: "First Page" and "Back" in the previous-page row, "Forward" in the next-page row.
class TVXAddressBookItemDelegate : public TVXTableItemDelegate {
    Q_OBJECT
public:
    enum PagingAction { FirstPage, Back, Forward };
    struct PagingButton {
        PagingAction action;
        QString text;
        QRect rect;
    };
    using TVXTableItemDelegate::TVXTableItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The buttons of a paging row (TVXAddressBookViewModel::Paging) laid out in the row's rectangle.
    static QList<PagingButton> pagingButtons(int paging, const QRect &row, const QFontMetrics &metrics);
};

// The server address book window ("VXAddressBookViewControllerWindow"): tag pop-up, search field, add button and
// spinner over the painted table of one page. The paging rows' buttons act as buttons do (pressed and released on
// them); a double click on them turns one page and opens nothing. A double click on a contact opens its detail
// popover; the context menu calls one of the contact's numbers, copies the contact into the user's
// own address book, copies its number or deletes it. Rows drag as their number and contact-summary data. While the
// window is closed the table holds no rows.
//
// Main thread only.
class TVXAddressBookViewController : public TVXDockableWindow {
    Q_OBJECT
public:
    static constexpr const char *Identifier = WindowIdentifiers::AddressBook;

    explicit TVXAddressBookViewController(TVXRESTAPI *api = nullptr, QWidget *parent = nullptr);
    ~TVXAddressBookViewController() override;

    TVXAddressBookViewModel *viewModel() const { return m_model; }
    TVXTableView *tableView() const { return m_table; }
    QLineEdit *searchField() const { return m_search; }
    QComboBox *tagPopUpButton() const { return m_tags; }
    QToolButton *addButton() const { return m_add; }
    TVXContactDetailPopover *contactDetailPopover();

    // The context menu of a row, rebuilt for it ("Call" submenu, copy, delete).
    QMenu *menuForRow(int row);
    void showPopoverForRow(int row);
    void addContact();
    void addToContacts(int row);
    void deleteSelected();

    // The paging button at a point of the table's viewport, none when there is none; a button's rectangle in the
    // viewport (empty when its row is not shown).
    std::optional<TVXAddressBookItemDelegate::PagingAction> pagingActionAt(const QPoint &position) const;
    QRect pagingButtonRect(TVXAddressBookItemDelegate::PagingAction action) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Closed (hidden, also with the container it is docked in), the window holds no rows; shown again it reads the
    // same page.
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void rebuildTagMenu();
    void presentError(const Error &error);
    void turnPage(TVXAddressBookItemDelegate::PagingAction action);
    QList<TVXAddressBookItemDelegate::PagingButton> pagingButtonsOfRow(int row) const;
    void updateAddButton();
    void reselect();

    TVXAddressBookViewModel *m_model;
    QComboBox *m_tags;
    QLineEdit *m_search;
    QToolButton *m_add;
    QProgressBar *m_spinner;
    TVXTableView *m_table;
    QMenu *m_menu;
    QPointer<TVXContactDetailPopover> m_popover;
    // The last press in the table was on a paging row, and on this button of it.
    bool m_pagingPress = false;
    std::optional<TVXAddressBookItemDelegate::PagingAction> m_pressedButton;
    // The contacts selected when the window closed, selected again when their page is back.
    QVariantList m_reselect;
};
