#pragma once

#include "Log.h"

#include <QList>
#include <QMutex>
#include <QPair>
#include <QStringList>
#include <optional>

namespace TestSupport {

// The lines the program logs at level or above while it lives, with their levels. The log's thread adds them; the
// readers flush the log first, so what was logged before the call is there.
class LoggedLines {
public:
    using Line = QPair<Log::Level, QString>;

    explicit LoggedLines(Log::Level level = Log::Level::Error);
    ~LoggedLines();
    LoggedLines(const LoggedLines &) = delete;
    LoggedLines &operator=(const LoggedLines &) = delete;

    QStringList lines();
    QList<Line> entries();
    // The first line that starts with prefix; none when there is none.
    std::optional<Line> startingWith(const QString &prefix);
    // Runs the event loop until a line contains text; false when none came within timeoutMs.
    bool waitFor(const QString &text, int timeoutMs = 20000);
    void clear();

private:
    int m_id;
    QMutex m_mutex;
    QList<Line> m_lines;
};

} // namespace TestSupport
