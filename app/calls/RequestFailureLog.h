#pragma once

#include "Log.h"
#include "XMPPYXPModule.h"

// Where a request was sent from: the operation (function, file and line) its failure line names, as the operation's
// own lines do, rather than the completion that logs it.
struct RequestSite {
    const char *file;
    const char *function;
    int line;

    // One error line at the site.
    template <typename... Args>
    void logError(fmt::format_string<Args...> format, Args &&...args) const
    {
        if (Log::isEnabled(Log::Level::Error))
            Log::write(Log::Level::Error, file, function, line,
                       QString::fromStdString(fmt::format(format, std::forward<Args>(args)...)));
    }
};

// The site of the operation it is written in (outside any lambda of it).
#define TVX_REQUEST_SITE (RequestSite{__FILE__, __func__, __LINE__})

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
