// The rule file's engine never backs up (scanner/vhdl.l says why), and the
// fail rules that make it so change no line: each text that a token rule
// begins and does not complete scans as the token rules alone say, checked
// against the reference scanner of fuzz/common (longest match, then the
// lowest rule, applied without flex).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/models.h"
#include "common/stream_check.h"
#include "common/support.h"
#include "passes/passes.h"
#include "registry/lexutils.h"
#include "test_support.h"

namespace {

// The backing-up states that the rule file may have: none.  A change that
// adds one needs fail rules of its own, or a reason to raise this.
constexpr long kMostBackingUpStates = 0;

// The backing-up states that `flex -b` reports for the rule file, with the
// table options of the build; -1 when flex gave no report.
long BackingUpStates(std::string *report) {
  TempDir dir;
  const std::string command = "cd '" + dir.path +
                              "' && '" VHDLSCAN_FLEX "' -b -i -8 " VHDLSCAN_FLEX_TABLE_FLAGS
                              " -o rules.cpp '" VHDLSCAN_SOURCE_DIR "/scanner/vhdl.l' > flex.out 2>&1";
  if (system(command.c_str()) != 0) {
    *report = FileExists(dir / "flex.out") ? ReadFile(dir / "flex.out") : "flex did not run";
    return -1;
  }
  *report = ReadFile(dir / "lex.backup");
  if (report->find("No backing up.") != std::string::npos) return 0;
  // "N backing up (non-accepting) states."
  const size_t at = report->find(" backing up (non-accepting) states.");
  if (at == std::string::npos) return -1;
  size_t from = at;
  while (from > 0 && (*report)[from - 1] >= '0' && (*report)[from - 1] <= '9') --from;
  return from == at ? -1 : strtol(report->c_str() + from, nullptr, 10);
}

TEST(BackingUp, NoStateBacksUp) {
  std::string report;
  const long states = BackingUpStates(&report);
  ASSERT_GE(states, 0) << "no count of backing-up states in flex's report:\n" << report;
  EXPECT_LE(states, kMostBackingUpStates) << "flex -b on scanner/vhdl.l:\n" << report;
}

constexpr char kName[] = "t.vhd";

// The raw token stream and the identifier file of the program's scan and of
// the reference scanner, each on a fresh registry.
struct Both {
  std::string stream, ids, reference_stream, reference_ids;
};
Both ScanBoth(const std::string &input) {
  Both b;
  {
    ResetRegistry(0);
    MemOut out, ids, consts;
    idfile = ids.text();
    consfile = consts.text();
    yyin = OpenMemInput(input);
    yyout = out.stream();
    strcpy(input_file_info.name, kName);
    input_file_info.line = 0;
    EXPECT_EQ(VHDLscanner(), 0);
    fclose(yyin);
    yyin = nullptr;
    yyout = nullptr;
    b.stream = out.View();
    b.ids = ids.View();
  }
  RegistryModel model;
  b.reference_stream = ReferenceScan(input, kName, model);
  b.reference_ids = model.idfile();
  idfile = consfile = nullptr;
  return b;
}

std::string Shown(std::string_view s) {
  std::string r;
  for (unsigned char c : s) {
    char buf[8];
    if (c == '\n' || c == '\t' || c < 0x20 || c >= 0x7f)
      snprintf(buf, sizeof buf, "\\x%02x", c);
    else
      snprintf(buf, sizeof buf, "%c", c);
    r += buf;
  }
  return r;
}

void ExpectAsTheRulesSay(const std::string &input) {
  const Both b = ScanBoth(input);
  EXPECT_EQ(b.stream, b.reference_stream) << "input: " << Shown(input);
  EXPECT_EQ(b.ids, b.reference_ids) << "input: " << Shown(input);
}

// Each text takes a fail rule: it ends at the input's end, before an LF, and
// before other bytes; the rule it completes is named first.
TEST(FailRules, TextsTheTokenRulesBeginScanAsTheRulesSay) {
  static const char *const kTexts[] = {
      // 2: an exponent with no digit run
      "1e", "1E+", "1_e", "_e+", "_1e+", "__e+x", "1e+e",
      // 3, 4, 7, 8: a based literal not closed
      "16#", "16#ff", "2#1.", "2#1.1", "_#1", "16#ff.f_",
      // 4, 8: a based literal's exponent with no digit run
      "16#ff#e", "16#FF#E+", "2#1.1#e", "2#1.1#E+", "16#f.f#e-2",
      // 6: a real's exponent with no digit run
      "1.e", "1.5e", "1.5E-", "1.5e+", "_.e-",
      // 9: a tick and a graphic byte with no tick after
      "'1", "' ", "''", "'\x80", "'\"",
      // 10: a string not closed
      "\"", "\"abc", "\"ab\"\"c", "\"ab\"\"", "\"\"\"", "\"a\"\"b\"\"c", "\"a\tb\x01", "\"\"\"\"\"",
      // 11, 12, 13: a bit string not closed, or with a digit of no base
      "b\"", "B\"01", "b\"012\"", "o\"7", "O\"78\"", "x\"", "X\"fg\"", "x\"F_",
      // 28, 29: a comment with no line end
      "--", "-- pragma translate_off", "---", "--\t", "a--b",
      // 31: a word, a tick and no "("
      "x'", "x'a'", "end'", "END'x", "true'", "False'", "_'", "_e0'", "_e_'", "__1'", "_x'", "b'1'",
      // VHDL-2008 forms, their first byte taken
      "/*", "/**", "<<", "<<=", "<<<", "?", "??", "???", "?=", "?==", "?=>", "?/", "?/=", "?/*", "?<", "?<<",
      "?<=", "?<>", "?>", "?>=", "?>>", "??\?=", "?\?=>", "?<<=",
      // 35: an extended identifier not closed
      "\\\\", "\\a", "\\a\\\\", "\\a\\\\b", "\\\\\\", "\\\\\\a", "\\a\\\\\\\\", "\\\\\\\\\\", "\\ab\\\\cd\\\\e"};
  for (const char *text : kTexts) {
    const std::string t = text;
    ExpectAsTheRulesSay(t);
    ExpectAsTheRulesSay(t + "\n");
    ExpectAsTheRulesSay(t + " x;\n");
    ExpectAsTheRulesSay("a " + t + t + "\n");
  }
}

// A NUL byte in the text that a fail rule gives back, and texts longer than
// the engine's buffer of 16384 bytes.
TEST(FailRules, GivenBackNulBytesAndLongTexts) {
  const std::string nul(1, '\0');
  for (const std::string &t : {"\"a" + nul + "b", "\"a\"\"" + nul, "--" + nul + "x", "\\a\\\\" + nul, "'" + nul})
    ExpectAsTheRulesSay(t + "\n");
  const std::string body(40000, 'a');
  ExpectAsTheRulesSay("\"" + body + "\n");
  ExpectAsTheRulesSay("\"" + body + "\"\"" + body + "\n");
  ExpectAsTheRulesSay("\\" + body + "\\\\" + body + "\n");
  ExpectAsTheRulesSay("--" + body);
  ExpectAsTheRulesSay(std::string(40000, '1') + "e+x\n");
  ExpectAsTheRulesSay("16#" + std::string(40000, 'f') + ".\n");
}

// Random short texts over the bytes that decide where a lexeme ends.
TEST(FailRules, RandomTextsScanAsTheRulesSay) {
  static constexpr std::string_view kPieces[] = {
      "0",    "1",    "9",  "_",  "#", ".", "e", "E",   "+",    "-", "'",      "\"", "b",
      "o",    "x",    "\\", "--", "a", "f", "z", "end", "true", " ", "\t",     "\n", std::string_view("\0", 1),
      "\x80", "\xff", "(",  ")",  "=", "<", "/", "*",   "?",    "`", "pragma",
  };
  uint64_t state = 27;
  auto below = [&state](size_t n) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<size_t>((state >> 33) % n);
  };
  for (int k = 0; k < 4000; ++k) {
    std::string t;
    for (size_t n = 1 + below(16); n > 0; --n) t += kPieces[below(std::size(kPieces))];
    const Both b = ScanBoth(t);
    ASSERT_EQ(b.stream, b.reference_stream) << "input: " << Shown(t);
    ASSERT_EQ(b.ids, b.reference_ids) << "input: " << Shown(t);
  }
}

}  // namespace
