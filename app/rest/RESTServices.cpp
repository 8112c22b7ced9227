#include "RESTServices.h"

#include "RESTError.h"
#include "ServiceRegistry.h"
#include "TVXRESTAPI.h"

namespace RESTServices {

void install()
{
    RESTErrors::installErrorResponseTexts();
    ServiceRegistry::setRESTAPIFactory([]() -> RESTAPIProtocol * { return TVXRESTAPI::sharedRESTAPI(); });
}

} // namespace RESTServices
