#include "ClientModules.h"

#include "CallWindowModule.h"
#include "CallsModule.h"
#include "ChatModule.h"
#include "ClientContext.h"
#include "ConferencesModule.h"
#include "ConnectionModule.h"
#include "ContactsModule.h"
#include "FunctionKeyEditorModule.h"
#include "FunctionKeysModule.h"
#include "IntegrationModule.h"
#include "ListsModule.h"
#include "RESTModule.h"
#include "RemoteControlServices.h"
#include "ShellModule.h"
#include "SoftphoneModule.h"

namespace ClientModules {

// The one list of the program's subsystems. A subsystem adds its module here, one line, in the place its
// needs give it (after those whose services it reads at start).
std::vector<std::unique_ptr<ClientModule>> all()
{
    std::vector<std::unique_ptr<ClientModule>> modules;
    modules.push_back(std::make_unique<ConnectionModule>());
    modules.push_back(std::make_unique<SoftphoneModule>());
    modules.push_back(std::make_unique<CallsModule>());
    modules.push_back(std::make_unique<RESTModule>());
    modules.push_back(std::make_unique<ContactsModule>());
    modules.push_back(std::make_unique<ShellModule>());
    modules.push_back(std::make_unique<CallWindowModule>());
    modules.push_back(std::make_unique<FunctionKeysModule>());
    modules.push_back(std::make_unique<FunctionKeyEditorModule>());
    modules.push_back(std::make_unique<ChatModule>());
    modules.push_back(std::make_unique<ListsModule>());
    modules.push_back(std::make_unique<ConferencesModule>());
    modules.push_back(std::make_unique<RemoteControlServices>());
    modules.push_back(std::make_unique<IntegrationModule>());
    return modules;
}

void installAll(ClientContext &context)
{
    for (auto &module : all())
        context.installModule(std::move(module));
}

} // namespace ClientModules
