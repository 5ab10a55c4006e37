// Interrupted runs.  On SIGINT, SIGTERM or SIGHUP the run's unfinished files
// are removed: the streams of the unit being written, and the temporary files
// of units written ahead of their turn.  The tables are cut back to what the
// finished units wrote, one line on the error stream names the removed
// streams, and the run ends with status 128 + the signal's number.
//
// The handler runs on the main thread, the only one that takes these signals.
// Another thread that creates a temporary file or writes a table brackets it
// with BeginGuardedWrite and EndGuardedWrite, so that the handler waits for
// it and no such write lands after the clean-up.
#pragma once

#include <csignal>
#include <cstdint>

// Sets the handlers up, on the main thread, before any output is written.
// SIGXFSZ and SIGPIPE are ignored, so that a write past the file-size limit
// or to a pipe whose reader has gone fails (EFBIG, EPIPE) and is reported
// like any other failed write.
void InstallInterruptCleanup(void);

// Defers the signals on the main thread until the matching AllowInterrupts
// (the two nest): a signal that comes meanwhile is handled then.  On any
// other thread, which never takes them, they do nothing.
void DeferInterrupts(void);
void AllowInterrupts(void);

// Threads started between these two never take the signals.
sigset_t KeepInterruptsFromNewThreads(void);
void RestoreInterruptMask(sigset_t mask);

// How an unfinished file is taken away: its name removed, or, for a name that
// is a symbolic link, the file it leads to emptied; a device or pipe is left.
enum removal { kRemoveName, kEmptyTarget, kLeaveAlone };

// The files of the unit the main thread writes: slot 0 its raw token stream,
// slot 1 its token stream, slot 2 its token positions.  Mark a file while interrupts are deferred, right
// after it was created, and clear both marks once both files are closed.
void MarkUnfinished(int slot, const char *name, removal how);
void MarkFinished(int slot);

// A temporary file: its slot is taken (with its path) before the file is
// created, inside a guarded write, and given back once the file is renamed or
// removed.  -1 when every slot is taken, or when the path is too long for the
// handler to hold.
int TakeTemporarySlot(const char *path);
void GiveBackTemporarySlot(int slot);

// The sizes the tables are cut back to (descriptors -1: none to cut).
void SetTableCutPoints(int id_fd, uint64_t id_size, int cons_fd, uint64_t cons_size);

// Brackets a write of another thread.  Once an interrupt is being handled,
// BeginGuardedWrite does not return: the run is ending.
void BeginGuardedWrite(void);
void EndGuardedWrite(void);

// A guarded write for the scope it stands in, ended even when the write throws.
struct guarded_write {
  guarded_write() { BeginGuardedWrite(); }
  ~guarded_write() { EndGuardedWrite(); }
  guarded_write(const guarded_write &) = delete;
  guarded_write &operator=(const guarded_write &) = delete;
};

// Set while a status line stands on the terminal, so that the handler's
// line replaces it.
extern volatile sig_atomic_t status_line_shown;
