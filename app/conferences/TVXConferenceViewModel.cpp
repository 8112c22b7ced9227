/*
 * Holds one conference while it is edited, writes the edits into its record and sends that record
 * to the server. A model is obtained asynchronously: conferenceViewModel() first turns the
 * record's participants into view models, while viewModelForNewConference() gathers user, accounts
 * and configuration, builds a fresh record and then goes the same way. Name and date reach the
 * record as soon as they are set, but the participants are collected from their own view model in
 * save(), so the record's list may lag behind the editor until then.
 */
#include "TVXConferenceViewModel.h"

#include "ConferenceSupport.h"
#include "TVXManagedConferenceValidator.h"
#include "TVXRESTAPI.h"

// The name and date are read through m_conference, not the parameter, which has been moved from by
// then; this relies on m_conference being declared before them in the class. The record must not
// be null.
TVXConferenceViewModel::TVXConferenceViewModel(ManagedConference::Ptr managedConference,
                                               TVXConferenceParticipantViewModel::List participants, QObject *parent)
    : QObject(parent), m_conference(std::move(managedConference)), m_name(m_conference->name()),
      m_date(ConferenceSupport::dateFromMillis(m_conference->startTime())),
      m_participants(new TVXConferenceParticipantsViewModel(std::move(participants), this))
{
}

void TVXConferenceViewModel::setName(const std::optional<QString> &name)
{
    // An unset name stays unset here, but the record gets an empty string for it.
    m_name = name;
    m_conference->setName(name.value_or(QString()));
    emit nameChanged();
}

void TVXConferenceViewModel::setDate(const QDateTime &date)
{
    m_date = date;
    m_conference->setStartTime(ConferenceSupport::millisFromDate(date));
    emit dateChanged();
}

Promise<void> TVXConferenceViewModel::save()
{
    ManagedConferenceParticipant::List records;
    // The list is written back before validation, so the validator judges the participants as they
    // are now. A rejected save leaves the new list in the record.
    for (const auto &participant : m_participants->participantViewModels())
        records.push_back(participant->managedConferenceParticipant());
    m_conference->setParticipants(records);
    Error error;
    if (!TVXManagedConferenceValidator::validateManagedConference(m_conference.get(), &error))
        return Promise<void>::rejected(error);
    TVXRESTAPI *api = ConferenceSupport::rest();
    if (m_conference->conferenceID().value_or(0) == 0)
        return api->postManagedConference(m_conference);
    return api->putManagedConference(m_conference);
}

qint64 TVXConferenceViewModel::startTimeForNewConference(const std::function<QDateTime()> &now)
{
    // An empty function means the system clock. A clock at 1,000,123 ms gives 1,300,123 ms.
    const QDateTime current = now ? now() : QDateTime::currentDateTimeUtc();
    // Whole milliseconds are what the clock has; adding the lead keeps them.
    return current.toMSecsSinceEpoch() + NewConferenceLeadSeconds * 1000;
}

Promise<TVXConferenceParticipantViewModel::List>
TVXConferenceViewModel::participantViewModels(const std::vector<std::shared_ptr<ManagedConferenceParticipant>> &participants)
{
    std::vector<Promise<TVXConferenceParticipantViewModel::Ptr>> models;
    for (const auto &participant : participants) {
        // Null entries are skipped, so the result can be shorter than the list passed in.
        if (!participant)
            continue;
        if (participant->userID() != ConferenceSupport::noUserID) {
            // The lambda holds the participant by shared pointer, which keeps it alive until the
            // numbers arrive.
            models.push_back(
                TVXConferenceParticipantViewModel::phoneNumbers(*participant).then([participant](const QStringList &numbers) {
                    return TVXConferenceParticipantViewModel::participantViewModel(participant, numbers);
                }));
        } else {
            // Without a user there is nothing to look up; an already fulfilled promise lets both
            // kinds be awaited together.
            models.push_back(Promise<TVXConferenceParticipantViewModel::Ptr>::fulfilled(
                std::make_shared<TVXConferenceParticipantViewModel>(participant)));
        }
    }
    return Promises::all(models);
}

Promise<std::shared_ptr<TVXConferenceViewModel>>
TVXConferenceViewModel::conferenceViewModel(const ManagedConference::Ptr &conference)
{
    // A record without a participant list is treated as one with an empty list.
    return participantViewModels(conference->participants().value_or(ManagedConferenceParticipant::List{}))
        .then([conference](const TVXConferenceParticipantViewModel::List &participants) {
            return std::make_shared<TVXConferenceViewModel>(conference, participants);
        });
}

Account::Ptr TVXConferenceViewModel::accountOfUser(const User &user, const Account::List &accounts)
{
    if (!user.id())
        return nullptr;
    for (const auto &candidate : accounts)
        if (candidate && candidate->accountID() == *user.id())
            return candidate;
    return nullptr;
}

ManagedConference::Ptr TVXConferenceViewModel::newConference(const User &user, const Account::List &accounts,
                                                             const ConferenceConfiguration &configuration, qint64 startTime)
{
    // The account supplies the moderator's display information, internal number and id; the mail
    // address comes from the user.
    const Account::Ptr account = accountOfUser(user, accounts);
    if (!account)
        return nullptr;
    auto moderator =
        std::make_shared<ManagedConferenceParticipant>(true, account->displayInformation(), user.email(), true, std::nullopt,
                                                       account->primaryInternalPhoneNumber(), account->accountID());
    return std::make_shared<ManagedConference>(std::nullopt, configuration.eMailBody(), QString(),
                                               ManagedConference::Occurrence::once, ManagedConferenceParticipant::List{moderator},
                                               startTime);
}

Promise<std::shared_ptr<TVXConferenceViewModel>> TVXConferenceViewModel::viewModelForNewConference()
{
    TVXRESTAPI *api = ConferenceSupport::rest();
    // Each step is nested in the one before because the last needs the user and the accounts as
    // well as the configuration. The start time is taken in that last step, so the lead counts
    // from when the configuration arrived, not from the click.
    return api->getCurrentUser().then([api](const User::Ptr &user) {
        return api->getAccounts().then([api, user](const Account::List &accounts) {
            // No account of the user: refused before the configuration is asked for.
            if (!accountOfUser(*user, accounts))
                return Promise<std::shared_ptr<TVXConferenceViewModel>>::rejected(TVXRESTAPI::emptySequenceError());
            return api->getConferenceConfiguration().then([user, accounts](const ConferenceConfiguration::Ptr &configuration) {
                return conferenceViewModel(newConference(*user, accounts, *configuration, startTimeForNewConference()));
            });
        });
    });
}
