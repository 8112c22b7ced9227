/*
 * Supplies the address book's localised texts, including the error for a failed load.
 */
#include "AddressBookTexts.h"

#include "ContactsConstants.h"
#include "Localization.h"

QString addressBookText(const QString &key)
{
    return TVXLocalizedString(key, "AddressBook");
}

Error addressBookLoadingError(const std::optional<Error> &underlying)
{
    QVariantMap info{{Error::LocalizedRecoverySuggestionKey, TVXLocalizedString(QStringLiteral("ErrorLoadingAddressBookText"))}};
    // Without a cause the key is left out, so readers of the info can tell that there is none.
    if (underlying)
        info.insert(Error::UnderlyingErrorKey, QVariant::fromValue(*underlying));
    return Error(QString::fromLatin1(ContactsConstants::AddressBookErrorDomain), 0,
                 TVXLocalizedString(QStringLiteral("ErrorLoadingAddressBookTitle")), info);
}
