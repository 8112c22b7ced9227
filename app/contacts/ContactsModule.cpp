/*
 * Registers the contacts services, the caller-adding service and the address-book window, then
 * brings the address book to life at start. install has to run before start, which asks for a
 * service whose factory install sets.
 */
#include "ContactsModule.h"

#include "ClientContext.h"
#include "ContactsServices.h"
#include "SystemAddressBook.h"
#include "TVXAddCallerToAddressBook.h"
#include "TVXAddressBookViewController.h"

#include <QCoreApplication>

void ContactsModule::install(ClientContext &context)
{
    ContactsServices::install(context);
    // The lists' "Add to Address Book" of a call's caller.
    context.setOwnedServiceFactory<TVXAddCallerToAddressBook>([] { return std::make_unique<TVXAddCallerToAddressBook>(); });
    context.registerWindow({QString::fromLatin1(TVXAddressBookViewController::Identifier), QStringLiteral("AddressBookWindow"),
                            QCoreApplication::translate("ContactsModule", "Address Book"),
                            [] { return new TVXAddressBookViewController; }});
}

void ContactsModule::start(ClientContext &context)
{
    // The request itself is what counts; the returned pointer is not needed.
    context.service<SystemAddressBook>(); // watches its folder from launch on
}
