#include "ContactsServices.h"

#include "ClientContext.h"
#include "ContactLookup.h"
#include "ContactsConstants.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "TVXAvatarImageValueTransformer.h"
#include "TVXThemeWindow.h"

#include "Paths.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "SystemAddressBook.h"
#include "TVXContactSearch.h"
#include "VCardFolderAddressBook.h"
#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>

namespace ContactsServices {

namespace {
// The one lookup queue of the process (lookups come and go with logins; their queued work keeps only shared state).
struct LookupQueue {
    DispatchQueue queue{QString::fromLatin1(ContactsConstants::LookupQueueLabel)};
};
} // namespace

QString addressBookFolder(ClientContext &context)
{
    const QString folder = context.settings()
                               ? context.settings()->stringForKey(QString::fromLatin1(ContactsConstants::AddressBookFolderKey))
                               : QString();
    return folder.isEmpty() ? Paths::dataDir() + QStringLiteral("/contacts") : folder;
}

void openSystemContact(ClientContext &context, const QString &identifier, bool edit)
{
    TVX_LOG_INFO("Opening the address-book contact {}{}.", identifier, edit ? " for editing" : "");
    auto *addressBook = context.service<SystemAddressBook>();
    std::optional<VCardContact> found;
    if (addressBook)
        addressBook->enumerate([&](const VCardContact &contact) {
            if (contact.contact.identifier == identifier)
                found = contact;
            return !found;
        });
    if (!found)
        return;
    // The program's own view of the contact: its picture, name, organisation and numbers.
    auto *window = new TVXThemeWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("SystemContactWindow"));
    window->setTitle(found->contact.fullName());
    auto *content = new QWidget;
    auto *layout = new QFormLayout(content);
    QImage picture;
    addressBook->thumbnail(identifier, &picture);
    auto *portrait = new QLabel;
    portrait->setPixmap(
        QPixmap::fromImage(TVXAvatarImage54ValueTransformer().transformedValue(picture, portrait->devicePixelRatioF())));
    auto *name = new QLabel(found->contact.fullName());
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    name->setFont(big);
    layout->addRow(portrait, name);
    if (!found->contact.organizationName.isEmpty())
        layout->addRow(QString(), new QLabel(found->contact.organizationName));
    for (int i = 0; i < found->contact.phoneNumbers.size(); ++i) {
        auto *number = new QLabel(found->contact.phoneNumbers.at(i));
        number->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addRow(found->contact.phoneLabels.value(i).isEmpty() ? QCoreApplication::translate("ContactsServices", "phone")
                                                                     : found->contact.phoneLabels.value(i),
                       number);
    }
    window->setContentView(content);
    window->resize(320, 120 + 24 * int(found->contact.phoneNumbers.size()));
    window->show();
}

void install(ClientContext &context)
{
    context.registerDefaults({{QString::fromLatin1(ContactsConstants::AddressBookFolderKey), QString()}});
    context.setOwnedServiceFactory<SystemAddressBook>(
        [&context] { return std::make_unique<VCardFolderAddressBook>(addressBookFolder(context)); });
    context.setOwnedServiceFactory<TVXContactSearch>(
        [&context] { return std::make_unique<TVXContactSearch>(context.service<SystemAddressBook>()); });
    context.setOwnedServiceFactory<LookupQueue>([] { return std::make_unique<LookupQueue>(); });
    ServiceRegistry::setContactLookupFactory(
        [&context](std::shared_ptr<const TVXNumberNormaliser> normaliser) -> std::shared_ptr<ContactLookupProtocol> {
            auto *addressBook = context.service<SystemAddressBook>();
            auto *queue = context.service<LookupQueue>();
            return ContactLookup::make(
                std::move(normaliser), addressBook, queue ? &queue->queue : nullptr,
                [&context](const QString &identifier, bool edit) { openSystemContact(context, identifier, edit); });
        });
}

} // namespace ContactsServices
