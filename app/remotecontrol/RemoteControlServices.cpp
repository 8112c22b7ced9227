#include "RemoteControlServices.h"

#include "ClientContext.h"
#include "ConnectionManager.h"
#include "RemoteControlModule.h"

#include <QPointer>

void RemoteControlServices::install(ClientContext &context)
{
    auto *module = new RemoteControlModule;
    RemoteControl::install(context, module);
    // The stream is told to disconnect when the manager ends a connection it had (state 3 from 2 or 1).
    if (ConnectionManager *manager = context.connectionManager())
        QObject::connect(manager, &ConnectionManager::connectionStateChanged, module,
                         [module, manager = QPointer<ConnectionManager>(manager)] {
                             if (manager && manager->connectionState() == TVXConnectionStateDisconnecting)
                                 module->xmppStreamWillDisconnect();
                         });
}
