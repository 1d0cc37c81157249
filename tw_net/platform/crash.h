// The crash reporter: on a fatal fault, writes "[tw_net] CRASH <code> at <address>" and up to 24
// frames of the faulting thread as module!symbol to standard error, then lets the process end.
#pragma once

namespace tw {

// Installs it for the whole process; the first thing tw_net's entry does.
void InstallCrashReporter();

// Prepares the calling thread so a fault on it, a stack overflow included, is still reported:
// every thread tw_net starts calls it first (the main thread gets it from InstallCrashReporter).
void PrepareThreadForCrashReports();

// Standard error carries the log's bytes as they stand (no CR added before each LF on Windows).
void UseBinaryStandardError();

}  // namespace tw
