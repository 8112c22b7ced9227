#pragma once

#include "Error.h"

#include <optional>

// What can go wrong with a save of the user's own data before or besides the server's answers. The code is the
// case's position; as an Error its domain is UserDataErrors::Domain, with a description and a recovery suggestion.
enum class UserDataError : int {
    passwordConfirmationDoesNotMatch = 0,
    passwordTooShort = 1,
    wrongPassword = 2,
    inavlidAvatarImage = 3,
    missingFirstName = 4,
    missingLastName = 5,
    missingEmailAddress = 6,
    invalidEmailAddress = 7,
};

namespace UserDataErrors {

extern const QString Domain; // "Tolvanex_Client.UserDataError"

Error toError(UserDataError error);
// The case of an error of the domain; none for any other error.
std::optional<UserDataError> from(const Error &error);
// Registers the domain's texts (done once, on first use of toError()).
void registerTexts();

} // namespace UserDataErrors
