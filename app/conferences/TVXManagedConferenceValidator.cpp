/*
 * Checks a conference locally, in a fixed order: name, presence of participants, completeness of
 * each one, then a moderator. Each check returns a bool and can fill in an error that carries a
 * code and, for incomplete participants, ready-made lines of text. The readable messages are not
 * stored in the error; a provider registered for the domain composes them from the code and the
 * user info when they are asked for.
 */
#include "TVXManagedConferenceValidator.h"

#include <QCoreApplication>
#include <mutex>

namespace TVXManagedConferenceValidator {

namespace {

// Text made up of spaces alone counts as missing, just like an empty string.
bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// Returns false in every case so that a check can end with "return fail(...)". A caller that
// passes no error still gets the verdict.
bool fail(Code code, Error *error, const QVariantMap &userInfo = {})
{
    registerTexts();
    if (error)
        *error = Error(Domain, code, {}, userInfo);
    return false;
}

QString text(const char *english)
{
    return QCoreApplication::translate(TranslationContext, english);
}

// What a participant lacks, as a line naming the participant (by its number when it has no name); empty when
// nothing.
QString missingParts(const ManagedConferenceParticipant *participant)
{
    if (!participant)
        return text("A participant is not a conference participant.");
    QStringList missing;
    if (isBlank(participant->displayName()))
        missing.append(text("name"));
    if (isBlank(participant->phoneNumber()))
        missing.append(text("phone number"));
    if (!participant->eMailAddress() || isBlank(*participant->eMailAddress()))
        missing.append(text("email address"));
    if (missing.isEmpty())
        return {};
    // The name comes first, then the phone number, then a general wording. With a blank name, the
    // number "123" and no address, the line reads "123 has no name or email address."
    const QString who = !isBlank(participant->displayName())   ? participant->displayName().trimmed()
                        : !isBlank(participant->phoneNumber()) ? participant->phoneNumber().trimmed()
                                                               : text("A participant");
    // Commas join all parts but the last. With three missing this gives "name, phone number or
    // email address". The blanks around "or" belong to the translated text, so a translation must
    // keep them.
    const QString what = missing.size() == 1 ? missing.first()
                                             : QStringList(missing.mid(0, missing.size() - 1)).join(QStringLiteral(", ")) +
                                                   text(" or ") + missing.last();
    // Passing both values in one arg() call keeps a "%2" inside a participant's name from being
    // replaced.
    return text("%1 has no %2.").arg(who, what);
}

} // namespace

void registerTexts()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Error::setUserInfoValueProvider(Domain, [](const Error &error, const QString &key) -> QVariant {
            if (key == Error::LocalizedDescriptionKey)
                return text("The conference could not be saved.");
            if (key != Error::LocalizedRecoverySuggestionKey)
                return {};
            switch (error.code()) {
            case missingName:
                return text("Please enter a name.");
            case incompleteParticipant: {
                QStringList lines{text("Please enter a name, phone number and email address for each participant.")};
                // Each incomplete participant gets a line of its own below the general sentence;
                // without that user info the sentence stands alone.
                lines += error.userInfo().value(IncompletePartiesKey).toStringList();
                return lines.join(QLatin1Char('\n'));
            }
            case noModerator:
                return text("Please select at least one moderator.");
            default:
                return {};
            }
        });
    });
}

bool validateManagedConference(const ManagedConference *conference, Error *error)
{
    // A null conference is reported as a missing name, and a blank name hides any trouble with the
    // participants.
    if (!conference || isBlank(conference->name()))
        return fail(missingName, error);
    return validateParticipants(conference->participants(), error);
}

bool validateParticipants(const std::optional<ManagedConferenceParticipant::List> &participants, Error *error)
{
    if (!participants || participants->empty())
        return fail(noParticipants, error);
    int moderators = 0;
    QStringList incomplete;
    for (const auto &participant : *participants) {
        // Moderators are counted among complete participants only. That cannot distort the result,
        // because a single incomplete one makes the function return before the count is looked at.
        if (const QString missing = missingParts(participant.get()); !missing.isEmpty())
            incomplete.append(missing);
        else
            moderators += participant->isModerator() ? 1 : 0;
    }
    if (!incomplete.isEmpty())
        return fail(incompleteParticipant, error, {{IncompletePartiesKey, incomplete}});
    if (moderators == 0)
        return fail(noModerator, error);
    return true;
}

// Applies no moderator rule, since that concerns the whole list. A null participant fails as
// incomplete, with its own line of text.
bool validateParticipant(const ManagedConferenceParticipant *participant, Error *error)
{
    if (const QString missing = missingParts(participant); !missing.isEmpty())
        return fail(incompleteParticipant, error, {{IncompletePartiesKey, QStringList{missing}}});
    return true;
}

} // namespace TVXManagedConferenceValidator
