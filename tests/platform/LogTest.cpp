/*
 * Checks the log through its two kinds of output: handlers, whose lines Capture keeps in memory,
 * and the file log, read back from disk. A line below error level may still be on its way when the
 * logging call returns, so tests call flush() before they look; an error needs no flush. Handlers
 * and file settings are static state of Log, shared by the tests of one process.
 */
#include "Log.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

namespace {

// One line as a handler received it; file and function are copied, so it does not depend on how
// long the passed pointers stay valid.
struct Captured {
    Log::Level level;
    QString message;
    QString file;
    QString function;
    int line;
};

// Collects what reaches one handler output.
class Capture {
public:
    explicit Capture(Log::Level level)
    {
        // The level is a floor: a handler for Info also gets warnings, but no debug lines.
        m_id = Log::addHandler(level, [this](Log::Level l, const QString &m, const char *file, const char *function, int line) {
            QMutexLocker lock(&m_mutex);
            m_lines.push_back({l, m, QString::fromUtf8(file), QString::fromUtf8(function), line});
        });
    }
    ~Capture() { Log::removeHandler(m_id); }
    // Does not flush: the caller decides, because one test has to see what is out without it. The
    // copy lets the caller walk the lines while more arrive.
    std::vector<Captured> lines()
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    int m_id;
    QMutex m_mutex;
    std::vector<Captured> m_lines;
};

} // namespace

TEST(Log, MessagesCarryTheirSourceAndRespectLevels)
{
    Capture info(Log::Level::Info);
    // The number of the line directly below. The two must stay adjacent: anything put between
    // them, even a comment, breaks the check of the line number.
    const int line = __LINE__ + 1;
    TVX_LOG_INFO("Error logging in: {}", QStringLiteral("timeout"));
    TVX_LOG_DEBUG("hidden {}", 1);
    TVX_LOG_WARNING("warned {}", Error(QStringLiteral("com.tolvanex.YXP"), 3, QStringLiteral("Time-out")));
    Log::flush();

    const auto lines = info.lines();
    // Two of the three: the debug line is below the handler's level.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "Error logging in: timeout");
    EXPECT_EQ(lines[0].level, Log::Level::Info);
    EXPECT_TRUE(lines[0].file.endsWith("LogTest.cpp"));
    EXPECT_TRUE(lines[0].function.contains("TestBody"));
    EXPECT_EQ(lines[0].line, line);
    // An Error argument is written as its domain, its code, a colon and its text.
    EXPECT_EQ(lines[1].message, "warned com.tolvanex.YXP 3: Time-out");
}

TEST(Log, ErrorsAreWrittenBeforeWriteReturnsAndAfterEarlierLines)
{
    Capture all(Log::Level::Debug);
    for (int i = 0; i < 200; ++i)
        TVX_LOG_DEBUG("line {}", i);
    // The 200 lines before it may still be queued; the error has to wait for them and come out
    // last, which makes 201.
    TVX_LOG_ERROR("Error holding call: {}", 42);
    const auto lines = all.lines(); // no flush: the error must already be out
    ASSERT_EQ(lines.size(), 201u);
    EXPECT_EQ(lines.back().message, "Error holding call: 42");
    EXPECT_EQ(lines.back().level, Log::Level::Error);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(lines[i].message, QStringLiteral("line %1").arg(i));
}

TEST(Log, KeepsOrderAcrossThreadsPerThread)
{
    Capture all(Log::Level::Info);
    std::vector<QThread *> threads;
    for (int t = 0; t < 4; ++t) {
        threads.push_back(QThread::create([t] {
            for (int i = 0; i < 100; ++i)
                TVX_LOG_INFO("{} {}", t, i);
        }));
        threads.back()->start();
    }
    for (auto *t : threads) {
        // All threads must have ended before the flush, or lines logged later would be missed.
        t->wait();
        delete t;
    }
    Log::flush();
    // The number expected next from each thread. Lines of different threads may mix: "2 0", "0 0",
    // "2 1" passes, while "2 1" before "2 0" fails because next[2] is still 0.
    std::vector<int> next(4, 0);
    for (const auto &l : all.lines()) {
        const auto parts = l.message.split(' ');
        const int t = parts[0].toInt(), i = parts[1].toInt();
        ASSERT_EQ(i, next[t]++);
    }
    // The order check alone would not notice that a thread's last lines were lost; the totals do.
    EXPECT_EQ(next, (std::vector<int>{100, 100, 100, 100}));
}

TEST(Log, VerboseReachesNoOutputUnlessOneAsksForIt)
{
    Capture debug(Log::Level::Debug);
    bool formatted = false;
    // Leaves a trace when the log macro evaluates its arguments.
    auto sideEffect = [&] { formatted = true; return 1; };
    TVX_LOG_VERBOSE("costly {}", sideEffect());
    Log::flush();
    EXPECT_TRUE(debug.lines().empty());
    // Checked only if no output in this process wants verbose lines; with one that does,
    // evaluating the arguments is right.
    if (!Log::isEnabled(Log::Level::Verbose)) {
        EXPECT_FALSE(formatted) << "arguments are not evaluated for a level nobody wants";
    }
}

TEST(Log, DebugSettingSwitchesOneReusedFileOutput)
{
    QTemporaryDir dir;
    Settings settings(dir.filePath("s.conf"));
    // Set before the log follows the settings, so the first check sees the starting value and the
    // later ones see changes.
    settings.setValue("DebugEnabled", false);
    Log::followDebugSetting(&settings);
    EXPECT_FALSE(Log::isFileLogEnabled());

    settings.setValue("DebugEnabled", true);
    // No wait and no flush: the switch has happened by the time setValue() returns.
    EXPECT_TRUE(Log::isFileLogEnabled());
    const QString path = Log::fileLogPath();
    ASSERT_FALSE(path.isEmpty());
    TVX_LOG_DEBUG("first {}", "on");
    settings.setValue("DebugEnabled", false);
    TVX_LOG_DEBUG("while off");
    settings.setValue("DebugEnabled", true);
    TVX_LOG_DEBUG("second on");
    EXPECT_EQ(Log::fileLogPath(), path) << "the same file output is reused";
    Log::flush();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains("Debug log enabled."));
    EXPECT_TRUE(text.contains("first on"));
    // The switch itself is recorded, so this line has to be written before the output goes off.
    EXPECT_TRUE(text.contains("Debug log disabled."));
    EXPECT_FALSE(text.contains("while off"));
    EXPECT_TRUE(text.contains("second on"));
    EXPECT_TRUE(text.contains("LogTest.cpp:")) << "file and line on each line";
    settings.setValue("DebugEnabled", false);
}

// The debug log holds numbers, names and chat: its files and folder are the user's alone, and its size is capped.
TEST(Log, FileLogIsPrivateAndCapped)
{
    // Bytes: the first number bounds each file, the second all files together, as the size checks
    // below show.
    Log::setFileLogLimits({2000, 6000});
    Log::setFileLogEnabled(true);
    const QString path = Log::fileLogPath();
    ASSERT_FALSE(path.isEmpty());
    const QString folder = QFileInfo(path).absolutePath();
    // An earlier day's file.
    const QString old = folder + "/tolvanex_2000-01-01.log";
    {
        QFile file(old);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1500, 'o'));
        // Closed before the times are set back, since writing out buffered bytes afterwards would
        // make the file look new again.
        file.close();
        // Access and modification time both lie far back, so the file is the oldest by time as
        // well as by name.
        struct utimbuf longAgo = {946684800, 946684800};
        ::utime(QFile::encodeName(old).constData(), &longAgo);
    }
    for (int i = 0; i < 100; ++i)
        TVX_LOG_INFO("line {} {}", i, std::string(60, 'x'));
    Log::flush();

    // Permission bits only, without the file type. A failed stat gives -1, which matches neither
    // expected mode.
    const auto mode = [](const QString &file) {
        struct stat status = {};
        return ::stat(QFile::encodeName(file).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
    };
    EXPECT_EQ(mode(folder), 0700);
    const QFileInfoList files = QDir(folder).entryInfoList({"tolvanex_*.log"}, QDir::Files);
    ASSERT_GE(files.size(), 2) << "a full file rolls over to the next";
    qint64 total = 0;
    for (const QFileInfo &file : files) {
        EXPECT_EQ(mode(file.filePath()), 0600) << file.fileName().toStdString();
        EXPECT_LE(file.size(), 2000) << file.fileName().toStdString();
        total += file.size();
    }
    EXPECT_LE(total, 6000);
    EXPECT_FALSE(QFile::exists(old)) << "the oldest file goes first";
    // The path is asked for again because rolling over has moved the log to another file since the
    // start.
    QFile current(Log::fileLogPath());
    ASSERT_TRUE(current.open(QIODevice::ReadOnly));
    EXPECT_TRUE(current.readAll().contains("line 99 ")) << "the newest lines are kept";

    // Switched off and back to default limits, so that later tests do not inherit the small ones.
    Log::setFileLogEnabled(false);
    Log::setFileLogLimits({});
}
