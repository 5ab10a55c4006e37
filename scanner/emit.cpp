#include "scanner/emit.h"

#include <charconv>
#include <cstring>
#include <vector>

#include "platform/textio.h"
#include "scanner/scanner.h"

infile_t input_file_info;

namespace {

// Lines are assembled in the file's own form, line ends included, and the
// block goes to the file as it is.  No token text holds an LF, so the line
// ends written here are the only ones.
constexpr size_t kBlock = 1 << 16;
char block[kBlock];
size_t used = 0;
std::string_view line_end = "\n";

void Put(const char *p, size_t n) {
  if (n > kBlock - used) {
    FlushTokens();
    if (n >= kBlock) {  // a giant lexeme goes straight through
      WriteFileBytes(yyout, p, n);
      return;
    }
  }
  memcpy(block + used, p, n);
  used += n;
}

void PutLineEnd() { Put(line_end.data(), line_end.size()); }

void PutNumber(int number) {
  char digits[16];
  auto r = std::to_chars(digits, digits + sizeof digits, number);
  Put(digits, static_cast<size_t>(r.ptr - digits));
}

}  // namespace

void EmitToken(int number, const char *cls, size_t cls_len, const char *text, size_t len) {
  PutNumber(number);
  Put(cls, cls_len);
  Put(text, len);
  PutLineEnd();
}

void EmitUnknown(char byte) {
  Put("-1\tUnknown symbol!:\t", 20);
  Put(&byte, 1);
  PutLineEnd();
}

void EmitLineMark(void) {
  ++input_file_info.line;
  Put("#line ", 6);
  PutNumber(input_file_info.line);
  Put("\t", 1);
  Put(input_file_info.name, strnlen(input_file_info.name, sizeof input_file_info.name));
  PutLineEnd();
}

void EmitPragma(const char *comment, size_t len) {
  Put("# ", 2);
  Put(comment + 2, len - 3);  // the comment's own LF is its line end
  PutLineEnd();
}

// The engine takes a NUL byte in its buffer for the end of the buffer and,
// at each one, matches the lexeme again from its start: a lexeme full of NUL
// bytes would cost time quadratic in its length.  So the engine is given the
// byte 0x01 in their place, which every rule treats alike (a control byte,
// taken only by strings, comments and the any-byte rule), and each match has
// its NUL bytes put back before its action sees it.
namespace {
constexpr char kNulStandIn = 0x01;
std::vector<unsigned long long> nul_offsets;  // input offsets of NUL bytes not yet matched
size_t next_nul = 0;
unsigned long long bytes_read = 0;     // of the current input
unsigned long long bytes_matched = 0;  // before the current match
}  // namespace

void StartTokens(void) {
  used = 0;
  line_end = FileLineEnd(yyout);
  nul_offsets.clear();
  next_nul = 0;
  bytes_read = bytes_matched = 0;
}

void RestoreNuls(char *text, size_t len) {
  unsigned long long end = bytes_matched + len;
  for (; next_nul < nul_offsets.size() && nul_offsets[next_nul] < end; ++next_nul)
    text[nul_offsets[next_nul] - bytes_matched] = '\0';
  if (next_nul == nul_offsets.size() && next_nul > 0) {
    nul_offsets.clear();
    next_nul = 0;
  }
  bytes_matched = end;
}

void FlushTokens(void) {
  if (used > 0) WriteFileBytes(yyout, block, used);
  used = 0;
}

int ReadScannerInput(char *buf, size_t max) {
  size_t n = fread_unlocked(buf, 1, max, yyin);
  if (ferror_unlocked(yyin)) FatalError(2, "cannot read the input of %s: %s", input_file_info.name, StreamReason(yyin));
  for (char *p = buf, *end = buf + n; (p = static_cast<char *>(memchr(p, '\0', end - p))) != nullptr; ++p) {
    nul_offsets.push_back(bytes_read + static_cast<unsigned long long>(p - buf));
    *p = kNulStandIn;
  }
  bytes_read += n;
  return static_cast<int>(n);
}
