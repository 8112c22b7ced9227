#pragma once

#include "Error.h"

#include <QString>
#include <optional>

// The address book's texts: the labels, tag names and column titles the server names by localisation key, and the
// book's own keys ("phone", the loading error). A translation in the table "AddressBook" wins; without one the
// program's English text for the key; a key it has no text for shows unchanged.
QString addressBookText(const QString &key);

// The error shown when the address book could not be read from the server, with the server's error under it when
// there is one.
Error addressBookLoadingError(const std::optional<Error> &underlying = std::nullopt);
