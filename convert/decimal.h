// Decimal numbers as the "%d" of scanf reads them: white space first, one
// sign, then digits up to the first other byte.  A value beyond the range of
// an int is held at its limit.  The last-number file, the base of a based
// literal and the codes of the message catalogue are read this way.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string_view>

// The white space that "%d" passes over; spelled out, so that neither the
// locale nor bytes above 127 change it.
inline bool IsDecimalBlank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads from the byte `c` on, each further one from `next()` (EOF at the
// end).  False when no digit stands there.
template <typename Next>
bool ScanDecimal(int c, Next next, int *value) {
  while (c != EOF && IsDecimalBlank(c)) c = next();
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = next();
  }
  if (c < '0' || c > '9') return false;
  long long v = 0;
  for (; c >= '0' && c <= '9'; c = next()) v = std::min(v * 10 + (c - '0'), 1LL + INT_MAX);
  *value = static_cast<int>(negative ? std::max(-v, static_cast<long long>(INT_MIN)) : std::min(v, 0LL + INT_MAX));
  return true;
}

// The same over a text.
inline bool ReadDecimal(std::string_view s, int *value) {
  size_t i = 0;
  auto next = [&] { return ++i < s.size() ? static_cast<unsigned char>(s[i]) : EOF; };
  return ScanDecimal(s.empty() ? EOF : static_cast<unsigned char>(s[0]), next, value);
}
