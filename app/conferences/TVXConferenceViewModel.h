#pragma once

#include "Account.h"
#include "ConferenceConfiguration.h"
#include "ManagedConference.h"
#include "Promise.h"
#include "TVXConferenceParticipantsViewModel.h"
#include "User.h"

#include <QDateTime>
#include <QObject>
#include <functional>
#include <nlohmann/json.hpp> // the models hold JSON members
#include <optional>

// The conference in the editor: the record (a fresh copy for this editor), its name and start date written
// straight into it, and its participants; save() validates, then posts a new conference (no id, or 0) or puts a
// stored one. Cancelling the editor drops the model. Main thread only.
class TVXConferenceViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QDateTime date READ date WRITE setDate NOTIFY dateChanged)
public:
    // Five minutes ahead of now, for a new or duplicated conference.
    static constexpr qint64 NewConferenceLeadSeconds = 300;

    TVXConferenceViewModel(ManagedConference::Ptr managedConference, TVXConferenceParticipantViewModel::List participants,
                           QObject *parent = nullptr);

    const ManagedConference::Ptr &managedConference() const { return m_conference; }
    const std::optional<QString> &name() const { return m_name; }
    void setName(const std::optional<QString> &name);
    QDateTime date() const { return m_date; }
    void setDate(const QDateTime &date);
    TVXConferenceParticipantsViewModel *participantsViewModel() const { return m_participants; }

    Promise<void> save();

    // Milliseconds of now + 300 s, truncated; now from the clock given (the system's by default).
    static qint64 startTimeForNewConference(const std::function<QDateTime()> &now = {});
    // The model of a record, its user participants' numbers looked up at the same time.
    static Promise<std::shared_ptr<TVXConferenceViewModel>> conferenceViewModel(const ManagedConference::Ptr &conference);
    static Promise<TVXConferenceParticipantViewModel::List>
    participantViewModels(const std::vector<std::shared_ptr<ManagedConferenceParticipant>> &participants);
    // The record of a new conference: the user's account (the first whose id is the user's) as the one participant,
    // moderator and called on start, the configuration's mail body, no name, once; none without such an account.
    static ManagedConference::Ptr newConference(const User &user, const Account::List &accounts,
                                                const ConferenceConfiguration &configuration, qint64 startTime);
    // The user's account, as newConference() picks it.
    static Account::Ptr accountOfUser(const User &user, const Account::List &accounts);
    // users/me, its account, the configuration's mail body, one step after the other; the user is the moderator.
    static Promise<std::shared_ptr<TVXConferenceViewModel>> viewModelForNewConference();

signals:
    void nameChanged();
    void dateChanged();

private:
    ManagedConference::Ptr m_conference;
    std::optional<QString> m_name;
    QDateTime m_date;
    TVXConferenceParticipantsViewModel *m_participants;
};
