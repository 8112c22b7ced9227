/*
 * The error's domain and code must both match for the lower level, so an equal code from another
 * domain stays an error.
 */
#include "ScriptRequestLog.h"

#include "Error.h"
#include "Log.h"
#include "XMPPJabberRPCModule.h"

void logScriptRequestFailure(const char *text, const Error &error)
{
    if (error.is(XMPPJabberRPCModule::ErrorDomain, XMPPJabberRPCModule::ErrorCodeFault))
        TVX_LOG_INFO("{}{}", text, error.description());
    else
        TVX_LOG_ERROR("{}{}", text, error.description());
}
