#pragma once

#include "LogSite.h"
#include "XMPPYXPModule.h"

// Where a request was sent from: the operation its failure line names, as the operation's own lines do, rather than
// the completion that logs it.
using RequestSite = LogSite;
#define TVX_REQUEST_SITE TVX_LOG_SITE

// Completions of the sent-and-forgotten requests: a failure is one error line at site, the text followed by the error.
// text must outlive the request (a literal).
inline YXPErrorCompletion logFailure(const char *text, RequestSite site)
{
    return [text, site](const Error &error) {
        if (!error.isNull())
            site.logError("{}{}", text, error);
    };
}

inline YXPFlagCompletion logFlagFailure(const char *text, RequestSite site)
{
    return [text, site](bool, const Error &error) {
        if (!error.isNull())
            site.logError("{}{}", text, error);
    };
}
