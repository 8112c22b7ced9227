/*
 * Runs the steps that put a caller's number into the server's address book, as a chain of
 * promises. addToTolvanexAddressBook() opens a popover and searches for the number; a hit leads to
 * showQuestion(), no hit straight to createNew(), which shows what newContact() has filled in. The
 * steps share a Run, held by their callbacks, whose guarded pointers tell whether the popover and
 * the list's view still exist. Errors from the server calls end in fail().
 */
#include "TVXAddCallerToAddressBook.h"

#include "AddressBookTexts.h"
#include "ClientContext.h"
#include "ContactsConstants.h"
#include "Log.h"
#include "TVXAlertViewController.h"
#include "TVXContactDetailViewController.h"
#include "TVXDockableWindow.h"
#include "TVXRESTAPI.h"
#include "TVXWindowDockingAreaView.h"

#include <QApplication>

namespace {
// Matched against the raw display key of an attribute. The order here has no weight: the first
// matching attribute in the contact's own order gets the number.
const QStringList PhoneKeys{QStringLiteral("PHONE_NUMBER"), QStringLiteral("PRIVATE_PHONE_NUMBER"),
                            QStringLiteral("OFFICE_PHONE_NUMBER"), QStringLiteral("MOBILE_PHONE_NUMBER")};
} // namespace

TVXAddCallerToAddressBook::TVXAddCallerToAddressBook(TVXRESTAPI *api, QObject *parent) : QObject(parent), m_api(api)
{
}

TVXAddCallerToAddressBook::~TVXAddCallerToAddressBook() = default;

// Prefers the API given at construction; when none was given or it has been destroyed, the
// program's context is asked. The result can still be null, so callers test it before use.
TVXRESTAPI *TVXAddCallerToAddressBook::api() const
{
    return m_api ? m_api.data() : ClientContext::program().service<TVXRESTAPI>();
}

Promise<std::optional<QString>> TVXAddCallerToAddressBook::existingContactID(const QString &number)
{
    TVXRESTAPI *facade = api();
    if (!facade)
        return Promise<std::optional<QString>>::rejected(Error(QString::fromLatin1(ContactsConstants::RESTErrorDomain), 0));
    // Only the first contact of the page counts. An empty page, a null page or a null first entry
    // all mean that there is no duplicate.
    return facade->getContacts(std::nullopt, number, 0).then([](const ContactList::Ptr &page) -> std::optional<QString> {
        if (!page || page->contacts().empty() || !page->contacts().front())
            return std::nullopt;
        return page->contacts().front()->id();
    });
}

Promise<Contact::Ptr> TVXAddCallerToAddressBook::newContact(const QString &number, const std::optional<QString> &name)
{
    TVXRESTAPI *facade = api();
    if (!facade)
        return Promise<Contact::Ptr>::rejected(Error(QString::fromLatin1(ContactsConstants::RESTErrorDomain), 0));
    // Both at once, both needed.
    const Promise<Tag::List> tags = facade->getTags();
    const Promise<Contact::Ptr> empty = facade->getEmptyContact();
    // Both requests are already running here; the chain merely waits for the tags and then for the
    // empty contact, and a failure of either skips the filling below. Since the tags have arrived
    // by then, tags.value() can be read in the next step.
    return tags.then([empty](const Tag::List &) { return empty; })
        .then([tags, number, name](const Contact::Ptr &contact) -> Promise<Contact::Ptr> {
            Tag::Ptr chosen;
            const Tag::List all = tags.value().value_or(Tag::List{});
            for (const Tag::Ptr &tag : all)
                if (tag && tag->name() != QLatin1String(ContactsConstants::UsersTagName)) {
                    chosen = tag;
                    break;
                }
            if (!chosen || !contact)
                return Promise<Contact::Ptr>::rejected(Error(QString::fromLatin1(ContactsConstants::AddressBookErrorDomain), 0,
                                                             tr("No tag to file the contact under.")));
            contact->setTags({chosen});
            // Without a name the surname counts as set from the start, so that field is left as
            // the server sent it. Each flag stops after one hit: if OFFICE_PHONE_NUMBER comes
            // before MOBILE_PHONE_NUMBER in the contact, the office field gets the number and the
            // mobile field stays untouched.
            bool surnameSet = !name, numberSet = false;
            // A null block is treated as one without attributes.
            for (const auto &block : contact->blocks())
                for (const auto &attribute : block ? block->attributes() : std::vector<Attribute::Ptr>{}) {
                    if (!attribute)
                        continue;
                    const QString key = attribute->displayKey().rawValue();
                    if (!surnameSet && key == QLatin1String("SURNAME")) {
                        attribute->setValue(*name);
                        surnameSet = true;
                    } else if (!numberSet && PhoneKeys.contains(key)) {
                        attribute->setValue(number);
                        numberSet = true;
                    }
                }
            return Promise<Contact::Ptr>::fulfilled(contact);
        });
}

void TVXAddCallerToAddressBook::addToTolvanexAddressBook(const QString &number, const QString &name, QWidget *view,
                                                         const QRect &anchorRect)
{
    if (number.isEmpty())
        return;
    const std::optional<QString> caller =
        name == QLatin1String("---") || name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    // Closing deletes the older popover (WA_DeleteOnClose), which clears the pointer in its Run;
    // answers that reach that run later then find no popover to fill.
    if (m_popover)
        m_popover->close();
    auto run = std::make_shared<Run>();
    run->view = view;
    run->popover = new TVXContactDetailPopover(view ? view->window() : nullptr, m_api);
    run->popover->setAttribute(Qt::WA_DeleteOnClose);
    run->popover->setContact(nullptr);
    m_popover = run->popover;
    if (view) {
        // A dockable window gets the chance to order its child window to the front before the
        // popover is shown.
        if (auto *dockable = qobject_cast<TVXDockableWindow *>(view->window()))
            dockable->orderChildWindowFront();
        run->popover->showRelativeTo(view, anchorRect.isNull() ? view->rect() : anchorRect, Qt::RightEdge);
    }
    // The promises may settle after this object is gone, hence the guarded pointer. The run itself
    // is kept alive by the callbacks that hold it.
    QPointer<TVXAddCallerToAddressBook> self(this);
    const RunPtr shared = run;
    existingContactID(number)
        .then([self, shared, number, caller](const std::optional<QString> &id) {
            if (!self)
                return;
            if (id)
                self->showQuestion(shared, number, *id, caller);
            else
                self->createNew(shared, number, caller);
        })
        .catchError([self, shared](const Error &error) {
            if (self)
                self->fail(shared, error);
        });
}

void TVXAddCallerToAddressBook::showQuestion(const RunPtr &run, const QString &number, const QString &id,
                                             const std::optional<QString> &name)
{
    if (!run->popover)
        return;
    // The detail view is only swapped out for the question and is put back by the answer, so the
    // same popover can go on to show the contact.
    QWidget *detail = run->popover->contentView();
    auto *question = new TVXAlertViewController({tr("The Address Book Already Contains an Entry for Phone Number %1").arg(number),
                                                 tr("Do you want to view the existing contact or create a new entry anyway?"),
                                                 {tr("View Existing Contact"), tr("Create New Contact")},
                                                 TVXAlertStyle::question});
    question->setObjectName(QStringLiteral("addCallerQuestion"));
    QPointer<TVXAddCallerToAddressBook> self(this);
    question->completionHandler = [self, run, detail, question, number, id, name](int response) {
        if (!run->popover)
            return;
        run->popover->setContentView(detail);
        // The handler running here is stored in the question itself. Deleting the question at once
        // would destroy the captured values still used below, so deletion waits for the event
        // loop.
        question->deleteLater();
        if (!self)
            return;
        // Any response other than the first button takes the path that creates a new contact.
        if (response == TVXAlertFirstButtonReturn) {
            TVXRESTAPI *facade = self->api();
            if (!facade)
                return;
            facade->getContact(id)
                .then([run](const Contact::Ptr &contact) {
                    if (run->popover)
                        run->popover->setContact(contact);
                })
                .catchError([self, run](const Error &error) {
                    if (self)
                        self->fail(run, error);
                });
        } else {
            self->createNew(run, number, name);
        }
    };
    run->popover->setContentView(question);
    emit questionShown();
}

void TVXAddCallerToAddressBook::createNew(const RunPtr &run, const QString &number, const std::optional<QString> &name)
{
    // Success needs just the popover, so that callback holds the run alone; a failure also needs
    // this object, to emit and to show the sheet.
    QPointer<TVXAddCallerToAddressBook> self(this);
    newContact(number, name)
        .then([run](const Contact::Ptr &contact) {
            if (run->popover)
                run->popover->setContact(contact);
        })
        .catchError([self, run](const Error &error) {
            if (self)
                self->fail(run, error);
        });
}

void TVXAddCallerToAddressBook::fail(const RunPtr &run, const Error &error)
{
    // The actual error goes to the log and to failed(); the sheet below shows the general loading
    // error instead.
    TVX_LOG_ERROR("Error adding a caller to the address book: {}", error.description());
    if (run->popover)
        run->popover->close();
    emit failed(error);
    // The sheet goes one level up when the list's window has a parent widget: to the window
    // holding that parent. If the view has been destroyed meanwhile, no sheet is shown.
    QWidget *window = run->view ? run->view->window() : nullptr;
    if (window && window->parentWidget())
        window = window->parentWidget()->window();
    if (window)
        presentErrorAsSheet(window, addressBookLoadingError());
}
