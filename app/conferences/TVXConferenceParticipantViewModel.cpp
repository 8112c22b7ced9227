/*
 * Wraps one participant's record for editing and builds such wrappers from accounts, contacts and
 * loaded records. The constructor copies the record's values; the setters for editable values
 * update copy and record together and then signal, while the user ID and the choice lists change
 * in the wrapper alone. The number lookups go to the REST facade and settle later. The
 * participantViewModel() overloads send no request and return promises already fulfilled, so
 * callers can chain them like the lookups.
 */
#include "TVXConferenceParticipantViewModel.h"

#include "ConferenceSupport.h"
#include "ContactSummaryValues.h"
#include "FunctionKeyConstruction.h"
#include "TVXRESTAPI.h"

TVXConferenceParticipantViewModel::TVXConferenceParticipantViewModel(ManagedConferenceParticipant::Ptr participant)
    : m_participant(std::move(participant))
{
    // The record must not be null: release builds drop this assertion, and the lines below
    // dereference the pointer.
    Q_ASSERT(m_participant);
    m_userID = m_participant->userID();
    m_name = m_participant->displayName();
    m_phoneNumber = m_participant->phoneNumber();
    m_emailAddress = m_participant->eMailAddress();
    m_isModerator = m_participant->isModerator();
    m_call = m_participant->isCallOnStart();
    // A saved number becomes the sole choice until a fuller list is set. A blank one, such as two
    // spaces, gives no choice, so canSelectPhoneNumber() stays false. The address below is treated
    // alike.
    if (!m_participant->phoneNumber().trimmed().isEmpty())
        m_phoneNumbers = QStringList{m_participant->phoneNumber()};
    if (m_participant->eMailAddress() && !m_participant->eMailAddress()->trimmed().isEmpty())
        m_emailAddresses = QStringList{*m_participant->eMailAddress()};
}

void TVXConferenceParticipantViewModel::setUserID(qint64 userID)
{
    // Unlike the other setters, this one stays silent when the value is unchanged, and it does not
    // touch the record.
    if (m_userID == userID)
        return;
    m_userID = userID;
    emit userIDChanged();
}

void TVXConferenceParticipantViewModel::setName(const std::optional<QString> &name)
{
    m_name = name;
    // The wrapper keeps nullopt for a missing name, whereas the record gets an empty string; the
    // phone number is handled the same way.
    m_participant->setDisplayName(name.value_or(QString()));
    emit nameChanged();
}

void TVXConferenceParticipantViewModel::setPhoneNumber(const std::optional<QString> &phoneNumber)
{
    m_phoneNumber = phoneNumber;
    m_participant->setPhoneNumber(phoneNumber.value_or(QString()));
    emit phoneNumberChanged();
}

void TVXConferenceParticipantViewModel::setPhoneNumbers(const QStringList &phoneNumbers)
{
    // Replaces the choices offered; the current number stays, even if the new list lacks it.
    m_phoneNumbers = phoneNumbers;
    emit phoneNumbersChanged();
}

void TVXConferenceParticipantViewModel::setEmailAddress(const std::optional<QString> &emailAddress)
{
    m_emailAddress = emailAddress;
    // A cleared address is saved as an empty text, not left out.
    m_participant->setEMailAddress(emailAddress.value_or(QString()));
    emit emailAddressChanged();
}

void TVXConferenceParticipantViewModel::setEmailAddresses(const QStringList &emailAddresses)
{
    m_emailAddresses = emailAddresses;
    emit emailAddressesChanged();
}

void TVXConferenceParticipantViewModel::setIsModerator(bool isModerator)
{
    m_isModerator = isModerator;
    m_participant->setIsModerator(isModerator);
    emit isModeratorChanged();
}

void TVXConferenceParticipantViewModel::setCall(bool call)
{
    m_call = call;
    m_participant->setIsCallOnStart(call);
    emit callChanged();
}

Promise<QStringList> TVXConferenceParticipantViewModel::phoneNumbers(qint64 userID)
{
    TVXRESTAPI *api = ConferenceSupport::rest();
    // Two rounds of requests: first the user's assignments, then one number lookup for each that
    // belongs to the wanted service. Of three assignments with two matching, two lookups start.
    // The facade is captured as a bare pointer and must outlive the first round.
    return api->listPhoneNumberAssignments(userID).then([api](const PhoneNumberAssignment::List &assignments) {
        std::vector<Promise<PhoneNumber::Ptr>> lookups;
        for (const auto &assignment : assignments)
            if (assignment && assignment->serviceID() == ConferenceSupport::ParticipantNumberService)
                lookups.push_back(api->getPhoneNumber(assignment->phoneNumberID()));
        return Promises::all(lookups).then([](const std::vector<PhoneNumber::Ptr> &numbers) {
            QStringList texts;
            for (const auto &number : numbers)
                if (number)
                    texts.append(FunctionKeyConstruction::description(*number));
            return ContactSummaryValues::sortedPhoneNumbers(texts);
        });
    });
}

Promise<QStringList> TVXConferenceParticipantViewModel::phoneNumbers(const ManagedConferenceParticipant &participant)
{
    return phoneNumbers(participant.userID());
}

Promise<std::pair<QStringList, QString>> TVXConferenceParticipantViewModel::phoneNumbersAndEMailAddress(qint64 userID)
{
    const Promise<QStringList> numbers = phoneNumbers(userID);
    const Promise<User::Ptr> user = ConferenceSupport::rest()->getUser(userID);
    // Both run already; the first failure of either settles the pair.
    Promise<std::pair<QStringList, QString>> result;
    // The captured copies of result share one state with the promise returned below, so settling
    // any of them settles it for the caller.
    numbers.catchError([result](const Error &error) { result.reject(error); });
    user.catchError([result](const Error &error) { result.reject(error); });
    // Nested so that both values are at hand when the pair is made. A null user record gives an
    // empty address instead of a failure.
    numbers.then([user, result](const QStringList &list) {
        user.then([list, result](const User::Ptr &record) { result.fulfill({list, record ? record->email() : QString()}); });
    });
    return result;
}

Promise<TVXConferenceParticipantViewModel::Ptr>
TVXConferenceParticipantViewModel::participantViewModel(const Account &account, const QStringList &phoneNumbers,
                                                        const QString &eMailAddress)
{
    // value(0) yields the first number, or an empty string if the list is empty, so an account
    // without numbers needs no special case.
    auto record = std::make_shared<ManagedConferenceParticipant>(true, account.displayInformation(), eMailAddress, false,
                                                                 std::nullopt, phoneNumbers.value(0), account.accountID());
    auto model = std::make_shared<TVXConferenceParticipantViewModel>(record);
    // The constructor saw just the record's one number. For the numbers {"10", "200"}, "10" stays
    // current and both become choices.
    model->setPhoneNumbers(phoneNumbers);
    model->setEmailAddresses(QStringList{eMailAddress});
    return Promise<Ptr>::fulfilled(model);
}

Promise<TVXConferenceParticipantViewModel::Ptr>
TVXConferenceParticipantViewModel::participantViewModel(const ManagedConferenceParticipant::Ptr &participant,
                                                        const QStringList &phoneNumbers)
{
    // The record's own number stays current and its address choice comes from the constructor; the
    // passed numbers merely replace the number choices.
    auto model = std::make_shared<TVXConferenceParticipantViewModel>(participant);
    model->setPhoneNumbers(phoneNumbers);
    return Promise<Ptr>::fulfilled(model);
}

Promise<Contact::Ptr> TVXConferenceParticipantViewModel::contact(const QString &contactID)
{
    return ConferenceSupport::rest()->getContact(contactID);
}

Promise<TVXConferenceParticipantViewModel::Ptr> TVXConferenceParticipantViewModel::participantViewModel(const Contact &contact,
                                                                                                        const QString &name)
{
    const QStringList numbers = ContactSummaryValues::allPhoneNumbers(contact);
    const QStringList addresses = ContactSummaryValues::allEMailAddresses(contact);
    // The first number and first address are preselected, empty if there are none. A contact not
    // tied to an account gets noUserID in place of an account ID.
    auto record =
        std::make_shared<ManagedConferenceParticipant>(true, name, addresses.value(0), false, std::nullopt, numbers.value(0),
                                                       contact.accountID().value_or(ConferenceSupport::noUserID));
    auto model = std::make_shared<TVXConferenceParticipantViewModel>(record);
    model->setPhoneNumbers(numbers);
    model->setEmailAddresses(addresses);
    return Promise<Ptr>::fulfilled(model);
}
