#pragma once

#include "Promise.h"
#include "ServiceProtocols.h"
#include "VCardReader.h"

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class DispatchQueue;
class SystemAddressBook;
class TVXNumberNormaliser;

// Ties telephone numbers to contacts of the user's own address book (SystemAddressBook). The connection manager
// makes one for each number normaliser, so every cache lives for one login at most.
//
// A number matches a contact when the normaliser gives, character for character, the same dial string for the number
// with the caller's source as for one of the contact's numbers with source 0; of several, the first contact of the
// store's order. Answers are cached by dial string, misses included (negative entries), until the store changes.
// Pictures are cached by contact identifier for the lookup's life.
//
// Store work runs on the lookup queue (com.tolvanex.ContactLookup, shared by all lookups); the promises' continuations
// run on the main queue. Call from the main thread.
class ContactLookup : public ContactLookupProtocol {
public:
    // What "open" does with a contact: shows it in the program's own contact view (with edit: for editing; with
    // justSaved: a contact saved for this opening, which an edit cancelled takes out again).
    using ContactOpener = std::function<void(const QString &identifier, bool edit, bool justSaved)>;

    // None when the store cannot be read.
    static std::shared_ptr<ContactLookup> make(std::shared_ptr<const TVXNumberNormaliser> normaliser,
                                               SystemAddressBook *addressBook, DispatchQueue *queue, ContactOpener opener = {});
    ContactLookup(std::shared_ptr<const TVXNumberNormaliser> normaliser, SystemAddressBook *addressBook, DispatchQueue *queue,
                  ContactOpener opener);
    ~ContactLookup() override;

    static bool canAccessContacts(const SystemAddressBook *addressBook);

    Promise<std::optional<AddressBookContact>> contact(const QString &phoneNumber, TVXPhoneNumberSource source) override;
    // The contact's full name, none without a contact or without a name.
    Promise<std::optional<QString>> name(const QString &phoneNumber, TVXPhoneNumberSource source);
    Promise<QImage> image(const AddressBookContact &contact) override;
    // Saves a new contact; the completion runs on the lookup queue with an error or none.
    void save(const VCardContact &contact,
              std::function<void(const std::optional<Error> &, const QString &identifier)> completion);
    void saveContactAndOpenInContactsApp(const AddressBookContact &contact, bool edit) override;
    void openContactsApp(const QString &identifier, bool edit) override;

private:
    struct State;
    std::shared_ptr<State> m_state;
    QHash<QString, QImage> m_imageCache; // main thread; a null image records a contact without picture
    std::shared_ptr<bool> m_alive;
    ContactOpener m_opener;
    QMetaObject::Connection m_changed;
};
