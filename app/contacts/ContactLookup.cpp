/*
 * Finds the contact for a phone number by comparing dial strings, and also loads thumbnails, saves
 * contacts and passes them to an opener callback. Reads and writes of the store run on the lookup
 * queue and report through promises or completions. The queue tasks share a State object that can
 * outlive the lookup, while the image cache belongs to the lookup and is filled on the main
 * thread. A change of the store empties the number caches, and the next miss rebuilds the index.
 */
#include "ContactLookup.h"

#include "DispatchQueue.h"
#include "Log.h"
#include "LogSite.h"
#include "SystemAddressBook.h"
#include "TVXNumberNormaliser.h"

// Shared with the work on the lookup queue, which may outlive the lookup.
struct ContactLookup::State {
    std::shared_ptr<const TVXNumberNormaliser> normaliser;
    SystemAddressBook *addressBook = nullptr;
    DispatchQueue *queue = nullptr;
    // Guards the cache, the index and the generation below. The three pointers above are set in
    // the constructor and only read afterwards, so they are used without the lock.
    QMutex mutex;
    // Dial string -> the first contact with it, or none (a negative entry).
    QHash<QString, std::optional<AddressBookContact>> contactCache;
    // Every stored number's dial string -> its first contact, built at the first miss after a change, so that a
    // miss costs one pass over the store, not one per number.
    std::optional<QHash<QString, AddressBookContact>> index;
    // Counts the store's changes: what was read before the last one is not cached after it.
    quint64 generation = 0;
};

std::shared_ptr<ContactLookup> ContactLookup::make(std::shared_ptr<const TVXNumberNormaliser> normaliser,
                                                   SystemAddressBook *addressBook, DispatchQueue *queue, ContactOpener opener)
{
    // Also false for a null address book, so a lookup made here has a store to read.
    const bool authorized = canAccessContacts(addressBook);
    TVX_LOG_DEBUG("ContactLookup: address book authorization status: {}", authorized ? 3 : 2);
    if (!authorized || !normaliser || !queue) {
        TVX_LOG_DEBUG("Not authorized to accees contact store.");
        return nullptr;
    }
    return std::make_shared<ContactLookup>(std::move(normaliser), addressBook, queue, std::move(opener));
}

ContactLookup::ContactLookup(std::shared_ptr<const TVXNumberNormaliser> normaliser, SystemAddressBook *addressBook,
                             DispatchQueue *queue, ContactOpener opener)
    : m_state(std::make_shared<State>()), m_alive(std::make_shared<bool>(true)), m_opener(std::move(opener))
{
    m_state->normaliser = std::move(normaliser);
    m_state->addressBook = addressBook;
    m_state->queue = queue;
    if (addressBook) {
        // A weak pointer, so the connection does not keep the state alive after the lookup and its
        // queue tasks have let go of it.
        const std::weak_ptr<State> weak = m_state;
        m_changed = QObject::connect(addressBook, &SystemAddressBook::didChange, addressBook, [weak, site = TVX_LOG_SITE] {
            site.logDebug("Contact store did change.");
            if (const auto state = weak.lock()) {
                QMutexLocker lock(&state->mutex);
                // Cache, index and generation change under one lock, so no reader can pair an
                // emptied cache with the old generation.
                state->contactCache.clear();
                state->index.reset();
                ++state->generation;
            }
        });
    }
}

ContactLookup::~ContactLookup()
{
    *m_alive = false;
    QObject::disconnect(m_changed);
}

bool ContactLookup::canAccessContacts(const SystemAddressBook *addressBook)
{
    return addressBook && addressBook->isAuthorized();
}

Promise<std::optional<AddressBookContact>> ContactLookup::contact(const QString &phoneNumber, TVXPhoneNumberSource source)
{
    TVX_LOG_DEBUG("ContactLookup contact(for: {}, source: {})", phoneNumber, int(source));
    // The dial string is the key, so different spellings of a number that normalise alike share
    // one entry.
    const QString key = m_state->normaliser->dialStringForPhoneNumber(phoneNumber, source);
    // A number that cannot be normalised is answered as having no contact, not as an error.
    if (key.isEmpty()) {
        TVX_LOG_DEBUG("Could not get normalized phone number for {}.", phoneNumber);
        return Promise<std::optional<AddressBookContact>>::fulfilled(std::nullopt);
    }
    {
        // Answered at once when the store's index is built: it holds every number of the store, so a number it
        // lacks is a miss as a negative entry would say; the store is not read for it either way.
        QMutexLocker lock(&m_state->mutex);
        if (m_state->index) {
            const auto hit = m_state->index->constFind(key);
            return hit != m_state->index->constEnd() ? Promise<std::optional<AddressBookContact>>::fulfilled(*hit)
                                                     : Promise<std::optional<AddressBookContact>>::fulfilled(std::nullopt);
        }
        const auto cached = m_state->contactCache.constFind(key);
        if (cached != m_state->contactCache.constEnd())
            return Promise<std::optional<AddressBookContact>>::fulfilled(*cached);
    }
    Promise<std::optional<AddressBookContact>> promise;
    const std::shared_ptr<State> state = m_state;
    // The task captures the state and not the lookup, so the promise is still settled when the
    // lookup is destroyed while the task waits.
    state->queue->async([state, key, promise, site = TVX_LOG_SITE] {
        {
            // Checked again because another task may have stored this number while this one was
            // waiting in the queue.
            QMutexLocker lock(&state->mutex);
            const auto cached = state->contactCache.constFind(key);
            if (cached != state->contactCache.constEnd()) {
                site.logDebug("Cached contact for {}: {}", key,
                              cached->has_value() ? (*cached)->identifier : QStringLiteral("none"));
                promise.fulfill(*cached);
                return;
            }
        }
        std::optional<QHash<QString, AddressBookContact>> index;
        quint64 generation = 0;
        {
            // Index and generation are copied under the same lock, so they belong together. The
            // copy of the hash is cheap, as QHash shares its data until one side changes it.
            QMutexLocker lock(&state->mutex);
            index = state->index;
            generation = state->generation;
        }
        if (!index) {
            index.emplace();
            // The pass runs without the lock, so other lookups and the change handler are not held
            // up by a slow store.
            const std::optional<Error> error = state->addressBook->enumerate([&](const VCardContact &vcard) {
                for (const QString &number : vcard.contact.phoneNumbers) {
                    // Stored numbers are normalised as external text whatever source the caller
                    // gave. A match needs both to arrive at the same dial string.
                    const QString dial = state->normaliser->dialStringForPhoneNumber(number, TVXPhoneNumberSourceExternalText);
                    // The first contact wins: if two contacts share a number, the one enumerated
                    // earlier answers for it.
                    if (!dial.isEmpty() && !index->contains(dial))
                        index->insert(dial, vcard.contact);
                }
                return true;
            });
            // A failed pass stores neither the partial index nor a negative entry, so the next
            // request reads the store again.
            if (error) {
                site.logError("Error enumerating contacts: {}", error->description());
                promise.reject(*error);
                return;
            }
        }
        std::optional<AddressBookContact> found;
        if (const auto hit = index->constFind(key); hit != index->constEnd())
            found = *hit;
        site.logDebug("Contact for {}: {}", key, found ? found->identifier : QStringLiteral("none"));
        {
            QMutexLocker lock(&state->mutex);
            // If the generation was 4 before the pass and a change made it 5 meanwhile, nothing is
            // stored and the next request builds a new index. The caller still gets the result of
            // this pass.
            if (state->generation == generation) {
                state->index = std::move(index);
                state->contactCache.insert(key, found);
            }
        }
        promise.fulfill(found);
    });
    return promise;
}

Promise<std::optional<QString>> ContactLookup::name(const QString &phoneNumber, TVXPhoneNumberSource source)
{
    return contact(phoneNumber, source).then([](const std::optional<AddressBookContact> &contact) -> std::optional<QString> {
        // A contact without a full name counts as no name, so callers need not check for an empty
        // string.
        if (!contact || contact->fullName().isEmpty())
            return std::nullopt;
        return contact->fullName();
    });
}

Promise<QImage> ContactLookup::image(const AddressBookContact &contact)
{
    // The image cache has no lock. It is filled on the main thread, so this method must be called
    // there too.
    const auto cached = m_imageCache.constFind(contact.identifier);
    if (cached != m_imageCache.constEnd()) {
        TVX_LOG_DEBUG("Cached image for {}: {}", contact.identifier, cached->isNull() ? "none" : "an image");
        return Promise<QImage>::fulfilled(*cached);
    }
    Promise<QImage> promise;
    const std::shared_ptr<State> state = m_state;
    const std::weak_ptr<bool> alive = m_alive;
    const QString identifier = contact.identifier;
    state->queue->async([this, state, alive, identifier, promise, site = TVX_LOG_SITE] {
        QImage image;
        // A failure rejects the promise and is not cached, while a null image is, so a contact
        // without a picture is not read again.
        if (const std::optional<Error> error = state->addressBook->thumbnail(identifier, &image)) {
            promise.reject(*error);
            return;
        }
        site.logDebug("Image for {}: {}", identifier, image.isNull() ? "none" : "an image");
        DispatchQueue::main()->async([this, alive, identifier, image] {
            // The lookup may be gone when this block runs, so the flag is checked before the
            // member is touched. That holds only if the lookup is destroyed on the main thread,
            // where it cannot happen between check and insert.
            if (alive.lock() && *alive.lock())
                m_imageCache.insert(identifier, image);
        });
        // Does not wait for the insert above, so a request made right after this one may read the
        // thumbnail again.
        promise.fulfill(image);
    });
    return promise;
}

void ContactLookup::save(const VCardContact &contact,
                         std::function<void(const std::optional<Error> &, const QString &identifier)> completion)
{
    TVX_LOG_DEBUG("ContactLookup save({})", contact.contact.fullName());
    const std::shared_ptr<State> state = m_state;
    // The completion runs on the lookup queue, not on the caller's thread; code that touches
    // widgets must switch to the main thread itself.
    state->queue->async([state, contact, completion = std::move(completion)] {
        QString identifier;
        const std::optional<Error> error = state->addressBook->save(contact, &identifier);
        if (completion)
            completion(error, identifier);
    });
}

void ContactLookup::saveContactAndOpenInContactsApp(const AddressBookContact &contact, bool edit)
{
    TVX_LOG_DEBUG("ContactLookup saveContactAndOpenInContactsApp({}, edit: {})", contact.fullName(), edit);
    VCardContact vcard;
    vcard.contact = contact;
    const std::weak_ptr<bool> alive = m_alive;
    // Copied so that the contact can still be opened if the lookup is destroyed before the save
    // ends.
    ContactOpener opener = m_opener;
    save(vcard, [opener, edit, site = TVX_LOG_SITE](const std::optional<Error> &error, const QString &identifier) {
        if (error) {
            site.logError("Error saving contact: {}", error->description());
            return;
        }
        // The save completes on the lookup queue, so the opener is called through the main queue.
        // Its last argument is true on this path and false in openContactsApp().
        DispatchQueue::main()->async([opener, identifier, edit] {
            if (opener)
                opener(identifier, edit, true);
        });
    });
}

void ContactLookup::openContactsApp(const QString &identifier, bool edit)
{
    TVX_LOG_DEBUG("ContactLookup openContactsApp(for: {}, edit: {})", identifier, edit);
    // Without an identifier there is no contact to open, so the call ends in the log and the
    // opener is not run.
    if (identifier.isEmpty()) {
        TVX_LOG_ERROR("Error creating addressbook url.");
        return;
    }
    if (m_opener)
        m_opener(identifier, edit, false);
}
