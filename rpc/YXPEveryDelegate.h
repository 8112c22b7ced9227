#pragma once

#include "YXPDelegates.h"

// Adopts the module's login protocol and every event protocol of the event table at once: a delegate that hears all
// the module delivers.
// clang-format off
#define YXP_PROTOCOL(index, Protocol) public virtual Protocol,
class YXPEveryDelegate :
#include "YXPEventTable.inc"
    public virtual XMPPYXPModuleDelegate {
};
#undef YXP_PROTOCOL
// clang-format on
