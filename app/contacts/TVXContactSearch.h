#pragma once

#include "Promise.h"
#include "VCardReader.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <memory>

class DispatchQueue;
class SystemAddressBook;

// Searches the user's own address book for the suggestion lists: an in-memory snapshot of every contact with at
// least one phone number (in the store's order), filtered by a prefix of the given name, the family name or the
// organisation, ignoring case and diacritics ("mul" finds Müller; the full name is not one field, so "Jo Sm" finds
// nobody); and contact pictures, cached (a miss included) until the store changes. The snapshot is rebuilt at
// creation and at every change of the store.
//
// All work runs on its own serial queue (com.tolvanex.ContactSearch); promises settle there, continuations run on the
// main queue. Create and call on the main thread.
class TVXContactSearch : public QObject {
    Q_OBJECT
public:
    explicit TVXContactSearch(SystemAddressBook *addressBook, QObject *parent = nullptr);
    ~TVXContactSearch() override;

    // The matches in snapshot order; with a limit, the first limit of them (the search stops there).
    Promise<QList<VCardContact>> contactsForText(const QString &text, int limit = -1);
    Promise<QImage> imageForContactIdentifier(const QString &identifier);
    // The pictures of several contacts in one pass of the queue: those read, by identifier, and the errors of those
    // that could not be (as imageForContactIdentifier rejects them).
    struct ContactImages {
        QHash<QString, QImage> images;
        QList<Error> errors;
    };
    Promise<ContactImages> imagesForContactIdentifiers(const QStringList &identifiers);
    // The folded form searches compare ("[cd]"): case folded, diacritics dropped; "Jos\u00e9" and "jose" match.
    static QString folded(const QString &text);
    // The same form appended to out (many names into one buffer). Any thread.
    static void appendFolded(QStringView text, QString &out);

private:
    struct State;
    void contactStoreDidChange();
    std::shared_ptr<State> m_state;
};
