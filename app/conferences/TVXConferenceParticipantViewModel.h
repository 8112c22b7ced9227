#pragma once

#include "Account.h"
#include "Contact.h"
#include "ManagedConferenceParticipant.h"
#include "Promise.h"

#include <QObject>
#include <QStringList>
#include <nlohmann/json.hpp> // the models hold JSON members
#include <optional>
#include <utility>

// One participant of the conference being edited. It wraps the record saved with the conference and writes every
// edit of name, number, address, moderator and call-on-start straight into it; the number and address choices are
// its own. The class operations build participants from a server user, an address-book contact or a loaded
// record, asking the REST facade anew each time. Main thread only.
class TVXConferenceParticipantViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 userID READ userID WRITE setUserID NOTIFY userIDChanged)
    Q_PROPERTY(QStringList phoneNumbers READ phoneNumbers WRITE setPhoneNumbers NOTIFY phoneNumbersChanged)
    Q_PROPERTY(bool canSelectPhoneNumber READ canSelectPhoneNumber NOTIFY phoneNumbersChanged)
    Q_PROPERTY(QStringList emailAddresses READ emailAddresses WRITE setEmailAddresses NOTIFY emailAddressesChanged)
    Q_PROPERTY(bool canSelectEmailAddress READ canSelectEmailAddress NOTIFY emailAddressesChanged)
    Q_PROPERTY(bool isModerator READ isModerator WRITE setIsModerator NOTIFY isModeratorChanged)
    Q_PROPERTY(bool call READ call WRITE setCall NOTIFY callChanged)
public:
    using Ptr = std::shared_ptr<TVXConferenceParticipantViewModel>;
    using List = std::vector<Ptr>;

    explicit TVXConferenceParticipantViewModel(ManagedConferenceParticipant::Ptr participant);

    const ManagedConferenceParticipant::Ptr &managedConferenceParticipant() const { return m_participant; }

    qint64 userID() const { return m_userID; }
    void setUserID(qint64 userID);
    const std::optional<QString> &name() const { return m_name; }
    void setName(const std::optional<QString> &name);
    const std::optional<QString> &phoneNumber() const { return m_phoneNumber; }
    void setPhoneNumber(const std::optional<QString> &phoneNumber);
    QStringList phoneNumbers() const { return m_phoneNumbers; }
    void setPhoneNumbers(const QStringList &phoneNumbers);
    bool canSelectPhoneNumber() const { return !m_phoneNumbers.isEmpty(); }
    const std::optional<QString> &emailAddress() const { return m_emailAddress; }
    void setEmailAddress(const std::optional<QString> &emailAddress);
    QStringList emailAddresses() const { return m_emailAddresses; }
    void setEmailAddresses(const QStringList &emailAddresses);
    bool canSelectEmailAddress() const { return !m_emailAddresses.isEmpty(); }
    bool isModerator() const { return m_isModerator; }
    void setIsModerator(bool isModerator);
    bool call() const { return m_call; }
    void setCall(bool call);

    // The user's numbers of service 1, looked up in parallel, as display texts sorted by length then text; one
    // failed lookup fails the list.
    static Promise<QStringList> phoneNumbers(qint64 userID);
    static Promise<QStringList> phoneNumbers(const ManagedConferenceParticipant &participant);
    // The numbers and the user's e-mail address, asked at the same time.
    static Promise<std::pair<QStringList, QString>> phoneNumbersAndEMailAddress(qint64 userID);
    static Promise<Ptr> participantViewModel(const Account &account, const QStringList &phoneNumbers,
                                             const QString &eMailAddress);
    static Promise<Ptr> participantViewModel(const ManagedConferenceParticipant::Ptr &participant,
                                             const QStringList &phoneNumbers);
    static Promise<Contact::Ptr> contact(const QString &contactID);
    static Promise<Ptr> participantViewModel(const Contact &contact, const QString &name);

signals:
    void userIDChanged();
    void nameChanged();
    void phoneNumberChanged();
    void phoneNumbersChanged();
    void emailAddressChanged();
    void emailAddressesChanged();
    void isModeratorChanged();
    void callChanged();

private:
    ManagedConferenceParticipant::Ptr m_participant;
    qint64 m_userID = 0;
    std::optional<QString> m_name;
    std::optional<QString> m_phoneNumber;
    QStringList m_phoneNumbers;
    std::optional<QString> m_emailAddress;
    QStringList m_emailAddresses;
    bool m_isModerator = false;
    bool m_call = false;
};
