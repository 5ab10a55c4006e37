// Interrupted runs.  On SIGINT, SIGTERM or SIGHUP the unit files that are not
// finished are removed, one line on the error stream names them, and the run
// ends with status 128 + the signal's number.  Finished files and the tables
// stay as they are: the tables are written only while interrupts are deferred.
#pragma once

#include <csignal>

// Sets the handlers up, on the main thread, before any output is written.
void InstallInterruptCleanup(void);

// Defers the signals on the calling thread until AllowInterrupts.  Threads
// started while they are deferred never see them.
void DeferInterrupts(void);
void AllowInterrupts(void);

// The files of the unit being written: slot 0 its raw token stream, slot 1
// its token stream.  Mark a file while interrupts are deferred, right after
// it was created, and clear both marks once both files are closed.
void MarkUnfinished(int slot, const char *name);
void MarkFinished(int slot);

// Set while a status line stands on the terminal, so that the handler's
// line replaces it.
extern volatile sig_atomic_t status_line_shown;
