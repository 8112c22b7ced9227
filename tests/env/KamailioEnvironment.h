#pragma once

#include "KamailioServer.h"

// One Kamailio for a test program.
namespace KamailioEnvironment {

// Started on the first call with these accounts (a failed start is a test failure); it ends with the program.
KamailioServer &shared(const QList<KamailioServer::Account> &accounts);

} // namespace KamailioEnvironment
