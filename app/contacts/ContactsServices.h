#pragma once

#include <QString>

class ClientContext;

// Plugs the contacts subsystem's services into the program's context: the user's own address book (the vCard folder
// of the AddressBookFolder setting), the lookup queue, and the connection manager's contact lookup factory, so that
// the first login already makes a lookup. Called once, from the contacts module's install().
namespace ContactsServices {

void install(ClientContext &context);
// The vCard folder the setting names, or "contacts" under the data folder.
QString addressBookFolder(ClientContext &context);
// Shows a contact of the user's own address book in the program's contact view; with edit, as fields whose Save
// writes the card back (only a card the program saved itself and nothing changed since; else the error is shown).
// A contact justSaved for this edit (added from a caller) is removed again when the edit ends without Save.
void openSystemContact(ClientContext &context, const QString &identifier, bool edit, bool justSaved = false);

} // namespace ContactsServices
