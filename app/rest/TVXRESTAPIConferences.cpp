// The facade's conference calls: summaries in pages, one conference with the owner search, the writes, the start,
// the configuration and phone numbers, and the mail link to the participants.
#include "TVXRESTAPI.h"

#include "Response.h"

#include <memory>
#include <set>

namespace {

DefaultAPI &api()
{
    return DefaultAPI::shared();
}

// Asks for the latest start first, so paging that stops early leaves out the earliest conferences.
const QString SortByStartTime = QStringLiteral("startTime");
const QString Descending = QStringLiteral("DESC");
// The one status that lets the owner search go on; any other error ends it.
constexpr int NotFound = 404;

// f(the current user's id) once users/me has answered, read as currentUserID() reads it (-1 without an id), in the
// same turn as the answer rather than one later.
template <typename F>
auto withCurrentUserID(TVXRESTAPI *facade, F f)
{
    // f returns a promise of its own, which is chained into the result. Only the users/me request
    // passes through gated; the call made by f goes straight to api(). A failed users/me skips f
    // and rejects the result.
    return facade->getCurrentUser().then(
        [f = std::move(f)](const User::Ptr &user) { return f(user ? user->id().value_or(-1) : -1); });
}

// An error without a response gives 0, which equals no HTTP status, so a failed connection is
// never taken for a 404.
int statusOf(const Error &error)
{
    const auto response = ErrorResponse::from(error);
    return response ? response->status : 0;
}

// One user id after the other, never two at a time; a 404 moves on while ids remain.
Promise<ManagedConference::Ptr> searchOwner(qint64 conferenceID, std::shared_ptr<std::set<qint64>> remaining)
{
    // The set must not be empty: both callers check that first. The ID is taken out before the
    // request, so each round has one less to try and the recursion ends. With {3, 5, 9}, user 3 is
    // asked first; on a 404 user 5 follows, and if that one answers, 9 is never asked.
    const qint64 userID = *remaining->begin();
    remaining->erase(remaining->begin());
    return api().getManagedConference(userID, conferenceID).recover([conferenceID, remaining](const Error &error) {
        // The last user's 404 is passed on as the result of the search. Another failure, such as a
        // 500, ends it at once even when IDs remain.
        if (statusOf(error) == NotFound && !remaining->empty())
            return searchOwner(conferenceID, remaining);
        return Promise<ManagedConference::Ptr>::rejected(error);
    });
}

// RFC 3986 path characters besides letters and digits: unreserved, sub-delimiters, ":", "@" and "/".
const QByteArray RecipientSafe = QByteArrayLiteral("-._~!$&'()*+,;=:@/");
// A query value stays one value: "&", "=", "+" and "#" are escaped along with everything outside the set.
const QByteArray SubjectSafe = QByteArrayLiteral("-._~!$'()*,;:@/?");

} // namespace

const QString TVXRESTAPI::EmptySequenceDomain = QStringLiteral("com.tolvanex.Promise.EmptySequence");

Error TVXRESTAPI::emptySequenceError()
{
    // Stands for a search that had no user to ask. A search that ran through its users ends with
    // the last 404 instead.
    return Error(EmptySequenceDomain, 0, QStringLiteral("There was nothing left to try."));
}

Promise<ManagedConferenceSummary::List> TVXRESTAPI::getManagedConferenceSummaries(qint64 page,
                                                                                  ManagedConferenceSummary::List collected,
                                                                                  qint64 fullPageCount, qint64 maximumCount)
{
    // Each page is a fresh call of this method, so users/me is asked again every time. The
    // continuation captures this, so the facade has to outlive the whole chain.
    return withCurrentUserID(this,
                             [page](qint64 userID) {
                                 // fullPageCount is not sent. If it is larger than the number of
                                 // entries the server puts on a page, collecting ends after the
                                 // first page.
                                 return api().getManagedConferenceList(userID, page, std::nullopt, SortByStartTime, Descending);
                             })
        .then([this, page, collected = std::move(collected), fullPageCount,
               maximumCount](const ManagedConferenceSummary::List &summaries) mutable {
            // The lambda is mutable so that it can extend its captured list and then move it into
            // the next round.
            collected.insert(collected.end(), summaries.begin(), summaries.end());
            const auto count = qint64(summaries.size());
            // The maximum stops further requests but does not trim the list: with 50 per full page
            // and a maximum of 120, totals of 50 and 100 go on, and the third page ends it with
            // 150 entries. The test for count > 0 matters when fullPageCount is 0, as an empty
            // page would otherwise count as full and the requests would not end.
            if (count > 0 && count >= fullPageCount && qint64(collected.size()) < maximumCount)
                return getManagedConferenceSummaries(page + 1, std::move(collected), fullPageCount, maximumCount);
            return Promise<ManagedConferenceSummary::List>::fulfilled(std::move(collected));
        });
}

Promise<ManagedConference::Ptr> TVXRESTAPI::getManagedConference(qint64 conferenceID)
{
    // The current user is tried first, and the user list is fetched only after a 404. recover()
    // covers the whole chain, so a failure of users/me arrives there as well.
    return withCurrentUserID(this, [conferenceID](qint64 userID) { return api().getManagedConference(userID, conferenceID); })
        .recover([this, conferenceID](const Error &error) {
            if (statusOf(error) != NotFound)
                return Promise<ManagedConference::Ptr>::rejected(error);
            return getUserIDs().then([conferenceID](const QList<qint64> &userIDs) {
                // The set drops duplicate IDs and fixes an ascending order. It is shared because
                // each round of the search takes its ID from the same set. The current user is not
                // removed and may be asked a second time.
                auto remaining = std::make_shared<std::set<qint64>>(userIDs.begin(), userIDs.end());
                // searchOwner reads the first element without a check, so an empty set has to be
                // answered here.
                if (remaining->empty())
                    return Promise<ManagedConference::Ptr>::rejected(emptySequenceError());
                return searchOwner(conferenceID, remaining);
            });
        });
}

Promise<QList<qint64>> TVXRESTAPI::getUserIDs()
{
    return getUsers().then([](const User::List &users) {
        QList<qint64> ids;
        // Users without an ID are skipped, so the result can be shorter than the user list, or
        // empty without an error.
        for (const auto &user : users)
            if (user && user->id())
                ids.append(*user->id());
        return ids;
    });
}

Promise<void> TVXRESTAPI::postManagedConference(const ManagedConference::Ptr &conference)
{
    return withCurrentUserID(this, [conference](qint64 userID) { return api().postManagedConference(userID, conference); });
}

Promise<void> TVXRESTAPI::putManagedConference(const ManagedConference::Ptr &conference)
{
    // Checked before users/me is asked, so an unusable conference causes no request at all.
    if (!conference || !conference->conferenceID())
        return Promise<void>::rejected(RESTErrors::toError(RESTError::unspecified));
    // Read now, so the target stays fixed while users/me is under way. The conference itself is
    // shared and is handed on only after that answer.
    const qint64 conferenceID = *conference->conferenceID();
    return withCurrentUserID(
        this, [conference, conferenceID](qint64 userID) { return api().putManagedConference(userID, conferenceID, conference); });
}

Promise<void> TVXRESTAPI::deleteManagedConference(qint64 conferenceID)
{
    // Addresses the current user only, as the other writes and the start do. There is no owner
    // search like the one in getManagedConference, so a 404 is the final result.
    return withCurrentUserID(this, [conferenceID](qint64 userID) { return api().deleteManagedConference(userID, conferenceID); });
}

Promise<void> TVXRESTAPI::startManagedConference(qint64 conferenceID)
{
    return withCurrentUserID(
        this, [conferenceID](qint64 userID) { return api().startManagedConference(userID, conferenceID, std::nullopt); });
}

Promise<ConferenceConfiguration::Ptr> TVXRESTAPI::getConferenceConfiguration()
{
    return gated<ConferenceConfiguration::Ptr>([] { return api().getConferenceConfiguration(); });
}

Promise<PhoneNumber::Ptr> TVXRESTAPI::getPhoneNumber(qint64 phoneNumberID)
{
    return gated<PhoneNumber::Ptr>([phoneNumberID] { return api().getPhoneNumber(phoneNumberID); });
}

std::optional<QUrl> TVXRESTAPI::mailtoURL(const QStringList &recipients, const QString &subject)
{
    QStringList encoded;
    // Each recipient is encoded separately and the commas between them are added afterwards. The
    // encoded bytes are plain ASCII, so fromLatin1 loses nothing.
    for (const QString &recipient : recipients)
        encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(recipient, RecipientSafe)));
    // The subject "Q&A #1" becomes Q%26A%20%231. Left as they are, "&" would begin a second field
    // and "#" a fragment.
    const QString query = QStringLiteral("subject=") + QString::fromLatin1(QUrl::toPercentEncoding(subject, SubjectSafe));
    const QString text = QStringLiteral("mailto:") + encoded.join(QLatin1Char(',')) + QLatin1Char('?') + query;
    // Strict mode refuses malformed text where the default mode would try to repair it, and the
    // caller then gets no URL. An empty recipient list still yields a link that carries only the
    // subject.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}
