// DOS text mode for every stream the program opens.
//
// Reading drops every CR byte and stops for good at the first Ctrl-Z (0x1A);
// writing turns each LF into CR LF.  Every reader and writer of the program
// works on a text_stream.  A stdio FILE exists only where an interface hands
// one out, the passes' `yyin` and `yyout`: StdioFile gives a stream a FILE
// that takes it over, and StdioStream lends a FILE of any kind to the
// program's readers and writers.  A stream may be used on several threads,
// by one thread at a time.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

struct text_stream;

// Opens `path` in text mode.  `mode` is "rt", "wt" or "at" (the "t" may be
// left out; a "+" is not supported).  Returns null with errno set on failure.
text_stream *OpenTextStream(const char *path, const char *mode);
// Opens the output `path` to be written in place: it is not emptied; while
// what is written equals the bytes of a plain file there, nothing is written,
// and at the first byte that differs the file is cut at the start of that
// line and written on; closing it cuts a file that was longer, and gives one
// whose bytes did not change the time of the run (unless keep_unchanged,
// platform/outputs.h).  So the file holds at any moment its old bytes or a
// prefix of the new ones.  With `aside`, the file is moved aside at the
// first byte that differs instead, written over and moved back when closed
// (platform/outputs.h): its blocks are reused, and its name holds nothing
// meanwhile.  A link at `path` is followed only with `follow`.  `*st`
// receives what the descriptor is.  Null with errno set on failure.
text_stream *OpenInPlace(const char *path, bool follow, bool aside, struct stat *st);
// Whether a stream written in place is moved aside now.
bool MovedAside(const text_stream *s);
// The stream's unit failed: closing it leaves the file as it is, and one
// moved aside is removed.
void AbandonInPlace(text_stream *s);
// Takes over `fd`, opened for writing ("w") or reading ("r"), as the stream
// of the file `name`; null with errno set (and `fd` closed) on failure.
text_stream *WrapTextFd(int fd, const char *mode, const char *name);
// A temporary text-mode file open for writing and reading; it is removed
// when closed (or when the process ends).  Null with errno set on failure.
text_stream *OpenTempStream(void);

// Lends `f`, a stdio stream of any kind, to the readers and writers here:
// its bytes pass as they are (a FILE from StdioFile does the text mode
// itself), and its line end is LF.  Closing the stream leaves `f` as it is,
// open and unflushed.  Null with errno set when no memory can be had.
text_stream *StdioStream(FILE *f);
// Gives the stream a stdio FILE, which takes it over: reading it and writing
// it are text mode as above, it can be set back to its start, and closing
// it closes the stream.  Nothing is read from or written to `s` after this
// but through the FILE.  Null with errno set (and `s` closed) on failure.
FILE *StdioFile(text_stream *s);
// The same as StdioFile(OpenTextStream(path, mode)): how the passes' `yyin`
// and `yyout` are opened.
FILE *OpenText(const char *path, const char *mode);

// Closes the stream.  0, or the errno of its first failure (a failed read,
// write or close).
int CloseTextStream(text_stream *s);

// Reads one piece of a text line into `buf` (capacity `cap`, at least 2): the
// piece ends after its LF, at the end of the input, or when it holds cap - 1
// bytes.  The piece is zero-terminated; it may itself hold NUL bytes, so its
// length is returned.  0 means the input is exhausted (or a read failed: see
// StreamError).
size_t ReadPiece(text_stream *s, char *buf, size_t cap);
// The next byte of the text, or EOF at its end (or when a read failed: see
// StreamError).
int ReadByte(text_stream *s);

// An assertion that survives release builds and reports in the DOS runtime's
// words, then ends the run abnormally.
[[noreturn]] void AssertFailed(const char *file, int line, const char *expr);
#define VS_ASSERT(e) ((e) ? (void)0 : AssertFailed(__FILE__, __LINE__, #e))

// A fatal error of the interfaces that end the run themselves: one line
// "vhdlscan: MESSAGE [ID]" on the error stream (or its JSON record, in the
// form platform/message_form.h says), then the process ends with `status`.
// The program's own run reports its failures as values instead.
[[noreturn]] void FatalError(int status, const char *id, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// The line end of a text-mode file, and the one encoder of it: appends `text`
// to `out` with each LF written as CR LF.
inline constexpr std::string_view kTextLineEnd = "\r\n";
void AppendEncoded(std::string *out, std::string_view text);

// The bytes a line end takes in the stream's file: CR LF for a text-mode
// stream, LF for a stdio stream lent to StdioStream.
std::string_view StreamLineEnd(const text_stream *s);

// Appends the parts of a line to `out` in the form of the stream's file
// (each LF as StreamLineEnd gives it).
void AppendLine(std::string *out, const text_stream *s, std::initializer_list<std::string_view> parts);

// Writes the parts, encoded, as one whole line (see WriteWholeLines).
// Returns 0, or -1 when the write failed (see StreamError).
int WriteWhole(text_stream *s, std::initializer_list<std::string_view> parts);

// Writes whole lines already in the file's form straight to the file, in
// writes that each end at a line end and stay within one page of the file
// unless a single line crosses it: a process killed at any moment leaves the
// file ending at a line end, or at worst inside the one line that crosses a
// page boundary.  Returns 0, or -1 on failure.
int WriteWholeLines(text_stream *s, const char *bytes, size_t n);

// Writes bytes that are already in the file's form (each line end as
// StreamLineEnd gives it) straight to the file.  Returns 0, or -1 when the
// write failed; a failure is also remembered by the stream (see StreamError)
// and reported by CloseTextStream.
int WriteFileBytes(text_stream *s, const char *bytes, size_t n);
// The same for several ranges of bytes, gathered in as few writes as may be.
int WriteFileRanges(text_stream *s, const iovec *ranges, size_t count);

// Writes text (LF line ends), translated to the file's form.  Returns 0, or
// -1 on failure, which is also remembered as WriteFileBytes does.
int WriteText(text_stream *s, const char *text, size_t n);
// Writes the text that `fmt` forms, as WriteText does.
int WriteFormatted(text_stream *s, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Reads what the file has ready, up to `n` bytes, in text mode, without
// waiting to fill `buf` (a pipe gives its bytes as they come).  Returns the
// bytes read, 0 at the end, -1 on failure (see StreamError, StreamReason).
long ReadTextBlock(text_stream *s, char *buf, size_t n);

// What reading a text-mode stream has dropped so far.
struct text_read_stats {
  uint64_t lone_cr;        // CR bytes not followed by LF
  uint64_t first_lone_cr;  // where the first of them stood, in the text as read
  bool ctrl_z;             // reading stopped at a Ctrl-Z ...
  uint64_t ctrl_z_at;      // ... at this offset of the file
  uint64_t file_size;      // the size of the file when it was opened (0 if unknown)
};
void ReadStats(const text_stream *s, text_read_stats *stats);
// From now on, reading appends to `log` where each CR byte it drops stood:
// the offset, in the text as read, of the byte that follows it, so that an
// offset in the text maps back to one in the file as stored.  Null stops it.
void LogDroppedCr(text_stream *s, std::vector<uint64_t> *log);

// The descriptor behind a stream (-1 for a stdio stream lent to StdioStream).
int StreamFd(const text_stream *s);
// Whether the stream is an output written in place that is a plain file (a
// pipe or a terminal is not).
bool IsPlainOutput(const text_stream *s);

// The errno of the first failed read or write of the stream, else 0.
int StreamError(const text_stream *s);
// The system's words for why a read or write of the stream failed.
const char *StreamReason(const text_stream *s);

// Where the next write lands in the file (the bytes written so far).
uint64_t WrittenSize(const text_stream *s);
// Cuts the file back to its first `size` bytes, which the stream has
// written; later writes go on from there, and a failure of a write beyond
// the cut is forgotten.  0, or -1 with errno set (or, for a lent stdio
// stream, which can't be cut, -1 and the stream as it was).
int CutBack(text_stream *s, uint64_t size);
