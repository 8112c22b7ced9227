#include "TVXContactSearch.h"

#include "ContactsConstants.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "LogSite.h"
#include "SystemAddressBook.h"

#include <QHash>
#include <QMutex>

#include <array>

struct TVXContactSearch::State {
    SystemAddressBook *addressBook = nullptr;
    std::unique_ptr<DispatchQueue> queue;
    // Queue only.
    QList<VCardContact> contacts;
    QList<std::array<QString, 3>> foldedNames; // given, family, organisation
    QHash<QString, QImage> images;             // a null image: the contact has no usable picture

    // A contact's picture, from the cache or read (and kept).
    std::optional<Error> imageFor(const QString &identifier, QImage *image)
    {
        if (const auto cached = images.constFind(identifier); cached != images.constEnd()) {
            *image = *cached;
            return std::nullopt;
        }
        *image = QImage();
        if (const std::optional<Error> error = addressBook ? addressBook->thumbnail(identifier, image) : std::nullopt)
            return error;
        images.insert(identifier, *image);
        return std::nullopt;
    }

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

namespace {

// A character's folded form: its compatibility decomposition without marks, case folded.
QString foldedCharacter(QChar c)
{
    QString plain;
    for (const QChar d : QString(c).normalized(QString::NormalizationForm_KD))
        if (d.category() != QChar::Mark_NonSpacing && d.category() != QChar::Mark_Enclosing &&
            d.category() != QChar::Mark_SpacingCombining)
            plain.append(d);
    return plain.toCaseFolded();
}

// The folded forms of the Latin characters from U+0080 to U+024F that fold to one character; 0 where the form is
// longer or empty. Made once.
constexpr char16_t LatinEnd = 0x250;
const std::array<char16_t, LatinEnd> &latinFolds()
{
    static const std::array<char16_t, LatinEnd> table = [] {
        std::array<char16_t, LatinEnd> folds{};
        for (char16_t u = 0x80; u < LatinEnd; ++u) {
            const QString form = foldedCharacter(QChar(u));
            folds[u] = form.size() == 1 ? char16_t(form.at(0).unicode()) : 0;
        }
        return folds;
    }();
    return table;
}

// Plain ASCII: only the capitals change.
constexpr char16_t asciiFolded(char16_t u)
{
    return u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u;
}

// Appends the folded form of text from its first character that does not fold to exactly one: the table where
// it does, else the character's decomposition, kept in a cache of each thread.
void appendFoldedSlowly(QStringView text, QString &out)
{
    thread_local QHash<char16_t, QString> cache;
    const std::array<char16_t, LatinEnd> &latin = latinFolds();
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            out.append(QChar(asciiFolded(u)));
        } else if (u < LatinEnd && latin[u]) {
            out.append(QChar(latin[u]));
        } else {
            auto it = cache.constFind(u);
            if (it == cache.constEnd())
                it = cache.insert(u, foldedCharacter(c));
            out.append(*it);
        }
    }
}

} // namespace

void TVXContactSearch::appendFolded(QStringView text, QString &out)
{
    // Plain ASCII, the common case, needs no table and no decomposition; other Latin letters take one table
    // look-up; only what folds to more or less than one character takes the slow path, for the rest of the text.
    const std::array<char16_t, LatinEnd> &latin = latinFolds();
    int length = out.size();
    out.resize(length + int(text.size()));
    QChar *to = out.data();
    const QChar *from = text.data();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = from[i].unicode();
        if (u < 0x80) {
            to[length++] = QChar(asciiFolded(u));
        } else if (u < LatinEnd && latin[u]) {
            to[length++] = QChar(latin[u]);
        } else {
            out.truncate(length);
            appendFoldedSlowly(text.mid(i), out);
            return;
        }
    }
}

QString TVXContactSearch::folded(const QString &text)
{
    QString out;
    appendFolded(text, out);
    return out;
}

Promise<QList<VCardContact>> TVXContactSearch::contactsForText(const QString &text, int limit)
{
    TVX_LOG_DEBUG("contactsForText text: {}", text);
    if (text.isEmpty())
        return Promise<QList<VCardContact>>::fulfilled({});
    Promise<QList<VCardContact>> promise;
    const std::shared_ptr<State> state = m_state;
    const QString needle = folded(text);
    state->queue->async([state, needle, promise, limit, site = TVX_LOG_SITE] {
        QList<VCardContact> found;
        for (int i = 0; i < state->contacts.size() && (limit < 0 || found.size() < limit); ++i) {
            const auto &names = state->foldedNames.at(i);
            if (names[0].startsWith(needle) || names[1].startsWith(needle) || names[2].startsWith(needle))
                found.append(state->contacts.at(i));
        }
        site.logDebug("Found contacts: {}", found.size());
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
        QImage image;
        if (const std::optional<Error> error = state->imageFor(identifier, &image))
            promise.reject(*error);
        else
            promise.fulfill(image);
    });
    return promise;
}

Promise<TVXContactSearch::ContactImages> TVXContactSearch::imagesForContactIdentifiers(const QStringList &identifiers)
{
    Promise<ContactImages> promise;
    const std::shared_ptr<State> state = m_state;
    state->queue->async([state, identifiers, promise] {
        ContactImages found;
        for (const QString &identifier : identifiers) {
            QImage image;
            if (identifier.isEmpty())
                found.images.insert(identifier, image);
            else if (const std::optional<Error> error = state->imageFor(identifier, &image))
                found.errors.append(*error);
            else
                found.images.insert(identifier, image);
        }
        promise.fulfill(found);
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
