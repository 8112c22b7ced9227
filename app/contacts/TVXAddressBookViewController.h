#pragma once

#include "Error.h"
#include "TVXDockableWindow.h"
#include "TVXTableView.h"
#include "TVXWindowDockingAreaView.h" // the dockable window's container, complete for its QPointer
#include "WindowIdentifiers.h"

#include <QPointer>

class QComboBox;
class QLineEdit;
class QMenu;
class QProgressBar;
class QToolButton;
class TVXAddressBookViewModel;
class TVXContactDetailPopover;
class TVXRESTAPI;

// Paints the address book's rows: contact cells as the themed table does, the "Back" and "Forward" paging rows as
// one centred button across the row, without selection.
class TVXAddressBookItemDelegate : public TVXTableItemDelegate {
    Q_OBJECT
public:
    using TVXTableItemDelegate::TVXTableItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The server address book window ("VXAddressBookViewControllerWindow"): tag pop-up, search field, add button and
// spinner over the painted table of one page. A click on a paging row turns the page; a double click on a contact
// opens its detail popover; the context menu calls one of the contact's numbers, copies the contact into the user's
// own address book, copies its number or deletes it. Rows drag as their number and contact-summary data.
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

private:
    void rebuildTagMenu();
    void presentError(const Error &error);
    void rowClicked(const QModelIndex &index);

    TVXAddressBookViewModel *m_model;
    QComboBox *m_tags;
    QLineEdit *m_search;
    QToolButton *m_add;
    QProgressBar *m_spinner;
    TVXTableView *m_table;
    QMenu *m_menu;
    QPointer<TVXContactDetailPopover> m_popover;
};
