#include "convert/literals.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "convert/decimal.h"
#include "convert/konwert.h"
#include "platform/alloc.h"
#include "registry/stack.h"

namespace {

// Reads a decimal exponent from the first decimal digit of `s` on; the digits
// end at the first other character.  No digit gives 0; a huge exponent is
// held at the largest count of zeros, which the conversion clamps anyway.
unsigned long long ExponentFrom(std::string_view s) {
  size_t i = s.find_first_of("0123456789");
  if (i == std::string_view::npos) return 0;
  unsigned long long e = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    unsigned d = static_cast<unsigned>(s[i] - '0');
    e = e > (ULLONG_MAX - d) / 10 ? ULLONG_MAX : e * 10 + d;
  }
  return e;
}

// Decimal integer literal: digits, optionally an exponent letter and digits;
// the exponent appends that many zeros to the digits before the letter.
char *DecimalValue(const char *id) {
  const char *letter = strpbrk(id, "eE");
  if (!letter) return anytobin(id, 10);
  std::string mantissa(id, letter);
  return anytobin_padded(mantissa.c_str(), 10, ExponentFrom(letter + 1));
}

char *EmptyText() { return static_cast<char *>(must_calloc(1, 1)); }

// A new zero-terminated copy of `text`.
char *CopyText(std::string_view text) {
  char *out = static_cast<char *>(must_malloc(text.size() + 1));
  if (!text.empty()) memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

// A bit-string literal's digits, between its quotation marks, expanded.
char *BitStringValue(const char *id, char *(*expand)(const char *)) {
  char *digits = ExcludeBitString(id);
  char *value = expand(digits);
  free(digits);
  return value;
}

}  // namespace

char *ExcludeBitString(const char *id) {
  const char *open = strchr(id, '"');
  std::string_view rest = open ? std::string_view(open + 1) : std::string_view();
  rest = rest.substr(0, rest.find('"'));
  return CopyText(rest);
}

char *ExcludeString(const char *id) {
  size_t length = strlen(id);
  const char *open = strchr(id, '"');
  std::string_view rest = open ? std::string_view(open + 1) : std::string_view();
  // The copy is cut at index length - 2: for a literal that begins and ends
  // with its quotation marks, just before the closing one.
  if (length < 2)
    rest = {};
  else if (rest.size() > length - 2)
    rest = rest.substr(0, length - 2);
  return CopyText(rest);
}

// BASE#DIGITS#EXPONENT: the exponent appends zeros to the digits, which are
// then converted in the base.  No part is cut to a fixed length.
char *ExcludeBasedInteger(const char *id) {
  std::string_view text(id);
  size_t first = text.find('#');
  int base = 0;
  ReadDecimal(text.substr(0, first), &base);
  std::string digits;
  unsigned long long exponent = 0;
  if (first != std::string_view::npos) {
    std::string_view rest = text.substr(first + 1);
    size_t second = rest.find('#');
    digits.assign(rest.substr(0, second));
    if (second != std::string_view::npos) exponent = ExponentFrom(rest.substr(second + 1));
  }
  return anytobin_padded(digits.c_str(), static_cast<unsigned>(base), exponent);
}

char *bool2bit(const char *id) {
  if (EqualIgnoringAsciiCase(id, "false")) return must_strdup("0");
  if (EqualIgnoringAsciiCase(id, "true")) return must_strdup("1");
  return nullptr;
}

char *LiteralValue(const char *id, int kind) {
  switch (kind) {
    case kDecimalInteger: return DecimalValue(id);
    case kBasedInteger: return ExcludeBasedInteger(id);
    case kBinaryBitString: return BitStringValue(id, bitbintobin);
    case kOctalBitString: return BitStringValue(id, bitocttobin);
    case kHexBitString: return BitStringValue(id, bithextobin);
    case kCharacterLiteral: return must_strdup(id);
    case kStringLiteral: return ExcludeString(id);
    case kBooleanLiteral: {
      // A text other than true or false has no boolean value: its record
      // carries the empty value text.
      char *bit = bool2bit(id);
      return bit ? bit : EmptyText();
    }
    default: return EmptyText();  // attribute and edge-function names
  }
}
