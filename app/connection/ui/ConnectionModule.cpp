/*
 * Sets up the connection's prompts when the module is installed.
 */
#include "ConnectionModule.h"

#include "ConnectionPrompts.h"

void ConnectionModule::install(ClientContext &)
{
    ConnectionPrompts::install();
}
