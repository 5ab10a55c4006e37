#include "convert/literals.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "convert/decimal.h"
#include "convert/konwert.h"
#include "platform/alloc.h"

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
void DecimalDigits(std::string_view id, char digits[33]) {
  const size_t letter = id.find_first_of("eE");
  if (letter == std::string_view::npos) {
    BinaryDigits(id.data(), id.size(), 10, 0, digits);
  } else {
    BinaryDigits(id.data(), letter, 10, ExponentFrom(id.substr(letter + 1)), digits);
  }
}

// BASE#DIGITS#EXPONENT: the exponent appends zeros to the digits, which are
// then converted in the base.  No part is cut to a fixed length.
void BasedDigits(std::string_view text, char digits[33]) {
  size_t first = text.find('#');
  int base = 0;
  ReadDecimal(text.substr(0, first), &base);
  std::string_view part;
  unsigned long long exponent = 0;
  if (first != std::string_view::npos) {
    std::string_view rest = text.substr(first + 1);
    size_t second = rest.find('#');
    part = rest.substr(0, second);
    if (second != std::string_view::npos) exponent = ExponentFrom(rest.substr(second + 1));
  }
  BinaryDigits(part.data(), part.size(), static_cast<unsigned>(base), exponent, digits);
}

// ASCII letter case disregarded.
bool EqualFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The digits between a bit-string literal's first quotation mark and the next.
std::string_view BitStringDigits(std::string_view id) {
  size_t open = id.find('"');
  if (open == std::string_view::npos) return {};
  std::string_view rest = id.substr(open + 1);
  return rest.substr(0, rest.find('"'));
}

// A string literal less its enclosing quotation marks: the text after the
// first quotation mark, cut at index length - 2.
std::string_view StringContent(std::string_view id) {
  size_t open = id.find('"');
  if (open == std::string_view::npos || id.size() < 2) return {};
  std::string_view rest = id.substr(open + 1);
  return rest.substr(0, std::min(rest.size(), id.size() - 2));
}

unsigned BitsOf(int kind) { return kind == kBinaryBitString ? 1 : kind == kOctalBitString ? 3 : 4; }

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

char *ExcludeBitString(const char *id) { return CopyText(BitStringDigits(id)); }

// The copy is cut at index length - 2: for a literal that begins and ends
// with its quotation marks, just before the closing one.
char *ExcludeString(const char *id) { return CopyText(StringContent(id)); }

char *ExcludeBasedInteger(const char *id) {
  char digits[33];
  BasedDigits(id, digits);
  return must_strdup(digits);
}

char *bool2bit(const char *id) {
  if (EqualFolded(id, "false")) return must_strdup("0");
  if (EqualFolded(id, "true")) return must_strdup("1");
  return nullptr;
}

value_parts LiteralValueParts(std::string_view id, int kind) {
  value_parts v;
  char digits[33];
  switch (kind) {
    case kDecimalInteger:
      DecimalDigits(id, digits);
      v.text = digits;
      break;
    case kBasedInteger:
      BasedDigits(id, digits);
      v.text = digits;
      break;
    case kBinaryBitString:
    case kOctalBitString:
    case kHexBitString: {
      std::string_view part = BitStringDigits(id);
      v.part = part.data();
      v.part_len = part.size();
      v.bits = BitsOf(kind);
      v.length = ExpandedLength(part.data(), part.size(), v.bits);
      return v;
    }
    case kStringLiteral: {
      std::string_view part = StringContent(id);
      v.part = part.data();
      v.part_len = v.length = part.size();
      return v;
    }
    case kCharacterLiteral: v.text = id; break;
    case kBooleanLiteral:
      if (EqualFolded(id, "false"))
        v.text.assign(1, '0');
      else if (EqualFolded(id, "true"))
        v.text.assign(1, '1');
      break;
    default: break;  // attribute and edge-function names: the empty text
  }
  v.length = v.text.size();
  return v;
}

char *LiteralValue(const char *id, int kind) {
  char digits[33];
  switch (kind) {
    case kDecimalInteger: DecimalDigits(id, digits); return must_strdup(digits);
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
