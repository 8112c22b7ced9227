#pragma once

#include "Log.h"

#include <utility>

// Where a line is logged from: the operation (file, function, line) taken where it runs, for the lines its lambdas
// write later (a completion, a failure handler), which would otherwise name their function "operator()".
struct LogSite {
    const char *file;
    const char *function;
    int line;

    template <typename... Args>
    void log(Log::Level level, fmt::format_string<Args...> format, Args &&...args) const
    {
        if (Log::isEnabled(level))
            Log::write(level, file, function, line, QString::fromStdString(fmt::format(format, std::forward<Args>(args)...)));
    }
    template <typename... Args>
    void logError(fmt::format_string<Args...> format, Args &&...args) const
    {
        log(Log::Level::Error, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void logWarning(fmt::format_string<Args...> format, Args &&...args) const
    {
        log(Log::Level::Warning, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void logInfo(fmt::format_string<Args...> format, Args &&...args) const
    {
        log(Log::Level::Info, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void logDebug(fmt::format_string<Args...> format, Args &&...args) const
    {
        log(Log::Level::Debug, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void logVerbose(fmt::format_string<Args...> format, Args &&...args) const
    {
        log(Log::Level::Verbose, format, std::forward<Args>(args)...);
    }
};

// The site of the operation it is written in (outside any lambda of it).
#define TVX_LOG_SITE (LogSite{__FILE__, __func__, __LINE__})
