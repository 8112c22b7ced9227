#pragma once

// Plugs the REST facade into the service registry (its REST entry gives TVXRESTAPI::sharedRESTAPI()) and gives
// failed REST requests their texts. The application calls it once at start-up.
namespace RESTServices {

void install();

} // namespace RESTServices
