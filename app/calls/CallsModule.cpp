#include "CallsModule.h"

#include "CallControlServices.h"
#include "CallController.h"
#include "ClientContext.h"
#include "Log.h"
#include "ServiceRegistry.h"

void CallsModule::install(ClientContext &)
{
    CallControlServices::install();
}

// The call model lives from launch to the end of the process, whether or not a window shows it: it keeps the
// calls, rings, tracks missed calls and fetches the known calls again after each login.
void CallsModule::start(ClientContext &context)
{
    TVX_LOG_INFO("Starting call control");
    context.service<CallController>();
    ServiceRegistry::conferenceCallController();
    ServiceRegistry::ccbsCallController();
}
