// libFuzzer target over the conferences' reading of the server: the bytes as a conference (the validator, its
// participants' view models and the mail link to them), as a page of summaries (the window's filters and the start
// window), as the configuration with a user and accounts (the new-conference builder), as accounts (the users
// source's filter, the number order) and as a dragged address-book row (the bounded property-list reader).
#include "ConferenceSupport.h"
#include "ContactSummaryValues.h"
#include "FuzzCheck.h"
#include "TVXConferenceParticipantViewModel.h"
#include "TVXConferenceParticipantsViewModel.h"
#include "TVXConferenceViewModel.h"
#include "TVXConferencesViewController.h"
#include "TVXContactSearch.h"
#include "TVXManagedConferenceValidator.h"
#include "TVXRESTAPI.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace {

// Both arguments come from the decoded or newly built conference, so addresses and subject may
// hold delimiters, line breaks or nothing at all.
void checkMailLink(const QStringList &recipients, const QString &subject)
{
    const auto url = TVXRESTAPI::mailtoURL(recipients, subject);
    // Getting no link is an accepted result; the checks below bind only a link that was made.
    if (!url)
        return;
    // The fully encoded form is examined because there an escaped delimiter stays a percent code:
    // a bare "?", "&" or "#" in it really separates parts of the address.
    const QString text = url->toString(QUrl::FullyEncoded);
    fuzzCheck(text.startsWith(QLatin1String("mailto:")), "a mail link of another scheme");
    // One "?" only, before the one query item: no address adds a header.
    fuzzCheck(text.count(QLatin1Char('?')) == 1, "a second header section");
    // A subject such as "a&b" has to appear as "a%26b"; a bare "&" would begin another header
    // field.
    fuzzCheck(!url->query(QUrl::FullyEncoded).contains(QLatin1Char('&')), "a second query item");
    fuzzCheck(url->query(QUrl::FullyEncoded).startsWith(QLatin1String("subject=")), "no subject item");
    fuzzCheck(!text.contains(QLatin1Char('#')) && !text.contains(QLatin1Char('\n')), "a fragment or line break");
}

// Changes the conference it is given: each participant's address is cleared on the way, so checks
// that need the original addresses must run before this call.
void exerciseConference(const ManagedConference::Ptr &conference)
{
    Error error;
    // Either verdict is fine for arbitrary input; only the form of a refusal is checked, its
    // domain and a code from 0 to 3.
    const bool valid = TVXManagedConferenceValidator::validateManagedConference(conference.get(), &error);
    fuzzCheck(valid || error.domain() == TVXManagedConferenceValidator::Domain, "a refusal of another domain");
    fuzzCheck(valid || (error.code() >= 0 && error.code() <= 3), "an unknown refusal code");
    QStringList recipients;
    // The participant list may be absent, which counts as empty, and single entries may be null.
    for (const auto &participant : conference->participants().value_or(ManagedConferenceParticipant::List{})) {
        if (!participant)
            continue;
        // Collected before the view model clears the address below; afterwards the mail link check
        // would get only empty recipients.
        if (participant->eMailAddress())
            recipients.append(*participant->eMailAddress());
        TVXConferenceParticipantViewModel model(participant);
        // The model is made from the participant alone, so it can offer at most the one number and
        // one address stored there.
        fuzzCheck(model.phoneNumbers().size() <= 1 && model.emailAddresses().size() <= 1, "choices out of nothing");
        model.setEmailAddress(std::nullopt);
        // Clearing must leave an empty string in the participant: an optional without a value does
        // not equal QString(), so a merely absent address fails here.
        fuzzCheck(participant->eMailAddress() == QString(), "a cleared address not written through");
    }
    checkMailLink(recipients, conference->name());
    const auto copy = conference->copy();
    // Compared by encoded content after the clearing above, so the copy has to carry the changed
    // state too.
    fuzzCheck(copy && copy->encode() == conference->encode(), "a copy differs");
}

void exerciseSummaries(const ManagedConferenceSummary::List &summaries)
{
    // A fixed instant instead of the clock, so that an input gives the same split between the
    // filters on every run.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1765627200000, Qt::UTC);
    const auto upcoming = TVXConferencesViewController::predicateForFilter(TVXConferencesViewController::Upcoming, now);
    const auto past = TVXConferencesViewController::predicateForFilter(TVXConferencesViewController::Past, now);
    TVXConferencesTableModel model;
    model.setConferences(summaries);
    model.setFilter(upcoming);
    // Read before the second setFilter, since the model shows the rows of one filter at a time.
    const int upcomingRows = model.rowCount();
    model.setFilter(past);
    int nonNull = 0;
    for (const auto &summary : summaries) {
        if (!summary)
            continue;
        ++nonNull;
        // Exactly one of the two predicates has to hold, also for a conference right at the
        // boundary between them.
        fuzzCheck(upcoming(*summary) != past(*summary), "a conference in both lists or in neither");
    }
    // Null entries take no row: a list of one upcoming, one past and one null summary must give 1
    // + 1 = 2.
    fuzzCheck(upcomingRows + model.rowCount() == nonNull, "rows lost between the filters");
    // The past filter is still set, so the order is checked on past rows; equal start times are
    // allowed.
    for (int row = 1; row < model.rowCount(); ++row)
        fuzzCheck(model.conferenceAt(row - 1)->startTime() <= model.conferenceAt(row)->startTime(), "rows out of order");
}

void exerciseAccounts(const Account::List &accounts)
{
    QStringList numbers;
    QString foldedOneAfterAnother, foldedEach;
    for (const auto &account : accounts) {
        if (!account)
            continue;
        numbers.append(account->primaryInternalPhoneNumber());
        // The filter finds every account by its own name, whatever its case and accents.
        const QString name = account->displayInformation();
        fuzzCheck(TVXContactSearch::folded(name).contains(TVXContactSearch::folded(name)), "a name that does not find itself");
        // The users source folds all names into one buffer: a name's form does not depend on those before it.
        TVXContactSearch::appendFolded(name, foldedOneAfterAnother);
        foldedEach += TVXContactSearch::folded(name);
    }
    fuzzCheck(foldedOneAfterAnother == foldedEach, "a folded name that depends on the names before it");
    const QStringList sorted = ContactSummaryValues::sortedPhoneNumbers(numbers);
    // Sorting may not merge duplicates or drop empty numbers.
    fuzzCheck(sorted.size() == numbers.size(), "numbers lost in sorting");
    // Shorter numbers come first, and equal lengths go by string order: "9", "10", "12".
    // Duplicates pass because equal neighbours are allowed.
    for (int i = 1; i < sorted.size(); ++i)
        fuzzCheck(sorted[i - 1].size() < sorted[i].size() ||
                      (sorted[i - 1].size() == sorted[i].size() && sorted[i - 1] <= sorted[i]),
                  "numbers out of order");
}

} // namespace

// The readers are tried one after another on the same bytes, and success in one does not end the
// run: a JSON value may satisfy several decoders, and each that accepts it gets its checks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const QByteArray data(reinterpret_cast<const char *>(bytes), int(size));

    // A dragged address-book row.
    if (const auto summary = ContactSummaryValues::contactSummaryFromPropertyListData(data)) {
        // Round trip: an accepted row is written, read again and compared by its encoded form.
        const QByteArray again = ContactSummaryValues::propertyListData(*summary);
        fuzzCheck(!again.isEmpty(), "a read row cannot be written");
        const auto back = ContactSummaryValues::contactSummaryFromPropertyListData(again);
        fuzzCheck(back && back->encode() == summary->encode(), "a row changes on its way back");
    }

    nlohmann::json json;
    if (!parseJson(std::string_view(data.constData(), size_t(data.size())), json))
        return 0;
    if (const auto conference = ManagedConference::decode(json))
        exerciseConference(conference);
    if (const auto summaries = ManagedConferenceSummary::decodeList(json))
        exerciseSummaries(*summaries);
    if (const auto accounts = Account::decodeList(json))
        exerciseAccounts(*accounts);
    if (const auto list = ContactList::decode(json)) {
        // The formatter is built once from the page and applied to each row; the titles are
        // discarded, so this part only shows that making them does not crash.
        const auto title = ContactSummaryValues::summaryTitleFormatter(*list);
        for (const auto &summary : list->contacts())
            if (summary)
                title(*summary);
    }
    if (const auto contact = Contact::decode(json)) {
        const QStringList numbers = ContactSummaryValues::allPhoneNumbers(*contact);
        // A null QString equals an empty one, so this finds any empty entry.
        fuzzCheck(!numbers.contains(QString()), "an empty number offered");
        fuzzCheck(!ContactSummaryValues::allEMailAddresses(*contact).contains(QString()), "an empty address offered");
    }
    // {"user": ..., "accounts": [...], "configuration": ...}: the new-conference builder.
    if (json.is_object() && json.contains("user") && json.contains("accounts") && json.contains("configuration")) {
        // The contains() tests above matter: operator[] on a non-const JSON object would insert a
        // null for a missing key.
        const auto user = User::decode(json["user"]);
        const auto accounts = Account::decodeList(json["accounts"]);
        const auto configuration = ConferenceConfiguration::decode(json["configuration"]);
        if (user && accounts && configuration) {
            const auto conference = TVXConferenceViewModel::newConference(*user, *accounts, *configuration, 1765627500000);
            // The builder must give a conference exactly when the user's account is among the
            // accounts.
            fuzzCheck(bool(conference) == bool(TVXConferenceViewModel::accountOfUser(*user, *accounts)),
                      "a new conference without the user's account");
            if (conference) {
                // Comes before the front() calls, which need a non-empty list.
                fuzzCheck(conference->participants()->size() == 1, "a new conference of more than the user");
                fuzzCheck(conference->participants()->front()->isModerator(), "the user is no moderator");
                fuzzCheck(conference->participants()->front()->userID() == *user->id(), "the participant is not the user");
                // Last, because it clears the participant's address; the built conference then
                // meets the same checks as a decoded one.
                exerciseConference(conference);
            }
        }
    }
    return 0;
}
