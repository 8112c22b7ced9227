#include "TVXContactSearch.h"

#include "ContactsConstants.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "SystemAddressBook.h"

#include <QMutex>

struct TVXContactSearch::State {
    SystemAddressBook *addressBook = nullptr;
    std::unique_ptr<DispatchQueue> queue;
    // Queue only.
    QList<VCardContact> contacts;
    QList<std::array<QString, 3>> foldedNames; // given, family, organisation
    QHash<QString, QImage> images;             // a null image: the contact has no usable picture

    void fetchAllContacts()
    {
        TVX_LOG_DEBUG("TVXContactSearch fetchAllContacts");
        contacts.clear();
        foldedNames.clear();
        if (!addressBook || !addressBook->isAuthorized())
            return;
        const std::optional<Error> error = addressBook->enumerate([this](const VCardContact &contact) {
            if (!contact.contact.phoneNumbers.isEmpty()) {
                contacts.append(contact);
                foldedNames.append({folded(contact.contact.givenName), folded(contact.contact.familyName),
                                    folded(contact.contact.organizationName)});
            }
            return true;
        });
        if (error) {
            TVX_LOG_ERROR("Error fetching contacts: {}", error->description());
            contacts.clear();
            foldedNames.clear();
        }
    }
};

TVXContactSearch::TVXContactSearch(SystemAddressBook *addressBook, QObject *parent)
    : QObject(parent), m_state(std::make_shared<State>())
{
    m_state->addressBook = addressBook;
    m_state->queue = std::make_unique<DispatchQueue>(QString::fromLatin1(ContactsConstants::SearchQueueLabel));
    const std::shared_ptr<State> state = m_state;
    state->queue->async([state] { state->fetchAllContacts(); });
    if (addressBook)
        connect(addressBook, &SystemAddressBook::didChange, this, [this] { contactStoreDidChange(); });
}

TVXContactSearch::~TVXContactSearch()
{
    // Drains the queue before the state goes.
    m_state->queue.reset();
}

QString TVXContactSearch::folded(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    return out.toCaseFolded();
}

Promise<QList<VCardContact>> TVXContactSearch::contactsForText(const QString &text, int limit)
{
    TVX_LOG_DEBUG("contactsForText text: {}", text);
    if (text.isEmpty())
        return Promise<QList<VCardContact>>::fulfilled({});
    Promise<QList<VCardContact>> promise;
    const std::shared_ptr<State> state = m_state;
    const QString needle = folded(text);
    state->queue->async([state, needle, promise, limit] {
        QList<VCardContact> found;
        for (int i = 0; i < state->contacts.size() && (limit < 0 || found.size() < limit); ++i) {
            const auto &names = state->foldedNames.at(i);
            if (names[0].startsWith(needle) || names[1].startsWith(needle) || names[2].startsWith(needle))
                found.append(state->contacts.at(i));
        }
        TVX_LOG_DEBUG("Found contacts: {}", found.size());
        promise.fulfill(found);
    });
    return promise;
}

Promise<QImage> TVXContactSearch::imageForContactIdentifier(const QString &identifier)
{
    TVX_LOG_DEBUG("imageForContactIdentifier contactIdentifier: {}", identifier);
    if (identifier.isEmpty())
        return Promise<QImage>::fulfilled(QImage());
    Promise<QImage> promise;
    const std::shared_ptr<State> state = m_state;
    state->queue->async([state, identifier, promise] {
        if (const auto cached = state->images.constFind(identifier); cached != state->images.constEnd()) {
            promise.fulfill(*cached);
            return;
        }
        QImage image;
        if (const std::optional<Error> error =
                state->addressBook ? state->addressBook->thumbnail(identifier, &image) : std::nullopt) {
            promise.reject(*error);
            return;
        }
        state->images.insert(identifier, image);
        promise.fulfill(image);
    });
    return promise;
}

void TVXContactSearch::contactStoreDidChange()
{
    const std::shared_ptr<State> state = m_state;
    state->queue->async([state] {
        state->fetchAllContacts();
        state->images.clear();
    });
}
