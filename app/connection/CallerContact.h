#pragma once

#include "ServiceProtocols.h"

#include <QCoreApplication>

// A new, unsaved contact of the user's own address book for a caller, as the lists and the call window add one: the
// name (trimmed; none for "---", "Unknown" or empty) split at single blanks into given and family name (further
// parts dropped, two blanks give an empty family name), and the number (trimmed; none when empty) as its one phone
// number, without kind.
inline AddressBookContact callerContact(const std::optional<QString> &name, const std::optional<QString> &phoneNumber)
{
    AddressBookContact made;
    QString trimmedName = name.value_or(QString()).trimmed();
    if (trimmedName == QLatin1String("---") || trimmedName == QCoreApplication::translate("ContactLookup", "Unknown"))
        trimmedName.clear();
    if (!trimmedName.isEmpty()) {
        const QStringList parts = trimmedName.split(QLatin1Char(' '));
        made.givenName = parts.value(0);
        made.familyName = parts.value(1);
    }
    const QString number = phoneNumber.value_or(QString()).trimmed();
    if (!number.isEmpty()) {
        made.phoneNumbers = QStringList{number};
        made.phoneLabels = QStringList{QString()};
    }
    return made;
}
