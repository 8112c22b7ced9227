#pragma once

#include <QString>

// The application's string tables: the text shown for a key of a table (a translation when one is installed, else
// the program's English text), or the key itself when the table has none. "Localizable" is the program's own table;
// "AddressBook" holds the names the server gives its address-book fields and tags.
QString TVXLocalizedString(const QString &key, const char *table = "Localizable");
