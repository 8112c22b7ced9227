/*
 * Collects log lines through a handler registered with Log, in a list guarded by a mutex. lines()
 * and startingWith() work on the copy that entries() returns, so they hold no lock while going
 * through it.
 */
#include "LoggedLines.h"

#include "TestSupport.h"

#include <algorithm>

namespace TestSupport {

LoggedLines::LoggedLines(Log::Level level)
{
    m_id = Log::addHandler(level, [this](Log::Level lineLevel, const QString &message, const char *, const char *, int) {
        QMutexLocker lock(&m_mutex);
        m_lines.append({lineLevel, message});
    });
}

LoggedLines::~LoggedLines()
{
    Log::removeHandler(m_id);
}

QList<LoggedLines::Line> LoggedLines::entries()
{
    // Flushed before locking: the handler needs the mutex to append, so a flush under the lock
    // could wait forever.
    Log::flush();
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

QStringList LoggedLines::lines()
{
    QStringList messages;
    for (const Line &line : entries())
        messages.append(line.second);
    return messages;
}

std::optional<LoggedLines::Line> LoggedLines::startingWith(const QString &prefix)
{
    for (const Line &line : entries())
        if (line.second.startsWith(prefix))
            return line;
    return std::nullopt;
}

bool LoggedLines::waitFor(const QString &text, int timeoutMs)
{
    return waitUntil(
        [&] {
            // No flush is needed, since a line still on its way is found by a later poll.
            QMutexLocker lock(&m_mutex);
            return std::any_of(m_lines.cbegin(), m_lines.cend(), [&](const Line &line) { return line.second.contains(text); });
        },
        timeoutMs);
}

void LoggedLines::clear()
{
    Log::flush();
    QMutexLocker lock(&m_mutex);
    m_lines.clear();
}

} // namespace TestSupport
