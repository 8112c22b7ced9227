/*
 * Turns the shell's own error cases into Error values with translated texts, and back again. An
 * error made here carries the domain and a code; its texts come from a provider registered for
 * that domain, which uses the code as an index into a table. The table therefore has to keep one
 * row per enum case, in the order of the enum values.
 */
#include "UserDataError.h"

#include <QCoreApplication>
#include <mutex>

namespace {

struct Texts {
    const char *description;
    const char *recoverySuggestion;
};

// By code; the English text is the key of the "UserData" table.
constexpr Texts TextTable[] = {
    {"Passwords do not match.", "The password and verified password aren\u2019t the same. Please retype the password."},
    {"The password is too short.", "The password must be at least 8 characters long. Retype the password."},
    {"The password is incorrect.", "You entered your current password incorrectly. Try again."},
    {"The avatar image is invalid.",
     "The selected image cannot be converted into the required format. Please select a different image."},
    {"The \u201cFirst Name\u201d field cannot be empty.", "Please enter a first name."},
    {"The \u201cLast Name\u201d field cannot be empty.", "Please enter a last name."},
    {"The \u201cEmail Address\u201d field cannot be empty.", "Please enter an email address."},
    {"The specified email address is invalid.", "Please enter an email address."},
};

QString text(const char *key)
{
    return QCoreApplication::translate("UserData", key);
}

} // namespace

namespace UserDataErrors {

const QString Domain = QStringLiteral("Tolvanex_Client.UserDataError");

void registerTexts()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Error::setUserInfoValueProvider(Domain, [](const Error &error, const QString &key) -> QVariant {
            // Rejects codes outside the table before indexing: with 8 rows, codes 0 to 7 have
            // texts, while 8 or -1 yields an empty value.
            if (error.code() < 0 || error.code() >= int(std::size(TextTable)))
                return {};
            const Texts &texts = TextTable[error.code()];
            if (key == Error::LocalizedDescriptionKey)
                return text(texts.description);
            if (key == Error::LocalizedRecoverySuggestionKey)
                return text(texts.recoverySuggestion);
            return {};
        });
    });
}

Error toError(UserDataError error)
{
    registerTexts();
    return Error(Domain, int(error));
}

std::optional<UserDataError> from(const Error &error)
{
    // The range check keeps the cast below within the enum's cases: code 4 of this domain gives
    // missingFirstName, code 8 gives none.
    if (error.domain() != Domain || error.code() < 0 || error.code() >= int(std::size(TextTable)))
        return std::nullopt;
    return UserDataError(error.code());
}

} // namespace UserDataErrors
