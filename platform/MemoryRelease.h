#pragma once

// Hands the heap's free pages back to the system (malloc_trim) a moment after the program let go of a large piece
// of memory, such as a closed window with its models and what it deletes later, so that the resident size falls
// again: glibc keeps freed memory inside its heaps otherwise. Requests in quick succession trim once.
// Main thread only.
namespace MemoryRelease {

void releaseSoon();
// Whether a trim waits to run.
bool isPending();
// How often the heap was trimmed so far.
int releaseCount();
// The wait before trimming, in milliseconds; 1000 by default.
void setDelay(int msec);

} // namespace MemoryRelease
