#include "TVXManagedConferenceValidator.h"

#include <QCoreApplication>
#include <mutex>

namespace TVXManagedConferenceValidator {

namespace {

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

bool fail(Code code, Error *error)
{
    registerTexts();
    if (error)
        *error = Error(Domain, code);
    return false;
}

QString text(const char *english)
{
    return QCoreApplication::translate(TranslationContext, english);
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
            case incompleteParticipant:
                return text("Please enter a name, phone number and email address for each participant.");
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
    if (!conference || isBlank(conference->name()))
        return fail(missingName, error);
    return validateParticipants(conference->participants(), error);
}

bool validateParticipants(const std::optional<ManagedConferenceParticipant::List> &participants, Error *error)
{
    if (!participants || participants->empty())
        return fail(noParticipants, error);
    int moderators = 0;
    for (const auto &participant : *participants) {
        if (!validateParticipant(participant.get(), error))
            return false;
        moderators += participant->isModerator() ? 1 : 0;
    }
    if (moderators == 0)
        return fail(noModerator, error);
    return true;
}

bool validateParticipant(const ManagedConferenceParticipant *participant, Error *error)
{
    if (!participant || isBlank(participant->displayName()) || isBlank(participant->phoneNumber()) ||
        !participant->eMailAddress() || isBlank(*participant->eMailAddress()))
        return fail(incompleteParticipant, error);
    return true;
}

} // namespace TVXManagedConferenceValidator
