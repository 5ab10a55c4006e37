/*
 * Holds two independent judges of a scanner's raw token stream. ReferenceScan walks the input from
 * left to right, asks Longest for the winning rule at each position and writes the lines that rule
 * calls for, registering lexemes with the caller's model on the way. CheckStreamShape goes the
 * other way: it reads finished output line by line and moves a cursor through the input to show
 * that the lines account for it. The two share little more than the unknown-symbol prefix, the
 * blank test and the table helpers, so a mistake in the matching rules does not carry over to the
 * shape check.
 */
#include "common/stream_check.h"

#include <cstring>

#include "common/support.h"

namespace {

constexpr std::string_view kUnknownPrefix = "-1\tUnknown symbol!:\t";
constexpr size_t npos = std::string_view::npos;

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool IsPragmaComment(std::string_view comment) {  // from "--", without its LF
  size_t i = 2;
  while (i < comment.size() && (comment[i] == ' ' || comment[i] == '\t')) ++i;
  std::string_view rest = comment.substr(i);
  return StartsWithFolded(rest, "vorum") || StartsWithFolded(rest, "pragma") || StartsWithFolded(rest, "synopsys");
}

bool IsListClass(std::string_view cls) {
  static const char *const classes[] = {"integer_constant",        "integer_based_constant",
                                        "floating_point_constant", "floating_point_based_constant",
                                        "character_constant",      "string_constant",
                                        "bit_string_constant_bin", "bit_string_constant_oct",
                                        "bit_string_constant_hex", "identifier",
                                        "extended_identifier"};
  for (const char *c : classes)
    if (cls == c) return true;
  return false;
}

// ---- the reference scanner ----

struct Input {
  std::string_view s;
  // Past the end this gives -1, which every character class below rejects, so look-ahead needs no
  // bounds checks. The cast keeps bytes above 127 positive; as negative chars they would fail
  // Graphic.
  int at(size_t i) const { return i < s.size() ? static_cast<unsigned char>(s[i]) : -1; }
};

bool DigitU(int c) { return IsDigit(c) || c == '_'; }
bool HexU(int c) { return DigitU(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool OctU(int c) { return (c >= '0' && c <= '7') || c == '_'; }
bool BinU(int c) { return c == '0' || c == '1' || c == '_'; }
bool NameStart(int c) { return IsLetter(c) || c == '_'; }
bool NameChar(int c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
bool Graphic(int c) { return (c >= 0x20 && c <= 0x7e) || c >= 0x80; }
bool Blank(int c) { return c == ' ' || c == '\t'; }

// Ends at the end of the input only because the predicates reject -1. A new predicate must do so
// too, or the loop would not stop.
size_t Run(const Input &t, size_t p, bool (*pred)(int)) {
  size_t n = 0;
  while (pred(t.at(p + n))) ++n;
  return n;
}

// e, an optional sign (plus; or minus when `minus`), one or more digits or
// underscores: the length of that exponent at p, 0 when there is none.
size_t Exponent(const Input &t, size_t p, bool minus) {
  // With "e+" and no digit after it n is 0 and the whole exponent is refused, so the literal ends
  // before the "e" instead of taking half of it.
  if (t.at(p) != 'e' && t.at(p) != 'E') return 0;
  size_t sign = (t.at(p + 1) == '+' || (minus && t.at(p + 1) == '-')) ? 1 : 0;
  size_t n = Run(t, p + 1 + sign, DigitU);
  return n ? 1 + sign + n : 0;
}

struct Match {
  int rule = 0;
  size_t len = 0;
};

// The longest match at p; among rules matching that length the lowest one.
// `lf` is the index of the first LF at or after p (npos when there is none).
Match Longest(const Input &t, size_t p, size_t lf) {
  Match m;
  // Rules are offered in their order, so a tie keeps the lower rule.
  auto offer = [&m](int rule, size_t len) {
    // The strict comparison is what makes the lower rule win a tie. It holds only while the offers
    // below stay in ascending rule order.
    if (len > m.len) m = {rule, len};
  };
  const int c = t.at(p);
  // Underscores count as digits here, so "__1" fits both rule 1 and rule 34 with length 3 and
  // comes out as an integer constant, while "_a" is longer as a name.
  if (size_t d = Run(t, p, DigitU)) {
    offer(1, d);
    if (size_t e = Exponent(t, p + d, false)) offer(2, d + e);
    // Based literals need at least one digit between the marks. For "16#ff#e2" d is 2 and h is 2,
    // so rule 3 gets length 6, and the exponent of 2 bytes lifts rule 4 to 8.
    size_t h = t.at(p + d) == '#' ? Run(t, p + d + 1, HexU) : 0;
    if (h && t.at(p + d + 1 + h) == '#') {
      size_t len = d + h + 2;
      offer(3, len);
      if (size_t e = Exponent(t, p + len, false)) offer(4, len + e);
    }
    // Digits after the point may be missing, so "1." is a full match. Only this plain form passes
    // true for a minus sign: "1.5e-3" matches as 3 + 3 = 6 bytes, but "1e-3" stops after the "1".
    if (t.at(p + d) == '.') {
      size_t len = d + 1 + Run(t, p + d + 1, DigitU);
      offer(5, len);
      if (size_t e = Exponent(t, p + len, true)) offer(6, len + e);
    }
    if (h && t.at(p + d + 1 + h) == '.') {
      size_t g = Run(t, p + d + 2 + h, HexU);
      if (t.at(p + d + 2 + h + g) == '#') {
        // The 3 stands for the two '#' and the point: "2#1.1#" has d, h and g of 1 each and length
        // 6. The digits after the point may be missing here too.
        size_t len = d + h + g + 3;
        offer(7, len);
        if (size_t e = Exponent(t, p + len, false)) offer(8, len + e);
      }
    }
  }
  // Needs exactly three bytes, and the middle one may itself be a tick. For "'a'" this gives 3
  // against 2 from rule 30, so a quoted letter is a character and not an attribute.
  if (c == '\'' && Graphic(t.at(p + 1)) && t.at(p + 2) == '\'') offer(9, 3);
  if (c == '"') {
    // Inside the string a quotation mark may close it; a second one right
    // after makes the two a doubled quote and the string goes on.
    size_t i = p + 1;
    // Length up to the latest quote that could close the string, kept because the scan may run on
    // past it and fail. In "a""b with no closing quote, the doubled quote lets the scan go on to
    // the end, and the match falls back to the first 3 bytes.
    size_t last = 0;
    for (;;) {
      int b = t.at(i);
      if (b == -1 || b == '\n') break;
      if (b == '"') {
        last = i + 1 - p;
        if (t.at(i + 1) != '"') break;
        i += 2;
        continue;
      }
      ++i;
    }
    if (last) offer(10, last);
  }
  if (c == 'b' || c == 'B' || c == 'o' || c == 'O' || c == 'x' || c == 'X') {
    // The letter picks both the rule and the digit class. At least one digit must stand between
    // the quotes, so an empty pair gives no bit string and the letter is left to the name rule.
    int rule = (c == 'b' || c == 'B') ? 11 : (c == 'o' || c == 'O') ? 12 : 13;
    bool (*digit)(int) = rule == 11 ? BinU : rule == 12 ? OctU : HexU;
    size_t n = t.at(p + 1) == '"' ? Run(t, p + 2, digit) : 0;
    if (n && t.at(p + 2 + n) == '"') offer(rule, n + 3);
  }
  std::string_view rest = t.s.substr(p);
  if (StartsWithFolded(rest, "true")) offer(14, 4);
  if (StartsWithFolded(rest, "false")) offer(14, 5);
  // Keeps the longest reserved word that begins here, even when more letters follow. A longer name
  // then wins through rule 34 by length, and an exact word wins by its lower rule number.
  if (IsLetter(c)) {
    size_t word = 0;
    for (const char *w : kReservedWords)
      if (w[0] == Fold(static_cast<char>(c)) && StartsWithFolded(rest, w)) word = std::max(word, strlen(w));
    if (word) offer(15, word);
  }
  // A comment must have its LF. On a last line without one the two dashes come out as separate
  // special characters. As lf lies at or after p and blanks stop before it, lf - q cannot go below
  // zero.
  if (c == '-' && t.at(p + 1) == '-' && lf != npos) {
    size_t q = p + 2;
    while (Blank(t.at(q))) ++q;
    std::string_view head = t.s.substr(q, lf - q);
    if (StartsWithFolded(head, "vorum") || StartsWithFolded(head, "pragma") || StartsWithFolded(head, "synopsys"))
      offer(28, lf + 1 - p);
    offer(29, lf + 1 - p);
  }
  if (c == '\'' && NameStart(t.at(p + 1))) offer(30, 1 + Run(t, p + 1, NameChar));
  size_t name = NameStart(c) ? Run(t, p, NameChar) : 0;
  // Takes name, tick and parenthesis in one match. Otherwise, in a'('0'), the text after the name
  // would begin with '(' and be read as a character constant.
  if (name && t.at(p + name) == '\'' && t.at(p + name + 1) == '(') offer(31, name + 2);
  // The count of 19 leaves out the table's terminating zero, so a NUL byte is not taken as a
  // symbol.
  if (c >= 0 && memchr(kScannerSymbols, c, 19)) offer(32, 1);
  if (DoubleCharNumber(t.s.substr(p, 2)) > 0) offer(33, 2);
  if (name) offer(34, name);
  if (c == '\\') {
    // Elements are graphic bytes but the backslash, or two backslashes; a
    // backslash after at least one element may close the name.
    size_t i = p + 1;
    bool element = false;
    // Works as in the string rule: it remembers the latest possible closing backslash while the
    // scan tries for more. A name needs an element first, so two backslashes alone give no match
    // here and fall to rule 32 one by one.
    size_t last = 0;
    for (;;) {
      int b = t.at(i);
      if (b == '\\') {
        if (element) last = i + 1 - p;
        if (t.at(i + 1) != '\\') break;
        element = true;
        i += 2;
        continue;
      }
      if (!Graphic(b)) break;
      element = true;
      ++i;
    }
    if (last) offer(35, last);
  }
  if (size_t n = Run(t, p, Blank)) offer(36, n);
  if (c == '\n') offer(37, 1);
  // Any byte but LF matches at least this rule, so together with rule 37 each position inside the
  // input yields a length of 1 or more. As the last offer of length 1 it wins only when nothing
  // else matched.
  if (c != '\n' && c != -1) offer(38, 1);
  return m;
}

}  // namespace

// Registers lexemes in the order they stand in the input, and changes the caller's registry, so
// the numbers written depend on the counter and the entries it starts with.
std::string ReferenceScan(std::string_view in, std::string_view name, RegistryModel &registry) {
  std::string out;
  int line = 0;
  // Called once for each match that takes in an LF (rules 28, 29 and 37). Such a match ends at its
  // first LF, which keeps the count equal to the input's LFs.
  auto mark = [&] {
    ++line;
    out += "#line ";
    out += Decimal(line);
    out += '\t';
    out += name;
    out += '\n';
  };
  auto token = [&](int32_t number, const char *cls, std::string_view text) {
    out += Decimal(number);
    out += '\t';
    out += cls;
    out += ":\t";
    out += text;
    out += '\n';
  };
  // The registry sees each text as a C string: up to its first NUL.
  auto literal = [&](std::string_view text, int kind, const char *cls) {
    token(registry.Constant(CText(text), kind), cls, text);
  };
  Input t{in};
  size_t lf = in.find('\n');
  for (size_t p = 0; p < in.size();) {
    // Searches again only once the known LF lies behind p. This keeps the search linear over the
    // whole input, and after npos no further search is made.
    if (lf != npos && lf < p) lf = in.find('\n', p);
    Match m = Longest(t, p, lf);
    std::string_view text = in.substr(p, m.len);
    switch (m.rule) {
      case 1:
      case 2: literal(text, 1, "integer_constant"); break;
      case 3:
      case 4: literal(text, 2, "integer_based_constant"); break;
      case 5:
      // Kind 0 lies outside the kinds 1 to 10 that write a constant record, so both floating-point
      // classes only get a number.
      case 6: literal(text, 0, "floating_point_constant"); break;
      case 7:
      case 8: literal(text, 0, "floating_point_based_constant"); break;
      case 9: literal(text, 6, "character_constant"); break;
      case 10: literal(text, 8, "string_constant"); break;
      case 11: literal(text, 3, "bit_string_constant_bin"); break;
      case 12: literal(text, 4, "bit_string_constant_oct"); break;
      case 13: literal(text, 5, "bit_string_constant_hex"); break;
      case 14: literal(text, 9, "identifier"); break;
      case 15: token(ReservedWordNumber(text), "keyword", text); break;
      case 28:
        mark();
        out += "# ";
        // Drops the "--" but keeps the comment's own LF, which is why no line end is added here.
        out += text.substr(2);
        break;
      case 29:
      case 37: mark(); break;
      case 30:
        // The tick is written twice: as a token of its own and again at the front of the
        // identifier, which is also registered with it.
        token(104, "special_character", "'");
        token(registry.Identifier(text), "identifier", text);
        break;
      case 31: {
        // Only the name without its trailing tick and parenthesis is registered; those two bytes
        // have the fixed numbers 104 and 105.
        std::string_view head = text.substr(0, text.size() - 2);
        token(registry.Identifier(head), "identifier", head);
        token(104, "special_character", "'");
        token(105, "special_character", "(");
        break;
      }
      case 32: token(SpecialCharNumber(text[0]), "special_character", text); break;
      case 33: token(DoubleCharNumber(text), "double_char_symbol", text); break;
      case 34: token(registry.Identifier(text), "identifier", text); break;
      case 35: token(registry.Extended(text), "extended_identifier", text); break;
      case 36: break;
      case 38:
        out += kUnknownPrefix;
        out += text;
        out += '\n';
        break;
      default: FuzzFail("reference scanner: no rule matches at %zu", p);
    }
    p += m.len;
  }
  return out;
}

void CheckStreamShape(std::string_view in, std::string_view name, std::string_view out, bool list_from_201) {
  FUZZ_CHECK(out.empty() || out.back() == '\n', "the raw token stream does not end with a line end: %s",
             Show(out.substr(out.size() > 80 ? out.size() - 80 : 0)).c_str());
  std::vector<std::string_view> lines = Lines(out);
  size_t cur = 0;  // input position up to which the lines account for the input
  long long marks = 0;
  size_t tick_line = npos, tick_pos = 0;  // the last tick special character
  auto skip_blanks = [&] {
    while (cur < in.size() && Blank(static_cast<unsigned char>(in[cur]))) ++cur;
  };
  for (size_t li = 0; li < lines.size(); ++li) {
    std::string_view line = lines[li];
    if (StartsWith(line, "#line ")) {
      std::string_view rest = line.substr(6);
      size_t tab = rest.find('\t');
      long long number;
      FUZZ_CHECK(tab != npos && ParseInt(rest.substr(0, tab), &number), "line %zu: a malformed line mark %s", li + 1,
                 Show(line).c_str());
      FUZZ_CHECK(number == marks + 1, "line %zu: line mark %lld where %lld is due", li + 1, number, marks + 1);
      FUZZ_CHECK(rest.substr(tab + 1) == name, "line %zu: line mark names %s, not %s", li + 1,
                 Show(rest.substr(tab + 1)).c_str(), Show(name).c_str());
      ++marks;
      // Blanks leave no line in the output, so they are stepped over before each comparison with
      // the input.
      skip_blanks();
      FUZZ_CHECK(cur < in.size(), "line %zu: line mark %lld after the end of the input", li + 1, number);
      if (in[cur] == '\n') {
        ++cur;
        continue;
      }
      FUZZ_CHECK(in.substr(cur, 2) == "--", "line %zu: line mark %lld where the input holds %s", li + 1, number,
                 Show(in.substr(cur, 20)).c_str());
      size_t end = in.find('\n', cur);
      FUZZ_CHECK(end != npos, "line %zu: a comment without its LF gave line mark %lld", li + 1, number);
      std::string_view comment = in.substr(cur, end - cur);
      cur = end + 1;
      bool pragma_line = li + 1 < lines.size() && StartsWith(lines[li + 1], "# ");
      FUZZ_CHECK(pragma_line == IsPragmaComment(comment), "line %zu: comment %s %s a pragma comment line", li + 1,
                 Show(comment).c_str(), pragma_line ? "gave" : "did not give");
      if (pragma_line) {
        ++li;
        FUZZ_CHECK(lines[li].substr(2) == comment.substr(2), "line %zu: pragma comment line %s for the comment %s",
                   li + 1, Show(lines[li]).c_str(), Show(comment).c_str());
      }
      continue;
    }
    FUZZ_CHECK(line.empty() || line[0] != '#', "line %zu: %s is neither a line mark nor a pragma comment line", li + 1,
               Show(line).c_str());
    // Must come before the token-line parse, since this prefix would also split into a number, -1,
    // and a class name.
    if (StartsWith(line, kUnknownPrefix)) {
      std::string_view byte = line.substr(kUnknownPrefix.size());
      FUZZ_CHECK(byte.size() == 1, "line %zu: an unknown-symbol line with %s", li + 1, Show(byte).c_str());
      skip_blanks();
      FUZZ_CHECK(cur < in.size() && in[cur] == byte[0], "line %zu: unknown symbol %s where the input holds %s", li + 1,
                 Show(byte).c_str(), Show(in.substr(cur, 20)).c_str());
      ++cur;
      continue;
    }
    size_t tab1 = line.find('\t');
    size_t tab2 = tab1 == npos ? npos : line.find('\t', tab1 + 1);
    long long number;
    FUZZ_CHECK(tab2 != npos && ParseInt(line.substr(0, tab1), &number) && line[tab2 - 1] == ':' && tab2 > tab1 + 1,
               "line %zu: %s is no token line", li + 1, Show(line).c_str());
    // Leaves out the tab before and the colon after: in "1", tab, "ab:", tab, "x" the tabs are at
    // 1 and 5, so 5 - 1 - 2 = 2 bytes remain. Later tabs belong to the text.
    std::string_view cls = line.substr(tab1 + 1, tab2 - tab1 - 2);
    std::string_view text = line.substr(tab2 + 1);
    FUZZ_CHECK(!text.empty(), "line %zu: a token line without text", li + 1);
    if (cls == "keyword") {
      FUZZ_CHECK(number >= 1 && number <= 97, "line %zu: keyword number %lld", li + 1, number);
    } else if (cls == "special_character") {
      FUZZ_CHECK(number >= 101 && number <= 132, "line %zu: special character number %lld", li + 1, number);
    } else if (cls == "double_char_symbol") {
      FUZZ_CHECK(number >= 166 && number <= 172, "line %zu: double-character symbol number %lld", li + 1, number);
    } else {
      FUZZ_CHECK(IsListClass(cls), "line %zu: unknown class %s", li + 1, Show(cls).c_str());
      FUZZ_CHECK(!list_from_201 || number >= 201, "line %zu: %s number %lld", li + 1, Show(cls).c_str(), number);
    }
    if (cls == "identifier" && text[0] == '\'') {
      // An attribute designator: its tick was the line before, and the text
      // repeats that tick.
      FUZZ_CHECK(tick_line + 1 == li, "line %zu: attribute %s without its tick line", li + 1, Show(text).c_str());
      FUZZ_CHECK(in.substr(tick_pos, text.size()) == text, "line %zu: attribute %s where the input holds %s", li + 1,
                 Show(text).c_str(), Show(in.substr(tick_pos, 20)).c_str());
      // Counts from the tick, not from cur, because the tick has been passed already. In "a'event"
      // cur is 2 after the tick, and 1 + 6 puts it at 7.
      cur = tick_pos + text.size();
      continue;
    }
    skip_blanks();
    FUZZ_CHECK(in.substr(cur, text.size()) == text, "line %zu: token %s where the input holds %s", li + 1,
               Show(text).c_str(), Show(in.substr(cur, 20)).c_str());
    if (cls == "special_character" && text == "'") {
      tick_line = li;
      tick_pos = cur;
    }
    cur += text.size();
  }
  skip_blanks();
  // Only blanks may remain at the end; any other leftover byte means the scanner lost part of the
  // input.
  FUZZ_CHECK(cur == in.size(), "the raw token stream accounts for the input only up to %zu of %zu: %s", cur, in.size(),
             Show(in.substr(cur, 40)).c_str());
  long long lfs = 0;
  for (char c : in) lfs += c == '\n';
  FUZZ_CHECK(marks == lfs, "%lld line marks for %lld LF", marks, lfs);
}
