#pragma once

#include "DefaultAPI.h"

#include "Error.h"
#include "ServiceProtocols.h"
#include <nlohmann/json.hpp> // the models hold JSON members

#include <QAbstractTableModel>
#include <QPointer>
#include <QTimer>
#include <functional>

class TVXRESTAPI;

// The server address book's state and rows, without widgets: one page of 50 contacts of the chosen tag and search
// term, a "Back" row before the contacts when there is an earlier page and a "Forward" row after them when there is
// a later one. Loads follow the connection (page 0 at every connection, disabled when it is lost); a search waits
// 0.1 s after the last keystroke, a one-character term sends nothing (the facade answers an empty page); only the
// newest load's answer is shown. Failures are logged and reported through errorOccurred, REST facade errors in the
// address book's own wording (presentableError).
//
// Columns: the summary values 0, 1 and 2 of each row (titled by the page's summary schema) and a phone number (the
// internal number, else the first non-empty one). Main thread only.
class TVXAddressBookViewModel : public QAbstractTableModel {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool canAddContact READ canAddContact NOTIFY selectedTagChanged)
    Q_PROPERTY(int selectedTagIndex READ selectedTagIndex NOTIFY selectedTagChanged)
public:
    enum Role { PagingRole = Qt::UserRole + 1, ContactIDRole };
    enum Paging { NoPaging = 0, BackRow = 1, ForwardRow = 2 };

    // The facade: the program's when none is given.
    explicit TVXAddressBookViewModel(TVXRESTAPI *api = nullptr, QObject *parent = nullptr);
    ~TVXAddressBookViewModel() override;

    bool isEnabled() const { return m_enabled; }
    bool isLoading() const { return m_loading > 0; }
    const ContactList::Ptr &contactList() const { return m_contactList; }
    const Tag::List &tags() const { return m_tags; }
    const Tag::Ptr &selectedTag() const { return m_selectedTag; }
    // 0: no tag; i > 0: tags()[i - 1].
    int selectedTagIndex() const;
    bool canAddContact() const;
    QString searchTerm() const { return m_searchTerm; }
    // The page on display (while released: the one reload() reads).
    int page() const;
    int totalPages() const;

    bool shouldShowBackButton() const;
    bool shouldShowForwardButton() const;
    Paging pagingOfRow(int row) const;
    // The row's contact, none for a paging row or a row out of range.
    ContactSummary::Ptr contactSummaryForRow(int row) const;
    // The column titles: the summary schema's names, "phone" for the fourth; all empty without a page.
    QString columnTitle(int column) const;
    // The fourth column's number of a row: the internal number, else the first non-empty phone number.
    QString phoneNumberForRow(int row) const;

    struct CallItem {
        QString number;
        QString image; // "phone_icon_intern", "phone_icon_home", ...
    };
    // The numbers of a row that can be called: the internal number first, then the phone values without faxes.
    QList<CallItem> callItemsForRow(int row) const;

    // --- Actions
    void connectionStateDidChange();
    Promise<Tag::List> loadTags();
    Promise<ContactList::Ptr> loadContactsPage(int page);
    Promise<ContactList::Ptr> loadContacts() { return loadContactsPage(0); }
    // The search field's text changed: every load asks with the field's text as it is; a text of blanks only loads
    // nothing by itself.
    void search(const QString &text);
    void selectTag(int index);
    void firstPage() { loadContactsPage(0); }
    void back() { loadContactsPage(page() - 1); }
    void forward() { loadContactsPage(page() + 1); }
    // The page on display again (after a contact was saved in the detail view).
    void reloadPage() { loadContactsPage(page()); }
    // Nothing shows the rows (the window closed): the page goes, and loads meanwhile only choose the page that
    // reload() reads when the window shows again (the same tag, search term and page as before).
    void release();
    void reload();
    bool isReleased() const { return m_released; }
    // Deletes the contact of a row, then loads page 0. False for a row without contact.
    bool deleteRow(int row);
    bool canDeleteRow(int row) const;
    // A new contact of the scheme in the selected tag; none without a tag.
    Promise<Contact::Ptr> newContact();
    Promise<Contact::Ptr> contactForRow(int row);
    // Copies a row's full contact into the user's own address book (the spinner runs while it is fetched) and shows
    // it there. False for a row without contact.
    bool addToContacts(int row);
    // A server contact as a contact of the user's own address book: names, organisation and numbers with their kinds
    // (the internal number first).
    static AddressBookContact systemContact(const Contact &contact);

    // The error as the address book shows it: a REST facade error becomes the address book's own.
    static Error presentableError(const Error &error);
    // Shows a page and tags as they came (the loads do this; pictures of the window use it directly).
    void setContactList(ContactList::Ptr list);
    void setTags(const Tag::List &tags);

    // Table model
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

signals:
    void enabledChanged(bool enabled);
    void loadingChanged(bool loading);
    void selectedTagChanged();
    void tagsChanged();
    void contactListChanged();
    void errorOccurred(const Error &error);

private:
    TVXRESTAPI *api() const;
    void setEnabled(bool enabled);
    void beginLoading();
    void endLoading();
    int contactIndexOfRow(int row) const;

    QPointer<TVXRESTAPI> m_api;
    bool m_enabled = false;
    int m_loading = 0;
    ContactList::Ptr m_contactList;
    Tag::List m_tags;
    Tag::Ptr m_selectedTag;
    QString m_searchTerm;
    QTimer m_searchPause;
    quint64 m_generation = 0; // of the newest page load
    bool m_released = false;
    int m_releasedPage = 0; // the page reload() reads
};
