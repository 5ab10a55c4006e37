// End-to-end runs of the built program: each test lays out a design in a
// fresh directory (sources in the parent, design.dgn in the work directory),
// runs vhdlscan there as a separate process and compares whole output files
// byte for byte, together with the console and the exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "passes/passes.h"
#include "platform/textio.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

const char kClosing[] = "Lexical scanner passed input files.\n";

// The explanations that come with a source that can't be opened.
std::string CannotOpen(const std::string &path, const std::string &reason = "No such file or directory") {
  return "vhdlscan: cannot open " + path + ": " + reason + " [cannot-open]\n";
}
std::string LineNote(int number, const std::string &text, const std::string &unit = "") {
  std::string note = "vhdlscan: note: design.dgn:" + std::to_string(number) + ": the line reads '" + text + "'";
  if (!unit.empty() || text.size() < 5 || text.compare(text.size() - 4, 4, ".vhd") != 0)
    note += ", which names the unit '" + unit +
            "' (a unit name is the line less its last five characters, its line end counted as one)";
  return note + " [list-line-reads]\n";
}

// Every file the program writes is in DOS text mode: each LF becomes CR LF.
std::string Dos(std::string_view lf_text) {
  std::string out;
  for (char c : lf_text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Lines as written by the program, each given without its line end.
std::string DosLines(const std::vector<std::string> &lines) {
  std::string text;
  for (const auto &l : lines) text += l + "\n";
  return Dos(text);
}

// The 36 lexemes that every run registers before it reads any source, in
// order of registration (lexem numbers 201 to 236).
// clang-format off
const char *const kPredefined[] = {
    "integer", "bit", "bit_vector", "boolean", "character", "string", "natural", "positive",
    "std_ulogic", "std_logic", "std_ulogic_vector", "std_logic_vector", "signed", "unsigned",
    "small_int", "UX01", "UX01Z", "X01Z", "X01",
    "'base", "'left", "'right", "'high", "'low", "'range", "'reverse_range", "'length",
    "'stable", "'event", "'unstable", "'ascending", "'descending",
    "false", "true", "rising_edge", "falling_edge"};
// clang-format on
static_assert(sizeof kPredefined / sizeof kPredefined[0] == 36);

// One constant record, in LF form: the value length and length - 1 follow
// from the value text.
std::string Record(int lexnum, const std::string &text, int type, const std::string &value) {
  int len = static_cast<int>(value.size());
  return std::to_string(lexnum) + "\t" + text + "\t" + std::to_string(type) + "\t5\t0\t" + std::to_string(len) +
         "\t0\t" + std::to_string(len - 1) + "\t" + value + "\n";
}

// Identifier-file lines of the predefined lexemes, the first `count` of them.
std::string PredefinedIdText(int count = 36) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::to_string(i + 1) + "\t" + kPredefined[i] + "\n";
  return text;
}

// The 17 records of the predefined attributes, booleans and edge functions.
std::string PredefinedConstText() {
  std::string text;
  for (int n = 220; n <= 232; ++n) text += Record(n, kPredefined[n - 201], 0, "");
  text += Record(233, "false", 204, "0");
  text += Record(234, "true", 204, "1");
  text += Record(235, "rising_edge", 204, "");
  text += Record(236, "falling_edge", 204, "");
  return text;
}

// The identifier file of a run whose sources added `added` (lines without line end).
std::string IdFile(const std::vector<std::string> &added = {}) { return Dos(PredefinedIdText()) + DosLines(added); }

std::string ConstFile(const std::string &added_lf = "") { return Dos(PredefinedConstText() + added_lf); }

RunResult RunIn(const std::string &cwd, const std::vector<std::string> &args) {
  RunResult r = RunProgram(cwd, args);
  if (r.status < 0) ADD_FAILURE() << "cannot run " << VHDLSCAN_BINARY;
  return r;
}

// A design: the sources lie in `parent`, design.dgn and the outputs in `work`.
struct Layout {
  TempDir root;
  std::string parent = root.path;
  std::string work = root / "work";

  Layout() { fs::create_directory(work); }
  void Design(std::string_view dgn) const { WriteFile(work + "/design.dgn", dgn); }
  void Source(const std::string &unit, std::string_view text) const { WriteFile(parent + "/" + unit + ".vhd", text); }
  std::string Work(const std::string &name) const { return work + "/" + name; }
  std::string Read(const std::string &name) const { return ReadFile(Work(name)); }
  // Runs with one thread and with four; both must give the same.
  RunResult Run(std::vector<std::string> args = {"vhdlscan", "ids.txt", "consts.txt"}) const {
    RunResult r = RunOneAndMany(parent, args);
    if (r.status < 0) ADD_FAILURE() << "cannot run " << VHDLSCAN_BINARY;
    return r;
  }
  // Names in the work directory, to catch files that should not be there.
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(work)) names.insert(e.path().filename().string());
    return names;
  }
};

void ExpectConsole(const RunResult &r, int status, const std::string &out, const std::string &err) {
  EXPECT_EQ(r.status, status);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
}

// The worked example of the manual: one line with an attribute and a comment.
TEST(EndToEnd, WorkedExample) {
  Layout d;
  d.Design("alu.vhd\n");
  d.Source("alu", "x <= a'length; -- next\n");
  ExpectConsole(d.Run(), 0, kClosing, "");
  std::string rdr = DosLines({
      "237\tidentifier:\tx",
      "171\tdouble_char_symbol:\t<=",
      "238\tidentifier:\ta",
      "104\tspecial_character:\t'",
      "227\tidentifier:\t'length",
      "114\tspecial_character:\t;",
      "#line 1\talu.vhd",
      "#line 2\talu.vhd",
  });
  EXPECT_EQ(d.Read("alu.rdr"), rdr);
  EXPECT_EQ(d.Read("alu.lex"), rdr);
  EXPECT_EQ(d.Read("ids.txt"), IdFile({"37\tx", "38\ta"}));
  EXPECT_EQ(d.Read("consts.txt"), ConstFile());
  EXPECT_EQ(d.Listing(), (std::set<std::string>{"design.dgn", "ids.txt", "consts.txt", "alu.rdr", "alu.lex"}));
}

// How design-list lines name units. Every source here is empty, so a
// finished unit's streams are its single line mark, which shows the
// current source name, and the tables hold only the predefined lexemes.
TEST(EndToEnd, DesignList) {
  const std::string n248(248, 'n'), n249(249, 'n'), m250(250, 'm');
  struct Case {
    const char *name;
    std::optional<std::string> dgn;
    std::vector<std::string> sources;  // units whose (empty) source exists
    int status;
    std::string out, err;
    std::vector<std::string> done;  // units whose outputs are complete
  } cases[] = {
      {"no design list",
       std::nullopt,
       {"cpu"},
       1,
       "Can not open input file: design.dgn\n",
       CannotOpen("design.dgn") +
           "vhdlscan: note: vhdlscan runs in a design's work directory, which holds design.dgn; the sources lie in its"
           " parent [not-in-work-dir]\n",
       {}},
      {"empty design list",
       "",
       {},
       0,
       kClosing,
       "vhdlscan: warning: design.dgn is empty: no unit is scanned, and the tables hold the predefined names alone "
       "[list-empty]\n",
       {}},
      {"LF line ends", "cpu.vhd\nalu.vhd\n", {"cpu", "alu"}, 0, kClosing, "", {"cpu", "alu"}},
      {"CR LF line ends", "cpu.vhd\r\nalu.vhd\r\n", {"cpu", "alu"}, 0, kClosing, "", {"cpu", "alu"}},
      {"last line without line end loses five characters all the same",
       "alu.vhd\ncpu.vhd",
       {"alu", "cpu", "cp"},
       0,
       kClosing,
       "",
       {"alu", "cp"}},
      {"last line without line end, shortened source missing",
       "cpu.vhd",
       {"cpu"},
       1,
       "Can not open input file: ../cp.vhd\n",
       CannotOpen("../cp.vhd") + LineNote(1, "cpu.vhd", "cp") +
           "vhdlscan: note: design.dgn:1: the last line of design.dgn has no line end, so the five characters cut off "
           "take in the name's own [list-no-final-line-end]\n"
           "vhdlscan: note: design.dgn:1: ../cpu.vhd exists: list it as the line 'cpu.vhd' [source-named-otherwise]\n",
       {}},
      {"the extension is not examined", "cpu.ent\n", {"cpu"}, 0, kClosing, "", {"cpu"}},
      {"five characters name the empty unit", "a.vh\n", {""}, 0, kClosing, "", {""}},
      {"a NUL byte ends the name", std::string("abcdef\0gh.vhd\n", 14), {"a"}, 0, kClosing, "", {"a"}},
      // A line over 255 characters is read in pieces; here the first names
      // no unit (its text ends at a NUL), the second names alu.
      {"warnings count lines, not the pieces of a long one",
       std::string("ab\0", 3) + std::string(252, 'z') + "alu.vhd\nxy\n",
       {"alu"},
       0,
       kClosing,
       "vhdlscan: warning: design.dgn:1: too short to name a unit, skipped [list-line-too-short]\n"
       "vhdlscan: warning: design.dgn:2: too short to name a unit, skipped [list-line-too-short]\n",
       {"alu"}},
      {"Ctrl-Z ends the list",
       "alu.vhd\n\x1a"
       "cpu.vhd\n",
       {"alu", "cpu"},
       0,
       kClosing,
       "",
       {"alu"}},
      {"lines too short to name a unit are skipped",
       "alu.vhd\n\nab\n   \r\ncpu.vhd\nxyz",
       {"alu", "cpu"},
       0,
       kClosing,
       "vhdlscan: warning: design.dgn:3: too short to name a unit, skipped [list-line-too-short]\n"
       "vhdlscan: warning: design.dgn:6: too short to name a unit, skipped [list-line-too-short]\n",
       {"alu", "cpu"}},
      {"a 248-character name still fits the path", n248 + ".vhd\n", {n248}, 0, kClosing, "", {n248}},
      {"a 249-character name does not",
       "alu.vhd\n" + n249 + ".vhd\n",
       {"alu", n249},
       1,
       "Can not open input file: ../" + n249 + ".vhd\n",
       "vhdlscan: cannot open ../" + n249 +
           ".vhd: a source's path must fit in 255 characters [source-path-too-long]\n" + LineNote(2, n249 + ".vhd"),
       {"alu"}},
      {"a line longer than 255 characters is cut after 255",
       "alu.vhd\n" + m250 + "x.vhd" + "cpu.vhd\n",
       {"alu", "cpu"},
       1,
       "Can not open input file: ../" + m250 + ".vhd\n",
       "vhdlscan: cannot open ../" + m250 +
           ".vhd: a source's path must fit in 255 characters [source-path-too-long]\n" +
           LineNote(2, m250 + "x.vhd", m250),
       {"alu"}},
      {"third of five sources missing",
       "u1.vhd\nu2.vhd\nu3.vhd\nu4.vhd\nu5.vhd\n",
       {"u1", "u2", "u4", "u5"},
       1,
       "Can not open input file: ../u3.vhd\n",
       CannotOpen("../u3.vhd") + LineNote(3, "u3.vhd"),
       {"u1", "u2"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Layout d;
    if (c.dgn) d.Design(*c.dgn);
    for (const auto &s : c.sources) d.Source(s, "");
    ExpectConsole(d.Run(), c.status, c.out, c.err);
    // Without a design list the run creates no file: it may be in the wrong
    // directory, whose files must not be emptied.
    std::set<std::string> expected_files;
    if (c.dgn) expected_files = {"design.dgn", "ids.txt", "consts.txt"};
    for (const auto &u : c.done) {
      std::string mark = DosLines({"#line 1\t" + u + ".vhd"});
      EXPECT_EQ(d.Read(u + ".rdr"), mark) << u;
      EXPECT_EQ(d.Read(u + ".lex"), mark) << u;
      expected_files.insert({u + ".rdr", u + ".lex"});
    }
    EXPECT_EQ(d.Listing(), expected_files);
    if (!c.dgn) continue;
    EXPECT_EQ(d.Read("ids.txt"), IdFile());
    EXPECT_EQ(d.Read("consts.txt"), ConstFile());
  }
}

// The lexeme list lives for the whole run: a name met again, in another
// unit or in the same unit listed twice, keeps its first number and gets
// no second identifier-file line; the list keeps the first spelling.
TEST(EndToEnd, LexemesKeepTheirNumbersAcrossUnits) {
  Layout d;
  d.Design("a.vhd\nb.vhd\na.vhd\n");
  d.Source("a", "x y\n");
  d.Source("b", "Y z\n");
  ExpectConsole(d.Run(), 0, kClosing,
                "vhdlscan: note: design.dgn:3: unit a is listed again: its source ../a.vhd is scanned again, and a.rdr "
                "and a.lex are written afresh [unit-listed-again]\n"
                "vhdlscan: note: design.dgn:1: unit a is first listed here [unit-listed-again]\n");
  std::string a = DosLines({"237\tidentifier:\tx", "238\tidentifier:\ty", "#line 1\ta.vhd", "#line 2\ta.vhd"});
  std::string b = DosLines({"238\tidentifier:\tY", "239\tidentifier:\tz", "#line 1\tb.vhd", "#line 2\tb.vhd"});
  EXPECT_EQ(d.Read("a.rdr"), a);  // written afresh the second time, not appended to
  EXPECT_EQ(d.Read("a.lex"), a);
  EXPECT_EQ(d.Read("b.rdr"), b);
  EXPECT_EQ(d.Read("b.lex"), b);
  EXPECT_EQ(d.Read("ids.txt"), IdFile({"37\tx", "38\ty", "39\tz"}));
  EXPECT_EQ(d.Read("consts.txt"), ConstFile());
}

// Predefined names found in a source, in any letter case, keep their fixed
// numbers and add nothing to either table; an attribute outside the
// predefined set is registered like a name, without a record.
TEST(EndToEnd, PredefinedNamesInASource) {
  Layout d;
  d.Design("p.vhd\n");
  d.Source("p", "Integer STD_LOGIC ux01 TRUE False rising_edge x'RANGE y'image\n");
  ExpectConsole(d.Run(), 0, kClosing, "");
  EXPECT_EQ(d.Read("p.rdr"), DosLines({
                                 "201\tidentifier:\tInteger",
                                 "210\tidentifier:\tSTD_LOGIC",
                                 "216\tidentifier:\tux01",
                                 "234\tidentifier:\tTRUE",
                                 "233\tidentifier:\tFalse",
                                 "235\tidentifier:\trising_edge",
                                 "237\tidentifier:\tx",
                                 "104\tspecial_character:\t'",
                                 "225\tidentifier:\t'RANGE",
                                 "238\tidentifier:\ty",
                                 "104\tspecial_character:\t'",
                                 "239\tidentifier:\t'image",
                                 "#line 1\tp.vhd",
                                 "#line 2\tp.vhd",
                             }));
  EXPECT_EQ(d.Read("ids.txt"), IdFile({"37\tx", "38\ty", "39\t'image"}));
  EXPECT_EQ(d.Read("consts.txt"), ConstFile());
}

// One literal of each kind: its identifier-file line, then (except for the
// real literal) its record; a literal met again in another letter case
// takes the first one's number and writes nothing.
TEST(EndToEnd, LiteralsFillBothTables) {
  Layout d;
  d.Design("lit.vhd\n");
  d.Source("lit",
           "10 1_000 1E3 16#FF# 16#F#E2\n"
           "X\"0F\" B\"1010_1010\" O\"17\" 'a' \"abc\" \"\" 1.5\n"
           "TRUE False 'A' 16#ff# x\"0f\"\n");
  ExpectConsole(d.Run(), 0, kClosing, "");
  std::string rdr = DosLines({
      "237\tinteger_constant:\t10",
      "238\tinteger_constant:\t1_000",
      "239\tinteger_constant:\t1E3",
      "240\tinteger_based_constant:\t16#FF#",
      "241\tinteger_based_constant:\t16#F#E2",
      "#line 1\tlit.vhd",
      "242\tbit_string_constant_hex:\tX\"0F\"",
      "243\tbit_string_constant_bin:\tB\"1010_1010\"",
      "244\tbit_string_constant_oct:\tO\"17\"",
      "245\tcharacter_constant:\t'a'",
      "246\tstring_constant:\t\"abc\"",
      "247\tstring_constant:\t\"\"",
      "248\tfloating_point_constant:\t1.5",
      "#line 2\tlit.vhd",
      "234\tidentifier:\tTRUE",
      "233\tidentifier:\tFalse",
      "245\tcharacter_constant:\t'A'",
      "240\tinteger_based_constant:\t16#ff#",
      "242\tbit_string_constant_hex:\tx\"0f\"",
      "#line 3\tlit.vhd",
      "#line 4\tlit.vhd",
  });
  EXPECT_EQ(d.Read("lit.rdr"), rdr);
  EXPECT_EQ(d.Read("lit.lex"), rdr);
  EXPECT_EQ(d.Read("ids.txt"),
            IdFile({"37\t10", "38\t1_000", "39\t1E3", "40\t16#FF#", "41\t16#F#E2", "42\tX\"0F\"", "43\tB\"1010_1010\"",
                    "44\tO\"17\"", "45\t'a'", "46\t\"abc\"", "47\t\"\"", "48\t1.5"}));
  EXPECT_EQ(d.Read("consts.txt"),
            ConstFile(Record(237, "10", 201, std::string(28, '0') + "1010") +
                      Record(238, "1_000", 201, std::string(22, '0') + "1111101000") +
                      Record(239, "1E3", 201, std::string(22, '0') + "1111101000") +
                      Record(240, "16#FF#", 201, std::string(24, '0') + "11111111") +
                      Record(241, "16#F#E2", 201, std::string(20, '0') + "1111" + "00000000") +
                      Record(242, "X\"0F\"", 203, "00001111") + Record(243, "B\"1010_1010\"", 203, "10101010") +
                      Record(244, "O\"17\"", 203, "001111") + Record(245, "'a'", 205, "'a'") +
                      Record(246, "\"abc\"", 206, "abc") + Record(247, "\"\"", 206, "")));
}

// What the scanner sees of a source: always one more line end than the
// file holds, CR bytes dropped, nothing after a Ctrl-Z.
TEST(EndToEnd, SourceCompletion) {
  struct Case {
    const char *name;
    std::string source;
    std::vector<std::string> rdr, ids;
    std::string err = "";  // the source notes
  } cases[] = {
      {"LF line ends",
       "a\nb\n",
       {"237\tidentifier:\ta", "#line 1\ts.vhd", "238\tidentifier:\tb", "#line 2\ts.vhd", "#line 3\ts.vhd"},
       {"37\ta", "38\tb"}},
      {"CR LF line ends scan like LF",
       "a\r\nb\r\n",
       {"237\tidentifier:\ta", "#line 1\ts.vhd", "238\tidentifier:\tb", "#line 2\ts.vhd", "#line 3\ts.vhd"},
       {"37\ta", "38\tb"}},
      {"a lone CR is dropped",
       "a\rb\n",
       {"237\tidentifier:\tab", "#line 1\ts.vhd", "#line 2\ts.vhd"},
       {"37\tab"},
       "vhdlscan: warning: ../s.vhd:1:2: 1 CR byte without a following LF dropped: lines that end in CR alone run "
       "together [lone-cr]\n"},
      {"Ctrl-Z ends the source",
       "a\nb\x1a"
       " c\nd\n",
       {"237\tidentifier:\ta", "#line 1\ts.vhd", "238\tidentifier:\tb", "#line 2\ts.vhd"},
       {"37\ta", "38\tb"},
       "vhdlscan: warning: ../s.vhd:2:2: a Ctrl-Z ends the text here; the 5 bytes after it are ignored "
       "[text-after-ctrl-z]\n"},
      {"Ctrl-Z first",
       "\x1a"
       "abc\n",
       {"#line 1\ts.vhd"},
       {},
       "vhdlscan: warning: ../s.vhd:1:1: a Ctrl-Z ends the text here; the 4 bytes after it are ignored "
       "[text-after-ctrl-z]\n"},
      {"empty source", "", {"#line 1\ts.vhd"}, {}},
      {"one CR LF", "\r\n", {"#line 1\ts.vhd", "#line 2\ts.vhd"}, {}},
      {"last line without line end",
       "a\nb",
       {"237\tidentifier:\ta", "#line 1\ts.vhd", "238\tidentifier:\tb", "#line 2\ts.vhd"},
       {"37\ta", "38\tb"}},
      {"last-line comment without line end is a comment",
       "a\n-- note",
       {"237\tidentifier:\ta", "#line 1\ts.vhd", "#line 2\ts.vhd"},
       {"37\ta"}},
      {"last-line pragma comment without line end",
       "a\n-- pragma x",
       {"237\tidentifier:\ta", "#line 1\ts.vhd", "#line 2\ts.vhd", "#  pragma x"},
       {"37\ta"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Layout d;
    d.Design("s.vhd\n");
    d.Source("s", c.source);
    ExpectConsole(d.Run(), 0, kClosing, c.err);
    EXPECT_EQ(d.Read("s.rdr"), DosLines(c.rdr));
    EXPECT_EQ(d.Read("s.lex"), DosLines(c.rdr));
    EXPECT_EQ(d.Read("ids.txt"), IdFile(c.ids));
    EXPECT_EQ(d.Read("consts.txt"), ConstFile());
  }
}

// Translate-off regions: the raw stream keeps everything, the token stream
// lacks each region from its opening pragma line to its closing one.
TEST(EndToEnd, TranslateOffRegions) {
  const std::vector<std::string> abc_rdr_head = {"237\tidentifier:\ta", "#line 1\tt.vhd", "#line 2\tt.vhd"};
  auto rdr_of = [](const std::string &open, const std::string &close) {
    return std::vector<std::string>{"237\tidentifier:\ta", "#line 1\tt.vhd", "#line 2\tt.vhd", "#  " + open,
                                    "238\tidentifier:\tb", "#line 3\tt.vhd", "#line 4\tt.vhd", "#  " + close,
                                    "239\tidentifier:\tc", "#line 5\tt.vhd", "#line 6\tt.vhd"};
  };
  const std::vector<std::string> abc_lex = {"237\tidentifier:\ta", "#line 1\tt.vhd", "#line 2\tt.vhd",
                                            "239\tidentifier:\tc", "#line 5\tt.vhd", "#line 6\tt.vhd"};
  // A region of one kind that a closing pragma of the other kind does not end.
  auto crossed_rdr = [](const std::string &open, const std::string &other, const std::string &close) {
    return std::vector<std::string>{"237\tidentifier:\ta", "#line 1\tt.vhd", "#line 2\tt.vhd", "#  " + open,
                                    "238\tidentifier:\tb", "#line 3\tt.vhd", "#line 4\tt.vhd", "#  " + other,
                                    "239\tidentifier:\tc", "#line 5\tt.vhd", "#line 6\tt.vhd", "#  " + close,
                                    "240\tidentifier:\td", "#line 7\tt.vhd", "#line 8\tt.vhd"};
  };
  const std::vector<std::string> crossed_lex = {"237\tidentifier:\ta", "#line 1\tt.vhd", "#line 2\tt.vhd",
                                                "240\tidentifier:\td", "#line 7\tt.vhd", "#line 8\tt.vhd"};
  // The notes that come with them: where a region opens that no line
  // closes, a closing pragma that closes nothing, an opening one inside a
  // region, a comment that reads like a pragma but is none.
  const std::string kWarning = "vhdlscan: warning: ../t.vhd:", kNote = "vhdlscan: note: ../t.vhd:";
  struct Case {
    const char *name;
    std::string unit, source;
    std::vector<std::string> rdr, lex;
    std::string err;
  } cases[] = {
      {"synopsys region", "t", "a\n-- synopsys translate_off\nb\n-- synopsys translate_on\nc\n",
       rdr_of("synopsys translate_off", "synopsys translate_on"), abc_lex, ""},
      {"vorum region", "t", "a\n-- vorum_t_off\nb\n-- vorum_t_on\nc\n", rdr_of("vorum_t_off", "vorum_t_on"), abc_lex,
       ""},
      {"words anywhere in the pragma", "t",
       "a\n-- pragma synopsys translate_off\nb\n-- pragma synopsys translate_on\nc\n",
       rdr_of("pragma synopsys translate_off", "pragma synopsys translate_on"), abc_lex, ""},
      {"vorum_t_on does not end a synopsys region", "t",
       "a\n-- synopsys translate_off\nb\n-- vorum_t_on\nc\n-- synopsys translate_on\nd\n",
       crossed_rdr("synopsys translate_off", "vorum_t_on", "synopsys translate_on"), crossed_lex,
       kNote + "4:1: '-- vorum_t_on' closes no translate-off region: the one open since 2:1 was opened by 'synopsys' "
               "'translate_off', and only a pragma comment holding 'synopsys' and 'translate_on' closes it "
               "[translate-on-without-region]\n"},
      {"synopsys translate_on does not end a vorum region", "t",
       "a\n-- vorum_t_off\nb\n-- synopsys translate_on\nc\n-- vorum_t_on\nd\n",
       crossed_rdr("vorum_t_off", "synopsys translate_on", "vorum_t_on"), crossed_lex,
       kNote +
           "4:1: '-- synopsys translate_on' closes no translate-off region: the one open since 2:1 was opened by "
           "'vorum_t_off', and only a pragma comment holding 'vorum_t_on' closes it [translate-on-without-region]\n"},
      {"regions do not nest",
       "t",
       "-- synopsys translate_off\na\n-- synopsys translate_off\nb\n-- synopsys translate_on\nc\n",
       {"#line 1\tt.vhd", "#  synopsys translate_off", "237\tidentifier:\ta", "#line 2\tt.vhd", "#line 3\tt.vhd",
        "#  synopsys translate_off", "238\tidentifier:\tb", "#line 4\tt.vhd", "#line 5\tt.vhd",
        "#  synopsys translate_on", "239\tidentifier:\tc", "#line 6\tt.vhd", "#line 7\tt.vhd"},
       {"#line 1\tt.vhd", "239\tidentifier:\tc", "#line 6\tt.vhd", "#line 7\tt.vhd"},
       kNote + "3:1: '-- synopsys translate_off' has no effect inside the translate-off region opened at 1:1: regions "
               "do not nest, and the first closing pragma of their kind ends them [translate-off-nested]\n"},
      {"unclosed region runs to the end",
       "t",
       "a\n-- synopsys translate_off\nb\n",
       {"237\tidentifier:\ta", "#line 1\tt.vhd", "#line 2\tt.vhd", "#  synopsys translate_off", "238\tidentifier:\tb",
        "#line 3\tt.vhd", "#line 4\tt.vhd"},
       abc_rdr_head,
       kWarning + "2:1: '-- synopsys translate_off' opens a translate-off region that no line closes: the rest of "
                  "t.vhd is left out of t.lex (only a pragma comment holding 'synopsys' and 'translate_on' closes "
                  "it) [translate-off-unclosed]\n"},
      {"words are tested with exact case",
       "t",
       "a\n-- SYNOPSYS TRANSLATE_OFF\nb\n",
       {"237\tidentifier:\ta", "#line 1\tt.vhd", "#line 2\tt.vhd", "#  SYNOPSYS TRANSLATE_OFF", "238\tidentifier:\tb",
        "#line 3\tt.vhd", "#line 4\tt.vhd"},
       {},
       kNote + "2:1: '-- SYNOPSYS TRANSLATE_OFF' opens no translate-off region, so the lines after it stay in t.lex: "
               "only a pragma comment holding 'synopsys' and 'translate_off', or 'vorum_t_off', in lower case opens "
               "one [pragma-other-tool]\n"},
      {"words of another case open nothing",
       "t",
       "a\n-- Synopsys translate_off\nb\n",
       {"237\tidentifier:\ta", "#line 1\tt.vhd", "#line 2\tt.vhd", "#  Synopsys translate_off", "238\tidentifier:\tb",
        "#line 3\tt.vhd", "#line 4\tt.vhd"},
       {},
       kNote + "2:1: '-- Synopsys translate_off' opens no translate-off region, so the lines after it stay in t.lex: "
               "only a pragma comment holding 'synopsys' and 'translate_off', or 'vorum_t_off', in lower case opens "
               "one [pragma-other-tool]\n"},
      {"translate_off without synopsys opens nothing",
       "t",
       "a\n-- pragma translate_off\nb\n",
       {"237\tidentifier:\ta", "#line 1\tt.vhd", "#line 2\tt.vhd", "#  pragma translate_off", "238\tidentifier:\tb",
        "#line 3\tt.vhd", "#line 4\tt.vhd"},
       {},
       kNote + "2:1: '-- pragma translate_off' opens no translate-off region, so the lines after it stay in t.lex: "
               "only a pragma comment holding 'synopsys' and 'translate_off', or 'vorum_t_off', in lower case opens "
               "one [pragma-other-tool]\n"},
      {"a closing pragma outside a region is copied",
       "t",
       "a -- vorum_t_on\n",
       {"237\tidentifier:\ta", "#line 1\tt.vhd", "#  vorum_t_on", "#line 2\tt.vhd"},
       {},
       kNote + "1:3: '-- vorum_t_on' closes no translate-off region: none is open [translate-on-without-region]\n"},
      {"a unit name holding vorum_t_off opens a region at its first line mark",
       "vorum_t_off",
       "a\nb\n",
       {"237\tidentifier:\ta", "#line 1\tvorum_t_off.vhd", "238\tidentifier:\tb", "#line 2\tvorum_t_off.vhd",
        "#line 3\tvorum_t_off.vhd"},
       {"237\tidentifier:\ta"},
       "vhdlscan: warning: design.dgn:1: the unit name vorum_t_off holds 'vorum_t_off', and so does each of its line "
       "marks: the first opens a translate-off region, and vorum_t_off.lex leaves out the unit from its first line "
       "end on [unit-name-pragma]\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Layout d;
    d.Design(c.unit + ".vhd\n");
    d.Source(c.unit, c.source);
    ExpectConsole(d.Run(), 0, kClosing, c.err);
    EXPECT_EQ(d.Read(c.unit + ".rdr"), DosLines(c.rdr));
    // An empty expectation stands for "copied unchanged".
    EXPECT_EQ(d.Read(c.unit + ".lex"), DosLines(c.lex.empty() ? c.rdr : c.lex));
  }
}

// A region left open in one unit does not reach into the next one.
TEST(EndToEnd, TranslateOffEndsWithItsUnit) {
  Layout d;
  d.Design("p.vhd\nq.vhd\n");
  d.Source("p", "-- synopsys translate_off\na\n");
  d.Source("q", "b\n");
  ExpectConsole(
      d.Run(), 0, kClosing,
      "vhdlscan: warning: ../p.vhd:1:1: '-- synopsys translate_off' opens a translate-off region that no line "
      "closes: the rest of p.vhd is left out of p.lex (only a pragma comment holding 'synopsys' and "
      "'translate_on' closes it) [translate-off-unclosed]\n");
  EXPECT_EQ(d.Read("p.lex"), DosLines({"#line 1\tp.vhd"}));
  std::string q = DosLines({"238\tidentifier:\tb", "#line 1\tq.vhd", "#line 2\tq.vhd"});
  EXPECT_EQ(d.Read("q.rdr"), q);
  EXPECT_EQ(d.Read("q.lex"), q);
}

// The numbering base from ../last.no, else ../syslib/last.no. The source
// "integer n" shows both a predefined name and the first new one.
TEST(EndToEnd, LastNumberFile) {
  const std::string kCorrupt = "Corrupt syslib/last.no file.\n";
  // Beside it, the file read and its text.
  auto corrupt = [&kCorrupt](const std::string &at, const std::string &text) {
    std::string line = kCorrupt + "vhdlscan: " + at + ": the numbering base must be a decimal integer, and the file " +
                       "read holds '" + text + "'";
    if (at.rfind("../syslib/", 0) != 0) line += " (the line above names syslib/last.no whichever file is read)";
    return line + " [last-number-corrupt]\n";
  };
  // A base below the 36 predefined names: a warning where it stands.
  auto below = [](const std::string &at, const std::string &base, const std::string &first) {
    return "vhdlscan: warning: " + at + ": the numbering base " + base +
           " is below 36, the number of predefined names: new lexemes are numbered from " + first +
           " on, and the first of them take numbers that predefined names (201 to 236) have [numbering-base-low]\n";
  };
  struct Case {
    const char *name;
    std::optional<std::string> last_no, syslib_last_no;
    int status;
    std::string err;
    std::vector<std::string> rdr, ids;  // rdr empty: the run ends before any unit
  } cases[] = {
      {"no file: numbering goes on after the predefined lexemes",
       std::nullopt,
       std::nullopt,
       0,
       "",
       {"201\tidentifier:\tinteger", "237\tidentifier:\tn"},
       {"37\tn"}},
      {"base 1000", "1000\n", std::nullopt, 0, "", {"201\tidentifier:\tinteger", "1201\tidentifier:\tn"}, {"1001\tn"}},
      // Past 2147483647 the counter and the numbers wrap like 32-bit ints.
      {"base at the int limit wraps",
       "2147483647\n",
       std::nullopt,
       0,
       "",
       {"201\tidentifier:\tinteger", "-2147483448\tidentifier:\tn"},
       {"-2147483648\tn"}},
      {"a base beyond the int range is held at the limit",
       "99999999999\n",
       std::nullopt,
       0,
       "",
       {"201\tidentifier:\tinteger", "-2147483448\tidentifier:\tn"},
       {"-2147483648\tn"}},
      {"base without line end",
       "1000",
       std::nullopt,
       0,
       "",
       {"201\tidentifier:\tinteger", "1201\tidentifier:\tn"},
       {"1001\tn"}},
      {"base 0: the next lexeme is appended without a search",
       "0\n",
       std::nullopt,
       0,
       below("../last.no:1:1", "0", "201"),
       {"201\tidentifier:\tinteger", "202\tidentifier:\tn"},
       {"1\tinteger", "2\tn"}},
      {"base 30 takes numbers of predefined lexemes",
       "30\n",
       std::nullopt,
       0,
       below("../last.no:1:1", "30", "231"),
       {"201\tidentifier:\tinteger", "231\tidentifier:\tn"},
       {"31\tn"}},
      {"blanks and a minus sign",
       "  -5\n",
       std::nullopt,
       0,
       below("../last.no:1:3", "-5", "196"),
       {"201\tidentifier:\tinteger", "196\tidentifier:\tn"},
       {"-4\tn"}},
      {"plus sign",
       "+7\n",
       std::nullopt,
       0,
       below("../last.no:1:1", "7", "208"),
       {"201\tidentifier:\tinteger", "208\tidentifier:\tn"},
       {"8\tn"}},
      {"a base below -200 gives a lexeme the number -1 of unknown symbols, and below",
       "-250\n",
       std::nullopt,
       0,
       "vhdlscan: warning: ../last.no:1:1: the numbering base -250 is below 36, the number of predefined names: new "
       "lexemes are numbered from -49 on, and the first of them take numbers that unknown-symbol lines (-1), keywords "
       "and symbols (1 to 172) and predefined names (201 to 236) have [numbering-base-low]\n",
       {"201\tidentifier:\tinteger", "-49\tidentifier:\tn"},
       {"-249\tn"}},
      {"a base below -28 gives numbers of keywords and symbols",
       "-100\n",
       std::nullopt,
       0,
       "vhdlscan: warning: ../last.no:1:1: the numbering base -100 is below 36, the number of predefined names: new "
       "lexemes are numbered from 101 on, and the first of them take numbers that keywords and symbols (1 to 172) and "
       "predefined names (201 to 236) have [numbering-base-low]\n",
       {"201\tidentifier:\tinteger", "101\tidentifier:\tn"},
       {"-99\tn"}},
      {"base 36 is no news",
       "36\n",
       std::nullopt,
       0,
       "",
       {"201\tidentifier:\tinteger", "237\tidentifier:\tn"},
       {"37\tn"}},
      {"text after the number is ignored",
       "12abc\n",
       std::nullopt,
       0,
       below("../last.no:1:1", "12", "213"),
       {"201\tidentifier:\tinteger", "213\tidentifier:\tn"},
       {"13\tn"}},
      {"empty file changes nothing",
       "",
       std::nullopt,
       0,
       "",
       {"201\tidentifier:\tinteger", "237\tidentifier:\tn"},
       {"37\tn"}},
      {"white space only changes nothing",
       " \t\n\n",
       std::nullopt,
       0,
       "",
       {"201\tidentifier:\tinteger", "237\tidentifier:\tn"},
       {"37\tn"}},
      {"syslib file when the parent has none",
       std::nullopt,
       "500\n",
       0,
       "",
       {"201\tidentifier:\tinteger", "701\tidentifier:\tn"},
       {"501\tn"}},
      {"the parent's file comes first",
       "1000\n",
       "500\n",
       0,
       "",
       {"201\tidentifier:\tinteger", "1201\tidentifier:\tn"},
       {"1001\tn"}},
      {"corrupt file", "abc\n", std::nullopt, 255, corrupt("../last.no:1:1", "abc"), {}, {}},
      {"corrupt file after blanks", "  x1\n", std::nullopt, 255, corrupt("../last.no:1:3", "x1"), {}, {}},
      {"corrupt file after lines of white space",
       "\n\t\n  -x 5\n",
       std::nullopt,
       255,
       corrupt("../last.no:3:3", "-x"),
       {},
       {}},
      {"a sign alone", "+\n", std::nullopt, 255, corrupt("../last.no:1:1", "+"), {}, {}},
      {"a long text is cut",
       std::string(50, 'z'),
       std::nullopt,
       255,
       corrupt("../last.no:1:1", std::string(40, 'z') + "..."),
       {},
       {}},
      {"corrupt syslib file", std::nullopt, "abc\n", 255, corrupt("../syslib/last.no:1:1", "abc"), {}, {}},
      {"a corrupt parent file is not passed over for syslib",
       "abc\n",
       "500\n",
       255,
       corrupt("../last.no:1:1", "abc"),
       {},
       {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Layout d;
    d.Design("s.vhd\n");
    d.Source("s", "integer n\n");
    if (c.last_no) WriteFile(d.parent + "/last.no", *c.last_no);
    if (c.syslib_last_no) {
      fs::create_directory(d.parent + "/syslib");
      WriteFile(d.parent + "/syslib/last.no", *c.syslib_last_no);
    }
    RunResult r = d.Run();
    ExpectConsole(r, c.status, c.status == 0 ? kClosing : "", c.err);
    EXPECT_EQ(d.Read("ids.txt"), IdFile(c.ids));
    EXPECT_EQ(d.Read("consts.txt"), ConstFile());
    if (c.rdr.empty()) {
      EXPECT_FALSE(FileExists(d.Work("s.rdr")));
      EXPECT_FALSE(FileExists(d.Work("s.lex")));
    } else {
      std::vector<std::string> rdr = c.rdr;
      rdr.insert(rdr.end(), {"#line 1\ts.vhd", "#line 2\ts.vhd"});
      EXPECT_EQ(d.Read("s.rdr"), DosLines(rdr));
      EXPECT_EQ(d.Read("s.lex"), DosLines(rdr));
    }
  }
}

// A last-number file in the parent that can't be read ends the run before
// any unit, with status 2: the run does not fall through to
// ../syslib/last.no, which is read only when the parent has none.
TEST(EndToEnd, LastNumberFileThatCannotBeRead) {
  const struct {
    const char *name;
    std::function<void(const Layout &)> set_up;
    std::string err;
  } cases[] = {
      {"a loop of links", [](const Layout &d) { fs::create_symlink("last.no", d.parent + "/last.no"); },
       std::string("vhdlscan: cannot read ../last.no: ") + strerror(ELOOP) + " [read-failed]\n"},
      {"a folder", [](const Layout &d) { fs::create_directory(d.parent + "/last.no"); },
       std::string("vhdlscan: cannot read ../last.no: ") + strerror(EISDIR) + " [read-failed]\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Layout d;
    d.Design("s.vhd\n");
    d.Source("s", "integer n\n");
    fs::create_directory(d.parent + "/syslib");
    WriteFile(d.parent + "/syslib/last.no", "500\n");
    c.set_up(d);
    ExpectConsole(d.Run(), 2, "", c.err);
    EXPECT_EQ(d.Listing(), (std::set<std::string>{"design.dgn", "ids.txt", "consts.txt"}));
  }
}

// Too few arguments: the usage message with argument zero as given, one line
// on the error stream that says which name is missing, and no file is created.
TEST(EndToEnd, Usage) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"vhdlscan"}, "vhdlscan: missing the names of the identifier file and the constant file [missing-file-names]\n"},
      {{"./some dir/scan", "ids.txt"},
       "vhdlscan: missing the name of the constant file, after the identifier file 'ids.txt' [missing-file-names]\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.size());
    Layout d;
    d.Design("s.vhd\n");
    d.Source("s", "x\n");
    ExpectConsole(d.Run(c.args), 1, "Usage:\n" + c.args[0] + " <id file name> <constant file name>\n", c.err);
    EXPECT_EQ(d.Listing(), std::set<std::string>{"design.dgn"});
  }
}

TEST(EndToEnd, ArgumentsAfterTheSecondAreIgnored) {
  Layout d;
  d.Design("s.vhd\n");
  d.Source("s", "x\n");
  ExpectConsole(d.Run({"vhdlscan", "ids.txt", "consts.txt", "extra.txt", "more"}), 0, kClosing,
                "vhdlscan: warning: the arguments after the two file names are ignored: 'extra.txt' 'more' "
                "[arguments-ignored]\n");
  EXPECT_EQ(d.Listing(), (std::set<std::string>{"design.dgn", "ids.txt", "consts.txt", "s.rdr", "s.lex"}));
  EXPECT_EQ(d.Read("ids.txt"), IdFile({"37\tx"}));
}

// A table that can't be created ends the run before any unit; a later
// table is not created, an earlier one stays empty.
TEST(EndToEnd, UnopenableTables) {
  struct Case {
    const char *name;
    std::string ids, consts, out;
    std::set<std::string> files;  // besides design.dgn and the directory "dir"
    std::string err;
  } cases[] = {
      {"identifier file is a directory",
       "dir",
       "consts.txt",
       "Can not open file: dir\n",
       {},
       CannotOpen("dir", "Is a directory")},
      {"identifier file in a missing directory",
       "none/ids.txt",
       "consts.txt",
       "Can not open file: none/ids.txt\n",
       {},
       CannotOpen("none/ids.txt")},
      {"constant file is a directory",
       "ids.txt",
       "dir",
       "Can not open file: dir\n",
       {"ids.txt"},
       CannotOpen("dir", "Is a directory")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Layout d;
    d.Design("s.vhd\n");
    d.Source("s", "x\n");
    fs::create_directory(d.Work("dir"));
    ExpectConsole(d.Run({"vhdlscan", c.ids, c.consts}), 1, c.out, c.err);
    std::set<std::string> files = c.files;
    files.insert({"design.dgn", "dir"});
    EXPECT_EQ(d.Listing(), files);
    if (files.count("ids.txt")) {
      EXPECT_EQ(d.Read("ids.txt"), "");
    }
  }
}

// A write that fails (a full device) ends the run at once with one line on
// the error stream, status 1 and no closing message.  The unit being written
// leaves nothing: neither its streams nor its table lines.
TEST(EndToEnd, FailedWrites) {
  const std::string no_space = strerror(ENOSPC);
  struct Case {
    const char *name;
    std::string ids, consts;
    bool rdr_to_full;
    std::string err;
    std::optional<std::string> ids_text, consts_text;  // what the ordinary files hold afterwards
  } cases[] = {
      // The first identifier-file line fails; the constant file was created before it.
      {"identifier file", "/dev/full", "consts.txt", false,
       "vhdlscan: cannot write /dev/full: " + no_space + " [write-failed]\n", std::nullopt, ""},
      // The first record fails, after the identifier-file line of 'base.
      {"constant file", "ids.txt", "/dev/full", false,
       "vhdlscan: cannot write /dev/full: " + no_space + " [write-failed]\n", Dos(PredefinedIdText(20)), std::nullopt},
      {"raw token stream", "ids.txt", "consts.txt", true,
       "vhdlscan: cannot write a.rdr: " + no_space + " [write-failed]\n", IdFile(), ConstFile()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Layout d;
    d.Design("a.vhd\nb.vhd\n");
    d.Source("a", "x\n");
    d.Source("b", "y\n");
    if (c.rdr_to_full) fs::create_symlink("/dev/full", d.Work("a.rdr"));
    ExpectConsole(d.Run({"vhdlscan", c.ids, c.consts}), 1, "", c.err);
    if (c.ids_text) {
      EXPECT_EQ(d.Read("ids.txt"), *c.ids_text);
    }
    if (c.consts_text) {
      EXPECT_EQ(d.Read("consts.txt"), *c.consts_text);
    }
    EXPECT_FALSE(FileExists(d.Work("a.lex")));
    EXPECT_FALSE(FileExists(d.Work("b.rdr")));
    EXPECT_FALSE(FileExists(d.Work("b.lex")));
  }
}

// Outputs left by an earlier run, longer than the new ones, are emptied
// before they are written: a second run in the same place gives the same files.
TEST(EndToEnd, EarlierOutputsAreOverwritten) {
  Layout d;
  d.Design("s.vhd\n");
  d.Source("s", "x\n");
  std::string junk;
  for (int i = 0; i < 500; ++i) junk += "stale line " + std::to_string(i) + "\r\n";
  for (const char *f : {"ids.txt", "consts.txt", "s.rdr", "s.lex"}) WriteFile(d.Work(f), junk);
  std::string rdr = DosLines({"237\tidentifier:\tx", "#line 1\ts.vhd", "#line 2\ts.vhd"});
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ExpectConsole(d.Run(), 0, kClosing, "");
    EXPECT_EQ(d.Read("ids.txt"), IdFile({"37\tx"}));
    EXPECT_EQ(d.Read("consts.txt"), ConstFile());
    EXPECT_EQ(d.Read("s.rdr"), rdr);
    EXPECT_EQ(d.Read("s.lex"), rdr);
  }
}

// A unit listed again writes its streams after the earlier listing's: on a
// re-run, whose old streams equal the last listing's, a thread must not take
// them as unchanged before the listing between has written its own.
TEST(EndToEnd, UnitListedAgainOnARerun) {
  Layout d;
  d.Design("s.vhd\n./s.vhd\ns.vhd\n");
  d.Source("s", "x\n");
  const std::string rdr = DosLines({"237\tidentifier:\tx", "#line 1\ts.vhd", "#line 2\ts.vhd"});
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    const RunResult r = d.Run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(d.Read("s.rdr"), rdr);
    EXPECT_EQ(d.Read("s.lex"), rdr);
  }
}

// Splits a DOS text into its lines, failing on any line end that is not CR LF.
std::vector<std::string> DosTextLines(const std::string &text, const std::string &what) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << what << ": CR without LF at byte " << i;
    } else if (text[i] == '\n') {
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << what << ": LF without CR at byte " << i;
      lines.push_back(text.substr(start, i - 1 - start));
      start = i + 1;
    }
  }
  EXPECT_EQ(start, text.size()) << what << ": last line without line end";
  return lines;
}

bool IsTokenLine(const std::string &line) {
  size_t tab = line.find('\t');
  if (tab == std::string::npos || tab == 0) return false;
  std::string num = line.substr(0, tab);
  if (num != "-1" && num.find_first_not_of("0123456789") != std::string::npos) return false;
  size_t tab2 = line.find('\t', tab + 1);
  return tab2 != std::string::npos && line[tab2 - 1] == ':';
}

// The token stream that reading the raw token stream `rdr` back and
// filtering it gives: what the scan writes as it goes must equal it.
std::string FilteredRawStream(const std::string &rdr) { return Dos(FilterRawFile(rdr)); }

// Lines around every piece boundary: a line is tested by the filter in
// pieces of 16382 bytes (its line end counting as one), so a "#" that
// begins a piece opens or closes a region wherever it stands in the line.
// String literals put a "#" pragma at and around the boundaries of the first
// and the second piece, comments do the same, and regions open and close
// around them; a literal met again in a later unit has a settled number.
TEST(EndToEnd, LinesAroundEveryPieceBoundary) {
  Layout d;
  const size_t kPiece = 16382;
  std::string dgn;
  std::string repeated;  // literals of the first unit, met again in the others
  for (int unit = 0; unit < 3; ++unit) {
    std::string src;
    for (int boundary = 1; boundary <= 2; ++boundary) {
      for (int shift = -3; shift <= 3; ++shift) {
        for (const char *word :
             {"#vorum_t_off", "#vorum_t_on", "# synopsys translate_off", "# synopsys translate_on"}) {
          // The token line is the number (3 digits here), the class field
          // (18 bytes) and the literal; its "#" lands at the piece boundary
          // moved by `shift`.
          size_t before = boundary * kPiece + shift - 3 - 18 - 1;
          std::string literal(1, '"');
          literal.append(before, static_cast<char>('a' + unit)).append(word).append(1, '"');
          src.append("s <= ").append(literal).append(";\n");
          if (unit == 0 && shift == 0) repeated.append("r <= ").append(literal).append(";\n");
          // A comment line is "# " and the comment after its "--".
          src.append("-- pragma ").append(boundary * kPiece + shift - 10, 'p').append(word).append("\n");
          src.append("x").append(std::to_string(unit)).append(" <= 1;\n");
        }
        src += "-- vorum_t_on\n-- synopsys translate_on\n";
      }
    }
    if (unit > 0) src += repeated;
    const std::string u = std::string("p").append(std::to_string(unit));
    d.Source(u, src);
    dgn += u + ".vhd\n";
  }
  d.Design(dgn);
  ExpectConsole(d.Run(), 0, kClosing, "");
  for (int unit = 0; unit < 3; ++unit) {
    const std::string u = std::string("p").append(std::to_string(unit));
    SCOPED_TRACE(u);
    std::string lex = d.Read(u + ".lex");
    EXPECT_TRUE(lex == FilteredRawStream(d.Work(u + ".rdr"))) << "the token stream is not the filtered raw stream";
    EXPECT_LT(lex.size(), d.Read(u + ".rdr").size());  // regions were left out
  }
}

// What threads could get wrong where the scan hands its lines on: each row
// runs with one thread and with four (Layout::Run compares everything), and
// every token stream is its raw token stream filtered.
TEST(EndToEnd, WhereThreadsHandOn) {
  const size_t kPiece = 16382;
  // (Texts are put together by appending: GCC 12 sees overlapping copies in
  // a string's operator+ that aren't there, its bug 105329.)
  auto cat = [](std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) out.append(p);
    return out;
  };
  // A token line of exactly `length` bytes as the raw token stream reads
  // back: a string literal numbered 237 ("237\tstring_constant:\t" is 21
  // bytes).
  auto literal_line = [&cat](size_t length, char fill) {
    return cat({"s <= \"", std::string(length - 21 - 2, fill), "\";\n"});
  };
  auto filler = [&cat](int lines, std::string_view tag) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += cat({"  ", tag, std::to_string(i), " <= x\"F0\" & \"t\"; -- c\n"});
    return text;
  };
  struct Row {
    const char *name;
    std::vector<std::string> sources;
    std::optional<std::string> last_no = std::nullopt;
    std::string err = "";
  };
  std::string many, again;  // more texts than a thread's lexeme cache keeps, and some of them again
  for (int i = 0; i < (1 << 17) + 500; ++i) {
    many += cat({"n", std::to_string(i), i % 16 == 15 ? "\n" : " "});
    if (i % 97 == 0) again += cat({"n", std::to_string(i), " "});
  }
  const Row rows[] = {
      {"a region that runs across chunks after a long line",
       {cat({filler(50, "a"), literal_line(3 * kPiece, 'q'), "-- synopsys translate_off\n", filler(9000, "h"),
             "-- synopsys translate_on\n", filler(50, "b")}),
        filler(300, "c")}},
      {"a long line inside a region",
       {cat({filler(20, "a"), "-- vorum_t_off\n", literal_line(40000, 'r'), filler(5, "h"), "-- vorum_t_on\n",
             literal_line(40000, 'k')}),
        cat({"-- synopsys translate_off\n", literal_line(70000, 'z'), "-- synopsys translate_on\n"})}},
      {"lines of exactly one and two pieces",
       {cat({literal_line(kPiece, 'a'), literal_line(2 * kPiece, 'b'), "-- pragma ", std::string(kPiece - 10, 'p'),
             "\n-- synopsys translate_off\n", literal_line(kPiece, 'c'), "-- synopsys translate_on\n"}),
        cat({literal_line(kPiece, 'a'), "--", std::string(2 * kPiece - 2, '-'), "\n"})}},
      {"a numbering base of -1 with texts met again",
       {"x y x x y z\n", "z y x w\n", "w w x\n"},
       "-1\n",
       "vhdlscan: warning: ../last.no:1:1: the numbering base -1 is below 36, the number of predefined names: new "
       "lexemes are numbered from 200 on, and the first of them take numbers that predefined names (201 to 236) "
       "have [numbering-base-low]\n"},
      {"more texts than a lexeme cache keeps", {many, cat({again, "\n", many}), again}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Layout d;
    std::string dgn;
    for (size_t i = 0; i < row.sources.size(); ++i) {
      d.Source(cat({"w", std::to_string(i)}), row.sources[i]);
      dgn += cat({"w", std::to_string(i), ".vhd\n"});
    }
    d.Design(dgn);
    if (row.last_no) WriteFile(d.parent + "/last.no", *row.last_no);
    ExpectConsole(d.Run(), 0, kClosing, row.err);
    for (size_t i = 0; i < row.sources.size(); ++i) {
      const std::string u = cat({"w", std::to_string(i)});
      EXPECT_TRUE(d.Read(u + ".lex") == FilteredRawStream(d.Work(u + ".rdr"))) << u;
    }
  }
}

// A unit listed again, spelt another way between: each listing writes the
// streams in its turn, so the last one's bytes stand, with any number of
// threads.  (A later listing written ahead would hold its bytes against the
// file the first one wrote, find them equal and keep that file, while the
// second one replaces it.)  The timing varies, so the run is made often.
TEST(EndToEnd, AUnitListedAgainIsWrittenInItsTurn) {
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    Layout d;
    d.Source("s", "a\n");
    d.Design("s.vhd\n./s.vhd\ns.vhd\n");
    EXPECT_EQ(d.Run().status, 0);
    ASSERT_EQ(d.Read("s.lex"), Dos("237\tidentifier:\ta\n#line 1\ts.vhd\n#line 2\ts.vhd\n"))
        << "the last listing's streams stand";
  }
}

// A unit whose streams are many times larger than what a run holds in
// memory, with regions that run across the blocks it is written in.
TEST(EndToEnd, UnitLargerThanItsBuffers) {
  Layout d;
  std::string src;
  for (int i = 0; i < 120000; ++i) {
    src.append("sig_").append(std::to_string(i % 5000)).append(" <= x\"").append(std::to_string(i));
    src.append("\" and b\"10\" or 'z';\n");
    if (i % 7001 == 100) src += "-- synopsys translate_off\n";
    if (i % 7001 == 6000) src += "-- synopsys translate_on\n";
    if (i % 9973 == 50) src += "-- vorum_t_off\n";
    if (i % 9973 == 700) src += "-- vorum_t_on\n";
  }
  d.Source("big", src);
  d.Source("after", "sig_1 sig_4999 fresh\n");
  d.Design("big.vhd\nafter.vhd\n");
  // The regions of the two kinds overlap: some pragmas act on none.
  ExpectConsole(d.Run(), 0, kClosing,
                "vhdlscan: note: ../big.vhd:103:1: '-- synopsys translate_off' has no effect inside the translate-off "
                "region opened at 52:1 (13 such comments in all): regions do not nest, and the first closing pragma "
                "of their kind ends them [translate-off-nested]\n"
                "vhdlscan: note: ../big.vhd:6005:1: '-- synopsys translate_on' closes no translate-off region (12 such "
                "comments in all): none is open [translate-on-without-region]\n"
                "vhdlscan: warning: ../big.vhd:119177:1: '-- synopsys translate_off' opens a translate-off region that "
                "no line closes: the rest of big.vhd is left out of big.lex (only a pragma comment holding 'synopsys' "
                "and 'translate_on' closes it) [translate-off-unclosed]\n");
  std::string rdr = d.Read("big.rdr"), lex = d.Read("big.lex");
  EXPECT_GT(lex.size(), 4u << 20);  // a unit in flight holds at most 2 MiB
  EXPECT_TRUE(lex == FilteredRawStream(d.Work("big.rdr"))) << "the token stream is not the filtered raw stream";
  EXPECT_EQ(std::count(rdr.begin(), rdr.end(), '\n') - std::count(lex.begin(), lex.end(), '\n') > 10000, true);
  // sig_0 x"0" b"10" 'z' take 237 to 240, then each line a name (up to
  // sig_4999) and a literal of its own; the next unit goes on from there.
  EXPECT_EQ(d.Read("after.rdr"), DosLines({"241\tidentifier:\tsig_1", "10237\tidentifier:\tsig_4999",
                                           "125239\tidentifier:\tfresh", "#line 1\tafter.vhd", "#line 2\tafter.vhd"}));
}

// The bundled example design, when present: a clean run, and the shape of
// every unit's streams (the contents are the example's own business).
TEST(EndToEnd, ExampleDesign) {
  const fs::path examples = fs::path(VHDLSCAN_SOURCE_DIR) / "examples" / "demo";
  if (!fs::exists(examples / "work" / "design.dgn")) GTEST_SKIP() << "no example design";
  TempDir tmp;
  fs::copy(examples, tmp / "ex", fs::copy_options::recursive);
  const std::string parent = tmp / "ex", work = parent + "/work";
  RunResult r = RunIn(work, {"vhdlscan", "ids.txt", "consts.txt"});
  ExpectConsole(r, 0, kClosing, "");

  std::string ids = ReadFile(work + "/ids.txt"), consts = ReadFile(work + "/consts.txt");
  EXPECT_EQ(ids.substr(0, Dos(PredefinedIdText()).size()), Dos(PredefinedIdText()));
  EXPECT_EQ(consts.substr(0, Dos(PredefinedConstText()).size()), Dos(PredefinedConstText()));
  const bool base_given = fs::exists(parent + "/last.no") || fs::exists(parent + "/syslib/last.no");
  const auto id_lines = DosTextLines(ids, "ids.txt");
  if (!base_given) {
    for (size_t i = 0; i < id_lines.size(); ++i)
      EXPECT_EQ(id_lines[i].substr(0, id_lines[i].find('\t')), std::to_string(i + 1)) << "ids.txt line " << i + 1;
  }
  DosTextLines(consts, "consts.txt");

  // Unit names as the design list gives them: each line less five characters.
  std::string dgn = ReadFile(work + "/design.dgn");
  dgn = dgn.substr(0, dgn.find('\x1a'));
  std::vector<std::string> units;
  std::istringstream in(dgn);
  for (std::string line; std::getline(in, line);) {
    std::erase(line, '\r');
    if (line.size() + 1 >= 5) units.push_back(line.substr(0, line.size() + 1 - 5));
  }
  ASSERT_FALSE(units.empty());
  for (const auto &u : units) {
    SCOPED_TRACE(u);
    std::string source = ReadFile(parent + "/" + u + ".vhd");
    source = source.substr(0, source.find('\x1a'));
    const long source_line_ends = std::count(source.begin(), source.end(), '\n');
    const auto rdr = DosTextLines(ReadFile(work + "/" + u + ".rdr"), u + ".rdr");
    const auto lex = DosTextLines(ReadFile(work + "/" + u + ".lex"), u + ".lex");

    long marks = 0;
    bool opens_region = false;
    for (const auto &line : rdr) {
      if (line.rfind("#line ", 0) == 0) {
        ++marks;
        EXPECT_EQ(line, "#line " + std::to_string(marks) + "\t" + u + ".vhd");
      } else if (line.rfind("# ", 0) == 0) {
        if (line.find("vorum_t_off") != std::string::npos ||
            (line.find("synopsys") != std::string::npos && line.find("translate_off") != std::string::npos))
          opens_region = true;
      } else {
        EXPECT_TRUE(IsTokenLine(line)) << line;
        if (!base_given && line.rfind("-1\t", 0) != 0) {
          long num = std::stol(line.substr(0, line.find('\t')));
          EXPECT_LE(num, 200 + static_cast<long>(id_lines.size())) << line;
        }
      }
    }
    EXPECT_EQ(marks, source_line_ends + 1);

    // The token stream is the raw stream with lines left out, never altered or reordered.
    size_t k = 0;
    for (const auto &line : rdr)
      if (k < lex.size() && lex[k] == line) ++k;
    EXPECT_EQ(k, lex.size()) << u << ".lex is not a subsequence of " << u << ".rdr";
    if (opens_region) {
      EXPECT_LT(lex.size(), rdr.size());
    }
  }
}

}  // namespace
