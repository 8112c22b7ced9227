/*
 * Fills a four-column table with one page of server contacts and runs the requests behind it. Once
 * the connection is up, the tags load first and then page 0. Searches, tag choices, page turns,
 * deletions and saved contacts all end in loadContactsPage(), whose answer passes through
 * setContactList() and resets the model. Each page load takes a number from m_generation, so an
 * answer overtaken by a newer load is dropped. Methods that take a row go through pagingOfRow()
 * and contactSummaryForRow(), which account for the paging rows around the contacts. Between
 * release() and reload() no list is held, only the number of the page to read next.
 */
#include "TVXAddressBookViewModel.h"

#include "AddressBookTexts.h"
#include "ClientContext.h"
#include "ConnectionManager.h"
#include "ContactSummaryValues.h"
#include "ContactsConstants.h"
#include "Localization.h"
#include "Log.h"
#include "LogSite.h"
#include "NotificationCenter.h"
#include "ServiceRegistry.h"
#include "TVXDragAndDrop.h"
#include "TVXRESTAPI.h"

#include <QMimeData>

namespace {

// Three summary values plus the phone number; data() and columnTitle() treat column 3 as the
// number.
constexpr int ColumnCount = 4;

} // namespace

// The connection manager is looked up once, here: without one at this moment, the model does not
// subscribe to connection changes later.
TVXAddressBookViewModel::TVXAddressBookViewModel(TVXRESTAPI *api, QObject *parent) : QAbstractTableModel(parent), m_api(api)
{
    m_searchPause.setSingleShot(true);
    m_searchPause.setInterval(ContactsConstants::SearchPauseMs);
    // A new term has its own pages, so the load begins at page 0 instead of the page on display.
    connect(&m_searchPause, &QTimer::timeout, this, [this] { loadContacts(); });
    if (ConnectionManager *manager = ClientContext::program().connectionManager())
        connect(manager, &ConnectionManager::connectionStateChanged, this, [this] { connectionStateDidChange(); });
    // A saved contact may be on the page on display, so that page is read again and the user stays
    // where they are. While released, this leaves the remembered page unchanged.
    NotificationCenter::defaultCenter()->addObserver(this, QString::fromLatin1(ContactsConstants::DidSaveContactNotification),
                                                     [this](const Notification &) { reloadPage(); });
}

TVXAddressBookViewModel::~TVXAddressBookViewModel() = default;

// A facade passed to the constructor wins while it lives. The QPointer turns null when that object
// is destroyed, and the program's service is used from then on. The result can be null, so callers
// test it before sending anything.
TVXRESTAPI *TVXAddressBookViewModel::api() const
{
    return m_api ? m_api.data() : ClientContext::program().service<TVXRESTAPI>();
}

// Emits on a real change only, so repeated connection reports in the same state stay silent.
void TVXAddressBookViewModel::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged(enabled);
}

// Loads can overlap, so this counts them instead of keeping a flag: with two running,
// loadingChanged(true) comes once at the first, and loadingChanged(false) only when the second has
// ended too.
void TVXAddressBookViewModel::beginLoading()
{
    if (m_loading++ == 0)
        emit loadingChanged(true);
}

// Must be called exactly once for each beginLoading(); a missing call would leave the model
// loading for good. The promise chains therefore call it in finally.
void TVXAddressBookViewModel::endLoading()
{
    if (--m_loading == 0)
        emit loadingChanged(false);
}

// Compares pointers, not ids, so m_selectedTag has to be an object out of m_tags. With m_tags[2]
// selected the result is 3.
int TVXAddressBookViewModel::selectedTagIndex() const
{
    for (std::size_t i = 0; m_selectedTag && i < m_tags.size(); ++i)
        if (m_tags[i] == m_selectedTag)
            return int(i) + 1;
    return 0;
}

// A new contact is put into the selected tag, so there must be one, and the users tag takes none.
bool TVXAddressBookViewModel::canAddContact() const
{
    return m_selectedTag && m_selectedTag->name() != QLatin1String(ContactsConstants::UsersTagName);
}

int TVXAddressBookViewModel::page() const
{
    // While released there is no list to ask, so the remembered page answers in its place.
    if (m_released)
        return m_releasedPage;
    return m_contactList && m_contactList->metadata() ? int(m_contactList->metadata()->page()) : 0;
}

int TVXAddressBookViewModel::totalPages() const
{
    // Without a list or metadata the total is 0, which also rules out a "Forward" row.
    return m_contactList && m_contactList->metadata() ? int(m_contactList->metadata()->totalPages()) : 0;
}

bool TVXAddressBookViewModel::shouldShowBackButton() const
{
    return page() > 0;
}

bool TVXAddressBookViewModel::shouldShowForwardButton() const
{
    // Pages count from zero: with 3 pages, page 1 has a later one (2 < 3) and page 2 has none (3 <
    // 3 is false).
    return page() + 1 < totalPages();
}

// The "Back" row pushes the contacts down by one: on page 1, row 1 is contact 0 and row 0 gives
// -1, which callers must reject. The result may also lie past the last contact.
int TVXAddressBookViewModel::contactIndexOfRow(int row) const
{
    return shouldShowBackButton() ? row - 1 : row;
}

TVXAddressBookViewModel::Paging TVXAddressBookViewModel::pagingOfRow(int row) const
{
    // Needed while released: page() can then be above 0 although there are no rows, and row 0
    // would pass for a "Back" row.
    if (!m_contactList)
        return NoPaging;
    if (row == 0 && shouldShowBackButton())
        return BackRow;
    // Page 1 of 3 with 50 contacts has 52 rows: row 0 is "Back", rows 1 to 50 are contacts and row
    // 51 is "Forward".
    if (row == rowCount() - 1 && shouldShowForwardButton())
        return ForwardRow;
    return NoPaging;
}

ContactSummary::Ptr TVXAddressBookViewModel::contactSummaryForRow(int row) const
{
    if (!m_contactList || pagingOfRow(row) != NoPaging)
        return nullptr;
    // The paging rows are already excluded; the range check below catches rows outside the table,
    // such as a row number kept from a longer page.
    const int index = contactIndexOfRow(row);
    if (index < 0 || index >= int(m_contactList->contacts().size()))
        return nullptr;
    return m_contactList->contacts()[std::size_t(index)];
}

QString TVXAddressBookViewModel::columnTitle(int column) const
{
    if (!m_contactList)
        return QString();
    if (column == 3)
        return TVXLocalizedString(QStringLiteral("phone"));
    // The titles travel with the page, so a column the schema does not describe has an empty
    // title.
    const Block *schema = m_contactList->summaryBlockSchema().get();
    if (!schema || column < 0 || column >= int(schema->attributes().size()) || !schema->attributes()[std::size_t(column)])
        return QString();
    const auto &attribute = schema->attributes()[std::size_t(column)];
    // The display name is preferred, and the attribute's plain name stands in when there is none.
    return addressBookText(attribute->i18nDisplayName().value_or(attribute->name()));
}

QString TVXAddressBookViewModel::phoneNumberForRow(int row) const
{
    const ContactSummary::Ptr summary = contactSummaryForRow(row);
    if (!summary)
        return QString();
    const QString internal = summary->additionalValues().value(QString::fromLatin1(ContactsConstants::InternalNumberKey));
    if (summary->additionalValues().contains(QString::fromLatin1(ContactsConstants::InternalNumberKey)) && !internal.isEmpty())
        return internal;
    // The kind of number is not looked at here, unlike in callItemsForRow(): a fax number is shown
    // if it is the first one filled in.
    for (const QString &number : summary->phoneNumberValues())
        if (!number.isEmpty())
            return number;
    return QString();
}

QList<TVXAddressBookViewModel::CallItem> TVXAddressBookViewModel::callItemsForRow(int row) const
{
    QList<CallItem> items;
    const ContactSummary::Ptr summary = contactSummaryForRow(row);
    if (!summary)
        return items;
    const QString internalKey = QString::fromLatin1(ContactsConstants::InternalNumberKey);
    if (summary->additionalValues().contains(internalKey) && !summary->additionalValues().value(internalKey).isEmpty())
        items.append({summary->additionalValues().value(internalKey), QStringLiteral("phone_icon_intern")});
    // The schema's attributes and the row's phone values run in parallel: value i is described by
    // attribute i. The list exists here, because a summary was found in it.
    const Block *schema = m_contactList->phoneNumbersBlockSchema().get();
    for (int i = 0; i < summary->phoneNumberValues().size(); ++i) {
        const QString &number = summary->phoneNumberValues().at(i);
        // Empty values are skipped inside the loop, not filtered out beforehand, so that i keeps
        // matching the schema.
        if (number.isEmpty())
            continue;
        // The key stays empty when the schema is absent or shorter than the values; such a number
        // is still offered, with the general phone icon.
        QString key;
        if (schema && i < int(schema->attributes().size()) && schema->attributes()[std::size_t(i)])
            key = schema->attributes()[std::size_t(i)]->displayKey().rawValue();
        if (key == QLatin1String("FAX_NUMBER"))
            continue;
        QString image = QStringLiteral("phone_icon_phone");
        if (key == QLatin1String("PRIVATE_PHONE_NUMBER"))
            image = QStringLiteral("phone_icon_home");
        else if (key == QLatin1String("OFFICE_PHONE_NUMBER"))
            image = QStringLiteral("phone_icon_business");
        else if (key == QLatin1String("MOBILE_PHONE_NUMBER"))
            image = QStringLiteral("phone_icon_mobile");
        items.append({number, image});
    }
    return items;
}

// Only state 2 leads to loading; in the others the model is disabled, but the page already held
// stays. Enabling waits until both the tags and page 0 have arrived.
void TVXAddressBookViewModel::connectionStateDidChange()
{
    ConnectionManager *manager = ClientContext::program().connectionManager();
    if (!manager || manager->connectionState() != 2) {
        setEnabled(false);
        return;
    }
    // The answers may arrive after the model is destroyed, so the callbacks hold a guarded pointer
    // and test it before use.
    QPointer<TVXAddressBookViewModel> self(this);
    loadTags()
        .then([self](const Tag::List &) {
            // The page must follow the tags: loadTags() may drop the selected tag, and the page
            // request depends on it. While released this is fulfilled at once with a null list, so
            // the model is still enabled and reload() will read page 0.
            return self ? self->loadContactsPage(0) : Promise<ContactList::Ptr>::fulfilled(nullptr);
        })
        .then([self](const ContactList::Ptr &) {
            if (self)
                self->setEnabled(true);
        })
        .catchError([self](const Error &) {
            if (self)
                self->setEnabled(false);
        });
}

Promise<Tag::List> TVXAddressBookViewModel::loadTags()
{
    TVXRESTAPI *facade = api();
    if (!facade)
        return Promise<Tag::List>::rejected(
            Error{QString::fromLatin1(ContactsConstants::RESTErrorDomain), 0, tr("No server"), {}});
    beginLoading();
    QPointer<TVXAddressBookViewModel> self(this);
    return facade->getTags()
        .then([self](const Tag::List &tags) {
            if (!self)
                return tags;
            self->m_tags = tags;
            // The answer brings new tag objects. The selection is moved to the new object with the
            // same id, since selectedTagIndex() compares pointers; if the id is gone, the
            // selection is cleared.
            if (self->m_selectedTag) {
                const auto kept = std::find_if(
                    tags.begin(), tags.end(), [&](const Tag::Ptr &tag) { return tag && tag->id() == self->m_selectedTag->id(); });
                self->m_selectedTag = kept == tags.end() ? nullptr : *kept;
            }
            emit self->tagsChanged();
            // Sent even when the same tag stays selected, because its position in the new list may
            // differ.
            emit self->selectedTagChanged();
            return tags;
        })
        .finally([self] {
            // Runs after success and failure alike, which keeps the loading count balanced.
            if (self)
                self->endLoading();
        })
        .catchError([self, site = TVX_LOG_SITE](const Error &error) {
            // Logged before the check on the model, so a failure is recorded even if the model is
            // gone by then.
            site.logError("Error getting tags: {}", error.description());
            if (self)
                emit self->errorOccurred(presentableError(error));
        });
}

// The one place where pages are requested. It reads the selected tag and the search term at the
// time of the call, so both must be set before it is called.
Promise<ContactList::Ptr> TVXAddressBookViewModel::loadContactsPage(int pageNumber)
{
    TVXRESTAPI *facade = api();
    if (!facade)
        return Promise<ContactList::Ptr>::rejected(
            Error{QString::fromLatin1(ContactsConstants::RESTErrorDomain), 0, tr("No server"), {}});
    // Taking a number makes earlier loads out of date: if load 7 is still running when load 8
    // starts, the answer to 7 finds m_generation at 8 and is not shown. Calls made while released
    // count as well.
    const quint64 generation = ++m_generation;
    if (m_released) {
        // No request is sent without a window to fill; the wish for a page is only noted. A null
        // list is a success here, so callers must accept one.
        m_releasedPage = std::max(0, pageNumber);
        return Promise<ContactList::Ptr>::fulfilled(nullptr);
    }
    beginLoading();
    // Left unset without a selected tag, which is different from passing an empty id.
    std::optional<QString> tag;
    if (m_selectedTag && m_selectedTag->id())
        tag = m_selectedTag->id();
    QPointer<TVXAddressBookViewModel> self(this);
    // Negative pages become 0, as when back() is called on page 0 and asks for -1.
    return facade->getContacts(tag, m_searchTerm, std::max(0, pageNumber))
        .then([self, generation](const ContactList::Ptr &list) {
            // Only the newest load's answer is shown.
            if (self && generation == self->m_generation)
                self->setContactList(list);
            // An outdated list is still passed on to whoever holds the promise; only the table
            // ignores it.
            return list;
        })
        .finally([self] {
            // Outdated loads count down too, so the model remains loading until the last running
            // request has ended.
            if (self)
                self->endLoading();
        })
        .catchError([self, generation, site = TVX_LOG_SITE](const Error &error) {
            site.logError("Error getting contact list: {}", error.description());
            // The failure of an overtaken load is logged but not shown, since a newer load decides
            // what the user sees.
            if (self && generation == self->m_generation)
                emit self->errorOccurred(presentableError(error));
        });
}

void TVXAddressBookViewModel::setContactList(ContactList::Ptr list)
{
    // The paging rows come and go with the list and the row count is derived from it, so the list
    // may change only between the begin and end of the reset.
    beginResetModel();
    m_contactList = std::move(list);
    endResetModel();
    // The column titles come from the page's schema and can change with it.
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    emit contactListChanged();
}

void TVXAddressBookViewModel::release()
{
    if (m_released)
        return;
    // Must come before m_released is set and the list is dropped: after that, page() returns
    // m_releasedPage itself and the page on display would be lost.
    m_releasedPage = page();
    m_released = true;
    ++m_generation; // an answer under way is not shown
    // A search still waiting is cancelled; its term is already in m_searchTerm and goes out with
    // the next load.
    m_searchPause.stop();
    beginResetModel();
    m_contactList = nullptr;
    endResetModel();
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    emit contactListChanged();
}

void TVXAddressBookViewModel::reload()
{
    if (!m_released)
        return;
    // Cleared first, or loadContactsPage() would only note the page again instead of requesting
    // it.
    m_released = false;
    // While disabled nothing is requested here; when the connection comes up,
    // connectionStateDidChange() loads page 0.
    if (m_enabled)
        loadContactsPage(m_releasedPage);
}

void TVXAddressBookViewModel::setTags(const Tag::List &tags)
{
    m_tags = tags;
    emit tagsChanged();
    emit selectedTagChanged();
}

void TVXAddressBookViewModel::search(const QString &text)
{
    // Stored before the check for blanks, so a page turn or reload sends the text as it stands in
    // the field.
    m_searchTerm = text;
    if (!text.isEmpty() && text.trimmed().isEmpty())
        return;
    // Starting a running timer restarts it, so quick typing leads to one load after the last key.
    // An empty text gets here too and loads the contacts without a term.
    m_searchPause.start();
}

void TVXAddressBookViewModel::selectTag(int index)
{
    // Index 0 means no tag, so index 3 picks m_tags[2]. An index outside the list clears the
    // selection as well.
    m_selectedTag = index > 0 && index - 1 < int(m_tags.size()) ? m_tags[std::size_t(index - 1)] : nullptr;
    emit selectedTagChanged();
    // The old page number means nothing in another tag, so reading begins at page 0.
    loadContactsPage(0);
}

// The tag and connection rules are kept here; deleteRow() itself checks only for a contact and a
// facade.
bool TVXAddressBookViewModel::canDeleteRow(int row) const
{
    ConnectionManager *manager = ClientContext::program().connectionManager();
    const bool usersTag = m_selectedTag && m_selectedTag->name() == QLatin1String(ContactsConstants::UsersTagName);
    return manager && manager->connectionState() == 2 && contactSummaryForRow(row) && !usersTag;
}

// True means that the request was sent, not that the contact is gone. The row stays in the table
// until the reload after the server's answer; a failure arrives through errorOccurred.
bool TVXAddressBookViewModel::deleteRow(int row)
{
    const ContactSummary::Ptr summary = contactSummaryForRow(row);
    TVXRESTAPI *facade = api();
    if (!summary || !facade)
        return false;
    QPointer<TVXAddressBookViewModel> self(this);
    facade->deleteContact(summary->id())
        .then([self] {
            if (self)
                self->loadContactsPage(0);
        })
        .catchError([self, site = TVX_LOG_SITE](const Error &error) {
            site.logError("Error deleting contact: {}", error.description());
            if (self)
                emit self->errorOccurred(presentableError(error));
        });
    return true;
}

Promise<Contact::Ptr> TVXAddressBookViewModel::newContact()
{
    TVXRESTAPI *facade = api();
    // Held by value, so the new contact gets the tag selected at the time of the call, even if the
    // selection changes while the request runs.
    const Tag::Ptr tag = m_selectedTag;
    if (!tag || !facade)
        return Promise<Contact::Ptr>::rejected(
            Error{QString::fromLatin1(ContactsConstants::AddressBookErrorDomain), 0, tr("No tag"), {}});
    QPointer<TVXAddressBookViewModel> self(this);
    return facade->getEmptyContact()
        .then([tag](const Contact::Ptr &contact) {
            if (contact)
                contact->setTags({tag});
            return contact;
        })
        .catchError([self, site = TVX_LOG_SITE](const Error &error) {
            site.logError("Error getting empty contact: {}", error.description());
            if (self)
                emit self->errorOccurred(presentableError(error));
        });
}

// The table holds summaries only, so the full contact is fetched by the summary's id. The row is
// resolved before the request starts, and later page changes do not affect which contact arrives.
Promise<Contact::Ptr> TVXAddressBookViewModel::contactForRow(int row)
{
    const ContactSummary::Ptr summary = contactSummaryForRow(row);
    TVXRESTAPI *facade = api();
    if (!summary || !facade)
        return Promise<Contact::Ptr>::rejected(
            Error{QString::fromLatin1(ContactsConstants::AddressBookErrorDomain), 0, tr("No contact"), {}});
    QPointer<TVXAddressBookViewModel> self(this);
    return facade->getContact(summary->id()).catchError([self, site = TVX_LOG_SITE](const Error &error) {
        site.logError("Error getting contact: {}", error.description());
        if (self)
            emit self->errorOccurred(presentableError(error));
    });
}

bool TVXAddressBookViewModel::addToContacts(int row)
{
    if (!contactSummaryForRow(row))
        return false;
    // contactForRow() does not touch the loading count, so it is raised here and lowered in
    // finally.
    beginLoading();
    QPointer<TVXAddressBookViewModel> self(this);
    // Errors are logged and reported inside contactForRow(), so this chain adds no handler of its
    // own for them.
    contactForRow(row)
        .then([](const Contact::Ptr &contact) {
            const auto lookup = ContactLookupInjectable().contactLookup();
            if (contact && lookup)
                lookup->saveContactAndOpenInContactsApp(systemContact(*contact), false);
        })
        .finally([self] {
            if (self)
                self->endLoading();
        });
    return true;
}

AddressBookContact TVXAddressBookViewModel::systemContact(const Contact &contact)
{
    // Lists the kinds that count as phone numbers. PHONE_NUMBER has an empty label, which is why
    // the loop below asks contains() and does not test the label.
    static const QHash<QString, QString> labels{{QStringLiteral("PRIVATE_PHONE_NUMBER"), QStringLiteral("home")},
                                                {QStringLiteral("OFFICE_PHONE_NUMBER"), QStringLiteral("work")},
                                                {QStringLiteral("MOBILE_PHONE_NUMBER"), QStringLiteral("cell")},
                                                {QStringLiteral("FAX_NUMBER"), QStringLiteral("fax")},
                                                {QStringLiteral("PHONE_NUMBER"), QString()}};
    AddressBookContact person;
    // A null block counts as one without attributes.
    for (const auto &block : contact.blocks())
        for (const auto &attribute : block ? block->attributes() : std::vector<Attribute::Ptr>{}) {
            // A null attribute gives an empty value and is skipped below, before its key is read.
            // Values of blanks only are dropped the same way.
            const QString value = attribute ? attribute->value().value_or(QString()).trimmed() : QString();
            if (value.isEmpty())
                continue;
            const QString key = attribute->displayKey().rawValue();
            // The first filled value wins for the name, surname and company; a second one matches
            // no label and is ignored. Phone numbers are all collected.
            if (key == QLatin1String("NAME") && person.givenName.isEmpty())
                person.givenName = value;
            else if (key == QLatin1String("SURNAME") && person.familyName.isEmpty())
                person.familyName = value;
            else if (key == QLatin1String("COMPANY") && person.organizationName.isEmpty())
                person.organizationName = value;
            else if (labels.contains(key)) {
                // phoneNumbers and phoneLabels are parallel lists: each number added needs a label
                // at the same position.
                person.phoneNumbers.append(value);
                person.phoneLabels.append(labels.value(key));
            }
        }
    // Done after the loop, and with prepend in both lists, so the internal number leads: internal
    // "21" and office number "555" give the numbers "21", "555" with the labels "main", "work".
    if (contact.primaryInternalNumber() && !contact.primaryInternalNumber()->trimmed().isEmpty()) {
        person.phoneNumbers.prepend(contact.primaryInternalNumber()->trimmed());
        person.phoneLabels.prepend(QStringLiteral("main"));
    }
    return person;
}

// Only errors of the REST domain are reworded; others, such as the address book's own, pass
// through unchanged.
Error TVXAddressBookViewModel::presentableError(const Error &error)
{
    if (error.domain() != QLatin1String(ContactsConstants::RESTErrorDomain))
        return error;
    return addressBookLoadingError(error);
}

int TVXAddressBookViewModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat, so a valid parent has no children. The check for the list also keeps a
    // released model at 0 rows, although page() may be above 0.
    if (parent.isValid() || !m_contactList)
        return 0;
    // Page 0 of 3 with 50 contacts gives 51 rows, the last being "Forward".
    return int(m_contactList->contacts().size()) + (shouldShowBackButton() ? 1 : 0) + (shouldShowForwardButton() ? 1 : 0);
}

int TVXAddressBookViewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TVXAddressBookViewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const Paging paging = pagingOfRow(index.row());
    // Answered for contact rows too, as NoPaging, so a view can tell the kinds of row apart by
    // this role alone.
    if (role == PagingRole)
        return int(paging);
    if (role == ContactIDRole) {
        const auto summary = contactSummaryForRow(index.row());
        return summary ? QVariant(summary->id()) : QVariant();
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    // A paging row gives the same text in each of its columns.
    if (paging == BackRow)
        return tr("Back");
    if (paging == ForwardRow)
        return tr("Forward");
    const ContactSummary::Ptr summary = contactSummaryForRow(index.row());
    if (!summary)
        return {};
    if (index.column() < 3)
        return summary->summaryValues().value(index.column());
    const QString number = phoneNumberForRow(index.row());
    // A missing number is an invalid value, not an empty string, so views see no data for the
    // cell.
    return number.isEmpty() ? QVariant() : QVariant(number);
}

QVariant TVXAddressBookViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return columnTitle(section);
}

Qt::ItemFlags TVXAddressBookViewModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Enabled but not selectable or draggable, which keeps paging rows out of the selection and
    // out of drags.
    if (pagingOfRow(index.row()) != NoPaging)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList TVXAddressBookViewModel::mimeTypes() const
{
    // These must remain the formats that mimeData() fills in.
    return {QStringLiteral("text/plain"), QString::fromLatin1(TVXContactSummaryPasteboardType)};
}

// Only the first dragged row counts: its phone number as text and the row as contact-summary data; a row without a
// number is refused.
QMimeData *TVXAddressBookViewModel::mimeData(const QModelIndexList &indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    // A selected row brings one index per column, so the row is taken from the first index and the
    // others are ignored.
    const int row = indexes.first().row();
    const ContactSummary::Ptr summary = contactSummaryForRow(row);
    const QString number = phoneNumberForRow(row);
    // With a null result Qt's item views start no drag.
    if (!summary || number.isEmpty())
        return nullptr;
    const QByteArray data = ContactSummaryValues::propertyListData(*summary);
    if (data.isEmpty())
        return nullptr;
    // Created only after the last check, so the early returns leave nothing to free; the caller
    // takes ownership.
    auto *mime = new QMimeData;
    mime->setText(number);
    mime->setData(QString::fromLatin1(TVXContactSummaryPasteboardType), data);
    return mime;
}
