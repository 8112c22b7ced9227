/*
 * Turns what the user picks, searches for or types into participant view models, and holds the
 * participant list that receives them. The two list sources keep their entries in step with a
 * search term: the users are loaded once and filtered in memory, while the address book is queried
 * anew after a short delay. On adding, the selected indexes become promise chains that fetch
 * contact details and are joined into one list. The chooser owns the three sources, passes on
 * their canAdd changes and hands requests to the selected one. Answers arrive asynchronously, so
 * callbacks check that the model still exists, and a search answer must also match the current
 * term.
 */
#include "TVXConferenceParticipantsViewModel.h"

#include "ConferenceSupport.h"
#include "ContactSummaryValues.h"
#include "Log.h"
#include "LogSite.h"
#include "TVXContactSearch.h"
#include "TVXRESTAPI.h"

#include <QHash>
#include <QPointer>
#include <algorithm>
#include <array>

namespace {

// The chains of all selected entries at the same time, joined in selection order.
Promise<TVXConferenceParticipantViewModel::List>
joined(const std::vector<Promise<TVXConferenceParticipantViewModel::Ptr>> &chains)
{
    return Promises::all(chains);
}

// A chain's failure says which of the chosen participants it was.
auto namedFailure(const QString &participant)
{
    // The name is captured by value because the handler can run long after the calling loop has
    // ended. It rejects again, so a failed chain stays failed and only its error changes.
    return [participant](const Error &error) {
        return Promise<TVXConferenceParticipantViewModel::Ptr>::rejected(ConferenceSupport::participantError(participant, error));
    };
}

} // namespace

// --- List source ---

void TVXConferenceParticipantsListSource::setSelectedEntries(const QList<int> &entries)
{
    // Emitted without a comparison, even for the same selection. Listeners to
    // selectedEntriesChanged still read the previous canAdd, which is updated only afterwards.
    m_selectedEntries = entries;
    emit selectedEntriesChanged();
    setCanAdd(!entries.isEmpty());
}

void TVXConferenceParticipantsListSource::setCanAdd(bool canAdd)
{
    if (m_canAdd == canAdd)
        return;
    m_canAdd = canAdd;
    emit canAddChanged();
}

void TVXConferenceParticipantsListSource::setPlaceholderLabelText(const std::optional<QString> &text)
{
    // An absent text and a present but empty one count as different here, which is what
    // hasPlaceholder tells apart.
    if (m_placeholderLabelText == text)
        return;
    m_placeholderLabelText = text;
    emit placeholderLabelTextChanged();
}

// --- Users ---

TVXConferenceAddUsersViewModel::TVXConferenceAddUsersViewModel(const QList<qint64> &participantAccountIDs, QObject *parent)
    : TVXConferenceParticipantsListSource(parent), m_excluded(participantAccountIDs)
{
    // The accounts may arrive after the sheet has closed and this model is gone; the guarded
    // pointer is then null and the answer is dropped.
    QPointer<TVXConferenceAddUsersViewModel> self(this);
    ConferenceSupport::rest()
        ->getAccounts()
        .then([self](const Account::List &accounts) {
            if (!self)
                return;
            Account::List users;
            // Null accounts are left out here, so the entries loaded this way can be dereferenced
            // by entryTitle, entryDetail and selectedParticipants.
            for (const auto &account : accounts)
                if (account && ConferenceSupport::isUser(*account) && !self->m_excluded.contains(account->accountID()))
                    users.push_back(account);
            self->setEntries(std::move(users));
        })
        .catchError([site = TVX_LOG_SITE](const Error &error) { site.logError("Error getting users: {}", error.toString()); });
}

void TVXConferenceAddUsersViewModel::setEntries(Account::List entries)
{
    m_entries = std::move(entries);
    // Folded as they arrive (after the sheet has shown), so that typing filters at once; one buffer for all.
    int length = 0;
    // Only a capacity estimate: folding may change a name's length, so the real ends are read from
    // the buffer below.
    for (const auto &account : m_entries)
        length += account ? account->displayInformation().size() : 0;
    m_foldedNames.clear();
    m_foldedNames.reserve(length);
    m_foldedEnds.clear();
    m_foldedEnds.reserve(m_entries.size());
    for (const auto &account : m_entries) {
        if (account)
            TVXContactSearch::appendFolded(account->displayInformation(), m_foldedNames);
        // Pushed for a null account too, giving it an empty span, so that m_foldedEnds keeps the
        // same indexes as m_entries. Names folded to "ann" and "bo" give the buffer "annbo" and
        // the ends 3 and 5.
        m_foldedEnds.push_back(m_foldedNames.size());
    }
    rearranged();
}

void TVXConferenceAddUsersViewModel::rearranged()
{
    // The entries, folded names and filter must all be up to date before this signal, since
    // listeners may call filterAccepts from within it.
    emit entriesChanged();
    int shown = 0;
    for (int i = 0; i < entryCount(); ++i)
        shown += filterAccepts(i) ? 1 : 0;
    TVX_LOG_DEBUG("The users source shows {} of {} users.", shown, entryCount());
}

void TVXConferenceAddUsersViewModel::setSearchTerm(const QString &searchTerm)
{
    m_searchTerm = searchTerm;
    emit searchTermChanged();
    // An empty term removes the filter instead of searching for an empty string. The term is
    // folded in the same way as the names, so a plain substring test is enough.
    m_filter = searchTerm.isEmpty() ? std::nullopt : std::optional<QString>(TVXContactSearch::folded(searchTerm));
    rearranged();
}

QString TVXConferenceAddUsersViewModel::entryTitle(int index) const
{
    return m_entries.at(size_t(index))->displayInformation();
}

QString TVXConferenceAddUsersViewModel::entryDetail(int index) const
{
    return m_entries.at(size_t(index))->primaryInternalPhoneNumber();
}

bool TVXConferenceAddUsersViewModel::filterAccepts(int index) const
{
    if (!m_filter)
        return true;
    // An entry starts where the one before it ends. With the ends 3 and 5, entry 1 covers the 2
    // characters from position 3. Searching only this slice keeps a term from matching across two
    // neighbours: "nb" occurs in "annbo" but in neither name.
    const int begin = index > 0 ? m_foldedEnds.at(size_t(index) - 1) : 0;
    return QStringView(m_foldedNames).mid(begin, m_foldedEnds.at(size_t(index)) - begin).contains(*m_filter);
}

Promise<TVXConferenceParticipantViewModel::List> TVXConferenceAddUsersViewModel::selectedParticipants()
{
    std::vector<Promise<TVXConferenceParticipantViewModel::Ptr>> chains;
    for (const int index : selectedEntries()) {
        // Replacing the entries does not touch the selection, so an index may lie beyond the new
        // list; it is skipped instead of read.
        if (index < 0 || index >= entryCount())
            continue;
        // The shared pointer is copied into the chain and keeps the account alive until its
        // numbers have arrived, even if the entries are replaced meanwhile.
        const Account::Ptr account = m_entries.at(size_t(index));
        chains.push_back(TVXConferenceParticipantViewModel::phoneNumbersAndEMailAddress(account->accountID())
                             .then([account](const std::pair<QStringList, QString> &numbersAndAddress) {
                                 return TVXConferenceParticipantViewModel::participantViewModel(*account, numbersAndAddress.first,
                                                                                                numbersAndAddress.second);
                             })
                             .recover(namedFailure(account->displayInformation())));
    }
    return joined(chains);
}

// --- Address book ---

TVXConferenceAddAddressBookContactsViewModel::TVXConferenceAddAddressBookContactsViewModel(QObject *parent)
    : TVXConferenceParticipantsListSource(parent)
{
    setPlaceholderLabelText(ConferenceSupport::text("Enter Search Term"));
    m_delay.setSingleShot(true);
    m_delay.setInterval(SearchDelayMs);
    connect(&m_delay, &QTimer::timeout, this, &TVXConferenceAddAddressBookContactsViewModel::search);
}

void TVXConferenceAddAddressBookContactsViewModel::setSearchTerm(const QString &searchTerm)
{
    if (searchTerm == m_searchTerm)
        return;
    m_searchTerm = searchTerm;
    emit searchTermChanged();
    // Starting a running timer restarts it, so quick typing leads to one search: changes at 0, 60
    // and 90 ms search once, at about 190 ms.
    m_delay.start();
}

void TVXConferenceAddAddressBookContactsViewModel::search()
{
    // A direct call may come while the delay is still running; stopping it avoids a second search
    // for the same term.
    m_delay.stop();
    const QString term = m_searchTerm;
    // Terms of zero or one character send no request. The list is emptied and the prompt returns,
    // and searchFinished is not emitted.
    if (term.size() < 2) {
        setEntries({});
        setPlaceholderLabelText(ConferenceSupport::text("Enter Search Term"));
        return;
    }
    QPointer<TVXConferenceAddAddressBookContactsViewModel> self(this);
    ConferenceSupport::rest()
        ->getContacts(std::nullopt, term, 0)
        .then([self, term](const ContactList::Ptr &list) {
            if (!self)
                return;
            // Requests are not cancelled, so answers can come late or out of order. If "an" is
            // answered once the field holds "ann", the current entries stay and the signal reports
            // false. A null list is treated the same way.
            if (self->m_searchTerm != term || !list) {
                emit self->searchFinished(term, false);
                return;
            }
            const auto title = ContactSummaryValues::summaryTitleFormatter(*list);
            QList<Entry> entries;
            for (const auto &summary : list->contacts())
                if (summary)
                    entries.append({summary->id(), title(*summary)});
            // Passed as a copy because the next statement still asks whether the entries are
            // empty.
            self->setEntries(entries);
            self->setPlaceholderLabelText(entries.isEmpty() ? std::optional<QString>(ConferenceSupport::text("No Contacts Found"))
                                                            : std::nullopt);
            // Emitted last, so that listeners find the entries and the placeholder already
            // matching this term.
            emit self->searchFinished(term, true);
        })
        .catchError([site = TVX_LOG_SITE](const Error &error) { site.logError("Error getting contacts: {}", error.toString()); });
}

void TVXConferenceAddAddressBookContactsViewModel::setEntries(QList<Entry> entries)
{
    m_entries = std::move(entries);
    emit entriesChanged();
    TVX_LOG_DEBUG("The address-book source shows {} contacts.", m_entries.size());
}

QString TVXConferenceAddAddressBookContactsViewModel::entryTitle(int index) const
{
    return m_entries.at(index).name;
}

Promise<TVXConferenceParticipantViewModel::List> TVXConferenceAddAddressBookContactsViewModel::selectedParticipants()
{
    std::vector<Promise<TVXConferenceParticipantViewModel::Ptr>> chains;
    for (const int index : selectedEntries()) {
        if (index < 0 || index >= entryCount())
            continue;
        // Copied, since a later search may replace m_entries before the contact is fetched.
        const Entry entry = m_entries.at(index);
        chains.push_back(TVXConferenceParticipantViewModel::contact(entry.contactID)
                             .then([entry](const Contact::Ptr &contact) {
                                 return TVXConferenceParticipantViewModel::participantViewModel(*contact, entry.name);
                             })
                             .recover(namedFailure(entry.name)));
    }
    return joined(chains);
}

// --- Typed in ---

void TVXConferenceAddOtherViewModel::setName(const std::optional<QString> &name)
{
    m_name = name;
    // canAdd is computed from the three fields, not stored, so each setter announces a possible
    // change without comparing.
    emit canAddChanged();
}

void TVXConferenceAddOtherViewModel::setPhoneNumber(const std::optional<QString> &phoneNumber)
{
    m_phoneNumber = phoneNumber;
    emit canAddChanged();
}

void TVXConferenceAddOtherViewModel::setEmailAddress(const std::optional<QString> &emailAddress)
{
    m_emailAddress = emailAddress;
    emit canAddChanged();
}

bool TVXConferenceAddOtherViewModel::canAdd() const
{
    return m_name && !m_name->isEmpty() && m_phoneNumber && !m_phoneNumber->isEmpty() && m_emailAddress &&
           !m_emailAddress->isEmpty();
}

Promise<TVXConferenceParticipantViewModel::List> TVXConferenceAddOtherViewModel::selectedParticipants()
{
    // Built from the typed values alone, so the promise is already fulfilled. With noUserID,
    // addParticipantsViewModel does not count this participant among the users to leave out.
    auto record =
        std::make_shared<ManagedConferenceParticipant>(true, m_name.value_or(QString()), m_emailAddress, false, std::nullopt,
                                                       m_phoneNumber.value_or(QString()), ConferenceSupport::noUserID);
    return Promise<TVXConferenceParticipantViewModel::List>::fulfilled(
        {std::make_shared<TVXConferenceParticipantViewModel>(record)});
}

// --- Chooser ---

TVXConferenceAddParticipantsViewModel::TVXConferenceAddParticipantsViewModel(const QList<qint64> &participantAccountIDs,
                                                                             QObject *parent)
    : QObject(parent), m_users(new TVXConferenceAddUsersViewModel(participantAccountIDs, this)),
      m_addressBook(new TVXConferenceAddAddressBookContactsViewModel(this)), m_other(new TVXConferenceAddOtherViewModel(this))
{
    // Signals from unselected sources are passed on too, so a receiver has to read canAdd again
    // instead of assuming that it changed.
    for (TVXConferenceParticipantsSource *source :
         std::initializer_list<TVXConferenceParticipantsSource *>{m_users, m_addressBook, m_other})
        connect(source, &TVXConferenceParticipantsSource::canAddChanged, this,
                &TVXConferenceAddParticipantsViewModel::canAddChanged);
}

void TVXConferenceAddParticipantsViewModel::setSource(Source source)
{
    if (m_source == source)
        return;
    m_source = source;
    emit sourceChanged();
    // canAdd reads the selected source, so switching can change it although no source changed
    // itself.
    emit canAddChanged();
}

void TVXConferenceAddParticipantsViewModel::setSourceIndex(int index)
{
    if (index >= 0 && index <= int(Source::other))
        setSource(Source(index));
}

TVXConferenceParticipantsSource *TVXConferenceAddParticipantsViewModel::selectedSource() const
{
    switch (m_source) {
    case Source::addressBook:
        return m_addressBook;
    case Source::other:
        return m_other;
    // Leaves the switch for the return below, so the result is a source even for a value without a
    // case.
    case Source::users:
        break;
    }
    return m_users;
}

// --- Participant list ---

TVXConferenceParticipantsViewModel::TVXConferenceParticipantsViewModel(
    TVXConferenceParticipantViewModel::List participantViewModels, QObject *parent)
    : QObject(parent), m_participants(std::move(participantViewModels))
{
}

void TVXConferenceParticipantsViewModel::setParticipantViewModels(TVXConferenceParticipantViewModel::List participantViewModels)
{
    m_participants = std::move(participantViewModels);
    emit participantViewModelsChanged();
}

void TVXConferenceParticipantsViewModel::addParticipants(const TVXConferenceParticipantViewModel::List &participants)
{
    // The list is copied before appending, so the argument may even be this model's own list, and
    // listeners see one change.
    auto list = m_participants;
    list.insert(list.end(), participants.begin(), participants.end());
    setParticipantViewModels(std::move(list));
}

void TVXConferenceParticipantsViewModel::removeParticipants(QList<int> rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    TVXConferenceParticipantViewModel::List kept;
    // Rows outside the list match nothing. With three participants, the rows 2, 0, 2 become 0, 2
    // and only participant 1 is kept.
    for (int i = 0; i < int(m_participants.size()); ++i)
        if (!rows.contains(i))
            kept.push_back(m_participants[size_t(i)]);
    // A request that covers every participant is refused as a whole, not cut down to leave one. If
    // no row matched, nothing is announced.
    if (kept.empty() || kept.size() == m_participants.size())
        return;
    setParticipantViewModels(std::move(kept));
}

std::unique_ptr<TVXConferenceAddParticipantsViewModel> TVXConferenceParticipantsViewModel::addParticipantsViewModel() const
{
    QList<qint64> ids;
    // Participants without a server account have no id to exclude. The ids are a snapshot: a
    // chooser already created does not follow later changes to this list.
    for (const auto &participant : m_participants)
        if (participant->userID() != ConferenceSupport::noUserID)
            ids.append(participant->userID());
    return std::make_unique<TVXConferenceAddParticipantsViewModel>(ids);
}
