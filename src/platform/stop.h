#pragma once
// Ctrl-C and the system's request to end, for a terminal program that finishes the piece of work
// at hand before it ends: the request is waited for between pieces, never cuts one short.

namespace zvk {

// From now on Ctrl-C (and, on POSIX systems, SIGTERM) no longer ends the process at once: it is
// kept for waitforstop. Call it before any thread starts, so that no thread takes the signal.
void holdstoprequests();

// Waits up to ms milliseconds, or without end when ms is below 0. True when an end was asked for.
bool waitforstop(int ms);

}  // namespace zvk
