#pragma once

#include "CallProtocol.h"

// Facts of a raw server call record for the chat and the call-response browser. Read-only, any thread.
QString TVXCallInfoCallID(const CallRecord &call);
// Whether the user placed the call; false when the record does not say.
bool TVXCallInfoIsCaller(const CallRecord &call);
// The call's state; HANGUP when the record has none.
QString TVXCallInfoState(const CallRecord &call);
QString TVXCallInfoJabberID(const CallRecord &call);
// The other party: the called side of a call the user placed, else (and for every parked call) the calling side.
QString TVXCallInfoRemoteName(const CallRecord &call);
QString TVXCallInfoRemoteNumber(const CallRecord &call);
