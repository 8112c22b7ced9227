#pragma once

#include <optional>
#include <string>

// A test executable that runs past its deadline stops with the running test and every thread's stack on standard
// error, so a hang says where it is instead of running silently into CTest's time limit.
//
// The deadline: TOLVANEX_TEST_DEADLINE in seconds (0: none) when set; else the test's CTest limit
// (TOLVANEX_TEST_TIMEOUT, which the build sets for every registered test) less a fifth, at least 30 s, for the
// report; else DefaultSeconds.
namespace TestWatchdog {

inline constexpr int DefaultSeconds = 540;

// The deadline for these two variables' values (unset: nullopt); 0 for none.
int deadlineSeconds(const std::optional<std::string> &deadline, const std::optional<std::string> &timeout);
// The deadline for this process's environment.
int deadlineSeconds();

// Starts the watch from now (nothing for 0). At the deadline: the report, then abort(). The watch holds nothing
// that static destruction touches, so it also covers what runs after the tests (the application's teardown).
void start(int seconds);

// Prints every thread's stack to standard error: gdb's when gdb can attach, else each thread's own backtrace.
// Answers whether gdb gave it. Any thread.
bool printAllStacks();

} // namespace TestWatchdog
