// Shared helpers of the fuzz targets: failing with a message, memory streams,
// resetting the registry between inputs, files and directories, text-mode
// transformations, and the fixed symbol tables written out independently of
// the registry's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

struct text_stream;

// Reports a broken property and aborts; libFuzzer then saves the input.
[[noreturn]] void FuzzFail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The sanitizers' death callback, where a sanitizer runtime is linked in.
void SetSanitizerDeathCallback(void (*callback)(void));
#define FUZZ_CHECK(cond, ...)           \
  do {                                  \
    if (!(cond)) FuzzFail(__VA_ARGS__); \
  } while (0)

// Fails the run with the first differing line unless `actual` == `expected`.
void CheckSameText(std::string_view actual, std::string_view expected, const char *what);

// A short, printable rendering of bytes for failure messages.
std::string Show(std::string_view bytes, size_t limit = 160);

// An output stream into memory (open_memstream), as a FILE and as the
// program's own stream (platform/textio.h's StdioStream: bytes as they are,
// LF line ends).  View() flushes and gives what was written so far.
class MemOut {
 public:
  MemOut();
  ~MemOut();
  MemOut(const MemOut &) = delete;
  MemOut &operator=(const MemOut &) = delete;
  FILE *stream() const { return f_; }
  text_stream *text() const { return text_; }
  std::string_view View();

 private:
  char *buf_ = nullptr;
  size_t size_ = 0;
  FILE *f_ = nullptr;
  text_stream *text_ = nullptr;
};

// A read stream over `bytes` (fmemopen, binary; /dev/null for an empty
// text).  The text must outlive the stream.
FILE *OpenMemInput(const std::string &bytes);

// Empties the lexeme list (its records are released) and sets the counter.
void ResetRegistry(int counter);

// Files and directories.
std::string MakeTempDir(const char *tag);
void WriteFileBytes(const std::string &path, std::string_view bytes);
bool ReadFileBytes(const std::string &path, std::string *out);
// Removes every entry of `dir` that is not a directory.
void RemoveFiles(const std::string &dir);
std::vector<std::string> ListFiles(const std::string &dir);
void RemoveTree(const std::string &dir);

// Text mode as every stream of the program sees it: reading drops CR bytes
// and stops at the first Ctrl-Z; writing turns LF into CR LF.
std::string TextRead(std::string_view raw);
std::string TextWrite(std::string_view text);

// Pieces as a line read of `cap` bytes (the terminating zero included) makes
// them: each ends after its LF, or holds cap - 1 bytes, or is what is left.
std::vector<std::string_view> Pieces(std::string_view text, size_t cap);
// Lines without their LF; a last line without LF is kept too.
std::vector<std::string_view> Lines(std::string_view text);

// The text as a C function sees it: up to its first NUL byte.
std::string_view CText(std::string_view s);

// ASCII classes; bytes above 127 belong to none of them.
inline bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }
inline char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
std::string Folded(std::string_view s);
bool EqualFolded(std::string_view a, std::string_view b);
bool StartsWithFolded(std::string_view s, std::string_view prefix);

// The fixed tables of lexem numbers: 1..97, 101..132, 166..172, or -1.
int ReservedWordNumber(std::string_view word);
int SpecialCharNumber(char c);
int DoubleCharNumber(std::string_view symbol);
extern const char *const kReservedWords[97];
extern const char kSpecialCharacters[33];  // the 32 symbols with numbers 101..132
extern const char *const kDoubleChars[7];  // numbers 166..172
extern const char kScannerSymbols[20];     // the 19 bytes the scanner takes as special characters

std::string Decimal(long long n);
// Parses an optionally signed decimal integer that fills `s` wholly.
bool ParseInt(std::string_view s, long long *value);
