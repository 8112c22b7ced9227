#pragma once

// Plugs call control into the service registry: the call controller (made with the registry's RPC module and
// SIP controller, the connection manager as its current user), the conference-call and CCBS controllers.
// The application calls it once at start-up, before the first reading of those entries.
namespace CallControlServices {

void install();

} // namespace CallControlServices
