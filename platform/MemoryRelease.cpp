/*
 * Schedules one delayed heap trim that covers the requests arriving while it waits.
 */
#include "MemoryRelease.h"

#include <QCoreApplication>
#include <QTimer>
#include <malloc.h>

namespace {

bool pending = false;
int released = 0;
int delay = 1000;

} // namespace

namespace MemoryRelease {

void releaseSoon()
{
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object there is no context for the timer, so the request is dropped.
    if (pending || !app)
        return;
    pending = true;
    QTimer::singleShot(delay, app, [] {
        pending = false;
        ::malloc_trim(0);
        ++released;
    });
}

bool isPending()
{
    return pending;
}

int releaseCount()
{
    return released;
}

void setDelay(int msec)
{
    delay = msec;
}

} // namespace MemoryRelease
