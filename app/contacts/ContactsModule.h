#pragma once

#include "ClientModule.h"

// The contacts module: the user's own address book (a vCard folder) and the contact lookup the connection manager
// makes at each login; the server address book window "VXAddressBookViewControllerWindow"; the suggestions under
// the dial fields.
class ContactsModule : public ClientModule {
public:
    const char *name() const override { return "contacts"; }
    void install(ClientContext &context) override;
    void start(ClientContext &context) override;
};
