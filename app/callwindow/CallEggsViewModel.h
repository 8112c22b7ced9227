#pragma once

#include "CallProtocol.h"

#include <QList>
#include <QObject>
#include <optional>

class CallEggViewModel;
class CallTabsViewModel;
class ConferenceCallEggViewModel;
class ConferenceParticipantEggViewModel;

// Which tiles a call window shows, top to bottom, with the tab area among them, and which record each works on:
// the call's own tile, a consultation partner's, a conference room's (the user's own leg) with one per other
// participant. The list follows the window's call (assigned by the call view model) and the room's participants
// (observed while the call is in a conference). The tiles' view models are made once and reused: the four kinds
// of their own, participants by position.
//
// Main thread only.
class CallEggsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap call READ call WRITE setCall)
    Q_PROPERTY(QList<QObject *> viewModels READ viewModels NOTIFY viewModelsChanged)
public:
    enum class Kind { Normal, Consultation, Conference, ConferenceConsultation };
    // What the window shows: the call in the call position, the consultation call, the other participants.
    struct CallType {
        Kind kind = Kind::Normal;
        CallRecord call;
        std::optional<CallRecord> consultationCall;
        QList<QVariantMap> conferenceCalls;
    };

    explicit CallEggsViewModel(const CallRecord &call, QObject *parent = nullptr);
    ~CallEggsViewModel() override;

    CallRecord call() const { return m_call; }
    // Derives the call type again and rebuilds the list (also for an unchanged record).
    void setCall(const CallRecord &call);
    CallType callType() const { return m_callType; }
    // Each element a CallEggViewModel, ConferenceCallEggViewModel, ConferenceParticipantEggViewModel or
    // CallTabsViewModel; replaced as a whole.
    QList<QObject *> viewModels() const { return m_viewModels; }

    CallEggViewModel *defaultCallEggViewModel();
    ConferenceCallEggViewModel *conferenceCallEggViewModel();
    CallTabsViewModel *callTabsViewModel();
    // The consultation partner's tile, made with the first consultation call shown; none before.
    CallEggViewModel *consultationCallEggViewModel() const { return m_consultationCallEggViewModel; }
    QList<ConferenceParticipantEggViewModel *> conferenceParticipantViewModelsCache() const { return m_participantCache; }
    bool isObservingConferenceCalls() const { return m_conferenceCallsObserver != 0; }

signals:
    void viewModelsChanged();

private:
    // The referenced call, unless it has ended.
    std::optional<CallRecord> consultationCall() const;
    // The room's other participants that take part: the own leg and hung-up legs left out.
    QList<QVariantMap> participantCalls(const CallRecord &call) const;
    void updateCallType();
    void setCallType(const CallType &callType);
    void callTypeDidChange(const CallType &previous);
    QList<QObject *> participantEggViewModels(const QList<QVariantMap> &conferenceCalls, bool isAdmin);
    void startObservingConferenceCalls();
    void stopObservingConferenceCalls();
    void updateConferenceCalls();
    void setViewModels(const QList<QObject *> &viewModels);

    CallRecord m_call;
    CallType m_callType;
    QList<QObject *> m_viewModels;
    CallEggViewModel *m_defaultCallEggViewModel = nullptr;
    ConferenceCallEggViewModel *m_conferenceCallEggViewModel = nullptr;
    CallTabsViewModel *m_callTabsViewModel = nullptr;
    CallEggViewModel *m_consultationCallEggViewModel = nullptr;
    quint64 m_conferenceCallsObserver = 0;
    QList<ConferenceParticipantEggViewModel *> m_participantCache;
};
