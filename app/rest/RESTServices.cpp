#include "RESTServices.h"

#include "ClientContext.h"
#include "RESTError.h"
#include "ServiceRegistry.h"
#include "TVXRESTAPI.h"

namespace RESTServices {

void install()
{
    RESTErrors::installErrorResponseTexts();
    // The facade by its own type for those that call it, by the protocol for the registry's older readers.
    ClientContext::program().setServiceFactory<TVXRESTAPI>([] { return TVXRESTAPI::sharedRESTAPI(); });
    ServiceRegistry::setRESTAPIFactory([]() -> RESTAPIProtocol * { return ClientContext::program().service<TVXRESTAPI>(); });
}

} // namespace RESTServices
