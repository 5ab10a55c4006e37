// Reference-platform text mode for every stream the program opens.
//
// Reading drops every CR byte and stops for good at the first Ctrl-Z (0x1A);
// writing turns each LF into CR LF.  The streams are plain stdio FILEs, so the
// rest of the program reads and writes them with the usual calls.
#pragma once

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <string_view>

// Opens `path` in text mode.  `mode` is "rt", "wt" or "at" (the "t" may be
// left out; a "+" is not supported).  Returns null with errno set on failure.
FILE *OpenText(const char *path, const char *mode);

// Creates a temporary text-mode file open for writing and reading; it is
// removed when closed (or when the process ends).  Null with errno on failure.
FILE *OpenTempText(void);

// Reads one piece of a text line into `buf` (capacity `cap`, at least 2): the
// piece ends after its LF, at the end of the input, or when it holds cap - 1
// bytes.  The piece is zero-terminated; it may itself hold NUL bytes, so its
// length is returned.  0 means the input is exhausted (or a read failed: see
// ferror).
size_t ReadPiece(FILE *f, char *buf, size_t cap);

// An assertion that survives release builds and reports the way the
// reference runtime does, then ends the run abnormally.
[[noreturn]] void AssertFailed(const char *file, int line, const char *expr);
#define VS_ASSERT(e) ((e) ? (void)0 : AssertFailed(__FILE__, __LINE__, #e))

// Fatal errors of the program's own: one line on the error stream, then exit.
[[noreturn]] void FatalError(int status, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Writes the parts as one line that reaches the file in a single write, so
// that the file never ends inside it, whatever happens to the process later.
// Returns 0, or -1 when the write failed (see StreamError).
int WriteWhole(FILE *f, std::initializer_list<std::string_view> parts);

// The bytes a line end takes in the file behind `f`: CR LF for the text-mode
// streams opened here, LF for any other stream.
std::string_view FileLineEnd(FILE *f);

// Writes bytes that are already in the file's form (each line end as
// FileLineEnd gives it) straight to the file, past the stream's buffer and
// translation.  Returns 0, or -1 when the write failed; a failure is also
// remembered by the stream (see StreamError) and reported by CloseChecked.
int WriteFileBytes(FILE *f, const char *bytes, size_t n);

// Writes text (LF line ends) past the stream's buffer, translated as any
// write to the stream is: for long runs of text, one copy fewer.  Returns 0,
// or -1 on failure, which is also remembered as WriteFileBytes does.
int WriteTextRun(FILE *f, const char *text, size_t n);

// The errno of the first failed read or write of a stream opened here, else 0.
int StreamError(FILE *f);

// The system's words for why a read or write of `f` failed.
const char *StreamReason(FILE *f);

// Ends the run with status 1 and "vhdlscan: cannot write NAME: REASON" when
// `f` has seen a write error.
void CheckWritten(FILE *f, const char *name);
// Flushes and closes `f`; a failure ends the run as above.
void CloseChecked(FILE *f, const char *name);
