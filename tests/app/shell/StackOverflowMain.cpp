// crash-stack-overflow REPORT-FILE: installs the crash handlers with that report file, then overflows the main
// thread's stack (for the crash reporter's test).
#include "CrashReporter.h"

#include <QCoreApplication>
#include <QFile>

namespace {

// Each frame holds a buffer the compiler cannot drop, and the call is not in tail position. It never returns: that
// is the point.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
int descend(int depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    return descend(depth + 1) + frame[0];
}
#pragma GCC diagnostic pop

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    CrashReporter::installHandlers(QFile::decodeName(argv[1]));
    return descend(0);
}
