#pragma once

#include "ManagedConferenceSummary.h"
#include "Promise.h"
#include "TVXConferenceViewModel.h"

#include <QDateTime>
#include <QObject>
#include <QUrl>
#include <functional>
#include <nlohmann/json.hpp> // the models hold JSON members
#include <optional>

// The conferences window's model: the user's conference summaries as the server lists them (newest start first,
// at most about 100), and the window's actions as promises. Loading is the only change of conferences(); the
// window reloads after deleting, starting and saving. Main thread only.
class TVXConferencesViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 FullPageCount = 20;
    static constexpr qint64 MaximumCount = 100;
    // A conference may be started when its start lies less than this far ahead.
    static constexpr qint64 StartWindowSeconds = 300;

    explicit TVXConferencesViewModel(QObject *parent = nullptr);

    const ManagedConferenceSummary::List &conferences() const { return m_conferences; }
    void setConferences(ManagedConferenceSummary::List conferences);

    // The clock the start window is measured with (the system's); for tests.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }
    QDateTime now() const;

    // A failed load empties the list, logs, and rejects with the error.
    Promise<void> loadConferences();
    Promise<std::shared_ptr<TVXConferenceViewModel>> newConferenceViewModel();
    // Also finds conferences of other users; a duplicate has no id and starts five minutes from now.
    Promise<std::shared_ptr<TVXConferenceViewModel>> conferenceViewModel(const ManagedConferenceSummary &summary, bool duplicate);
    // All at the same time; the first failure rejects, the others go on.
    Promise<void> deleteConferences(const ManagedConferenceSummary::List &summaries);
    // Not active and starting strictly within the next 300 s.
    bool canStartConference(const ManagedConferenceSummary &summary) const;
    // The next moment after now() at which canStartConference() of summary turns, if it ever does.
    std::optional<QDateTime> nextStartChange(const ManagedConferenceSummary &summary) const;
    Promise<void> startConference(const ManagedConferenceSummary &summary);
    // To every participant's address (absent ones left out), with the conference's name as subject.
    Promise<std::optional<QUrl>> mailtoURLForConference(const ManagedConferenceSummary &summary);

signals:
    void conferencesChanged();

private:
    ManagedConferenceSummary::List m_conferences;
    std::function<QDateTime()> m_now;
};
