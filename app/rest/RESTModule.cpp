/*
 * Plugs the REST facade in through RESTServices, leaving the passed context unused.
 */
#include "RESTModule.h"

#include "RESTServices.h"

void RESTModule::install(ClientContext &)
{
    RESTServices::install();
}
