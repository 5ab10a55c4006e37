// Where the rule file's fail rules end the match that the token rules take.
// A fail rule matches a text that a token rule begins and does not complete;
// the token rules' own match is a prefix of it, and the rest is given back
// to be scanned again.  Each function takes the fail rule's matched text and
// gives the length of that prefix.  Plain byte tests, with no state, so the
// matching-only build (bench/matchonly_rules.cpp) gives back the same bytes
// as the program does.
#pragma once

#include <cstddef>
#include <cstring>

// A number's text and an exponent's head, "e" and perhaps its sign: the
// number alone.
inline size_t BeforeExponent(const char *text, size_t len) {
  const char last = text[len - 1];
  return last == '+' || last == '-' ? len - 2 : len - 1;
}

// A digit run and what follows it: the digit run alone.
inline size_t DigitRunOf(const char *text, size_t len) {
  size_t n = 0;
  while (n < len && ((text[n] >= '0' && text[n] <= '9') || text[n] == '_')) ++n;
  return n;
}

// A string literal's opening quote and a body of other bytes and doubled
// quotes, not closed: the body's quotes come in pairs, so the string the
// rules take ends at the first quote of the last pair; 1 (the opening quote
// alone) when there is none.
inline size_t StringBeforeLastPair(const char *text, size_t len) {
  const void *last = memrchr(text + 1, '"', len - 1);
  return last ? static_cast<size_t>(static_cast<const char *>(last) - text) : 1;
}

// An extended identifier's opening backslash and a body of elements (other
// graphic bytes and doubled backslashes), not closed: the identifier the
// rules take ends at the first backslash of the last doubled one that is not
// the first element; 1 (the backslash alone) when there is none.
inline size_t ExtendedBeforeLastPair(const char *text, size_t len) {
  size_t taken = 1;
  for (size_t i = 1; i < len; ++i) {
    if (text[i] != '\\') continue;
    if (i > 1) taken = i + 1;
    ++i;  // the pair's second backslash
  }
  return taken;
}
