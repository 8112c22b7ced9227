#pragma once

#include "Error.h"

#include <QString>
#include <optional>

// A name the server gives for display in the address book (a field's label, a tag's alias), looked up in the table
// "AddressBook": a translation, else the program's English name for the key, else the server's text as it came.
QString addressBookText(const QString &key);

// The error shown when the address book could not be read from the server, with the server's error under it when
// there is one.
Error addressBookLoadingError(const std::optional<Error> &underlying = std::nullopt);
