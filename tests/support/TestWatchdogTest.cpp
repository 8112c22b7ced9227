// The deadline of a test executable: where it comes from, and what a run that passes it leaves behind.
#include "TestWatchdog.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

// Never returns; its name shows in the stacks the watchdog prints.
[[gnu::noinline]] void blockedUntilTheDeadline()
{
    for (;;)
        ::pause();
}

} // namespace

TEST(TestWatchdog, DeadlineComesFromTheEnvironment)
{
    using Text = std::optional<std::string>;
    const struct {
        Text deadline;
        Text timeout;
        int seconds;
    } cases[] = {
        {std::nullopt, std::nullopt, TestWatchdog::DefaultSeconds},
        // CTest's limit less a fifth, at least 30 s, at most half of it.
        {std::nullopt, "300", 240},
        {std::nullopt, "600", 480},
        {std::nullopt, "100", 70},
        {std::nullopt, "40", 20},
        // A deadline of its own wins; 0 is none.
        {"90", "300", 90},
        {"0", "300", 0},
        // Unreadable values count as unset.
        {"soon", "300", 240},
        {std::nullopt, "-5", TestWatchdog::DefaultSeconds},
        {std::nullopt, "0", TestWatchdog::DefaultSeconds},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TestWatchdog::deadlineSeconds(c.deadline, c.timeout), c.seconds)
            << c.deadline.value_or("(unset)") << " " << c.timeout.value_or("(unset)");
}

// Run by the next test in a process of its own.
TEST(TestWatchdog, DISABLED_BlocksUntilTheDeadline)
{
    std::thread helper([] {
        ::pthread_setname_np(::pthread_self(), "blocked helper");
        blockedUntilTheDeadline();
    });
    helper.detach();
    blockedUntilTheDeadline();
}

// A run past its deadline aborts, naming the test, with the stack of every thread: gdb's, or without gdb each
// thread's own.
TEST(TestWatchdog, ARunPastItsDeadlineAbortsWithEveryThreadsStack)
{
    QTemporaryDir noPrograms;
    const bool haveGdb = !QStandardPaths::findExecutable(QStringLiteral("gdb")).isEmpty();
    for (const bool withGdb : {true, false}) {
        if (withGdb && !haveGdb)
            continue;
        SCOPED_TRACE(withGdb ? "gdb" : "no gdb");
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TOLVANEX_TEST_DEADLINE"), QStringLiteral("2"));
        if (!withGdb)
            environment.insert(QStringLiteral("PATH"), noPrograms.path());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=TestWatchdog.DISABLED_BlocksUntilTheDeadline"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString out = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << out.toStdString();
        EXPECT_EQ(child.exitCode(), SIGABRT) << out.toStdString();
        EXPECT_TRUE(out.contains(QLatin1String("deadline of 2 s (TOLVANEX_TEST_DEADLINE) during "
                                               "TestWatchdog.DISABLED_BlocksUntilTheDeadline")))
            << out.toStdString();
        EXPECT_TRUE(out.contains(QLatin1String("blocked helper"))) << out.toStdString();
        if (withGdb)
            EXPECT_GE(out.count(QLatin1String("blockedUntilTheDeadline")), 2) << out.toStdString();
        else
            EXPECT_TRUE(out.contains(QLatin1String("each thread's own backtrace"))) << out.toStdString();
        EXPECT_TRUE(out.contains(QLatin1String("[ DEADLINE ] Aborting."))) << out.toStdString();
    }
}
