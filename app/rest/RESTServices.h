#pragma once

// Plugs the REST facade into the program's context (its TVXRESTAPI and REST entries give TVXRESTAPI::sharedRESTAPI()) and gives
// failed REST requests their texts. The application calls it once at start-up.
namespace RESTServices {

void install();

} // namespace RESTServices
