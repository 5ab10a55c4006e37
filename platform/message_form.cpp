/*
 * Puts error records together in a buffer the caller owns and sends them with a single write,
 * without allocating, so that a signal handler can use the code. The Put functions append and drop
 * what does not fit, so no caller checks for room. WriteError counts the record, forms it as text
 * or JSON and, for a process's last record in the JSON form, adds the one that ends the run.
 */
#include "platform/message_form.h"

#include <unistd.h>

#include <cstring>

volatile sig_atomic_t json_on_error_stream = 0;
volatile sig_atomic_t told_records[3] = {0, 0, 0};

const char *LevelName(int level) {
  return level == kLevelError ? "error" : level == kLevelWarning ? "warning" : "note";
}

void PutBytes(line_buffer *b, const char *s, size_t n) {
  for (size_t i = 0; i < n && b->len < b->cap; ++i) b->data[b->len++] = s[i];
}

void Put(line_buffer *b, const char *s) { PutBytes(b, s, strlen(s)); }

void PutNumber(line_buffer *b, long long n) {
  char digits[24];
  size_t k = 0;
  // Negated as unsigned, because the smallest long long has no positive counterpart and would
  // overflow.
  unsigned long long v = n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  // Digits come out last first and are put in reverse below; testing at the end gives 0 its one
  // digit.
  do {
    digits[k++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  if (n < 0) digits[k++] = '-';
  while (k > 0) PutBytes(b, &digits[--k], 1);
}

namespace {

// The length of the UTF-8 sequence that begins at `s`, or 0 when none does.
size_t Utf8Length(const unsigned char *s, size_t n) {
  const unsigned c = s[0];
  size_t len;
  unsigned least;  // the smallest code point of that length: shorter forms are invalid
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, least = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, least = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, least = 0x10000;
  } else {
    return 0;
  }
  if (n < len) return 0;
  // Keeps the lead byte's payload bits: for C3 A9, 0xC3 & 0x1F is 3, and 3 << 6 | 0x29 gives 0xE9.
  unsigned code = c & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    code = code << 6 | (s[i] & 0x3F);
  }
  // Refuses overlong forms (E0 80 80 gives 0, below 0x800), values past the last code point (F4 90
  // 80 80 gives 0x110000) and surrogates.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return len;
}

void PutEscape(line_buffer *b, unsigned char c) {
  static const char kHex[] = "0123456789abcdef";
  const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
  PutBytes(b, escape, sizeof escape);
}

}  // namespace

void PutJsonText(line_buffer *b, const char *s, size_t n) {
  const auto *u = reinterpret_cast<const unsigned char *>(s);
  for (size_t i = 0; i < n;) {
    const unsigned char c = u[i];
    if (c == '"' || c == '\\') {
      const char pair[] = {'\\', static_cast<char>(c)};
      PutBytes(b, pair, 2);
    } else if (c == '\n') {
      Put(b, "\\n");
    } else if (c == '\t') {
      Put(b, "\\t");
    } else if (c < 0x20 || c == 0x7F) {
      PutEscape(b, c);
    } else if (c >= 0x80) {
      const size_t len = Utf8Length(u + i, n - i);
      if (len == 0) {
        PutEscape(b, c);
      } else {
        PutBytes(b, s + i, len);
        i += len;
        continue;
      }
    } else {
      PutBytes(b, s + i, 1);
    }
    ++i;
  }
}

void PutErrorLine(line_buffer *b, const char *id, const char *message) {
  if (!json_on_error_stream) {
    Put(b, "vhdlscan: ");
    Put(b, message);
    Put(b, " [");
    Put(b, id);
    Put(b, "]");
    return;
  }
  Put(b, "{\"id\":\"");
  Put(b, id);
  Put(b, "\",\"level\":\"error\",\"message\":\"");
  PutJsonText(b, message, strlen(message));
  Put(b, "\"}");
}

// After one error and a SIGINT (128 + 2) this gives
// {"run":"complete","status":130,"counts":{"error":1,"warning":0,"note":0}}.
void PutRunEnd(line_buffer *b, int status) {
  Put(b, "{\"run\":\"complete\",\"status\":");
  PutNumber(b, status);
  Put(b, ",\"counts\":{");
  for (int level = 0; level < 3; ++level) {
    Put(b, level == 0 ? "\"" : ",\"");
    Put(b, LevelName(level));
    Put(b, "\":");
    PutNumber(b, told_records[level]);
  }
  Put(b, "}}");
}

namespace {

void WriteError(const char *id, const char *message, bool last, int status) {
  char text[8192];
  line_buffer b{text, sizeof text - 1, 0};
  // Counted before the lines are formed, so that the counts PutRunEnd writes include this record.
  told_records[kLevelError] = told_records[kLevelError] + 1;
  PutErrorLine(&b, id, message);
  Put(&b, "\n");
  if (last && json_on_error_stream) {
    PutRunEnd(&b, status);
    Put(&b, "\n");
  }
  // The line end stands whatever was cut.
  if (b.len == b.cap) text[b.len - 1] = '\n';
  ssize_t ignored = write(STDERR_FILENO, text, b.len);
  (void)ignored;
}

}  // namespace

void WriteErrorLine(const char *id, const char *message) { WriteError(id, message, false, 0); }

void WriteLastError(const char *id, const char *message, int status) { WriteError(id, message, true, status); }
