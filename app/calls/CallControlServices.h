#pragma once

// Plugs call control into the service registry: the call controller (made with the registry's RPC module and
// SIP controller, the connection manager as its current user), the conference-call and CCBS controllers.
// The application calls it once at start-up, before the first reading of those entries.
#include "CallServices.h"

#include <functional>
#include <memory>

namespace CallControlServices {

void install();
// Makes the ring-tone player of the call controller; none (silent) until one is set. Before the first reading.
void setRingerFactory(std::function<std::unique_ptr<RingerProtocol>()> factory);

} // namespace CallControlServices
