#include "convert/konwert.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/alloc.h"

// No caller of these conversions can handle a missing result, so every block
// comes from the must_ allocators: running out of memory ends the run.

namespace {

// Value of a digit or letter in any base up to 36; everything else (bytes
// 128 to 255 included) gets a value that no base accepts.
unsigned DigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return UINT32_MAX;
}

bool IsBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// strtol's rule with a 32-bit long, over the `n` bytes at str (underscores
// dropped; a NUL byte ends them too) followed by `zeros` '0' characters that
// are counted rather than built.  The base is taken as given: base 1 accepts
// only '0', and a base above 36 accepts every digit and letter.
int32_t ReadNumber(const char *str, size_t n, unsigned base, unsigned long long zeros) {
  const char *const end = str + n;
  // The byte at p, or 0 at the end.
  auto at = [end](const char *q) -> unsigned char { return q < end ? static_cast<unsigned char>(*q) : 0; };
  auto skip = [&at](const char *q) {
    while (at(q) == '_') ++q;
    return q;
  };
  // The zeros never change how the prefix is read: they hold no 'x', and a
  // number made of them alone is 0 whichever base they pick.
  const char *p = skip(str);
  auto advance = [&p, &skip] { p = skip(p + 1); };
  while (IsBlank(at(p))) advance();
  const bool negative = at(p) == '-';
  if (negative || at(p) == '+') advance();
  if ((base == 0 || base == 16) && at(p) == '0') {
    const char *after = skip(p + 1);
    if (at(after) == 'x' || at(after) == 'X') {
      p = skip(after + 1);
      base = 16;
    }
  }
  if (base == 0) base = at(p) == '0' ? 8 : 10;

  // 64 bits hold limit * base + digit for every 32-bit base.
  const uint64_t limit = negative ? 2147483648u : 2147483647u;
  uint64_t value = 0;
  bool overflow = false;
  auto take = [&](unsigned digit) {
    const uint64_t grown = value * base + digit;
    if (grown > limit)
      overflow = true;
    else
      value = grown;
  };
  for (unsigned digit; at(p) && (digit = DigitValue(at(p))) < base; advance())
    if (!overflow) take(digit);
  // Only a number that ran to the end of str goes on into the zeros.  Each
  // multiplies the value by the base, so once it is 0 or held at the limit
  // nothing changes any more: a huge count costs at most 32 steps.  (In
  // base 1 the value is always 0.)
  if (!at(p))
    for (; zeros && value != 0 && !overflow; --zeros) take(0);

  if (overflow) value = limit;
  // Two's complement: -2147483648 comes out of the unsigned pattern unharmed.
  const uint32_t bits = static_cast<uint32_t>(value);
  return static_cast<int32_t>(negative ? 0u - bits : bits);
}

// The 32 binary digits of `value`, zero-terminated, into `out`.
void PutThirtyTwoDigits(int32_t value, char out[33]) {
  const auto bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 32; ++i) out[i] = (bits >> (31 - i)) & 1u ? '1' : '0';
  out[32] = '\0';
}

char *ThirtyTwoDigits(int32_t value) {
  char *out = static_cast<char *>(must_malloc(33));
  PutThirtyTwoDigits(value, out);
  return out;
}

// Bit strings of every base: each digit below 2^width becomes its
// `width`-digit binary form; underscores and foreign characters add nothing.
// The block has room for `width` digits for every byte but an underscore.
char *ExpandDigits(const char *str, unsigned width) {
  const size_t n = strlen(str);
  const size_t underscores = static_cast<size_t>(std::count(str, str + n, '_'));
  char *result = static_cast<char *>(must_calloc(width * (n - underscores) + 1, 1));
  ExpandInto(str, n, width, result);
  return result;
}

}  // namespace

int anytoint(const char *str, unsigned base, int32_t *result) {
  *result = ReadNumber(str, strlen(str), base, 0);
  return 0;
}

char *anytobin(const char *str, unsigned base) { return ThirtyTwoDigits(ReadNumber(str, strlen(str), base, 0)); }

char *anytobin_padded(const char *str, unsigned base, unsigned long long zeros) {
  return ThirtyTwoDigits(ReadNumber(str, strlen(str), base, zeros));
}

void BinaryDigits(const char *str, size_t n, unsigned base, unsigned long long zeros, char digits[33]) {
  PutThirtyTwoDigits(ReadNumber(str, n, base, zeros), digits);
}

size_t ExpandedLength(const char *str, size_t n, unsigned width) {
  size_t digits = 0;
  for (size_t i = 0; i < n; ++i) digits += !(DigitValue(static_cast<unsigned char>(str[i])) >> width);
  return digits * width;
}

char *ExpandInto(const char *str, size_t n, unsigned width, char *out) {
  for (size_t i = 0; i < n; ++i) {
    const unsigned digit = DigitValue(static_cast<unsigned char>(str[i]));
    if (digit >> width) continue;
    for (unsigned bit = width; bit-- > 0;) *out++ = (digit >> bit) & 1u ? '1' : '0';
  }
  return out;
}

char *bithextobin(const char *str) { return ExpandDigits(str, 4); }
char *bitocttobin(const char *str) { return ExpandDigits(str, 3); }
char *bitbintobin(const char *str) { return ExpandDigits(str, 1); }
