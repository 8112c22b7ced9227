#pragma once

#include "Error.h"
#include "ManagedConference.h"

#include <QString>
#include <nlohmann/json.hpp> // the models hold JSON members

// The local checks before a conference goes to the server: a name, participants, each with a name, number and mail
// address, and a moderator among them. The first rule that fails is reported as an error of Domain; its texts
// come from the domain's value provider, registered before the first check. An incomplete participant's error names
// every participant that lacks something, and what (IncompletePartiesKey). Pure functions, main thread.
namespace TVXManagedConferenceValidator {

inline const QString Domain = QStringLiteral("com.tolvanex.ManagedConferenceValidator");
// The texts' table.
inline constexpr const char *TranslationContext = "TVXManagesConferenceValidator";
// User info of incompleteParticipant: one line per participant that lacks something ("Kim Novak has no email
// address."), added to the recovery suggestion.
inline const QString IncompletePartiesKey = QStringLiteral("TVXIncompleteParticipants");

enum Code : int {
    missingName = 0,
    noParticipants = 1,
    incompleteParticipant = 2,
    noModerator = 3,
};

// Each answers true when valid; false and, when error is given, the first failing rule's error.
bool validateManagedConference(const ManagedConference *conference, Error *error = nullptr);
bool validateParticipants(const std::optional<ManagedConferenceParticipant::List> &participants, Error *error = nullptr);
bool validateParticipant(const ManagedConferenceParticipant *participant, Error *error = nullptr);

// Registers the domain's texts; the checks call it, once per process.
void registerTexts();

} // namespace TVXManagedConferenceValidator
