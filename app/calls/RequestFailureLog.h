#pragma once

#include "Log.h"
#include "XMPPYXPModule.h"

// Completions of the sent-and-forgotten requests: a failure is one error line, the text followed by the error.
// text must outlive the request (a literal).
inline YXPErrorCompletion logFailure(const char *text)
{
    return [text](const Error &error) {
        if (!error.isNull())
            TVX_LOG_ERROR("{}{}", text, error);
    };
}

inline YXPFlagCompletion logFlagFailure(const char *text)
{
    return [text](bool, const Error &error) {
        if (!error.isNull())
            TVX_LOG_ERROR("{}{}", text, error);
    };
}
