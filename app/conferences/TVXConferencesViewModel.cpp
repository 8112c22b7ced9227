/*
 * Fetches the user's conference summaries over REST, keeps the latest list and signals its
 * replacement, and turns single summaries into editable view models, deletions, starts and mail
 * links. The server calls hand back promises whose continuations may run much later, so these
 * capture a guarded pointer or plain values instead of the bare model. The start-window checks
 * need no request: they compare a summary's start with the clock.
 */
#include "TVXConferencesViewModel.h"

#include "ConferenceSupport.h"
#include "Log.h"
#include "LogSite.h"
#include "TVXRESTAPI.h"

#include <QPointer>

TVXConferencesViewModel::TVXConferencesViewModel(QObject *parent) : QObject(parent)
{
}

void TVXConferencesViewModel::setConferences(ManagedConferenceSummary::List conferences)
{
    m_conferences = std::move(conferences);
    // Emitted without comparing old and new, so listeners must cope with a replacement by an equal
    // list.
    emit conferencesChanged();
}

QDateTime TVXConferencesViewModel::now() const
{
    return m_now ? m_now() : QDateTime::currentDateTimeUtc();
}

Promise<void> TVXConferencesViewModel::loadConferences()
{
    // The reply may come after this model is destroyed; the pointer is then null and the result is
    // dropped, though a failure is still logged.
    QPointer<TVXConferencesViewModel> self(this);
    return ConferenceSupport::rest()
        ->getManagedConferenceSummaries(0, {}, FullPageCount, MaximumCount)
        .then([self](const ManagedConferenceSummary::List &summaries) {
            if (self)
                self->setConferences(summaries);
        })
        .catchError([self, site = TVX_LOG_SITE](const Error &error) {
            site.logError("Error getting conference summaries: {}", error.toString());
            if (self)
                self->setConferences({});
        });
}

Promise<std::shared_ptr<TVXConferenceViewModel>> TVXConferencesViewModel::newConferenceViewModel()
{
    return TVXConferenceViewModel::viewModelForNewConference();
}

Promise<std::shared_ptr<TVXConferenceViewModel>>
TVXConferencesViewModel::conferenceViewModel(const ManagedConferenceSummary &summary, bool duplicate)
{
    // Copied by value so that the continuation does not touch this model, which may be gone by
    // then. A duplicate's start is worked out when the reply arrives, not when the call is made.
    const auto now = m_now;
    return ConferenceSupport::rest()
        ->getManagedConference(summary.conferenceID())
        .then([duplicate, now](const ManagedConference::Ptr &fetched) {
            if (!duplicate)
                return TVXConferenceViewModel::conferenceViewModel(fetched);
            ManagedConference::Ptr copy = fetched->copy();
            copy->setConferenceID(std::nullopt);
            copy->setStartTime(TVXConferenceViewModel::startTimeForNewConference(now));
            return TVXConferenceViewModel::conferenceViewModel(copy);
        });
}

Promise<void> TVXConferencesViewModel::deleteConferences(const ManagedConferenceSummary::List &summaries)
{
    std::vector<Promise<void>> deletions;
    // Null entries are skipped; each other summary's request is issued without waiting for the one
    // before.
    for (const auto &summary : summaries)
        if (summary)
            deletions.push_back(ConferenceSupport::rest()->deleteManagedConference(summary->conferenceID()));
    return Promises::all(deletions);
}

bool TVXConferencesViewModel::canStartConference(const ManagedConferenceSummary &summary) const
{
    if (summary.isActive())
        return false;
    const QDateTime start = ConferenceSupport::dateFromMillis(summary.startTime());
    const QDateTime current = now();
    // Both bounds are strict. For a start at 12:05:00.000 the answer is false at 12:00:00.000,
    // true from 12:00:00.001 and false again at 12:05:00.000.
    return current < start && start < current.addSecs(StartWindowSeconds);
}

std::optional<QDateTime> TVXConferencesViewModel::nextStartChange(const ManagedConferenceSummary &summary) const
{
    if (summary.isActive())
        return std::nullopt;
    const QDateTime start = ConferenceSupport::dateFromMillis(summary.startTime());
    const QDateTime current = now();
    // Start opens just after start - 300 s: at that very millisecond it is still closed.
    const QDateTime opens = start.addSecs(-StartWindowSeconds).addMSecs(1);
    // These branches must mirror the bounds of canStartConference(). With a start at 12:05:00.000,
    // 11:50 gives 12:00:00.001, 12:02 gives 12:05:00.000, and from 12:05 on there is nothing left
    // to wait for.
    if (current < opens)
        return opens;
    if (current < start)
        return start;
    return std::nullopt;
}

Promise<void> TVXConferencesViewModel::startConference(const ManagedConferenceSummary &summary)
{
    return ConferenceSupport::rest()->startManagedConference(summary.conferenceID());
}

Promise<std::optional<QUrl>> TVXConferencesViewModel::mailtoURLForConference(const ManagedConferenceSummary &summary)
{
    return ConferenceSupport::rest()
        ->getManagedConference(summary.conferenceID())
        .then([](const ManagedConference::Ptr &conference) {
            QStringList recipients;
            // A conference without a participant list counts as one with an empty list. value_or()
            // returns a list of its own, which the loop keeps alive while iterating.
            for (const auto &participant : conference->participants().value_or(ManagedConferenceParticipant::List{}))
                if (participant && participant->eMailAddress())
                    recipients.append(*participant->eMailAddress());
            return TVXRESTAPI::mailtoURL(recipients, conference->name());
        });
}
