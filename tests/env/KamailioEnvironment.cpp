/*
 * Keeps one server per program in a static pointer, so the accounts passed to any later call are
 * ignored.
 */
#include "KamailioEnvironment.h"

#include <gtest/gtest.h>

namespace KamailioEnvironment {

KamailioServer &shared(const QList<KamailioServer::Account> &accounts)
{
    static KamailioServer *server = [&accounts] {
        auto *s = new KamailioServer;
        QString error;
        if (!s->start(accounts, &error))
            ADD_FAILURE() << error.toStdString();
        return s;
    }();
    return *server;
}

} // namespace KamailioEnvironment
