#pragma once

#include <QString>

// The user-info key of an error's details for logs only (a status, sizes), never shown to the user: Error::toString()
// adds them in brackets after the description.
extern const QString ErrorDebugDescriptionKey;
