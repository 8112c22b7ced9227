#include "AddressBookTexts.h"

#include "ContactsConstants.h"

#include <QCoreApplication>
#include <QHash>

namespace {

// English texts for the server's field and tag keys and for the book's own keys.
const QHash<QString, QString> &englishTexts()
{
    static const QHash<QString, QString> texts{
        {QStringLiteral("contact.firstname"), QStringLiteral("First Name")},
        {QStringLiteral("contact.lastname"), QStringLiteral("Last Name")},
        {QStringLiteral("contact.company"), QStringLiteral("Company")},
        {QStringLiteral("contact.office"), QStringLiteral("Office")},
        {QStringLiteral("contact.mobile"), QStringLiteral("Mobile")},
        {QStringLiteral("contact.private"), QStringLiteral("Private")},
        {QStringLiteral("contact.fax"), QStringLiteral("Fax")},
        {QStringLiteral("contact.email"), QStringLiteral("Email")},
        {QStringLiteral("contact.url"), QStringLiteral("Website")},
        {QStringLiteral("tag.colleagues"), QStringLiteral("Colleagues")},
        {QStringLiteral("tag.customers"), QStringLiteral("Customers")},
        {QStringLiteral("tag.users"), QStringLiteral("Users")},
        {QStringLiteral("phone"), QStringLiteral("Phone")},
        {QStringLiteral("ErrorLoadingAddressBookTitle"), QStringLiteral("The Address Book Could Not Be Loaded")},
        {QStringLiteral("ErrorLoadingAddressBookText"),
         QStringLiteral("The telephone server did not send the address book. Check the connection and try again.")},
    };
    return texts;
}

} // namespace

QString addressBookText(const QString &key)
{
    const QByteArray source = key.toUtf8();
    const QString translated = QCoreApplication::translate("AddressBook", source.constData());
    if (translated != key)
        return translated;
    return englishTexts().value(key, key);
}

Error addressBookLoadingError(const std::optional<Error> &underlying)
{
    QVariantMap info{{Error::LocalizedRecoverySuggestionKey, addressBookText(QStringLiteral("ErrorLoadingAddressBookText"))}};
    if (underlying)
        info.insert(Error::UnderlyingErrorKey, QVariant::fromValue(*underlying));
    return Error(QString::fromLatin1(ContactsConstants::AddressBookErrorDomain), 0,
                 addressBookText(QStringLiteral("ErrorLoadingAddressBookTitle")), info);
}
