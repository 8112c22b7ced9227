/*
 * Reads single facts from a raw call record: each function wraps the record in a temporary
 * CallProtocol, which holds the reading rules, and returns one getter's result by value.
 */
#include "TVXCallInfo.h"

QString TVXCallInfoCallID(const CallRecord &call)
{
    return CallProtocol(call).id();
}

bool TVXCallInfoIsCaller(const CallRecord &call)
{
    return CallProtocol(call).isCaller();
}

QString TVXCallInfoState(const CallRecord &call)
{
    return CallProtocol(call).state();
}

QString TVXCallInfoJabberID(const CallRecord &call)
{
    return CallProtocol(call).jabberID();
}

QString TVXCallInfoRemoteName(const CallRecord &call)
{
    return CallProtocol(call).remotePartyName();
}

QString TVXCallInfoRemoteNumber(const CallRecord &call)
{
    return CallProtocol(call).remotePartyNumber();
}
