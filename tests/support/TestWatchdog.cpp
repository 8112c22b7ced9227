/*
 * A detached thread sleeps until a fixed point on the monotonic clock, then writes the running
 * test's name, prints the stacks and aborts. Stacks come from a gdb child read through a pipe; if
 * that fails, the calling thread signals the process's other threads one at a time and each prints
 * its own backtrace. The signal handler and that loop share g_stackPrinted, which marks a finished
 * answer. The deadline is worked out separately from two environment texts and handed to start as
 * a number.
 */
#include "TestWatchdog.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

std::optional<int> parseSeconds(const std::optional<std::string> &text)
{
    // An empty text must be caught here: strtol would give 0 with end at the terminator, which
    // passes the check below as a valid zero.
    if (!text || text->empty())
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text->c_str(), &end, 10);
    // Trailing characters reject the whole text, so "90s" counts as unset, not as 90. The upper
    // bound of one day also keeps the cast to int exact.
    if (errno != 0 || *end != '\0' || value < 0 || value > 24 * 3600)
        return std::nullopt;
    return int(value);
}

std::optional<std::string> environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Uses write directly, without stdio buffers or allocation, because the signal handler calls it
// too. Short writes continue where they stopped; any error but EINTR drops the rest.
void writeText(const char *text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        left -= size_t(written);
    }
}

std::string findOnPath(const char *program)
{
    const char *path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        // With no further colon, find gives npos and min turns it into the text's length, so the
        // last folder is tried and start then passes the end. Empty entries are skipped: "/a::/b"
        // tries only /a and /b.
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// gdb attached to this process prints every thread's stack; its output is passed on to standard error. A gdb that
// cannot attach (not installed, ptrace refused) or takes longer than a minute gives false.
bool stacksFromGdb()
{
    const std::string gdb = findOnPath("gdb");
    if (gdb.empty())
        return false;
    // Where only a process's ancestors may trace it, this process allows its child.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    int out[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the dup2 copies made below
    // lose the flag and stay open as its output.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return false;
    const std::string pid = std::to_string(::getpid());
    std::vector<std::string> arguments{
        gdb, "-nx", "-batch", "-p", pid, "-ex", "set pagination off", "-ex", "info threads", "-ex", "thread apply all bt"};
    // While gdb holds this process no thread of it can stop gdb: a gdb that hangs is ended from outside.
    const std::string timeout = findOnPath("timeout");
    if (!timeout.empty())
        arguments.insert(arguments.begin(), {timeout, "--kill-after=5", "60"});
    // argv points into the strings of arguments, so it is filled after the insert above, and
    // arguments must not change until the spawn is done.
    std::vector<char *> argv;
    for (auto &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    // gdb waits for its tracees' stops by signal: it starts with none blocked (this thread blocks them all) and none
    // ignored.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Without these flags the spawn would ignore the mask and the default set stored above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // posix_spawn returns its error number. The write end is already closed here, so the read
    // below can see end of file once the child's copies are gone.
    if (spawned != 0) {
        ::close(out[0]);
        return false;
    }
    std::string report;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const time_t giveUp = now.tv_sec + 60;
    for (;;) {
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec >= giveUp) {
            ::kill(child, SIGKILL);
            break;
        }
        pollfd readable{out[0], POLLIN, 0};
        if (::poll(&readable, 1, 1000) < 0 && errno != EINTR)
            break;
        char buffer[4096];
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got > 0)
            report.append(buffer, size_t(got));
    }
    ::close(out[0]);
    int status = 0;
    // Reaps the child so that no zombie stays. Its exit status is not used: the text of the report
    // decides the result.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    writeText(report.c_str());
    // A stack was printed only when gdb listed the process's threads.
    return report.find("(LWP ") != std::string::npos;
}

std::atomic_bool g_stackPrinted{false};

// Writes a number of zero or more without allocating, as the signal handler needs. Digits come out
// lowest first and are then reversed: 407 is stored as 7, 0, 4. The text needs room for 24
// characters.
void formatNumber(long value, char *text)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 23);
    for (int i = 0; i < n; ++i)
        text[i] = digits[n - 1 - i];
    text[n] = '\0';
}

// In the thread asked: its own backtrace (the symbols the dynamic tables name; addr2line reads the rest).
void printOwnStack(int)
{
    // The handler may interrupt code that has yet to read errno, so the value is put back at the
    // end.
    const int savedErrno = errno;
    void *frames[128];
    const int count = ::backtrace(frames, 128);
    char tid[24];
    formatNumber(long(::syscall(SYS_gettid)), tid);
    char name[17] = {};
    ::prctl(PR_GET_NAME, name, 0, 0, 0);
    writeText("\nThread ");
    writeText(tid);
    writeText(" \"");
    writeText(name);
    writeText("\":\n");
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
    // Set only after the whole stack is written, so the waiting thread does not signal the next
    // one while this output is still running.
    g_stackPrinted = true;
    errno = savedErrno;
}

void stacksFromEachThread()
{
    const int stackSignal = SIGRTMIN + 5;
    struct sigaction action {};
    action.sa_handler = printOwnStack;
    // Lets system calls that support it resume after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(stackSignal, &action, nullptr);
    // The first backtrace loads what it needs; the handlers then only walk their stacks.
    void *warm[4];
    ::backtrace(warm, 4);
    const pid_t self = pid_t(::syscall(SYS_gettid));
    DIR *tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return;
    while (const dirent *entry = ::readdir(tasks)) {
        const pid_t tid = pid_t(std::atoi(entry->d_name));
        // atoi gives 0 for "." and "..". The calling thread is left out as well, so its own stack
        // is not printed here.
        if (tid <= 0 || tid == self)
            continue;
        // Cleared before the signal goes out; clearing it afterwards could erase a quick answer.
        g_stackPrinted = false;
        if (::syscall(SYS_tgkill, ::getpid(), tid, stackSignal) != 0)
            continue;
        timespec pause{0, 10 * 1000 * 1000};
        // Waits at most about 2 s for each thread, 200 pauses of 10 ms.
        for (int i = 0; i < 200 && !g_stackPrinted; ++i)
            ::nanosleep(&pause, nullptr);
        if (!g_stackPrinted) {
            char text[24];
            formatNumber(tid, text);
            writeText("\nThread ");
            writeText(text);
            writeText(": no answer (the signal is blocked there)\n");
        }
    }
    ::closedir(tasks);
}

void report(int seconds)
{
    std::string running = "no test";
    if (const auto *test = ::testing::UnitTest::GetInstance()->current_test_info())
        running = std::string(test->test_suite_name()) + "." + test->name();
    // abort need not flush stdio, so buffered test output is written first, which also puts it
    // ahead of the report.
    std::fflush(stdout);
    const std::string header = "\n[ DEADLINE ] The test executable ran past its deadline of " + std::to_string(seconds) +
                               " s (TOLVANEX_TEST_DEADLINE) during " + running + ". Every thread's stack follows.\n";
    writeText(header.c_str());
    TestWatchdog::printAllStacks();
    writeText("\n[ DEADLINE ] Aborting.\n");
    // abort raises SIGABRT even though the watch thread blocks all signals.
    std::abort();
}

} // namespace

namespace TestWatchdog {

int deadlineSeconds(const std::optional<std::string> &deadline, const std::optional<std::string> &timeout)
{
    // Tests whether a value is present, not whether it is nonzero, so a deadline of 0 is returned
    // as it is and start then does nothing.
    if (const auto seconds = parseSeconds(deadline))
        return *seconds;
    if (const auto limit = parseSeconds(timeout); limit && *limit > 0) {
        // A limit of 300 gives a margin of 60 and a deadline of 240; 100 gives 30 and 70. For 40
        // the margin of 30 is cut to half the limit, leaving 20.
        const int margin = std::min(std::max(30, *limit / 5), *limit / 2);
        return std::max(1, *limit - margin);
    }
    return DefaultSeconds;
}

int deadlineSeconds()
{
    return deadlineSeconds(environment("TOLVANEX_TEST_DEADLINE"), environment("TOLVANEX_TEST_TIMEOUT"));
}

bool printAllStacks()
{
    if (stacksFromGdb())
        return true;
    writeText("\n(gdb could not attach: each thread's own backtrace follows; addr2line -f -C -e <file> <+offset> names "
              "a frame)\n");
    stacksFromEachThread();
    return false;
}

void start(int seconds)
{
    if (seconds <= 0)
        return;
    timespec until{};
    ::clock_gettime(CLOCK_MONOTONIC, &until);
    // An absolute end time means that an interrupted sleep can simply be repeated without
    // lengthening the wait.
    until.tv_sec += seconds;
    std::thread([until, seconds] {
        // Signals meant for the process are left to the other threads.
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
        ::pthread_setname_np(::pthread_self(), "test deadline");
        // clock_nanosleep returns the error number itself and does not set errno.
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
        report(seconds);
    }).detach();
}

} // namespace TestWatchdog
