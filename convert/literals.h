// The values that constant records carry, taken out of the literals' texts:
// the parts between quotation marks and number signs, exponents, booleans.
// Every result is a new block that the caller releases with free.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The kind code given with a text to VHDL_Constant: which value its constant
// record carries, if any.
enum literal_kind {
  kRealLiteral = 0,       // no record
  kDecimalInteger = 1,    // 32 binary digits
  kBasedInteger = 2,      // 32 binary digits
  kBinaryBitString = 3,   // the digits' bits
  kOctalBitString = 4,    // the digits' bits
  kHexBitString = 5,      // the digits' bits
  kCharacterLiteral = 6,  // the literal itself
  kAttributeName = 7,     // empty (predefined attributes)
  kStringLiteral = 8,     // the text between the quotation marks
  kBooleanLiteral = 9,    // one binary digit
  kEdgeFunction = 10,     // empty (predefined edge functions)
};

// The characters between a bit-string literal's first quotation mark and the next.
char *ExcludeBitString(const char *id);
// A string literal without its enclosing quotation marks.
char *ExcludeString(const char *id);
// The value of a based integer literal BASE#DIGITS#EXPONENT as 32 binary digits.
char *ExcludeBasedInteger(const char *id);
// "0" for false, "1" for true, in any letter case; null for any other text.
char *bool2bit(const char *id);

// The value text of a new lexeme of kind 1 to 10; the empty text for a kind
// whose record carries none, or a boolean-kind text other than true and false.
char *LiteralValue(const char *id, int kind);

// The same value, for a literal too long to copy: a text of its own
// (`text`), or a part of the literal (`part`, `part_len` bytes) that is the
// value as it stands or, with `bits` set, whose digits each expand to that
// many binary digits.  `length` is the value text's length.
struct value_parts {
  std::string text;
  const char *part = nullptr;
  size_t part_len = 0;
  unsigned bits = 0;
  size_t length = 0;
};
value_parts LiteralValueParts(std::string_view id, int kind);
