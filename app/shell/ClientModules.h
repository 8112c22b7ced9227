#pragma once

#include "ClientModule.h"

#include <memory>
#include <vector>

class ClientContext;

// The program's modules, in the order they install and start.
namespace ClientModules {

std::vector<std::unique_ptr<ClientModule>> all();
// Installs every module into the context, in order; the context keeps them for their start.
void installAll(ClientContext &context);

} // namespace ClientModules
