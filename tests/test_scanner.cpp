// The token rules of the scanner: which rule wins where several could, what
// each action writes, and how line ends become line marks.
//
// Every scan here starts on an empty lexeme list, so the lexemes that get
// registered are numbered 201, 202, ... in the order they are first met and
// the expected lines can be written down by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "passes/passes.h"
#include "pipeline/chunk.h"
#include "platform/textio.h"
#include "registry/lexeme_cache.h"
#include "registry/lexutils.h"
#include "scanner/unit_scan.h"
#include "tests/test_support.h"

using namespace std::string_literals;

namespace {

// A stream that collects everything written to it.
struct Sink {
  // Both fields are filled in by open_memstream and are settled only once the stream has been
  // closed or flushed. The buffer belongs to this struct, which frees it in the destructor.
  char *data = nullptr;
  size_t size = 0;
  // This must stay declared below data and size. Members are initialised in declaration order, so
  // the two initialisers above would otherwise run after open_memstream had been given their
  // addresses.
  FILE *f = open_memstream(&data, &size);
  Sink() = default;
  // The stream keeps the addresses of this object's data and size, and the destructor closes and
  // frees, so a copy would write to the wrong object and release everything twice.
  Sink(const Sink &) = delete;
  Sink &operator=(const Sink &) = delete;
  ~Sink() {
    // Take leaves f null, so a stream that has been taken is not closed a second time.
    if (f) fclose(f);
    // The buffer is freed after the close, because fclose may still write to it or move it.
    free(data);
  }
  // Closing the stream is what makes data and size final, so this can be called once per Sink; a
  // second call would hand a null pointer to fclose.
  std::string Take() {
    fclose(f);
    f = nullptr;
    // Built from pointer and length, so NUL bytes in the output survive.
    return std::string(data, size);
  }
};

struct Scanned {
  std::string out;     // the raw token stream
  std::string ids;     // identifier-file lines written during the scan
  std::string consts;  // constant records written during the scan
};

void EmptyRegistry() {
  ResetLexemeList(0);
  idfile = nullptr;
  consfile = nullptr;
}

// Scans `input` (bytes as they are) on the registry as it stands.
Scanned ScanOn(std::string_view input, const char *name = "t.vhd", int first_line = 0) {
  // Each of the three outputs gets its own sink, so a test can check the token lines, the
  // identifier lines and the constant records separately.
  Sink out, ids, consts;
  idfile = StdioStream(ids.f);
  consfile = StdioStream(consts.f);
  input_file_info.line = first_line;
  // snprintf cuts a name that is too long for the buffer and still ends it with a NUL.
  snprintf(input_file_info.name, sizeof input_file_info.name, "%s", name);
  // fmemopen refuses an empty buffer on some C libraries.
  FILE *in = input.empty() ? tmpfile() : fmemopen(const_cast<char *>(input.data()), input.size(), "rb");
  // A fatal ASSERT cannot be used here, since it needs a function that returns void.
  EXPECT_NE(in, nullptr);
  yyin = in;
  yyout = out.f;
  EXPECT_EQ(VHDLscanner(), 0);
  fclose(in);
  // The globals are cleared so that they do not go on pointing at the closed input and at a sink
  // that ends with this function.
  yyin = yyout = nullptr;
  // The wrappers are closed before Take closes the FILEs beneath them. The reverse order would
  // leave them holding streams that are already gone.
  CloseTextStream(idfile);
  CloseTextStream(consfile);
  idfile = consfile = nullptr;
  Scanned r;
  r.out = out.Take();
  r.ids = ids.Take();
  r.consts = consts.Take();
  return r;
}

// Starts every scan at number 201, which is what lets each case spell out its numbers without
// regard to the cases before it.
Scanned ScanFresh(std::string_view input) {
  EmptyRegistry();
  return ScanOn(input);
}

std::string Scan(std::string_view input) { return ScanFresh(input).out; }

// The input shown in a failure message with its unprintable bytes escaped.
std::string Shown(std::string_view s) {
  std::string r;
  // The bytes are read as unsigned, so 0xff prints as \xff; as a negative char it would fail the
  // range test differently and widen to more digits.
  for (unsigned char c : s) {
    if (c == '\n') {
      r += "\\n";
    } else if (c == '\t') {
      r += "\\t";
    } else if (c < 0x20 || c >= 0x7f) {
      // The longest text is a backslash, an x, two hex digits and the NUL, five bytes in all.
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02x", c);
      r += buf;
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

std::string Mark(int n, const char *name = "t.vhd") { return "#line " + std::to_string(n) + "\t" + name + "\n"; }

// Puts an LF after each line, the last included, so the result can be joined directly to a Mark;
// an empty list gives an empty string.
std::string Lines(const std::vector<std::string> &lines) {
  std::string s;
  for (const auto &l : lines) s += l + "\n";
  return s;
}

// One source line: the input is `line` and its LF; the output is `tokens`
// followed by the line mark of line 1.
struct LineCase {
  std::string line;
  std::vector<std::string> tokens;
};

void CheckLineCases(const std::vector<LineCase> &cases) {
  for (const auto &c : cases)
    EXPECT_EQ(Scan(c.line + "\n"), Lines(c.tokens) + Mark(1)) << "source line: " << Shown(c.line);
}

// A whole input and the whole output.
struct TextCase {
  std::string input;
  std::string output;
};

// Takes the input exactly as given, with no LF added, so it can hold several lines or stop in the
// middle of one.
void CheckTextCases(const std::vector<TextCase> &cases) {
  for (const auto &c : cases) EXPECT_EQ(Scan(c.input), c.output) << "input: " << Shown(c.input);
}

// The characters of the one-character symbol rule with their numbers.
const struct {
  // The numbers do not run on without gaps: the two brackets and the backslash have 125 to 127,
  // and the bar has 119. They are therefore written out and not counted from the position.
  char c;
  int number;
} kSpecialCharacters[19] = {{'&', 103}, {'\'', 104}, {'(', 105},  {')', 106}, {'*', 107}, {'+', 108}, {',', 109},
                            {'-', 110}, {'.', 111},  {'/', 112},  {':', 113}, {';', 114}, {'<', 115}, {'=', 116},
                            {'>', 117}, {'[', 125},  {'\\', 126}, {']', 127}, {'|', 119}};

std::string Upper(std::string s) {
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char &c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// The longest match decides. An underscore counts as a digit, so "_e0" is a number with an
// exponent, while "_e" has no exponent digits and the two-byte name beats the one-byte number "_".
// An integer's exponent may have a plus but no minus: "1E-5" falls back to 1, then E, the minus
// and 5. A number takes one exponent, so "1e5e5" splits into 1e5 and e5.
TEST(ScannerNumbers, DigitRunsAndExponentsAgainstNames) {
  CheckLineCases({
      {"_", {"201\tinteger_constant:\t_"}},
      {"_0", {"201\tinteger_constant:\t_0"}},
      {"1__2", {"201\tinteger_constant:\t1__2"}},
      {"_e0", {"201\tinteger_constant:\t_e0"}},
      {"1_e_5", {"201\tinteger_constant:\t1_e_5"}},
      {"1e_", {"201\tinteger_constant:\t1e_"}},
      {"_e", {"201\tidentifier:\t_e"}},
      {"_x", {"201\tidentifier:\t_x"}},
      {"a_", {"201\tidentifier:\ta_"}},
      {"ab__c_", {"201\tidentifier:\tab__c_"}},
      {"x1", {"201\tidentifier:\tx1"}},
      {"e5", {"201\tidentifier:\te5"}},
      {"1x", {"201\tinteger_constant:\t1", "202\tidentifier:\tx"}},
      {"1end", {"201\tinteger_constant:\t1", "24\tkeyword:\tend"}},
      {"1e5", {"201\tinteger_constant:\t1e5"}},
      {"1E+5", {"201\tinteger_constant:\t1E+5"}},
      {"1e5e5", {"201\tinteger_constant:\t1e5", "202\tidentifier:\te5"}},
      {"1E-5",
       {"201\tinteger_constant:\t1", "202\tidentifier:\tE", "110\tspecial_character:\t-", "203\tinteger_constant:\t5"}},
      {"1e", {"201\tinteger_constant:\t1", "202\tidentifier:\te"}},
      {"1e ", {"201\tinteger_constant:\t1", "202\tidentifier:\te"}},
      {"1e+", {"201\tinteger_constant:\t1", "202\tidentifier:\te", "108\tspecial_character:\t+"}},
  });
}

// A digit is needed before the point but not after it: "1." and "2#1.#" are reals, "16#.F#" falls
// apart. A minus in the exponent is taken for plain reals such as "1.5e-3", but not after a
// closing #, where "e-2" becomes three tokens. Without the closing #, only the digits before the
// first # are a number; that # is then an unknown symbol.
TEST(ScannerNumbers, RealAndBasedLiterals) {
  CheckLineCases({
      {"1.", {"201\tfloating_point_constant:\t1."}},
      {"1.5", {"201\tfloating_point_constant:\t1.5"}},
      {"1.5e-3", {"201\tfloating_point_constant:\t1.5e-3"}},
      {"1.5E+3", {"201\tfloating_point_constant:\t1.5E+3"}},
      {"1.e5", {"201\tfloating_point_constant:\t1.e5"}},
      {"1.5e", {"201\tfloating_point_constant:\t1.5", "202\tidentifier:\te"}},
      {"1.2.3", {"201\tfloating_point_constant:\t1.2", "111\tspecial_character:\t.", "202\tinteger_constant:\t3"}},
      {"16#ff#", {"201\tinteger_based_constant:\t16#ff#"}},
      {"1_6#a_B#", {"201\tinteger_based_constant:\t1_6#a_B#"}},
      {"2#12#", {"201\tinteger_based_constant:\t2#12#"}},  // digits are not held against the base
      {"16#ff#e2", {"201\tinteger_based_constant:\t16#ff#e2"}},
      {"16#FF#E+2", {"201\tinteger_based_constant:\t16#FF#E+2"}},
      {"16#ff#e-2",
       {"201\tinteger_based_constant:\t16#ff#", "202\tidentifier:\te", "110\tspecial_character:\t-",
        "203\tinteger_constant:\t2"}},
      {"16#ff", {"201\tinteger_constant:\t16", "-1\tUnknown symbol!:\t#", "202\tidentifier:\tff"}},
      {"16#", {"201\tinteger_constant:\t16", "-1\tUnknown symbol!:\t#"}},
      {"16##", {"201\tinteger_constant:\t16", "-1\tUnknown symbol!:\t#", "-1\tUnknown symbol!:\t#"}},
      {"2#1.1#E+3", {"201\tfloating_point_based_constant:\t2#1.1#E+3"}},
      {"2#1.#", {"201\tfloating_point_based_constant:\t2#1.#"}},
      {"2#1.#e1", {"201\tfloating_point_based_constant:\t2#1.#e1"}},
      {"16#F.F#E-2",
       {"201\tfloating_point_based_constant:\t16#F.F#", "202\tidentifier:\tE", "110\tspecial_character:\t-",
        "203\tinteger_constant:\t2"}},
      {"16#.F#",
       {"201\tinteger_constant:\t16", "-1\tUnknown symbol!:\t#", "111\tspecial_character:\t.", "202\tidentifier:\tF",
        "-1\tUnknown symbol!:\t#"}},
  });
}

// At a tick the longest match decides again. In "c'a'b" the literal 'a' has three bytes and beats
// the attribute 'a with two. An attribute match writes two lines, the tick alone and then the name
// with its tick still on; a name followed by a tick and a parenthesis writes three. That head is
// also longer than a keyword, which is why "end'(" gives an identifier. Control bytes and 0x7f are
// not accepted between two ticks, while 0x80 to 0xff are.
TEST(ScannerTicks, CharacterLiteralAttributeQualifiedExpressionOrPlainTick) {
  CheckLineCases({
      {"'a'", {"201\tcharacter_constant:\t'a'"}},
      {"' '", {"201\tcharacter_constant:\t' '"}},
      {"'''", {"201\tcharacter_constant:\t'''"}},
      {"''''", {"201\tcharacter_constant:\t'''", "104\tspecial_character:\t'"}},
      {"''", {"104\tspecial_character:\t'", "104\tspecial_character:\t'"}},
      {"'\"'", {"201\tcharacter_constant:\t'\"'"}},
      {"'\\'", {"201\tcharacter_constant:\t'\\'"}},
      {"'\x80'", {"201\tcharacter_constant:\t'\x80'"}},
      {"'\xff'", {"201\tcharacter_constant:\t'\xff'"}},
      {"'\t'", {"104\tspecial_character:\t'", "104\tspecial_character:\t'"}},
      {"'\x01'", {"104\tspecial_character:\t'", "-1\tUnknown symbol!:\t\x01", "104\tspecial_character:\t'"}},
      {"'\x7f'", {"104\tspecial_character:\t'", "-1\tUnknown symbol!:\t\x7f", "104\tspecial_character:\t'"}},
      {"c'a'b", {"201\tidentifier:\tc", "202\tcharacter_constant:\t'a'", "203\tidentifier:\tb"}},
      {"s'high-1",
       {"201\tidentifier:\ts", "104\tspecial_character:\t'", "202\tidentifier:\t'high", "110\tspecial_character:\t-",
        "203\tinteger_constant:\t1"}},
      {"s'HIGH", {"201\tidentifier:\ts", "104\tspecial_character:\t'", "202\tidentifier:\t'HIGH"}},
      {"'a", {"104\tspecial_character:\t'", "201\tidentifier:\t'a"}},
      {"a'b", {"201\tidentifier:\ta", "104\tspecial_character:\t'", "202\tidentifier:\t'b"}},
      {"a'_b", {"201\tidentifier:\ta", "104\tspecial_character:\t'", "202\tidentifier:\t'_b"}},
      {"a'bc'",
       {"201\tidentifier:\ta", "104\tspecial_character:\t'", "202\tidentifier:\t'bc", "104\tspecial_character:\t'"}},
      {"a''b",
       {"201\tidentifier:\ta", "104\tspecial_character:\t'", "104\tspecial_character:\t'", "202\tidentifier:\t'b"}},
      {"x'('a')",
       {"201\tidentifier:\tx", "104\tspecial_character:\t'", "105\tspecial_character:\t(",
        "202\tcharacter_constant:\t'a'", "106\tspecial_character:\t)"}},
      {"x'range'(",
       {"201\tidentifier:\tx", "104\tspecial_character:\t'", "202\tidentifier:\t'range", "104\tspecial_character:\t'",
        "105\tspecial_character:\t("}},
      {"x''", {"201\tidentifier:\tx", "104\tspecial_character:\t'", "104\tspecial_character:\t'"}},
      // The qualified-expression head is longer than the name, so it takes
      // the tick that would otherwise open the character literal '('.
      {"c'('",
       {"201\tidentifier:\tc", "104\tspecial_character:\t'", "105\tspecial_character:\t(",
        "104\tspecial_character:\t'"}},
      {"_x'('",
       {"201\tidentifier:\t_x", "104\tspecial_character:\t'", "105\tspecial_character:\t(",
        "104\tspecial_character:\t'"}},
      {"end'(", {"201\tidentifier:\tend", "104\tspecial_character:\t'", "105\tspecial_character:\t("}},
      {"TRUE'(", {"201\tidentifier:\tTRUE", "104\tspecial_character:\t'", "105\tspecial_character:\t("}},
      // The head's name is registered without its tick, the attribute with it.
      {"x'(x",
       {"201\tidentifier:\tx", "104\tspecial_character:\t'", "105\tspecial_character:\t(", "201\tidentifier:\tx"}},
      {"x'x", {"201\tidentifier:\tx", "104\tspecial_character:\t'", "202\tidentifier:\t'x"}},
  });
}

// A doubled quote stays inside the string. For "ab"" the longest closed form is "ab", and the
// quote left over is unknown. A backslash has no special meaning, so it does not protect a quote
// after it. Control bytes and NUL are taken as they are. Cases with a NUL carry the s suffix on
// both input and expected text; a plain literal would be cut at the NUL when turned into a string.
TEST(ScannerLiterals, StringLiterals) {
  CheckLineCases({
      {"\"ab\"", {"201\tstring_constant:\t\"ab\""}},
      {"\"\"", {"201\tstring_constant:\t\"\""}},
      {"\"ab\"\"c\"", {"201\tstring_constant:\t\"ab\"\"c\""}},
      {"\"a\"\"\"", {"201\tstring_constant:\t\"a\"\"\""}},
      {"\"ab\"\"", {"201\tstring_constant:\t\"ab\"", "-1\tUnknown symbol!:\t\""}},
      {"\"abc", {"-1\tUnknown symbol!:\t\"", "201\tidentifier:\tabc"}},
      {"\"", {"-1\tUnknown symbol!:\t\""}},
      {"\"a--b\"", {"201\tstring_constant:\t\"a--b\""}},
      {"\"--\"", {"201\tstring_constant:\t\"--\""}},
      {"\"a\" -- \"b\"", {"201\tstring_constant:\t\"a\""}},
      // The rest of the line after an unterminated string is ordinary text,
      // its comment included.
      {"\"a -- b", {"-1\tUnknown symbol!:\t\"", "201\tidentifier:\ta"}},
      {"\"'a'\"", {"201\tstring_constant:\t\"'a'\""}},
      {"\"\\a\\\"", {"201\tstring_constant:\t\"\\a\\\""}},
      {"\"a\tb\"", {"201\tstring_constant:\t\"a\tb\""}},
      {"\"\t\"", {"201\tstring_constant:\t\"\t\""}},
      {"\"\x01\x1f\x7f\r\x1a\"", {"201\tstring_constant:\t\"\x01\x1f\x7f\r\x1a\""}},
      {"\"\x80\xfe\xff\"", {"201\tstring_constant:\t\"\x80\xfe\xff\""}},
      {"\"a\0b\""s, {"201\tstring_constant:\t\"a\0b\""s}},
      {"\"\0\""s, {"201\tstring_constant:\t\"\0\""s}},
      // NUL and the byte 0x01 side by side keep their own values.
      {"\"\1\0\1\0\0\1\""s, {"201\tstring_constant:\t\"\1\0\1\0\0\1\""s}},
  });
}

// The letter must stand directly before the quote, and there must be at least one digit or
// underscore, all valid for the base. If any of this fails, the letter is a name and the quoted
// part an ordinary string: b"012" gives b and "012", because 2 is no binary digit. With no closing
// quote the string fails too, and the quote is an unknown symbol.
TEST(ScannerLiterals, BitStringLiteralsAndTheirFailureForms) {
  CheckLineCases({
      {"B\"1_0\"", {"201\tbit_string_constant_bin:\tB\"1_0\""}},
      {"b\"_\"", {"201\tbit_string_constant_bin:\tb\"_\""}},
      {"b\"0101\"", {"201\tbit_string_constant_bin:\tb\"0101\""}},
      {"O\"17\"", {"201\tbit_string_constant_oct:\tO\"17\""}},
      {"o\"0_7\"", {"201\tbit_string_constant_oct:\to\"0_7\""}},
      {"X\"fF_0\"", {"201\tbit_string_constant_hex:\tX\"fF_0\""}},
      {"x\"09aF\"", {"201\tbit_string_constant_hex:\tx\"09aF\""}},
      {"B\"\"", {"201\tidentifier:\tB", "202\tstring_constant:\t\"\""}},
      {"b\"012\"", {"201\tidentifier:\tb", "202\tstring_constant:\t\"012\""}},
      {"b\"1 0\"", {"201\tidentifier:\tb", "202\tstring_constant:\t\"1 0\""}},
      {"o\"8\"", {"201\tidentifier:\to", "202\tstring_constant:\t\"8\""}},
      {"x\"fg\"", {"201\tidentifier:\tx", "202\tstring_constant:\t\"fg\""}},
      {"x\"\"", {"201\tidentifier:\tx", "202\tstring_constant:\t\"\""}},
      {"d\"1\"", {"201\tidentifier:\td", "202\tstring_constant:\t\"1\""}},
      {"ab\"1\"", {"201\tidentifier:\tab", "202\tstring_constant:\t\"1\""}},
      {"B \"1\"", {"201\tidentifier:\tB", "202\tstring_constant:\t\"1\""}},
      {"b\"1", {"201\tidentifier:\tb", "-1\tUnknown symbol!:\t\"", "202\tinteger_constant:\t1"}},
      {"B\"1\"\"", {"201\tbit_string_constant_bin:\tB\"1\"", "-1\tUnknown symbol!:\t\""}},
  });
}

// A doubled backslash stays inside the name, so four backslashes are one identifier, while two
// have nothing between them and are two symbols. Unlike a string, the name cannot hold a tab or
// another control byte: one of these breaks it up into a symbol and plain names. The literal with
// \x01 is written in two pieces because the b after it is a hex digit and would be read into the
// escape.
TEST(ScannerNames, ExtendedIdentifiers) {
  CheckLineCases({
      {"\\a\\", {"201\textended_identifier:\t\\a\\"}},
      {"\\\\\\\\", {"201\textended_identifier:\t\\\\\\\\"}},
      {"\\\\", {"126\tspecial_character:\t\\", "126\tspecial_character:\t\\"}},
      {"\\", {"126\tspecial_character:\t\\"}},
      {"\\a\\\\b\\", {"201\textended_identifier:\t\\a\\\\b\\"}},
      {"\\a\\\\", {"201\textended_identifier:\t\\a\\", "126\tspecial_character:\t\\"}},
      {"\\a\\b\\", {"201\textended_identifier:\t\\a\\", "202\tidentifier:\tb", "126\tspecial_character:\t\\"}},
      {"\\abc", {"126\tspecial_character:\t\\", "201\tidentifier:\tabc"}},
      {"\\a b\\", {"201\textended_identifier:\t\\a b\\"}},
      {"\\\"--\\", {"201\textended_identifier:\t\\\"--\\"}},
      {"\\\x80\xff\\", {"201\textended_identifier:\t\\\x80\xff\\"}},
      {"\\a\tb\\",
       {"126\tspecial_character:\t\\", "201\tidentifier:\ta", "202\tidentifier:\tb", "126\tspecial_character:\t\\"}},
      {"\\a\x01"
       "b\\",
       {"126\tspecial_character:\t\\", "201\tidentifier:\ta", "-1\tUnknown symbol!:\t\x01", "202\tidentifier:\tb",
        "126\tspecial_character:\t\\"}},
  });
}

TEST(ScannerNames, EveryReservedWordGivesItsNumberInAnyCase) {
  // A word's token number is its place in kReservedWords plus one, so the order of that table is
  // part of what is checked here.
  for (int i = 0; i < 97; ++i) {
    std::string lower = kReservedWords[i];
    std::string upper = Upper(lower);
    // Only the first letter is raised, "end" becoming "End". The token line must show the word as
    // it was written, whatever its case.
    std::string capital = upper.substr(0, 1) + lower.substr(1);
    for (const std::string &word : {upper, capital, lower})
      EXPECT_EQ(Scan(word + "\n"), std::to_string(i + 1) + "\tkeyword:\t" + word + "\n" + Mark(1)) << word;
  }
}

// A longer name beats the reserved word inside it: "end_" matches four bytes as a name against
// three as a keyword. At equal length the keyword wins, as "end" shows. A symbol ends the word, so
// "end.all" holds two keywords.
TEST(ScannerNames, ReservedWordsOnlyAsWholeNames) {
  CheckLineCases({
      {"ENTITY Entity entity", {"25\tkeyword:\tENTITY", "25\tkeyword:\tEntity", "25\tkeyword:\tentity"}},
      {"signal shared", {"76\tkeyword:\tsignal", "77\tkeyword:\tshared"}},
      {"end_", {"201\tidentifier:\tend_"}},
      {"ENDx", {"201\tidentifier:\tENDx"}},
      {"end1", {"201\tidentifier:\tend1"}},
      {"_end", {"201\tidentifier:\t_end"}},
      {"endend", {"201\tidentifier:\tendend"}},
      {"truex", {"201\tidentifier:\ttruex"}},
      {"FALSE_", {"201\tidentifier:\tFALSE_"}},
      {"in1", {"201\tidentifier:\tin1"}},
      {"xor2", {"201\tidentifier:\txor2"}},
      {"en", {"201\tidentifier:\ten"}},
      {"end;", {"24\tkeyword:\tend", "114\tspecial_character:\t;"}},
      {"end.all", {"24\tkeyword:\tend", "111\tspecial_character:\t.", "5\tkeyword:\tall"}},
  });
}

TEST(ScannerNames, TrueAndFalseAreBooleanLiterals) {
  // Both spellings of a word share one number, and the registry lines are written at the first
  // meeting only, with the spelling met first. Four tokens therefore give two identifier lines and
  // two records.
  Scanned r = ScanFresh("true TRUE False false\n");
  EXPECT_EQ(r.out, Lines({"201\tidentifier:\ttrue", "201\tidentifier:\tTRUE", "202\tidentifier:\tFalse",
                          "202\tidentifier:\tfalse"}) +
                       Mark(1));
  // The identifier file counts from 1, so its number is the token's number less 200.
  EXPECT_EQ(r.ids, "1\ttrue\n2\tFalse\n");
  // The type number 204 and the one-digit value show kind code 9.
  EXPECT_EQ(r.consts, "201\ttrue\t204\t5\t0\t1\t0\t0\t1\n202\tFalse\t204\t5\t0\t1\t0\t0\t0\n");
}

// The kind code each literal rule hands to the registry, seen through the
// constant record it selects (reals and names have none).
TEST(ScannerLiterals, EachLiteralRulePassesItsKindCode) {
  // Integer values are written as 32 binary digits. With 29 zeros in front, "111" is 7 and "101"
  // is 2#101#; 1e1 is ten, whose four digits "1010" need 28 zeros.
  const std::string zeros29(29, '0');
  struct {
    std::string line, ids, consts;
  } cases[] = {
      {"7", "1\t7\n", "201\t7\t201\t5\t0\t32\t0\t31\t" + zeros29 + "111\n"},
      {"1e1", "1\t1e1\n", "201\t1e1\t201\t5\t0\t32\t0\t31\t" + std::string(28, '0') + "1010\n"},
      {"2#101#", "1\t2#101#\n", "201\t2#101#\t201\t5\t0\t32\t0\t31\t" + zeros29 + "101\n"},
      {"1.5", "1\t1.5\n", ""},
      {"1.5e2", "1\t1.5e2\n", ""},
      {"2#1.1#", "1\t2#1.1#\n", ""},
      {"2#1.1#e1", "1\t2#1.1#e1\n", ""},
      {"'a'", "1\t'a'\n", "201\t'a'\t205\t5\t0\t3\t0\t2\t'a'\n"},
      {"\"ab\"", "1\t\"ab\"\n", "201\t\"ab\"\t206\t5\t0\t2\t0\t1\tab\n"},
      {"B\"1\"", "1\tB\"1\"\n", "201\tB\"1\"\t203\t5\t0\t1\t0\t0\t1\n"},
      {"O\"1\"", "1\tO\"1\"\n", "201\tO\"1\"\t203\t5\t0\t3\t0\t2\t001\n"},
      {"X\"1\"", "1\tX\"1\"\n", "201\tX\"1\"\t203\t5\t0\t4\t0\t3\t0001\n"},
      {"true", "1\ttrue\n", "201\ttrue\t204\t5\t0\t1\t0\t0\t1\n"},
      {"abc", "1\tabc\n", ""},
      {"end", "", ""},
      {"x'high", "1\tx\n2\t'high\n", ""},
      {"x'(", "1\tx\n", ""},
      {"\\a\\", "1\t\\a\\\n", ""},
      {"; <= #", "", ""},
  };
  // Each case is scanned on an empty list, so its record, if it has one, starts with 201. Keywords
  // and symbols leave both texts empty, since they are not registered; in "x'(" the name alone is.
  for (const auto &c : cases) {
    Scanned r = ScanFresh(c.line + "\n");
    EXPECT_EQ(r.ids, c.ids) << c.line;
    EXPECT_EQ(r.consts, c.consts) << c.line;
  }
}

// Each symbol stands alone before the LF, so no two-character symbol, literal or comment can take
// it first.
TEST(ScannerSymbols, EverySpecialCharacter) {
  for (const auto &s : kSpecialCharacters) {
    std::string c(1, s.c);
    EXPECT_EQ(Scan(c + "\n"), std::to_string(s.number) + "\tspecial_character:\t" + c + "\n" + Mark(1)) << c;
  }
}

// Matching runs from left to right and takes the longer symbol where it can: "<=>" is "<=" and
// then ">", while in "<<=" the first "<" has no partner and "<=" follows. A blank between the two
// characters keeps them apart.
TEST(ScannerSymbols, DoubleCharacterSymbolsAndTheirNeighbours) {
  CheckLineCases({
      {"=>", {"166\tdouble_char_symbol:\t=>"}},
      {"**", {"167\tdouble_char_symbol:\t**"}},
      {":=", {"168\tdouble_char_symbol:\t:="}},
      {"/=", {"169\tdouble_char_symbol:\t/="}},
      {">=", {"170\tdouble_char_symbol:\t>="}},
      {"<=", {"171\tdouble_char_symbol:\t<="}},
      {"<>", {"172\tdouble_char_symbol:\t<>"}},
      {"***", {"167\tdouble_char_symbol:\t**", "107\tspecial_character:\t*"}},
      {"<=>", {"171\tdouble_char_symbol:\t<=", "117\tspecial_character:\t>"}},
      {"!=", {"-1\tUnknown symbol!:\t!", "116\tspecial_character:\t="}},
      {"==", {"116\tspecial_character:\t=", "116\tspecial_character:\t="}},
      {"=<", {"116\tspecial_character:\t=", "115\tspecial_character:\t<"}},
      {"<<=", {"115\tspecial_character:\t<", "171\tdouble_char_symbol:\t<="}},
      {":==", {"168\tdouble_char_symbol:\t:=", "116\tspecial_character:\t="}},
      {"< =", {"115\tspecial_character:\t<", "116\tspecial_character:\t="}},
      {"-=", {"110\tspecial_character:\t-", "116\tspecial_character:\t="}},
      {"a<=b", {"201\tidentifier:\ta", "171\tdouble_char_symbol:\t<=", "202\tidentifier:\tb"}},
  });
}

TEST(ScannerSymbols, UnknownBytesAreWrittenAsTheyAre) {
  // The quote belongs here because a single one before the line end opens no string. CR is also an
  // unknown byte to the scanner, not part of a line end.
  const unsigned char bytes[] = {'!',  '#',  '$',  '%',  '?',  '^',  '{',  '}',  '~',  '@',  '`',  '"',  '\r',
                                 0x00, 0x01, 0x08, 0x0b, 0x0c, 0x1a, 0x1b, 0x1f, 0x7f, 0x80, 0xa0, 0xfe, 0xff};
  for (unsigned char b : bytes) {
    // Built with a count of one so that the byte 0x00 gives a string of length one and not an
    // empty one.
    std::string c(1, static_cast<char>(b));
    EXPECT_EQ(Scan(c + "\n"), "-1\tUnknown symbol!:\t" + c + "\n" + Mark(1)) << Shown(c);
  }
  // An unknown byte also ends the name before it, so the names on its two sides become separate
  // lexemes. The cases with a NUL need the s suffix to keep it.
  CheckLineCases({
      {"a!b", {"201\tidentifier:\ta", "-1\tUnknown symbol!:\t!", "202\tidentifier:\tb"}},
      {"a\rb", {"201\tidentifier:\ta", "-1\tUnknown symbol!:\t\r", "202\tidentifier:\tb"}},
      {"a\0b"s, {"201\tidentifier:\ta", "-1\tUnknown symbol!:\t\0"s, "202\tidentifier:\tb"}},
      {"a\r", {"201\tidentifier:\ta", "-1\tUnknown symbol!:\t\r"}},
  });
}

TEST(ScannerComments, OrdinaryAndPragmaComments) {
  CheckTextCases({
      {"-- hello\n", Mark(1)},
      {"--\n", Mark(1)},
      {"---x\n", Mark(1)},
      {"----\n", Mark(1)},
      {"-- x pragma\n", Mark(1)},
      {"-- vorun\n", Mark(1)},
      {"-- prag ma\n", Mark(1)},
      {"---pragma x\n", Mark(1)},  // a third minus sign is no blank
      {"-- pragma translate_off\n", Mark(1) + "#  pragma translate_off\n"},
      {"--pragma x\n", Mark(1) + "# pragma x\n"},
      {"--\tSynopsys translate_off\n", Mark(1) + "# \tSynopsys translate_off\n"},
      {"-- VORUM on\n", Mark(1) + "#  VORUM on\n"},
      {"--vorum\n", Mark(1) + "# vorum\n"},
      {"-- PrAgMa\n", Mark(1) + "#  PrAgMa\n"},
      {"-- pragmatic\n", Mark(1) + "#  pragmatic\n"},
      {"--synopsysX\n", Mark(1) + "# synopsysX\n"},
      {"-- \t \tvorum x\n", Mark(1) + "#  \t \tvorum x\n"},
      {"a -- b\n", "201\tidentifier:\ta\n" + Mark(1)},
      {"a--b\n", "201\tidentifier:\ta\n" + Mark(1)},
      {"a -- pragma x\n", "201\tidentifier:\ta\n" + Mark(1) + "#  pragma x\n"},
      {"x := \"a--b\"; -- c\n", Lines({"201\tidentifier:\tx", "168\tdouble_char_symbol:\t:=",
                                       "202\tstring_constant:\t\"a--b\"", "114\tspecial_character:\t;"}) +
                                    Mark(1)},
      {"-- one\n-- pragma two\nb\n", Mark(1) + Mark(2) + "#  pragma two\n" + "201\tidentifier:\tb\n" + Mark(3)},
      // Comments take any byte but LF; a pragma comment passes them on unchanged.
      {"-- a\rb\x01\xff\n", Mark(1)},
      {"-- a\0b\n"s, Mark(1)},
      {"--pragma \x80\t\r\x01"
       "x\n",
       Mark(1) + "# pragma \x80\t\r\x01" + "x\n"},
      {"--pragma a\0b\n"s, Mark(1) + "# pragma a\0b\n"s},
  });
}

TEST(ScannerComments, DoubleMinusWithoutLineEndIsNoComment) {
  CheckTextCases({
      {"--", Lines({"110\tspecial_character:\t-", "110\tspecial_character:\t-"})},
      {"a --", Lines({"201\tidentifier:\ta", "110\tspecial_character:\t-", "110\tspecial_character:\t-"})},
      {"-- b", Lines({"110\tspecial_character:\t-", "110\tspecial_character:\t-", "201\tidentifier:\tb"})},
      {"-- pragma x", Lines({"110\tspecial_character:\t-", "110\tspecial_character:\t-", "201\tidentifier:\tpragma",
                             "202\tidentifier:\tx"})},
      {"--\"ab\"",
       Lines({"110\tspecial_character:\t-", "110\tspecial_character:\t-", "201\tstring_constant:\t\"ab\""})},
      {"x\n--",
       "201\tidentifier:\tx\n" + Mark(1) + Lines({"110\tspecial_character:\t-", "110\tspecial_character:\t-"})},
  });
}

// A mark follows the tokens of the line it numbers, and an empty line still gets one. A last line
// without LF gets none, and an empty input writes nothing.
TEST(ScannerLines, OneMarkPerLineEnd) {
  CheckTextCases({
      {"", ""},
      {"\n", Mark(1)},
      {"\n\n\n", Mark(1) + Mark(2) + Mark(3)},
      {"a", "201\tidentifier:\ta\n"},
      {"a\nb\n\nc\n", "201\tidentifier:\ta\n" + Mark(1) + "202\tidentifier:\tb\n" + Mark(2) + Mark(3) +
                          "203\tidentifier:\tc\n" + Mark(4)},
      {"a\n\nb", "201\tidentifier:\ta\n" + Mark(1) + Mark(2) + "202\tidentifier:\tb\n"},
      {"a\r\n", "201\tidentifier:\ta\n-1\tUnknown symbol!:\t\r\n" + Mark(1)},
      // Nothing but a comment can carry a lexeme over a line end.
      {"\"ab\ncd\"\n", "-1\tUnknown symbol!:\t\"\n201\tidentifier:\tab\n" + Mark(1) +
                           "202\tidentifier:\tcd\n-1\tUnknown symbol!:\t\"\n" + Mark(2)},
      {"\\ab\ncd\\\n", "126\tspecial_character:\t\\\n201\tidentifier:\tab\n" + Mark(1) +
                           "202\tidentifier:\tcd\n126\tspecial_character:\t\\\n" + Mark(2)},
      {"'\n'\n", "104\tspecial_character:\t'\n" + Mark(1) + "104\tspecial_character:\t'\n" + Mark(2)},
  });
}

TEST(ScannerLines, CountGoesOnFromTheCallersValueAndNamesTheSource) {
  EmptyRegistry();
  Scanned r = ScanOn("a\n\nb -- c\n", "alu.vhd", 41);
  EXPECT_EQ(r.out, "201\tidentifier:\ta\n" + Mark(42, "alu.vhd") + Mark(43, "alu.vhd") + "202\tidentifier:\tb\n" +
                       Mark(44, "alu.vhd"));
  // The count is left in the global after the scan: 41 and three LFs give 44, the LF inside the
  // comment match included.
  EXPECT_EQ(input_file_info.line, 44);
}

// Each line mark is the one before it counted on: the count gains a digit
// at 9, 99, 999, ... and runs on from any value the caller gives, with a
// short name, one whose mark grows from 32 to 33 bytes at line 100, and a
// long one.
TEST(ScannerLines, CountsOnAcrossEveryNumberOfDigits) {
  for (const char *name :
       {"counted.vhd", "mark_of_32_bytes_a.vhd", "a_source_name_longer_than_a_line_mark_block.vhd"}) {
    // Five marks follow each start, so 7 covers 8 to 12 and passes from one digit to two, and
    // 999999998 passes from nine digits to ten. The last start ends at 2147483645, two below the
    // largest 32-bit int, so the loop's own counter does not overflow.
    for (int first : {0, 7, 97, 998, 9996, 99999997, 999999998, 2147483640}) {
      EmptyRegistry();
      std::string expected = "201\tidentifier:\ta\n";
      for (int line = first + 1; line <= first + 5; ++line) expected += Mark(line, name);
      EXPECT_EQ(ScanOn("a\n\n\n\n\n", name, first).out, expected) << name << " from line " << first;
    }
  }
}

TEST(ScannerLines, WorkedExampleWithPredefinedLexemes) {
  EmptyRegistry();
  // These calls must come before the scan, and their order fixes the numbers expected below.
  // Together they fill 201 to 236, so the first new name, x, gets 237.
  InsertPredefinedIds();
  InsertPredefinedAttributes();
  InsertPredefinedConstants();
  InsertPredefinedEdgeFuctions();
  // The attribute names are in the list with their tick and are found in any case: 'RANGE gets the
  // number of an entry already there, as TRUE and Integer do.
  Scanned r = ScanOn("x <= a'length; -- next\nTRUE False 'RANGE Integer rising_edge\n", "alu.vhd");
  EXPECT_EQ(r.out,
            Lines({"237\tidentifier:\tx", "171\tdouble_char_symbol:\t<=", "238\tidentifier:\ta",
                   "104\tspecial_character:\t'", "227\tidentifier:\t'length", "114\tspecial_character:\t;"}) +
                Mark(1, "alu.vhd") +
                Lines({"234\tidentifier:\tTRUE", "233\tidentifier:\tFalse", "104\tspecial_character:\t'",
                       "225\tidentifier:\t'RANGE", "201\tidentifier:\tInteger", "235\tidentifier:\trising_edge"}) +
                Mark(2, "alu.vhd"));
  // Only x and a are new, so only they are written. The predefined entries were made before ScanOn
  // set up its streams, which is also why TRUE and False leave no constant record.
  EXPECT_EQ(r.ids, "37\tx\n38\ta\n");
  EXPECT_EQ(r.consts, "");
}

TEST(ScannerLines, LexemesLongerThanTheInputBuffer) {
  std::string content;
  while (content.size() < 19998) content += "ab\"\"\t\x80-";
  // The pattern is seven bytes long, so the loop stops at 19999 and one byte is cut off. The text
  // then ends in 0x80, after 2856 whole patterns and the first six bytes of another.
  content.resize(19998);
  const std::string str = "\"" + content + "\"";  // 20000 bytes, no lone quote at its end
  // With a quote as its last byte, the closing quote could be read as the second half of a doubled
  // one and the string would not end where expected.
  ASSERT_NE(content[19997], '"');
  EXPECT_EQ(Scan(str + "\n"), "201\tstring_constant:\t" + str + "\n" + Mark(1));
  // The same string beginning just before the end of the first block.
  EXPECT_EQ(Scan(std::string(16380, ' ') + str + "\n"), "201\tstring_constant:\t" + str + "\n" + Mark(1));

  const std::string comment_text(99998, 'x');
  EXPECT_EQ(Scan("--" + comment_text + "\n"), Mark(1));
  EXPECT_EQ(Scan("a --" + comment_text + "\nb\n"),
            "201\tidentifier:\ta\n" + Mark(1) + "202\tidentifier:\tb\n" + Mark(2));
  // Eight bytes and 99990 make 99998, the same length as the plain comment text above.
  const std::string pragma_text = " pragma " + std::string(99990, 'y');
  // The text starts with a blank of its own, so two blanks follow the # in the expected line.
  EXPECT_EQ(Scan("--" + pragma_text + "\n"), Mark(1) + "#" + " " + pragma_text + "\n");

  const std::string name = "k" + std::string(49999, '_');
  Scanned r = ScanFresh(name + "\n");
  EXPECT_EQ(r.out, "201\tidentifier:\t" + name + "\n" + Mark(1));
  // The whole 50000-byte name must also reach the identifier file uncut.
  EXPECT_EQ(r.ids, "1\t" + name + "\n");
}

// A scan as the run's threads make it, on an empty lexeme list: with `ask`,
// it stops before every giant lexeme it may not read on into, and goes on
// once its gate is opened.  The raw token stream, and for each stop how far
// the text had been read.
struct GatedScan {
  std::string out;
  // Positions are byte counts from the start of the input. The vector stays empty when the scan
  // never asks.
  std::vector<long> stops;
};
GatedScan ScanGated(const std::string &input, bool ask) {
  EmptyRegistry();
  // The contents of these two are not looked at; they give the registry somewhere to write during
  // the scan.
  Sink ids, consts;
  idfile = StdioStream(ids.f);
  consfile = StdioStream(consts.f);
  // The buffer is opened for reading only, so the const_cast does not lead to writes into input.
  // The input must not be empty here, as there is no tmpfile fallback like the one in ScanOn.
  FILE *in = fmemopen(const_cast<char *>(input.data()), input.size(), "rb");
  text_stream *text = StdioStream(in);
  lexeme_cache cache;
  StartUnitLexemes(&cache, false);
  scan_task u;
  u.in = text;
  u.subject = "t.vhd";
  // The length is set inside the call, and its value, 5, is also the number of bytes copied. The
  // name is thus stored without a terminating NUL and name_len says where it ends.
  memcpy(u.name, "t.vhd", u.name_len = 5);
  u.cache = &cache;
  u.registers = &run_lexemes;
  u.batch_table_lines = false;
  // With kGiantOpen the scan runs through without stopping; with kGiantAskFirst it stops once and
  // sets this field to kGiantAsked.
  u.giant = ask ? kGiantAskFirst : kGiantOpen;
  running_scan *s = StartScan(&u);
  GatedScan r;
  std::vector<iovec> ranges;
  for (;;) {
    chunk *c = ScanChunk(s);
    if (!c) {
      // A null chunk has two meanings: the scan has ended, or it is waiting at its gate. The giant
      // field tells them apart, and only the first leaves the loop.
      if (u.giant != kGiantAsked) break;
      // The position is taken before the next call, while the input still stands where the scan
      // stopped reading.
      r.stops.push_back(ftell(in));
      // Asking again with the gate still shut must give null again and must not read on.
      EXPECT_EQ(ScanChunk(s), nullptr) << "the scan went on before its gate was opened";
      // Opening the gate is all that is needed; the next ScanChunk call on the same scan goes on
      // from where it stopped.
      u.giant = kGiantOpen;
      continue;
    }
    // Cleared for each chunk, because ranges left from the last one would refer to a chunk that
    // has already been freed.
    ranges.clear();
    AllRanges(c, &ranges);
    // The bytes are copied out while the chunk still exists; after FreeChunk the ranges must not
    // be used.
    for (const iovec &v : ranges) r.out.append(static_cast<const char *>(v.iov_base), v.iov_len);
    FreeChunk(c);
  }
  // Taken down from the top: first the scan that reads the text, then the stream wrapper, then the
  // FILE beneath it.
  EndScan(s);
  CloseTextStream(text);
  fclose(in);
  CloseTextStream(idfile);
  CloseTextStream(consfile);
  idfile = consfile = nullptr;
  // A failed scan also ends with a null chunk, so without this check it would look like a short
  // but normal output.
  EXPECT_FALSE(u.failed) << u.failure;
  return r;
}

// Stopped before a giant lexeme, the scan has not read much past where the
// lexeme reached the size it asks at, and goes on to the same lines as a
// scan that never stops; once let go on, it asks no more in that unit.
TEST(ScannerGiantGate, StopsBeforeAGiantLexemeAndGoesOnToTheSameLines) {
  // At three times the size at which the scan asks, the stop falls well inside the lexeme, and the
  // bound of twice kGiantWait checked below lies clearly before its end.
  const size_t giant = 3 * kGiantWait;
  std::string with_nuls(giant, 'n');
  with_nuls[kGiantWait / 2] = with_nuls[kGiantWait + kGiantWait / 2] = '\0';  // either side of the stop
  // The cases cover lexemes that are written whole, one that writes nothing but its line mark, and
  // one that fails to close and is broken up again. The last has two giants but must stop once,
  // since the gate stays open after the first.
  const struct {
    const char *what;
    std::string before, lexeme, after;  // the text: the giant lexeme begins after `before`
  } cases[] = {
      {"a string", "x <= 1;\ny := ", "\"" + std::string(giant, 's') + "\"", ";\nz;\n"},
      {"a pragma comment with NUL bytes", "a b c\n", "-- pragma " + with_nuls, "\nd\n"},
      {"a comment, which vanishes", "", "--" + std::string(giant, 'c'), "\nq\n"},
      {"an extended identifier", "", "\\" + std::string(giant, 'e') + "\\", " w\n"},
      {"an unclosed string, read to its line's end", "v ", "\"" + std::string(giant, 'u'), "\n"},
      {"two giant lexemes", "", std::string(giant, 'k'), " " + std::string(giant, 'm') + "\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = c.before + c.lexeme + c.after;
    // The run that never stops supplies the expected lines, so they need not be written out for
    // texts of this size.
    const GatedScan open = ScanGated(text, false);
    const GatedScan asked = ScanGated(text, true);
    EXPECT_TRUE(open.stops.empty());
    // Compared inside EXPECT_TRUE, so a failure prints the short message and not both giant texts.
    EXPECT_TRUE(asked.out == open.out) << "the lines differ once the scan has stopped";
    // Fatal, because the next line reads the first stop.
    ASSERT_EQ(asked.stops.size(), 1u);
    // The limit counts from where the lexeme begins. Reading it to its end would take at least
    // three times kGiantWait and fail here.
    EXPECT_LE(asked.stops[0], static_cast<long>(c.before.size() + 2 * kGiantWait)) << "read on into the lexeme";
  }
}

TEST(ScannerNumbering, SameLexemeSameNumber) {
  struct {
    std::string line;
    std::vector<std::string> tokens;
    std::string ids;
  } cases[] = {
      {"Count count COUNT",
       {"201\tidentifier:\tCount", "201\tidentifier:\tcount", "201\tidentifier:\tCOUNT"},
       "1\tCount\n"},
      // bus itself is a reserved word, so x stands in for the plain name.
      {"\\Bus\\ \\bus\\ \\x\\ x X",
       {"201\textended_identifier:\t\\Bus\\", "202\textended_identifier:\t\\bus\\", "203\textended_identifier:\t\\x\\",
        "204\tidentifier:\tx", "204\tidentifier:\tX"},
       "1\t\\Bus\\\n2\t\\bus\\\n3\t\\x\\\n4\tx\n"},
      {"\\a\\ \\a\\", {"201\textended_identifier:\t\\a\\", "201\textended_identifier:\t\\a\\"}, "1\t\\a\\\n"},
      {"'a' 'A' 'b'",
       {"201\tcharacter_constant:\t'a'", "201\tcharacter_constant:\t'A'", "202\tcharacter_constant:\t'b'"},
       "1\t'a'\n2\t'b'\n"},
      {"\"Ab\" \"aB\"", {"201\tstring_constant:\t\"Ab\"", "201\tstring_constant:\t\"aB\""}, "1\t\"Ab\"\n"},
      {"x\"ab\" X\"AB\"",
       {"201\tbit_string_constant_hex:\tx\"ab\"", "201\tbit_string_constant_hex:\tX\"AB\""},
       "1\tx\"ab\"\n"},
      {"s'high t'HIGH",
       {"201\tidentifier:\ts", "104\tspecial_character:\t'", "202\tidentifier:\t'high", "203\tidentifier:\tt",
        "104\tspecial_character:\t'", "202\tidentifier:\t'HIGH"},
       "1\ts\n2\t'high\n3\tt\n"},
      {"abc \"abc\" 'c'",
       {"201\tidentifier:\tabc", "202\tstring_constant:\t\"abc\"", "203\tcharacter_constant:\t'c'"},
       "1\tabc\n2\t\"abc\"\n3\t'c'\n"},
      {"1 1 01",
       {"201\tinteger_constant:\t1", "201\tinteger_constant:\t1", "202\tinteger_constant:\t01"},
       "1\t1\n2\t01\n"},
  };
  for (const auto &c : cases) {
    Scanned r = ScanFresh(c.line + "\n");
    EXPECT_EQ(r.out, Lines(c.tokens) + Mark(1)) << c.line;
    EXPECT_EQ(r.ids, c.ids) << c.line;
  }
}

TEST(ScannerCalls, EachCallScansItsOwnInputAfresh) {
  // The registry is emptied once, here. Every later scan goes through ScanOn, so numbers run on
  // from one input to the next: b stays 202 and the first new name of the second input gets 203.
  EmptyRegistry();
  EXPECT_EQ(ScanOn("a b\n", "one.vhd").out, "201\tidentifier:\ta\n202\tidentifier:\tb\n" + Mark(1, "one.vhd"));
  // The list carries over, the input and the line count do not.
  Scanned two = ScanOn("b c\n", "two.vhd");
  EXPECT_EQ(two.out, "202\tidentifier:\tb\n203\tidentifier:\tc\n" + Mark(1, "two.vhd"));
  EXPECT_EQ(two.ids, "3\tc\n");
  // An input that ends in the middle of what could have been a longer match.
  EXPECT_EQ(ScanOn("d \"abc", "three.vhd").out,
            "204\tidentifier:\td\n-1\tUnknown symbol!:\t\"\n205\tidentifier:\tabc\n");
  // The input before this one ended inside an unclosed string. A scan of a bare LF that writes
  // nothing but its mark shows that no text was carried over.
  EXPECT_EQ(ScanOn("\n", "four.vhd").out, Mark(1, "four.vhd"));
  EXPECT_EQ(ScanOn("x\"0", "five.vhd").out,
            "206\tidentifier:\tx\n-1\tUnknown symbol!:\t\"\n207\tinteger_constant:\t0\n");
  EXPECT_EQ(ScanOn("", "six.vhd").out, "");
  const std::string big(40000, 'q');
  EXPECT_EQ(ScanOn(big + "\n", "seven.vhd").out, "208\tidentifier:\t" + big + "\n" + Mark(1, "seven.vhd"));
  // After a 40000-byte name, a short input must show none of the earlier text, and a must still
  // have the number it got in the first scan.
  EXPECT_EQ(ScanOn("a\n", "eight.vhd").out, "201\tidentifier:\ta\n" + Mark(1, "eight.vhd"));
}

// Whatever the bytes, the output keeps to its four kinds of line.
TEST(ScannerRobustness, RandomByteSoupKeepsTheInvariants) {
  // The seed is fixed, so a failure comes back on the next run with the same standard library.
  std::mt19937 rng(1076);
  const char *const fragments[] = {"--",  "-- pragma ", "--Synopsys", "'",  "''", "\"",  "\"\"", "\\", "\\\\",
                                   "#",   "16#",        "e",          "E-", ".",  "x\"", "b\"",  "'(", "true",
                                   "end", "_",          "<=",         "**", "\t", " ",   "\n"};
  std::string soup;
  // Every round adds all 256 byte values in a new order, so each value occurs at least four times,
  // whatever the random picks add.
  std::vector<int> all(256);
  for (int i = 0; i < 256; ++i) all[i] = i;
  for (int round = 0; round < 4; ++round) {
    std::shuffle(all.begin(), all.end(), rng);
    for (int b : all) {
      soup += static_cast<char>(b);
      // One byte in eight is followed by a fragment and one in eight by an LF. Over 1024 bytes
      // that is about 128 extra LFs, besides the four from the byte values and those among the
      // fragments. The many line ends keep an open quote or comment from taking in most of the
      // text.
      unsigned pick = rng() % 8;
      if (pick == 0) soup += fragments[rng() % std::size(fragments)];
      if (pick == 1) soup += '\n';
    }
  }
  const int lfs = static_cast<int>(std::count(soup.begin(), soup.end(), '\n'));
  // Makes sure the text has enough lines for the checks on marks below to mean something.
  ASSERT_GT(lfs, 100);

  EmptyRegistry();
  Scanned r = ScanOn(soup, "soup.vhd");
  ASSERT_FALSE(r.out.empty());
  // With an LF at the very end, the search for a line's end in the loop below always finds one.
  ASSERT_EQ(r.out.back(), '\n');
  EXPECT_EQ(input_file_info.line, lfs);

  // The printable characters that can be reported as unknown. The quote is among them because an
  // unclosed string leaves it behind, and # because it is no symbol by itself.
  const std::string_view unknown_ok_set = "!\"#$%?@^`{}~";
  int marks = 0;
  bool after_mark = false;
  size_t pos = 0;
  while (pos < r.out.size()) {
    size_t end = r.out.find('\n', pos);
    std::string line = r.out.substr(pos, end - pos);
    pos = end + 1;
    SCOPED_TRACE("output line: " + Shown(line));
    // These two tests cannot catch a token line: those start with a number, so an unknown #
    // appears after "-1" and a tab, not at the start.
    if (line.starts_with("#line ")) {
      // The counter is raised for each mark, so a mark that is missing, doubled or out of order
      // fails here.
      EXPECT_EQ(line + "\n", Mark(++marks, "soup.vhd"));
      after_mark = true;
      continue;
    }
    if (line.starts_with("# ")) {
      EXPECT_TRUE(after_mark) << "a pragma comment line follows its line mark";
      size_t w = line.find_first_not_of(" \t", 2);
      ASSERT_NE(w, std::string::npos);
      // Eight bytes are enough for "synopsys", the longest of the three words; the shorter ones
      // are compared as beginnings.
      std::string word = line.substr(w, 8);
      for (char &ch : word) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
      EXPECT_TRUE(word.starts_with("vorum") || word.starts_with("pragma") || word.starts_with("synopsys"));
      after_mark = false;
      continue;
    }
    after_mark = false;
    // Only the first two tabs divide the line. A string may hold tabs itself, so everything after
    // the second one is the lexeme's text.
    size_t tab1 = line.find('\t');
    ASSERT_NE(tab1, std::string::npos);
    size_t tab2 = line.find('\t', tab1 + 1);
    ASSERT_NE(tab2, std::string::npos);
    const std::string number_text = line.substr(0, tab1);
    const std::string cls = line.substr(tab1 + 1, tab2 - tab1 - 1);
    const std::string text = line.substr(tab2 + 1);
    char *stop = nullptr;
    long number = strtol(number_text.c_str(), &stop, 10);
    // The number must fill its field: strtol has to stop at the NUL, and an empty field, which
    // would also stop there, is ruled out separately.
    ASSERT_TRUE(!number_text.empty() && *stop == '\0');
    if (cls == "Unknown symbol!:") {
      EXPECT_EQ(number, -1);
      ASSERT_EQ(text.size(), 1u);
      unsigned char b = static_cast<unsigned char>(text[0]);
      EXPECT_TRUE(b < 0x20 || b >= 0x7f || unknown_ok_set.find(static_cast<char>(b)) != std::string_view::npos);
      // The test above would let a tab through as a control byte, but the scanner skips tabs
      // between tokens and must not report one.
      EXPECT_NE(b, '\t');
    } else if (cls == "keyword:") {
      // Fatal, because the number is used as an index into kReservedWords just below.
      ASSERT_TRUE(number >= 1 && number <= 97);
      std::string lower = text;
      for (char &ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
      EXPECT_EQ(lower, kReservedWords[number - 1]);
    } else if (cls == "special_character:") {
      ASSERT_EQ(text.size(), 1u);
      bool listed = false;
      for (const auto &s : kSpecialCharacters)
        if (s.c == text[0]) listed = s.number == number;
      EXPECT_TRUE(listed);
    } else if (cls == "double_char_symbol:") {
      EXPECT_TRUE(number >= 166 && number <= 172);
      EXPECT_EQ(text.size(), 2u);
    } else {
      static const char *const list_classes[] = {"integer_constant:",        "integer_based_constant:",
                                                 "floating_point_constant:", "floating_point_based_constant:",
                                                 "character_constant:",      "string_constant:",
                                                 "bit_string_constant_bin:", "bit_string_constant_oct:",
                                                 "bit_string_constant_hex:", "identifier:",
                                                 "extended_identifier:"};
      EXPECT_NE(std::find(std::begin(list_classes), std::end(list_classes), cls), std::end(list_classes));
      // A listed lexeme's number must belong to an entry that exists: the list was empty at the
      // start, so the highest is 200 plus the count reached.
      EXPECT_TRUE(number >= 201 && number <= 200 + run_lexemes.max_id_number);
      EXPECT_FALSE(text.empty());
    }
  }
  // One mark for each LF of the input, those swallowed by comments included.
  EXPECT_EQ(marks, lfs);
  // Each new lexeme writes one identifier line, and no lexeme can contain an LF, so counting LFs
  // counts the entries.
  EXPECT_EQ(static_cast<int>(std::count(r.ids.begin(), r.ids.end(), '\n')), run_lexemes.max_id_number);
}

}  // namespace
