#pragma once

#include <QString>

// Generic passwords in the desktop's Secret Service, keyed by service and account. Never falls back to
// storing a password anywhere in the clear: without a Secret Service every operation reports Unavailable.
//
// Calls block until the Secret Service has answered (a local event loop); callable from any thread that
// has an event dispatcher.
namespace Keychain {

enum class Status { Ok, NotFound, Unavailable };

struct ReadResult {
    Status status = Status::Unavailable;
    QString password;
};

ReadResult readPassword(const QString &service, const QString &account);
// Creates or replaces the item.
Status writePassword(const QString &service, const QString &account, const QString &password);
// Removing an item that does not exist reports NotFound.
Status deletePassword(const QString &service, const QString &account);

} // namespace Keychain
