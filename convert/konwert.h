// Literal conversions: integer texts in any base to 32 binary digits, and
// bit-string texts to their binary digit text.  Every result is a new block
// that the caller releases with free; texts handed in are only read.  No
// result is ever null: running out of memory throws std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>

// Converts `str` (underscores dropped) in `base` by the strtol rule with a
// 32-bit result, stores the value through `result` and returns 0.
int anytoint(const char *str, unsigned base, int32_t *result);

// The value of `str` in `base` as exactly 32 binary digits (two's complement).
char *anytobin(const char *str, unsigned base);

// The same for the text `str` followed by `zeros` '0' characters, without
// building them: a huge count gives the 32-bit clamp of the exact value.
char *anytobin_padded(const char *str, unsigned base, unsigned long long zeros);

// Bit-string digits to binary digit text: 4, 3 or 1 digits per digit of the
// base; underscores and any other characters add nothing.
char *bithextobin(const char *str);
char *bitocttobin(const char *str);
char *bitbintobin(const char *str);

// The conversions over `n` bytes of a text (a NUL byte ends them too), with
// nothing allocated, for literals too long to copy: the 32 binary digits of
// the value of the bytes followed by `zeros` '0' characters, zero-terminated
// in `digits`; how many binary digits the bit-string digits of `width` bits
// expand to; and the expansion itself, written from `out` on (the end is
// returned).
void BinaryDigits(const char *str, size_t n, unsigned base, unsigned long long zeros, char digits[33]);
size_t ExpandedLength(const char *str, size_t n, unsigned width);
char *ExpandInto(const char *str, size_t n, unsigned width, char *out);
