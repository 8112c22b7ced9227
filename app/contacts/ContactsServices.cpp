/*
 * Wires the address book, the contact search and the number lookups into the client context, and
 * shows a single contact in a window for viewing or editing. install only sets factories; the
 * address book and queue are fetched when a lookup is made, and each lookup gets an opener that
 * leads back to openSystemContact. That finds the card by its identifier, builds the form and, in
 * edit mode, writes a changed copy back through the address book. The factories hold the context
 * by reference, so it must outlive them.
 */
#include "ContactsServices.h"

#include "ClientContext.h"
#include "ContactLookup.h"
#include "ContactsConstants.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "LogSite.h"
#include "TVXAlertViewController.h"
#include "TVXAvatarImageValueTransformer.h"
#include "TVXThemeWindow.h"

#include "Paths.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "SystemAddressBook.h"
#include "TVXContactSearch.h"
#include "VCardFolderAddressBook.h"
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWindow>

namespace ContactsServices {

namespace {
// The one lookup queue of the process (lookups come and go with logins; their queued work keeps only shared state).
struct LookupQueue {
    // Services are fetched by type, so the wrapping struct gives this queue a key of its own,
    // apart from any other DispatchQueue.
    DispatchQueue queue{QString::fromLatin1(ContactsConstants::LookupQueueLabel)};
};
} // namespace

QString addressBookFolder(ClientContext &context)
{
    // A context without settings and an empty setting both end at the default folder.
    const QString folder = context.settings()
                               ? context.settings()->stringForKey(QString::fromLatin1(ContactsConstants::AddressBookFolderKey))
                               : QString();
    return folder.isEmpty() ? Paths::dataDir() + QStringLiteral("/contacts") : folder;
}

void openSystemContact(ClientContext &context, const QString &identifier, bool edit, bool justSaved)
{
    TVX_LOG_INFO("Opening the address-book contact {}{}.", identifier, edit ? " for editing" : "");
    auto *addressBook = context.service<SystemAddressBook>();
    // A copy of the card, so the form does not rely on the reference that the callback receives.
    // Without an address book or a match it stays empty and no window opens.
    std::optional<VCardContact> found;
    if (addressBook)
        addressBook->enumerate([&](const VCardContact &contact) {
            if (contact.contact.identifier == identifier)
                found = contact;
            // Turns false with the first match, to end the walk.
            return !found;
        });
    if (!found)
        return;
    // The program's own view of the contact: its picture, name, organisation and numbers; in edit mode as fields,
    // saved back into the card.
    auto *window = new TVXThemeWindow;
    // Closing must destroy the window, not just hide it: the removal of a cancelled new contact
    // hangs on its destroyed signal.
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
    // The fields start without a parent; the form layout, installed on content, hands them to that
    // widget when they are added.
    const auto field = [](const QString &name, const QString &text, const QString &placeholder) {
        auto *edit = new QLineEdit(text);
        edit->setObjectName(name);
        edit->setPlaceholderText(placeholder);
        return edit;
    };
    // These stay null when only viewing; the save handler, which reads them unchecked, is
    // connected in edit mode alone.
    QLineEdit *given = nullptr, *family = nullptr, *organization = nullptr;
    QList<QLineEdit *> numbers;
    if (edit) {
        given = field(QStringLiteral("givenNameField"), found->contact.givenName,
                      QCoreApplication::translate("ContactsServices", "First Name"));
        family = field(QStringLiteral("familyNameField"), found->contact.familyName,
                       QCoreApplication::translate("ContactsServices", "Last Name"));
        auto *names = new QHBoxLayout;
        names->addWidget(given);
        names->addWidget(family);
        layout->addRow(portrait, names);
        organization = field(QStringLiteral("organizationField"), found->contact.organizationName,
                             QCoreApplication::translate("ContactsServices", "Company"));
        layout->addRow(QString(), organization);
    } else {
        auto *name = new QLabel(found->contact.fullName());
        QFont big = name->font();
        big.setPointSizeF(big.pointSizeF() * 1.3);
        name->setFont(big);
        layout->addRow(portrait, name);
        if (!found->contact.organizationName.isEmpty())
            layout->addRow(QString(), new QLabel(found->contact.organizationName));
    }
    // Numbers and labels are parallel lists. value(i) gives an empty string where a label is
    // missing, which then shows as "phone".
    for (int i = 0; i < found->contact.phoneNumbers.size(); ++i) {
        const QString label = found->contact.phoneLabels.value(i).isEmpty()
                                  ? QCoreApplication::translate("ContactsServices", "phone")
                                  : found->contact.phoneLabels.value(i);
        if (edit) {
            // One field is added for every number, even an empty one, so index i in numbers stays
            // index i in the card's labels. The save handler relies on this.
            numbers.append(field(QStringLiteral("phoneNumberField"), found->contact.phoneNumbers.at(i), QString()));
            layout->addRow(label, numbers.last());
            continue;
        }
        auto *number = new QLabel(found->contact.phoneNumbers.at(i));
        number->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addRow(label, number);
    }
    if (edit) {
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
        layout->addRow(buttons);
        QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QWidget::close);
        // The window may outlive the address book, so both handlers test this guarded pointer
        // before use.
        const QPointer<SystemAddressBook> book(addressBook);
        const VCardContact original = *found;
        // Shared by the save and destroyed handlers, which run long after this function has
        // returned. The latter runs while the window is being torn down, so it uses its captures
        // and never the window.
        const auto saved = std::make_shared<bool>(false);
        // A new contact whose edit ends without Save (Cancel, or the window closed) was never wanted.
        if (justSaved)
            QObject::connect(window, &QObject::destroyed, [book, identifier, saved, site = TVX_LOG_SITE] {
                if (*saved || !book)
                    return;
                if (const std::optional<Error> error = book->remove(identifier))
                    site.logError("Error removing the cancelled contact: {}", error->description());
                else
                    site.logInfo("The new contact {} was cancelled and removed.", identifier);
            });
        QObject::connect(buttons, &QDialogButtonBox::accepted, window,
                         [window, book, original, given, family, organization, numbers, saved, site = TVX_LOG_SITE] {
                             // Starting from the original card keeps whatever the form does not
                             // show.
                             VCardContact changed = original;
                             changed.contact.givenName = given->text().trimmed();
                             changed.contact.familyName = family->text().trimmed();
                             changed.contact.organizationName = organization->text().trimmed();
                             changed.contact.phoneNumbers.clear();
                             changed.contact.phoneLabels.clear();
                             for (int i = 0; i < numbers.size(); ++i)
                                 if (!numbers.at(i)->text().trimmed().isEmpty()) {
                                     // Number and label are appended together, so emptying a field
                                     // drops both: "110", "", "112" with labels a, b, c is saved
                                     // as "110", "112" with a, c.
                                     changed.contact.phoneNumbers.append(numbers.at(i)->text().trimmed());
                                     changed.contact.phoneLabels.append(original.contact.phoneLabels.value(i));
                                 }
                             if (!book) {
                                 window->close();
                                 return;
                             }
                             if (const std::optional<Error> error = book->update(changed)) {
                                 // After a failed update the window stays open with the typed
                                 // text, and saved remains false, so cancelling a new contact
                                 // afterwards still removes it.
                                 site.logError("Error saving contact: {}", error->description());
                                 presentErrorAsSheet(window, *error);
                                 return;
                             }
                             *saved = true;
                             window->close();
                         });
    }
    window->setContentView(content);
    // Height grows with the number rows: two numbers give 170 + 2 * 28 = 226 when editing and 120
    // + 2 * 24 = 168 when viewing.
    window->resize(edit ? 380 : 320, (edit ? 170 : 120) + (edit ? 28 : 24) * int(found->contact.phoneNumbers.size()));
    // With the window as context object the connection ends with it, though qApp lives on. The
    // null test matters because focus is null when no window of the program has it, and
    // windowHandle() can be null as well.
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, window, [window, site = TVX_LOG_SITE](QWindow *focus) {
        if (focus && focus == window->windowHandle())
            site.logDebug("The contact window has the keyboard.");
    });
    window->show();
    // Set in edit mode only. The cursor goes behind the given name without selecting it, so typing
    // does not replace the text.
    if (given) {
        given->setFocus();
        given->end(false);
    }
}

void install(ClientContext &context)
{
    context.registerDefaults({{QString::fromLatin1(ContactsConstants::AddressBookFolderKey), QString()}});
    // The folder is read when the address book is made, not at install.
    context.setOwnedServiceFactory<SystemAddressBook>(
        [&context] { return std::make_unique<VCardFolderAddressBook>(addressBookFolder(context)); });
    context.setOwnedServiceFactory<TVXContactSearch>(
        [&context] { return std::make_unique<TVXContactSearch>(context.service<SystemAddressBook>()); });
    context.setOwnedServiceFactory<LookupQueue>([] { return std::make_unique<LookupQueue>(); });
    ServiceRegistry::setContactLookupFactory(
        [&context](std::shared_ptr<const TVXNumberNormaliser> normaliser) -> std::shared_ptr<ContactLookupProtocol> {
            auto *addressBook = context.service<SystemAddressBook>();
            auto *queue = context.service<LookupQueue>();
            // The lookup gets a pointer into the LookupQueue service, so that service must outlive
            // its use. The null test avoids forming a member address from a null pointer.
            return ContactLookup::make(std::move(normaliser), addressBook, queue ? &queue->queue : nullptr,
                                       [&context](const QString &identifier, bool edit, bool justSaved) {
                                           openSystemContact(context, identifier, edit, justSaved);
                                       });
        });
}

} // namespace ContactsServices
