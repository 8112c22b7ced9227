#pragma once

#include "Error.h"

#include <QByteArray>
#include <QString>
#include <fmt/format.h>
#include <functional>

// The logging facility. Every message carries its level, source file, function and line. Each attached
// output has its own level; a message reaches the outputs whose level admits it. The file and error lines are written
// as they are logged (a kill keeps them); the others asynchronously by a logging thread, in order.
//
// Outputs: the system log (syslog), a daily rolling file in Paths::logDir() that is created once and can be
// attached and detached any number of times (its files readable by the user alone, their total size capped),
// standard error, and handlers of the caller's own (tests, the SIP stack bridge). Thread-safe: log from any
// thread.
//
// Use the TVX_LOG_* macros; their arguments are formatted with fmt ("{}"), and only when some output wants
// the level.
namespace Log {

enum class Level { Error, Warning, Info, Debug, Verbose };

void write(Level level, const char *file, const char *function, int line, const QString &message);
// True when an attached output admits level.
bool isEnabled(Level level);

void attachSystemLog(Level level);
void detachSystemLog();

// Attaches (creating it on first use) or detaches the file output.
void setFileLogEnabled(bool enabled, Level level = Level::Debug);
bool isFileLogEnabled();
// The path of the current log file, or empty before the file output was first attached.
QString fileLogPath();

// A day's file rolls over to the next one ("….1.log") when it would grow beyond fileBytes; the oldest files are
// removed while all of them together hold more than totalBytes.
struct FileLimits {
    qint64 fileBytes = 10 << 20;
    qint64 totalBytes = 50 << 20;
};
void setFileLogLimits(const FileLimits &limits);

// Standard error output; TOLVANEX_LOG_LEVEL (error|warning|info|debug|verbose) attaches it at start.
void attachConsole(Level level);
void detachConsole();

using Handler = std::function<void(Level level, const QString &message, const char *file, const char *function, int line)>;
// Adds an output that calls handler for every message at level or above; returns its id.
int addHandler(Level level, Handler handler);
void removeHandler(int id);

// Writes out everything logged so far (waits for the logging thread).
void flush();

// "error", "warning", ...; and back (unknown names give std::nullopt).
const char *levelName(Level level);
std::optional<Level> levelFromName(const QString &name);

} // namespace Log

template <>
struct fmt::formatter<QString> : fmt::formatter<fmt::string_view> {
    template <typename Context>
    auto format(const QString &s, Context &ctx) const
    {
        const QByteArray utf8 = s.toUtf8();
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(utf8.constData(), size_t(utf8.size())), ctx);
    }
};

template <>
struct fmt::formatter<QByteArray> : fmt::formatter<fmt::string_view> {
    template <typename Context>
    auto format(const QByteArray &s, Context &ctx) const
    {
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(s.constData(), size_t(s.size())), ctx);
    }
};

template <>
struct fmt::formatter<Error> : fmt::formatter<QString> {
    template <typename Context>
    auto format(const Error &e, Context &ctx) const
    {
        return fmt::formatter<QString>::format(e.toString(), ctx);
    }
};

#define TVX_LOG_AT(level, ...)                                                                                         \
    do {                                                                                                               \
        if (Log::isEnabled(level))                                                                                     \
            Log::write(level, __FILE__, __func__, __LINE__, QString::fromStdString(fmt::format(__VA_ARGS__)));        \
    } while (0)

#define TVX_LOG_ERROR(...) TVX_LOG_AT(Log::Level::Error, __VA_ARGS__)
#define TVX_LOG_WARNING(...) TVX_LOG_AT(Log::Level::Warning, __VA_ARGS__)
#define TVX_LOG_INFO(...) TVX_LOG_AT(Log::Level::Info, __VA_ARGS__)
#define TVX_LOG_DEBUG(...) TVX_LOG_AT(Log::Level::Debug, __VA_ARGS__)
#define TVX_LOG_VERBOSE(...) TVX_LOG_AT(Log::Level::Verbose, __VA_ARGS__)

class Settings;

namespace Log {

// The settings key that switches the debug file log.
inline constexpr const char *DebugEnabledKey = "DebugEnabled";

// Attaches the file output at debug level while settings' DebugEnabled is true, now and on every change;
// logs "Debug log enabled." / "Debug log disabled." at info level on each switch.
void followDebugSetting(Settings *settings);

} // namespace Log
