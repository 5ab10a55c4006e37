// The form of the lines that code below the driver writes to the error stream
// itself: FatalError, which ends the process, and the interrupt handler,
// which may only make async-signal-safe calls.  The driver chooses the form
// and keeps the counts here; everything else about diagnostics is the
// driver's (driver/diagnostics.h).
//
// In the text form such a line is "vhdlscan: MESSAGE [ID]".  In the JSON
// form it is one JSON Lines record, and the process's last line on the error
// stream is the record that ends the run, with its status and the counts of
// the records told, as the driver writes it at the end of a run that ends
// normally.
#pragma once

#include <csignal>
#include <cstddef>

// 1: the error stream carries JSON Lines; 0: text.  Set by the driver.
extern volatile sig_atomic_t json_on_error_stream;

// The records told so far, by level: [0] errors, [1] warnings, [2] notes.
// Counted by whoever tells one, on the main thread.
enum message_level { kLevelError = 0, kLevelWarning = 1, kLevelNote = 2 };
extern volatile sig_atomic_t told_records[3];

// The name of a level in the JSON and SARIF forms.
const char *LevelName(int level);

// A fixed buffer that text is appended to, cut at its capacity.  No call
// allocates: the interrupt handler uses it.
struct line_buffer {
  char *data;
  size_t cap, len;
};
void Put(line_buffer *b, const char *s);
void PutBytes(line_buffer *b, const char *s, size_t n);
void PutNumber(line_buffer *b, long long n);
// `s` as the contents of a JSON string: quotes, backslashes and control bytes
// escaped, a byte that begins no valid UTF-8 sequence as \u00XX (Latin-1).
void PutJsonText(line_buffer *b, const char *s, size_t n);

// The whole line of an error record `id` with `message` (no line end),
// in the chosen form, and the JSON record that ends a run with `status`.
void PutErrorLine(line_buffer *b, const char *id, const char *message);
void PutRunEnd(line_buffer *b, int status);

// Writes an error record of a run that goes on, and counts it.
void WriteErrorLine(const char *id, const char *message);
// Writes an error record and, in the JSON form, the record that ends the run
// with `status`: the last lines of a process that ends now.  Counts the
// record.
void WriteLastError(const char *id, const char *message, int status);
