/*
 * Works out, apart from the program under test, what its number reading, constant records, id list
 * and line filter should produce, and checks a constant file against that. Registering a constant
 * first gives its id a number; a newly added id then goes through the value model, which builds on
 * the digit and bit-string helpers, and its record joins the expected list. The registry's
 * counter, two lookup maps, id text and record list change together, so the order of registrations
 * decides each number. The file check compares line by line, while the filter and the subsequence
 * test work on pieces of input text.
 */
#include "common/models.h"

#include <algorithm>
#include <climits>

#include "common/support.h"

namespace {

// The six whitespace characters are spelled out, so the locale has no say in what is skipped.
bool IsStrtolSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// UINT_MAX marks a character that is no digit: it is not below any possible base, so the callers'
// one comparison against their limit rejects it too.
unsigned DigitOf(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A' + 10);
  return UINT_MAX;
}

// An exponent count read from the first decimal digit of `s` on.  The rules
// leave a part without any digit open; the program takes it as 0 (README).
// Counts past 64 give the same value as 64 (see RefNumberPadded).
unsigned long long ExponentOf(std::string_view s) {
  // Everything before the first digit is skipped, a sign included, so "-3" counts as 3.
  size_t i = 0;
  while (i < s.size() && !IsDigit(s[i])) ++i;
  unsigned long long e = 0;
  // Capping at 1000 at each step keeps a long digit string from overflowing, and 1000 is still
  // past the 64 beyond which the count makes no difference.
  for (; i < s.size() && IsDigit(s[i]); ++i) e = std::min<unsigned long long>(e * 10 + (s[i] - '0'), 1000);
  return e;
}

}  // namespace

// Reads a number the way strtol does, saturating at the 32-bit bounds, but with underscores
// removed beforehand: "1_000" in base 10 gives 1000. Reading stops at the first character that is
// no digit of the base, and a text without digits gives 0.
int32_t RefNumber(std::string_view text, unsigned base) {
  std::string s;
  for (char c : text)
    if (c != '_') s += c;
  size_t i = 0;
  auto at = [&](size_t k) { return k < s.size() ? s[k] : '\0'; };
  while (i < s.size() && IsStrtolSpace(s[i])) ++i;
  bool negative = false;
  if (at(i) == '+' || at(i) == '-') negative = s[i++] == '-';
  if ((base == 0 || base == 16) && at(i) == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X')) {
    i += 2;
    base = 16;
  }
  // The leading 0 is not consumed, as it is a valid octal digit itself: "010" gives 8, and "09"
  // stops at the 9 and gives 0.
  if (base == 0) base = at(i) == '0' ? 8 : 10;
  // The negative side reaches one further, so "-2147483648" is read exactly and does not count as
  // overflow.
  const __int128 limit = negative ? static_cast<__int128>(2147483648LL) : static_cast<__int128>(2147483647LL);
  __int128 value = 0;
  bool overflow = false;
  for (; i < s.size(); ++i) {
    unsigned d = DigitOf(s[i]);
    if (d >= base) break;
    if (overflow) continue;
    // The value never exceeds the limit before this step, so the 128-bit product can't overflow
    // for any unsigned base.
    __int128 grown = value * base + d;
    if (grown > limit)
      overflow = true;
    else
      value = grown;
  }
  if (overflow) return negative ? INT32_MIN : INT32_MAX;
  return static_cast<int32_t>(negative ? -value : value);
}

int32_t RefNumberPadded(std::string_view text, unsigned base, unsigned long long zeros) {
  // More than 64 zeros change nothing: a value that is not 0 and that the
  // zeros multiply by the base (at least 2, as any base that accepts the
  // digits before them) is past the 32-bit limit after 64 of them; 0 stays 0.
  std::string s(text);
  // The zeros are appended as text, so they count only if reading gets that far: "5" with 3 zeros
  // gives 5000 in base 10, but "5x" with 3 zeros stays 5.
  s.append(static_cast<size_t>(std::min<unsigned long long>(zeros, 64)), '0');
  return RefNumber(s, base);
}

// Gives the two's complement bits, highest first, filled in from the right: 5 becomes 29 zeros and
// "101", -1 becomes 32 ones.
std::string RefBinary32(int32_t value) {
  std::string out(32, '0');
  uint32_t bits = static_cast<uint32_t>(value);
  for (int i = 31; i >= 0; --i, bits >>= 1) out[static_cast<size_t>(i)] = (bits & 1u) ? '1' : '0';
  return out;
}

// Turns each digit into `width` bits, which must be 1 to 4 for the table and the cut below to
// work. With width 3, "17" gives "001111".
std::string RefExpand(std::string_view text, unsigned width) {
  static const char *const hex[16] = {"0000", "0001", "0010", "0011", "0100", "0101", "0110", "0111",
                                      "1000", "1001", "1010", "1011", "1100", "1101", "1110", "1111"};
  std::string out;
  for (char c : text) {
    unsigned d = DigitOf(c);
    // Skips separators and digits too large for the width, such as an 8 with width 3; it also
    // keeps the table index below 16.
    if (d >= (1u << width)) continue;
    out += std::string_view(hex[d]).substr(4 - width);
  }
  return out;
}

// Returns false, leaving both outputs untouched, when no digit follows the optional whitespace and
// sign. Otherwise `end` gets the index just behind the last digit.
bool ScanDecimal(std::string_view s, int32_t *value, size_t *end) {
  size_t i = 0;
  while (i < s.size() && IsStrtolSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size() || !IsDigit(s[i])) return false;
  long long v = 0;
  // Sticking at 2^32 avoids overflow and is still outside the int32 range on both sides, so the
  // clamp below lands on the right bound.
  for (; i < s.size() && IsDigit(s[i]); ++i) v = std::min(v * 10 + (s[i] - '0'), 1LL << 32);
  if (negative) v = -v;
  *value = static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
  if (end) *end = i;
  return true;
}

// Predicts the record for an id of the given kind. When `value_known` ends up false, a record is
// still expected, but CheckConstantFile then compares just its number, id and type.
ConstantModel ModelConstant(std::string_view id, int kind) {
  ConstantModel m;
  if (kind < 1 || kind > 10) return m;
  // Indexed by kind; entry 0 is a filler, since kinds below 1 have already returned.
  static const int typenumbers[11] = {0, 201, 201, 203, 203, 203, 205, 0, 206, 204, 204};
  m.record = true;
  m.typenumber = typenumbers[kind];
  m.value_known = true;
  switch (kind) {
    case 1: {  // digits, optionally an exponent letter that appends zeros
      size_t letter = id.find_first_of("eE");
      if (letter == std::string_view::npos)
        m.value = RefBinary32(RefNumber(id, 10));
      else
        m.value = RefBinary32(RefNumberPadded(id.substr(0, letter), 10, ExponentOf(id.substr(letter + 1))));
      break;
    }
    case 2: {  // BASE#DIGITS#EXPONENT
      size_t first = id.find('#');
      if (first == std::string_view::npos) {
        m.value_known = false;
        break;
      }
      // Stays 0 if no number precedes the '#'; RefNumber then picks the base from the prefix of
      // the digits.
      int32_t base = 0;
      ScanDecimal(id.substr(0, first), &base);
      std::string_view rest = id.substr(first + 1);
      size_t second = rest.find('#');
      // Without a second '#' this takes the whole rest and the exponent stays 0. For "2#101#2" the
      // digits "101" get two zeros, and "10100" in base 2 gives 20.
      std::string_view digits = rest.substr(0, second);
      unsigned long long exponent = 0;
      if (second != std::string_view::npos) exponent = ExponentOf(rest.substr(second + 1));
      m.value = RefBinary32(RefNumberPadded(digits, static_cast<unsigned>(base), exponent));
      break;
    }
    case 3:
    case 4:
    case 5: {  // the characters between the first quotation mark and the next
      size_t open = id.find('"');
      if (open == std::string_view::npos) {
        m.value_known = false;
        break;
      }
      std::string_view rest = id.substr(open + 1);
      // If no closing quotation mark follows, find returns npos and the whole rest is kept.
      rest = rest.substr(0, rest.find('"'));
      m.value = RefExpand(rest, kind == 3 ? 1 : kind == 4 ? 3 : 4);
      break;
    }
    case 6: m.value = std::string(id); break;
    case 8: {  // everything after the first quotation mark, cut at index L - 2
      size_t open = id.find('"');
      if (open == std::string_view::npos || id.size() < 2) {
        m.value_known = false;
        break;
      }
      std::string_view rest = id.substr(open + 1);
      // The cut counts from the length of the whole id. For "abc" in its quotation marks L is 5,
      // so three characters remain and the closing mark drops out; with a character before the
      // opening mark, the closing one stays in. The size check above keeps L - 2 from wrapping
      // around.
      m.value = std::string(rest.substr(0, id.size() - 2));
      break;
    }
    case 9:  // a text other than true or false: the empty value (README)
      m.value = EqualFolded(id, "false") ? "0" : EqualFolded(id, "true") ? "1" : "";
      break;
    default: break;  // 7 and 10: the empty value
  }
  return m;
}

// Builds the nine TAB-separated fields without a line end. An empty value gives the lengths 0 and
// -1.
std::string RecordLine(int32_t lexnumber, std::string_view id, int typenumber, std::string_view value) {
  std::string line = Decimal(lexnumber);
  line += '\t';
  line += id;
  line += '\t';
  line += Decimal(typenumber);
  line += "\t5\t0\t";
  line += Decimal(static_cast<long long>(value.size()));
  line += "\t0\t";
  line += Decimal(static_cast<long long>(value.size()) - 1);
  line += '\t';
  line += value;
  return line;
}

// Collects every way to read the line as a record, because the id and the value may themselves
// contain TABs and the first split that looks right need not be the intended one. Returns false,
// with `fits` empty, if there is none.
bool SplitRecord(std::string_view line, std::vector<RecordFields> *fits) {
  fits->clear();
  size_t first = line.find('\t');
  if (first == std::string_view::npos) return false;
  RecordFields r{};
  if (!ParseInt(line.substr(0, first), &r.lexnumber)) return false;
  // The id ends at some later TAB; what follows it has a fixed shape.
  for (size_t p = line.find('\t', first + 1); p != std::string_view::npos; p = line.find('\t', p + 1)) {
    std::string_view rest = line.substr(p + 1);
    std::string_view fields[7];
    bool ok = true;
    // Six fields are cut off at their TABs; whatever remains is the value, further TABs included.
    for (int k = 0; k < 6 && ok; ++k) {
      size_t tab = rest.find('\t');
      if (tab == std::string_view::npos) ok = false;
      if (!ok) break;
      fields[k] = rest.substr(0, tab);
      rest = rest.substr(tab + 1);
    }
    if (!ok) continue;
    long long five, zero1, zero2;
    if (!ParseInt(fields[0], &r.typenumber) || !ParseInt(fields[1], &five) || !ParseInt(fields[2], &zero1) ||
        !ParseInt(fields[3], &r.length) || !ParseInt(fields[4], &zero2) || !ParseInt(fields[5], &r.length_minus_one))
      continue;
    // Compared as text as well, so another spelling of the same number, such as "05", does not
    // fit.
    if (fields[1] != "5" || fields[2] != "0" || fields[4] != "0") continue;
    // The stated length must match the remaining bytes exactly, which weeds out splits at a wrong
    // TAB. The sign is tested first, before the cast to size_t.
    if (r.length < 0 || static_cast<size_t>(r.length) != rest.size() || r.length_minus_one != r.length - 1) continue;
    r.id = line.substr(first + 1, p - first - 1);
    r.value = rest;
    fits->push_back(r);
  }
  return !fits->empty();
}

// Returns the number of an id, adding it if the lookup finds none; `exact` chooses between
// matching the spelling and matching the folded form. The id text counts from 1 but the maps from
// 0, so the first id is written as 1 and returned as 201.
int32_t RegistryModel::Register(std::string_view id, bool exact, bool *appended) {
  last_appended_ = false;
  if (appended) *appended = false;
  // While the counter is 0 the list is not searched.
  if (counter_ != 0) {
    auto &index = exact ? exact_ : folded_;
    auto found = index.find(exact ? std::string(id) : Folded(id));
    if (found != index.end()) return Wrap(found->second, 201);
  }
  counter_ = Wrap(counter_, 1);
  idfile_ += Decimal(counter_);
  idfile_ += '\t';
  idfile_ += id;
  idfile_ += '\n';
  int32_t val = Wrap(counter_, -1);
  // Both maps are updated whichever lookup was used, so a later call of the other sort finds the
  // id. If an exact registration adds a second spelling, the shared folded key moves to the newer
  // entry.
  folded_[Folded(id)] = val;
  exact_[std::string(id)] = val;
  last_appended_ = true;
  if (appended) *appended = true;
  return Wrap(val, 201);
}

// A record is added just when the id is new. An id already in the list, even one registered as
// another kind, returns its existing number and leaves the records as they were.
int32_t RegistryModel::Constant(std::string_view id, int kind) {
  bool appended;
  int32_t number = Register(id, false, &appended);
  if (!appended) return number;
  ConstantModel m = ModelConstant(id, kind);
  if (m.record) records_.push_back({number, std::string(id), m.typenumber, m.value_known, m.value});
  last_appended_ = true;
  return number;
}

// Fills the registry with the built-in names. The order of the tables and calls is part of the
// result, because numbers are handed out in order of arrival; changing it shifts the numbers that
// follow.
void RegistryModel::Predefine() {
  static const char *const ids[] = {"integer",
                                    "bit",
                                    "bit_vector",
                                    "boolean",
                                    "character",
                                    "string",
                                    "natural",
                                    "positive",
                                    "std_ulogic",
                                    "std_logic",
                                    "std_ulogic_vector",
                                    "std_logic_vector",
                                    "signed",
                                    "unsigned",
                                    "small_int",
                                    "UX01",
                                    "UX01Z",
                                    "X01Z",
                                    "X01"};
  static const char *const attributes[] = {"'base",     "'left",          "'right",     "'high",   "'low",
                                           "'range",    "'reverse_range", "'length",    "'stable", "'event",
                                           "'unstable", "'ascending",     "'descending"};
  for (const char *s : ids) Identifier(s);
  for (const char *s : attributes) Constant(s, 7);
  Constant("false", 9);
  Constant("true", 9);
  Constant("rising_edge", 10);
  Constant("falling_edge", 10);
}

// Requires the same number of records in the same order. The shape of each line is checked first,
// then either the full text or, for an unknown value, the three fields that are known.
void CheckConstantFile(std::string_view actual, const std::vector<ExpectedRecord> &records, const char *what) {
  FUZZ_CHECK(actual.empty() || actual.back() == '\n', "%s does not end with a line end: %s", what,
             Show(actual).c_str());
  std::vector<std::string_view> lines = Lines(actual);
  FUZZ_CHECK(lines.size() == records.size(), "%s holds %zu records, expected %zu", what, lines.size(), records.size());
  std::vector<RecordFields> fits;
  for (size_t i = 0; i < lines.size(); ++i) {
    const ExpectedRecord &r = records[i];
    FUZZ_CHECK(SplitRecord(lines[i], &fits), "%s record %zu is not 9 fields of the record shape: %s", what, i + 1,
               Show(lines[i]).c_str());
    if (r.value_known) {
      std::string expected = RecordLine(r.lexnumber, r.id, r.typenumber, r.value);
      FUZZ_CHECK(lines[i] == expected, "%s record %zu is %s, expected %s", what, i + 1, Show(lines[i]).c_str(),
                 Show(expected).c_str());
    } else {
      bool fits_fields = false;
      // One matching split is enough, since TABs inside the id or value can make a line readable
      // in several ways.
      for (const RecordFields &f : fits)
        fits_fields |= f.lexnumber == r.lexnumber && f.id == r.id && f.typenumber == r.typenumber;
      FUZZ_CHECK(fits_fields, "%s record %zu is %s, expected number %d, id %s and type %d", what, i + 1,
                 Show(lines[i]).c_str(), r.lexnumber, Show(r.id).c_str(), r.typenumber);
    }
  }
}

// Drops marked regions along with the '#' pieces that open and close them; other '#' pieces
// outside a region are kept. Regions don't nest: each is closed by its own marker alone, and one
// left open drops everything to the end.
std::string FilterModel(std::string_view in) {
  std::string out;
  int region = 0;  // 0 outside, 1 opened by vorum_t_off, 2 by synopsys translate_off
  auto holds = [](std::string_view piece, const char *word) { return piece.find(word) != std::string_view::npos; };
  for (std::string_view piece : Pieces(in, 16383)) {
    if (piece[0] == '#') {
      if (region == 1) {
        if (holds(piece, "vorum_t_on")) region = 0;
        continue;
      }
      if (region == 2) {
        if (holds(piece, "synopsys") && holds(piece, "translate_on")) region = 0;
        continue;
      }
      if (holds(piece, "vorum_t_off"))
        region = 1;
      else if (holds(piece, "synopsys") && holds(piece, "translate_off"))
        region = 2;
    }
    // An opening piece has already set `region` here, so it is dropped as well; a closing piece
    // never gets this far because of the `continue` above.
    if (region == 0) out += piece;
  }
  return out;
}

// Tells whether `out` consists of whole pieces of `in`, in order, with any of them left out. An
// empty `out` passes, as position 0 stays reachable throughout.
bool IsPieceSubsequence(std::string_view out, std::string_view in, size_t cap) {
  // The positions of `out` that some choice of pieces so far reaches.
  std::vector<size_t> reach{0};
  for (std::string_view piece : Pieces(in, cap)) {
    // Starting from a copy keeps the choice of skipping this piece. With pieces A, B and C and
    // `out` equal to A followed by C, the end of A survives B and C then reaches the end.
    std::vector<size_t> next = reach;
    for (size_t p : reach)
      if (out.substr(p, piece.size()) == piece) next.push_back(p + piece.size());
    // Removing duplicates keeps the set no larger than the number of positions in `out`, and the
    // final binary search needs it sorted.
    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
    reach.swap(next);
  }
  return std::binary_search(reach.begin(), reach.end(), out.size());
}
