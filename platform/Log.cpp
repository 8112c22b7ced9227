/*
 * Takes a message with its level and source position and passes it to the attached outputs. The
 * file output is written first, in the logging call; an error then waits for the queue to empty
 * and goes to the other outputs on the same thread, while lower levels are queued for the logging
 * thread. Outputs change under the state's mutex: the queue is drained first unless the file
 * output is the one changing, and the threshold that isEnabled() reads without a lock is
 * recomputed. At exit the thread is drained and joined, after which messages are written in the
 * caller's thread.
 */
#include "Log.h"

#include "LogSite.h"
#include "Paths.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>
#include <cstdlib>
#include <map>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/sinks/syslog_sink.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/details/os.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace Log {
namespace {

// The two scales run in opposite directions (Error is 0 here, trace is 0 in spdlog), so levels are
// mapped by name and must not be cast.
spdlog::level::level_enum toSpd(Level level)
{
    switch (level) {
    case Level::Error: return spdlog::level::err;
    case Level::Warning: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
    case Level::Verbose: return spdlog::level::trace;
    }
    return spdlog::level::trace;
}

Level fromSpd(spdlog::level::level_enum level)
{
    switch (level) {
    case spdlog::level::critical:
    case spdlog::level::err: return Level::Error;
    case spdlog::level::warn: return Level::Warning;
    case spdlog::level::info: return Level::Info;
    case spdlog::level::debug: return Level::Debug;
    default: return Level::Verbose;
    }
}

// An output that hands each message to a caller's handler.
class HandlerSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit HandlerSink(Handler handler) : m_handler(std::move(handler)) {}

protected:
    // Runs under the sink's mutex, so calls into one handler do not overlap. Queued lines arrive
    // on the logging thread, error lines on the thread that logged them.
    void sink_it_(const spdlog::details::log_msg &msg) override
    {
        // The payload is a view without a terminating zero, hence the explicit size.
        m_handler(fromSpd(msg.level), QString::fromUtf8(msg.payload.data(), int(msg.payload.size())), msg.source.filename,
                  msg.source.funcname, msg.source.line);
    }
    void flush_() override {}

private:
    Handler m_handler;
};

// Gives lines such as "2024-03-01 09:05:07.042 info    [1234] Main.cpp:12 start: ready"; the level
// is padded to 7 characters, the length of "warning".
const char *Pattern = "%Y-%m-%d %H:%M:%S.%e %-7l [%t] %s:%# %!: %v";

// The debug log's files: one a day ("tolvanex_2024-03-01.log", then ".1.log", ".2.log" ... when a day's file is
// full), readable by the user alone, the oldest removed while all of them together are over the cap. Each line is
// written through to the file as it is logged, so a crash or a kill keeps every line logged before it.
class RollingFileSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    RollingFileSink(QString folder, QString baseName, FileLimits limits)
        : m_folder(std::move(folder)), m_baseName(std::move(baseName)), m_limits(limits)
    {
        QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Files of earlier versions were made readable by everyone.
        for (const QFileInfo &file : files())
            QFile::setPermissions(file.filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        open(QDate::currentDate());
    }
    ~RollingFileSink() override { close(); }

    // Locked because a logging call on another thread may be rolling over to a new path.
    QString path()
    {
        std::lock_guard lock(mutex_);
        return m_path;
    }
    void setLimits(FileLimits limits)
    {
        std::lock_guard lock(mutex_);
        m_limits = limits;
        trim();
    }

protected:
    void sink_it_(const spdlog::details::log_msg &msg) override
    {
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        const QDate today = QDate::currentDate();
        // With fileBytes 100 and 95 bytes written, a 5-byte line still fits, while a 10-byte line
        // makes 105 and opens another file. The first line after midnight does so whatever the
        // size.
        if (today != m_day || m_size + qint64(line.size()) > m_limits.fileBytes)
            open(today, qint64(line.size()));
        if (m_fd < 0)
            return;
        // One write per line: with O_APPEND the line lands whole.
        const char *data = line.data();
        size_t left = line.size();
        // A partial write continues with the rest and an interrupted one is repeated; on another
        // error the remainder of the line is dropped.
        while (left > 0) {
            const ssize_t written = ::write(m_fd, data, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break;
            data += written;
            left -= size_t(written);
            m_size += written;
        }
    }
    void flush_() override {}

private:
    QFileInfoList files() const
    {
        // Time order is newest first, so reversed it is oldest first, the order in which trim()
        // removes files.
        return QDir(m_folder).entryInfoList({m_baseName + QStringLiteral("_*.log")}, QDir::Files, QDir::Time | QDir::Reversed);
    }

    // The day's first file with room for needed more bytes (an empty one takes any line).
    void open(const QDate &day, qint64 needed = 0)
    {
        close();
        m_day = day;
        const QString stem = QDir(m_folder).filePath(m_baseName + QLatin1Char('_') + day.toString(Qt::ISODate));
        // With fileBytes 100 and 10 bytes needed, a ".log" of 100 and a ".1.log" of 95 bytes are
        // passed over and ".2.log" is taken. A missing or empty file ends the search, so a line
        // longer than the limit finds a place too.
        for (int part = 0;; ++part) {
            m_path = part == 0 ? stem + QStringLiteral(".log") : stem + QStringLiteral(".%1.log").arg(part);
            const QFileInfo info(m_path);
            if (!info.exists() || info.size() == 0 || info.size() + needed <= m_limits.fileBytes)
                break;
        }
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        // The mode given to open() applies just to a file it creates; this also covers one that
        // existed.
        if (m_fd >= 0)
            ::fchmod(m_fd, 0600);
        // A file continued from an earlier run counts with what it already holds.
        m_size = m_fd >= 0 ? QFileInfo(m_path).size() : 0;
        trim();
    }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Marks the file as closed, so that a second close() does not close a descriptor number
        // that has since been reused.
        m_fd = -1;
    }

    // Removes the oldest files while the others and a full current file would be over the cap.
    void trim()
    {
        const QString current = QFileInfo(m_path).absoluteFilePath();
        QFileInfoList others;
        // The current file counts as full from the start, so it can grow to its limit without
        // another trim. With limits of 10 and 50 MiB and 45 MiB in other files the total is 55,
        // and removing an old file of 10 MiB brings it to 45.
        qint64 total = m_limits.fileBytes;
        for (const QFileInfo &file : files()) {
            if (file.absoluteFilePath() != current) {
                others.append(file);
                total += file.size();
            }
        }
        for (const QFileInfo &file : others) {
            if (total <= m_limits.totalBytes)
                break;
            // A file that cannot be removed still counts, so the next oldest is tried.
            if (QFile::remove(file.filePath()))
                total -= file.size();
        }
    }

    const QString m_folder;
    const QString m_baseName;
    FileLimits m_limits;
    QString m_path;
    QDate m_day;
    int m_fd = -1;
    qint64 m_size = 0;
};

// A message on its way to the outputs. Time and thread are those of the logging call, not of the
// later write. The text is owned, but where holds bare pointers, so file and function names must
// outlive the queue, as __FILE__ and __func__ do.
struct Entry {
    spdlog::log_clock::time_point time;
    spdlog::source_loc where;
    spdlog::level::level_enum level;
    size_t thread;
    std::string text;
};

// The outputs and the logging thread, under three locks: mutex serialises changes to the outputs
// and is taken by the public functions, fileMutex guards attachedFile, and queueMutex guards
// queue, writing and stopping. The outputs are written with queueMutex released.
struct State {
    QMutex mutex;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> outputs = std::make_shared<spdlog::sinks::dist_sink_mt>();

    spdlog::sink_ptr systemLog;
    std::shared_ptr<RollingFileSink> fileLog;
    FileLimits fileLimits;
    spdlog::sink_ptr console;
    bool fileLogAttached = false;
    // The file output while attached: written in the logging call itself, not by the logging thread, so that a
    // line is in the file once its call returns.
    std::mutex fileMutex;
    std::shared_ptr<RollingFileSink> attachedFile;
    std::map<int, spdlog::sink_ptr> handlers;
    // Counts up, so the id of a removed handler is not given out again.
    int nextHandler = 1;

    std::atomic<int> lowestLevel{-1}; // the highest Level value an output admits; -1: none

    // The logging thread and its queue.
    std::mutex queueMutex;
    std::condition_variable wake;
    std::condition_variable drained;
    std::deque<Entry> queue;
    // True while a batch taken from the queue is being written; an empty queue alone does not mean
    // that its lines are out.
    bool writing = false;
    bool stopping = false;
    std::thread writer;

    State()
    {
        outputs->set_level(spdlog::level::trace);
        // Started in the body, when the queue and the flags that run() reads have been
        // constructed.
        writer = std::thread([this] { run(); });
    }

    // The result holds views into e, which must outlive it.
    static spdlog::details::log_msg message(const Entry &e)
    {
        spdlog::details::log_msg msg(e.time, e.where, "tolvanex", e.level, e.text);
        // The constructor notes the thread it runs on, which for a queued entry would be the
        // logging thread.
        msg.thread_id = e.thread;
        return msg;
    }

    void output(const Entry &e) { outputs->log(message(e)); }

    // Copies the pointer under the lock and writes outside it: a detach meanwhile does not wait
    // for the disk, and the sink stays alive until the line is written. The level is checked here
    // because the file is not among the outputs that dist_sink filters.
    void writeToFile(const Entry &e)
    {
        std::shared_ptr<RollingFileSink> file;
        {
            std::lock_guard lock(fileMutex);
            file = attachedFile;
        }
        if (file && file->should_log(e.level))
            file->log(message(e));
    }

    void setAttachedFile(std::shared_ptr<RollingFileSink> file)
    {
        {
            std::lock_guard lock(fileMutex);
            attachedFile = std::move(file);
        }
        // Called after the lock above is released, since recompute() takes fileMutex itself and
        // the mutex is not recursive.
        recompute();
    }

    void run()
    {
        std::unique_lock lock(queueMutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !queue.empty(); });
            // Awake with an empty queue means stopping. Entries still queued when stop() is called
            // are therefore written before the thread ends.
            if (queue.empty())
                break;
            std::deque<Entry> batch;
            // Takes the whole queue at once, so that callers can go on queueing while the batch is
            // written without the lock.
            batch.swap(queue);
            writing = true;
            lock.unlock();
            for (const auto &e : batch)
                output(e);
            lock.lock();
            writing = false;
            drained.notify_all();
        }
    }

    void enqueue(Entry e)
    {
        {
            std::lock_guard lock(queueMutex);
            if (!stopping) {
                queue.push_back(std::move(e));
                wake.notify_one();
                return;
            }
        }
        // Reached once stopping is set; e has not been moved from on this path.
        output(e);
    }

    // Waits for the queue to empty and for the batch in hand to be written, or returns when
    // stopping. Must not be called on the logging thread, where writing stays true until its own
    // batch ends.
    void waitDrained()
    {
        std::unique_lock lock(queueMutex);
        drained.wait(lock, [this] { return (queue.empty() && !writing) || stopping; });
    }

    // Drains the logging thread; later messages are written synchronously.
    void stop()
    {
        {
            std::lock_guard lock(queueMutex);
            stopping = true;
            wake.notify_one();
        }
        if (writer.joinable())
            writer.join();
        outputs->flush();
    }

    // Output changes apply to what is logged after them: drain first.
    void attach(spdlog::sink_ptr sink, Level level, bool formatted = true)
    {
        // Without this, lines logged before the output was attached would reach it from the queue.
        waitDrained();
        sink->set_level(toSpd(level));
        if (formatted)
            sink->set_pattern(Pattern);
        outputs->add_sink(sink);
        recompute();
    }

    void detach(const spdlog::sink_ptr &sink)
    {
        // Lines logged while the output was attached still reach it.
        waitDrained();
        if (sink)
            outputs->remove_sink(sink);
        recompute();
    }

    // Puts sink (or nothing) in slot's place.
    void replace(spdlog::sink_ptr &slot, spdlog::sink_ptr sink, Level level, bool formatted)
    {
        if (slot)
            detach(slot);
        slot = std::move(sink);
        if (slot)
            attach(slot, level, formatted);
    }

    // Finds the most detailed level that an output admits. With the file at Debug (3) and the
    // system log at Warning (1) the result is 3: Info (2) is enabled, Verbose (4) is not. Without
    // outputs it stays at -1, which shuts out even Error (0).
    void recompute()
    {
        int lowest = -1;
        for (const auto &sink : outputs->sinks())
            lowest = std::max(lowest, int(fromSpd(sink->level())));
        std::lock_guard lock(fileMutex);
        if (attachedFile)
            lowest = std::max(lowest, int(fromSpd(attachedFile->level())));
        lowestLevel = lowest;
    }
};

State &state()
{
    // Deliberately leaked: messages logged from static destructors must still find it.
    static State *s = [] {
        auto *created = new State;
        std::atexit([] { state().stop(); });
        const auto level = levelFromName(qEnvironmentVariable("TOLVANEX_LOG_LEVEL"));
        if (level) {
            // Works on created directly, because calling state() here would re-enter the
            // initialisation of s. An unset or unknown level name attaches no console.
            created->console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
            created->attach(created->console, *level);
        }
        return created;
    }();
    return *s;
}

} // namespace

void write(Level level, const char *file, const char *function, int line, const QString &message)
{
    State &s = state();
    Entry e{spdlog::log_clock::now(), spdlog::source_loc{file, line, function}, toSpd(level),
            spdlog::details::os::thread_id(), message.toStdString()};
    // The file comes before any waiting or queueing, so the line is written even if the process is
    // killed while the other outputs lag behind.
    s.writeToFile(e);
    if (level == Level::Error) {
        // Whatever was logged before stays ahead of the error line.
        s.waitDrained();
        s.output(e);
        s.outputs->flush();
        return;
    }
    s.enqueue(std::move(e));
}

// A single atomic read, cheap enough for the log macros to ask before they format their arguments.
bool isEnabled(Level level)
{
    return int(level) <= state().lowestLevel.load();
}

void attachSystemLog(Level level)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    auto sink = std::make_shared<spdlog::sinks::syslog_sink_mt>("tolvanex", LOG_PID, LOG_USER, true);
    // Leaves out time and level, which syslog records itself. Passing false below keeps attach()
    // from replacing this pattern.
    sink->set_pattern("%s:%# %!: %v");
    s.replace(s.systemLog, sink, level, false);
}

void detachSystemLog()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.replace(s.systemLog, nullptr, Level::Error, false);
}

void setFileLogEnabled(bool enabled, Level level)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    if (enabled) {
        if (!s.fileLog) {
            s.fileLog = std::make_shared<RollingFileSink>(Paths::logDir(), QStringLiteral("tolvanex"), s.fileLimits);
            s.fileLog->set_pattern(Pattern);
        }
        // Set before attaching, since the threshold is computed from it. Enabling again while
        // attached just changes the level.
        s.fileLog->set_level(toSpd(level));
        s.setAttachedFile(s.fileLog);
        s.fileLogAttached = true;
    } else if (s.fileLogAttached) {
        // The sink itself stays in fileLog, so fileLogPath() still answers and enabling again goes
        // on with the same sink.
        s.setAttachedFile(nullptr);
        s.fileLogAttached = false;
    }
}

bool isFileLogEnabled()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return s.fileLogAttached;
}

QString fileLogPath()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return s.fileLog ? s.fileLog->path() : QString();
}

void setFileLogLimits(const FileLimits &limits)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    // Kept for a file output that has yet to be created; an existing one is trimmed to the new
    // limits at once.
    s.fileLimits = limits;
    if (s.fileLog)
        s.fileLog->setLimits(limits);
}

void attachConsole(Level level)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    // Takes the place of a console attached earlier, including the one from the environment
    // variable.
    s.replace(s.console, std::make_shared<spdlog::sinks::stderr_sink_mt>(), level, true);
}

void detachConsole()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.replace(s.console, nullptr, Level::Error, true);
}

int addHandler(Level level, Handler handler)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    const int id = s.nextHandler++;
    auto sink = std::make_shared<HandlerSink>(std::move(handler));
    s.handlers[id] = sink;
    s.attach(sink, level, false);
    return id;
}

void removeHandler(int id)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    const auto it = s.handlers.find(id);
    // An unknown or already removed id is ignored.
    if (it == s.handlers.end())
        return;
    s.detach(it->second);
    s.handlers.erase(it);
}

// Lines in the file need no flush, as they were written in their logging call.
void flush()
{
    State &s = state();
    s.waitDrained();
    s.outputs->flush();
}

const char *levelName(Level level)
{
    switch (level) {
    case Level::Error: return "error";
    case Level::Warning: return "warning";
    case Level::Info: return "info";
    case Level::Debug: return "debug";
    case Level::Verbose: return "verbose";
    }
    return "verbose";
}

std::optional<Level> levelFromName(const QString &name)
{
    for (Level level : {Level::Error, Level::Warning, Level::Info, Level::Debug, Level::Verbose}) {
        // "WARNING" gives Warning; a short form such as "warn" gives nothing.
        if (name.compare(QLatin1String(levelName(level)), Qt::CaseInsensitive) == 0)
            return level;
    }
    return std::nullopt;
}

} // namespace Log

#include "Settings.h"

namespace Log {

void followDebugSetting(Settings *settings)
{
    const QString key = QString::fromLatin1(DebugEnabledKey);
    // The site is captured here so that both lines name followDebugSetting and not the lambda.
    auto apply = [settings, key, site = TVX_LOG_SITE] {
        const bool enabled = settings->boolForKey(key);
        // A change signal that leaves the value as it was neither switches nor logs again.
        if (enabled == isFileLogEnabled())
            return;
        if (enabled) {
            // The file is attached before the first message and detached after the last, so both
            // lines land in it.
            setFileLogEnabled(true, Level::Debug);
            site.logInfo("Debug log enabled.");
        } else {
            site.logInfo("Debug log disabled.");
            setFileLogEnabled(false);
        }
    };
    apply();
    // Both captures are copies, since this function has returned when the signal comes. With
    // settings as context the connection ends together with it.
    QObject::connect(settings, &Settings::valueChanged, settings, [apply, key](const QString &changed) {
        if (changed == key)
            apply();
    });
}

} // namespace Log
