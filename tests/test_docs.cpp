// Keeps the documentation true to the program.  The formats guide
// docs/formats.md and the README show outputs of the program in fenced
// blocks, each preceded by a marker line:
//
//   <!-- example: PATH -->             the file PATH of the guide's example design,
//                                      examples/formats-guide/, as it is
//   <!-- output: NAME -->              the whole of the file NAME that a scan of that
//                                      design leaves in its work directory, or "stdout" /
//                                      "stderr" of the scan
//   <!-- output: NAME lines A-B -->    lines A to B (from 1, inclusive) of it
//   <!-- source DESIGN: PATH -->       the file PATH (from the design's top: the sources,
//                                      last.no, work/design.dgn) of the worked example
//                                      DESIGN, a small design of the document's own
//   <!-- output DESIGN: NAME [lines A-B] -->   the same for a scan of DESIGN
//   <!-- errmsg: errmsg.txt -->, <!-- errmsg: errors.log -->
//                                      the guide's message catalogue, and the log that
//                                      its reports (ErrorLog below) make of it
//
// and the next line opens the fenced block.  The blocks render line ends as
// plain line breaks (the program writes CR LF, and the test insists on it),
// every TAB as "→" and every NUL as "␀".  A worked example's design list,
// when the document shows none, names its sources in the order shown.  This
// test scans every design with the built program in a fresh directory and
// compares every marked block with the rendering of what the program wrote.
//
// It also checks the guide's other claims that no block shows (the rule
// that splits a string record, long lines in the token stream, the table of
// last-number files), that --help and the manual page agree, that the README
// keeps its order and its installed copy only what is installed, that the
// manual page has its sections, and that the newest CHANGELOG entry and the
// header of the manual page as installed name the project's version.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "errors/err_msg.h"
#include "passes/passes.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string kTop = VHDLSCAN_SOURCE_DIR;
const std::string kDocs = kTop + "/docs";
const std::string kGuideDesign = kTop + "/examples/formats-guide";
// Where the build puts the documents in the form they are installed in.
const std::string kInstalledDocs = VHDLSCAN_INSTALLED_DOCS;
const char kTabMark[] = "→";  // how the documents show a TAB
const char kNulMark[] = "␀";  // and a NUL

struct Block {
  std::string doc;     // the document, for messages
  int line = 0;        // of the marker in it
  std::string kind;    // "output", "example", "source" or "errmsg"
  std::string design;  // a worked example's name; empty for the guide's example design
  std::string name;    // file name (or stdout / stderr), or a path in the design
  int first = 0;       // line range of an excerpt; 0 when the whole file is shown
  int last = 0;
  std::string text;  // the block's content, each line with its LF

  std::string Where() const { return doc + " line " + std::to_string(line) + ": " + kind + " " + name; }
};

std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::string ReplaceAll(std::string s, const std::string &from, const std::string &to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// The marked blocks of a document, in order.  A marker that is malformed,
// or not followed directly by a fenced block, or a block that never closes,
// fails the test.
std::vector<Block> MarkedBlocks(const std::string &doc) {
  static const std::regex marker(
      R"(^<!-- (output|example|source|errmsg)(?: ([a-z0-9-]+))?: (\S+)(?: lines ([0-9]+)-([0-9]+))? -->$)");
  static const std::regex looks_like_one(R"(^<!-- (output|example|source|errmsg)( [a-z0-9-]+)?:)");
  std::vector<std::string> lines = SplitLines(ReadFile(doc == "README.md" ? kTop + "/README.md" : kDocs + "/" + doc));
  std::vector<Block> blocks;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    if (!std::regex_match(lines[i], m, marker)) {
      EXPECT_FALSE(std::regex_search(lines[i], looks_like_one)) << "malformed marker, " << doc << " line " << i + 1;
      continue;
    }
    Block b;
    b.doc = doc;
    b.line = static_cast<int>(i + 1);
    b.kind = m[1];
    b.design = m[2];
    b.name = m[3];
    EXPECT_TRUE(b.design.empty() || b.kind == "source" || b.kind == "output")
        << "a design name on an " << b.kind << " marker, " << b.Where();
    EXPECT_TRUE(b.kind != "source" || !b.design.empty()) << "a source marker without a design, " << b.Where();
    if (m[4].matched) {
      b.first = std::stoi(m[4]);
      b.last = std::stoi(m[5]);
      EXPECT_TRUE(b.first >= 1 && b.first <= b.last) << "bad line range, " << b.Where();
      EXPECT_EQ(b.kind, "output") << "a line range on a marker that is no output's, " << b.Where();
    }
    if (i + 1 >= lines.size() || lines[i + 1].rfind("```", 0) != 0) {
      ADD_FAILURE() << "no fenced block right after the marker, " << b.Where();
      continue;
    }
    size_t j = i + 2;
    for (; j < lines.size() && lines[j] != "```"; ++j) b.text += lines[j] + "\n";
    if (j == lines.size()) {
      ADD_FAILURE() << "unclosed fenced block after " << b.Where();
      break;
    }
    blocks.push_back(b);
    i = j;
  }
  return blocks;
}

// True when every LF is preceded by CR and no CR stands anywhere else.
bool IsDosText(const std::string &bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return false;
    if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) return false;
  }
  return true;
}

// The documents' rendering: CR LF as a plain line end, TAB and NUL as marks.
std::string Render(const std::string &bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    if (bytes[i] == '\t')
      out += kTabMark;
    else if (bytes[i] == '\0')
      out += kNulMark;
    else
      out += bytes[i];
  }
  return out;
}

// The bytes that a block of a source stands for.
std::string Unrender(const std::string &text) {
  return ReplaceAll(ReplaceAll(text, kTabMark, "\t"), kNulMark, std::string(1, '\0'));
}

// Lines first to last (from 1) of a rendered text, each with its LF; empty
// when the text has fewer lines.
std::string Excerpt(const std::string &rendered, int first, int last) {
  std::vector<std::string> lines = SplitLines(rendered);
  if (last > static_cast<int>(lines.size())) return {};
  std::string out;
  for (int n = first; n <= last; ++n) out += lines[n - 1] + "\n";
  return out;
}

// The lines of a DOS text, each without its CR LF (a last line without one
// as it is).
std::vector<std::string> DosTextLines(const std::string &bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at; (at = bytes.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(bytes.substr(start, at - start));
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

// Runs the program in `cwd` as "vhdlscan ids.txt consts.txt".
RunResult RunScanner(const std::string &cwd) { return RunProgram(cwd, {"vhdlscan", "ids.txt", "consts.txt"}); }

// A scanned design: where it lies, and what its scan said.
struct Scan {
  std::string root;  // the design's top; its work directory is root/work
  RunResult run;
  std::string Produced(const std::string &name) const {
    if (name == "stdout") return run.out;
    if (name == "stderr") return run.err;
    return ReadFile(root + "/work/" + name);
  }
};

// Compares one output block with what the scan wrote.
void ExpectBlockMatches(const Block &b, const Scan &scan) {
  SCOPED_TRACE(b.Where());
  const bool console = b.name == "stdout" || b.name == "stderr";
  ASSERT_TRUE(console || FileExists(scan.root + "/work/" + b.name)) << "the run wrote no file " << b.name;
  std::string bytes = scan.Produced(b.name);
  // Every file the program writes is DOS text; the console is not.
  if (!console) {
    EXPECT_TRUE(IsDosText(bytes)) << b.name << " is not CR LF text";
  }
  ASSERT_EQ(bytes.find(kTabMark), std::string::npos) << b.name << " holds the TAB mark itself";
  ASSERT_EQ(bytes.find(kNulMark), std::string::npos) << b.name << " holds the NUL mark itself";
  std::string rendered = Render(bytes);
  if (b.first == 0) {
    EXPECT_EQ(b.text, rendered);
  } else {
    std::string excerpt = Excerpt(rendered, b.first, b.last);
    EXPECT_FALSE(excerpt.empty()) << b.name << " has fewer than " << b.last << " lines";
    EXPECT_EQ(b.text, excerpt);
  }
}

// One scan of a copy of the guide's example design, shared by the tests.
class ExampleScan : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new TempDir;
    fs::copy(kGuideDesign, root_->path, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    scan_ = new Scan{root_->path, RunScanner(*root_ / "work")};
  }
  static void TearDownTestSuite() {
    delete scan_;
    delete root_;
    scan_ = nullptr;
    root_ = nullptr;
  }

  static TempDir *root_;
  static Scan *scan_;
};

TempDir *ExampleScan::root_ = nullptr;
Scan *ExampleScan::scan_ = nullptr;

// The guide's design shows an unknown symbol, which the run points out.
TEST_F(ExampleScan, RunsCleanly) {
  EXPECT_EQ(scan_->run.status, 0);
  EXPECT_EQ(scan_->run.out, "Lexical scanner passed input files.\n");
  EXPECT_EQ(scan_->run.err, "vhdlscan: warning: ../count10.vhd:10:51: unknown symbol '!'\n");
}

TEST_F(ExampleScan, EveryMarkedBlockMatchesTheProgram) {
  std::vector<Block> blocks = MarkedBlocks("formats.md");
  ASSERT_FALSE(blocks.empty());
  for (const Block &b : blocks) {
    if (!b.design.empty() || b.kind == "errmsg") continue;
    if (b.kind == "output") {
      ExpectBlockMatches(b, *scan_);
      continue;
    }
    SCOPED_TRACE(b.Where());
    std::string bytes = ReadFile(kGuideDesign + "/" + b.name);
    ASSERT_EQ(bytes.find(kTabMark), std::string::npos) << b.name << " holds the TAB mark itself";
    ASSERT_EQ(bytes.find(kNulMark), std::string::npos) << b.name << " holds the NUL mark itself";
    EXPECT_EQ(b.text, Render(bytes));
  }
}

// The guide shows each of the four output files, and the identifier and
// constant files whole.
TEST_F(ExampleScan, GuideShowsEveryOutput) {
  std::map<std::string, bool> shown_whole;
  for (const Block &b : MarkedBlocks("formats.md"))
    if (b.kind == "output" && b.design.empty()) shown_whole[b.name] = shown_whole[b.name] || b.first == 0;
  for (const char *name : {"count10.rdr", "count10.lex", "ids.txt", "consts.txt"})
    EXPECT_TRUE(shown_whole.count(name)) << "formats.md shows nothing of " << name;
  EXPECT_TRUE(shown_whole["ids.txt"]) << "the identifier file is not shown whole";
  EXPECT_TRUE(shown_whole["consts.txt"]) << "the constant file is not shown whole";
}

// The raw token stream is shown in consecutive excerpts that together make
// up the whole file, so that no line of it goes unexplained.
TEST_F(ExampleScan, RawTokenStreamIsShownWhole) {
  int next = 1;
  for (const Block &b : MarkedBlocks("formats.md")) {
    if (b.kind != "output" || !b.design.empty() || b.name != "count10.rdr") continue;
    ASSERT_NE(b.first, 0) << b.Where() << ": expected excerpts of count10.rdr";
    EXPECT_EQ(b.first, next) << b.Where() << ": excerpts of count10.rdr not consecutive";
    next = b.last + 1;
  }
  int lines = static_cast<int>(SplitLines(Render(scan_->Produced("count10.rdr"))).size());
  EXPECT_EQ(next - 1, lines) << "the excerpts of count10.rdr end before the file does";
}

// Sets a design up in a fresh directory from its source blocks and scans it.
Scan ScanWorkedExample(const TempDir &root, const std::vector<const Block *> &sources) {
  fs::create_directories(root / "work");
  std::string listed;
  bool has_list = false;
  for (const Block *b : sources) {
    fs::path path = fs::path(root.path) / b->name;
    fs::create_directories(path.parent_path());
    WriteFile(path.string(), Unrender(b->text));
    if (b->name == "work/design.dgn") has_list = true;
    if (path.extension() == ".vhd") listed += b->name + "\n";
  }
  if (!has_list) WriteFile(root / "work/design.dgn", listed);
  return Scan{root.path, RunScanner(root / "work")};
}

// Every worked example of the guide and the README: its sources in, each
// output block compared with what the program wrote.
TEST(WorkedExamples, EveryBlockMatchesTheProgram) {
  int designs = 0;
  for (const char *doc : {"formats.md", "README.md"}) {
    std::map<std::string, std::vector<const Block *>> sources, outputs;
    std::vector<Block> blocks = MarkedBlocks(doc);
    for (const Block &b : blocks) {
      if (b.design.empty()) continue;
      (b.kind == "source" ? sources : outputs)[b.design].push_back(&b);
    }
    for (const auto &[design, shown] : outputs) {
      SCOPED_TRACE(std::string(doc) + ", worked example " + design);
      EXPECT_TRUE(sources.count(design)) << "the example shows no source";
      TempDir root;
      Scan scan = ScanWorkedExample(root, sources[design]);
      EXPECT_EQ(scan.run.status, 0) << scan.run.err;
      for (const Block *b : shown) ExpectBlockMatches(*b, scan);
      ++designs;
    }
    for (const auto &[design, unused] : sources) EXPECT_TRUE(outputs.count(design)) << design << " shows no output";
  }
  EXPECT_GE(designs, 5) << "the worked examples are gone";
}

// The guide's catalogue and the log that the five reports it names make of
// it: codes 12, 12 with "clk", 13, 99, 99 with "clk", at line 7 of cpu.vhd.
TEST(ErrorLog, GuideExampleMatchesTheProgram) {
  std::map<std::string, std::string> shown;
  for (const Block &b : MarkedBlocks("formats.md"))
    if (b.kind == "errmsg") shown[b.name] = b.text;
  ASSERT_TRUE(shown.count("errmsg.txt") && shown.count("errors.log")) << "formats.md lacks the error log's example";
  TempDir root;
  fs::create_directory(root / "work");
  WriteFile(root / "errmsg.txt", Unrender(shown["errmsg.txt"]));
  {
    ChangeDir in_work(root / "work");
    snprintf(input_file_info.name, sizeof input_file_info.name, "%s", "cpu.vhd");
    input_file_info.line = 7;
    testing::internal::CaptureStderr();
    for (auto [code, text] :
         {std::pair<int, const char *>{12, nullptr}, {12, "clk"}, {13, nullptr}, {99, nullptr}, {99, "clk"}})
      ErrorMsg(code, text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    input_file_info = {};
  }
  std::string log = ReadFile(root / "work/errors.log");
  EXPECT_TRUE(IsDosText(log));
  EXPECT_EQ(shown["errors.log"], Render(log));
}

// ---- The guide's claims that no block shows ----

// Small designs for the claims: one source s.vhd, optionally a last-number file.
struct Design {
  TempDir root;
  explicit Design(const std::string &source, const std::optional<std::string> &last_no = std::nullopt) {
    fs::create_directory(root / "work");
    WriteFile(root / "work/design.dgn", "s.vhd\n");
    WriteFile(root / "s.vhd", source);
    if (last_no) WriteFile(root / "last.no", *last_no);
  }
  RunResult Run() const { return RunScanner(root / "work"); }
  std::string Read(const std::string &name) const { return ReadFile(root / ("work/" + name)); }
};

// "Splitting a string record": the part after field 1 of a record whose
// field 2 begins with a quotation mark is T, 206 5 0, L, 0, L-1, V, where V
// is T less its first and last byte; its length alone fixes L.  Returns T
// and V, or nothing when no L fits.
std::optional<std::pair<std::string, std::string>> SplitStringRecord(const std::string &record) {
  const std::string rest = record.substr(record.find('\t') + 1);
  if (rest.rfind("\"", 0) != 0) return std::nullopt;
  if (rest == "\"\t206\t5\t0\t0\t0\t-1\t") return std::pair<std::string, std::string>{"\"", ""};
  for (size_t l = 0; 2 * l + 15 <= rest.size(); ++l) {
    const std::string tail =
        "\t206\t5\t0\t" + std::to_string(l) + "\t0\t" + std::to_string(static_cast<long>(l) - 1) + "\t";
    if (2 * l + 2 + tail.size() != rest.size()) continue;
    std::string t = rest.substr(0, l + 2), v = rest.substr(rest.size() - l);
    if (rest != t + tail + v || v != t.substr(1, l)) return std::nullopt;
    return std::pair<std::string, std::string>{t, v};
  }
  return std::nullopt;
}

TEST(GuideClaims, TheRuleSplitsEveryStringRecord) {
  // Strings whose bytes look like the fields that follow them, with TABs,
  // NULs, doubled quotation marks and bytes above 127.
  const std::vector<std::string> strings = {"\"\"",
                                            "\"a\tb\"",
                                            "\"\t206\t5\t0\t1\t0\t0\tx\"",
                                            "\"\t\t\t\"",
                                            "\"1\t0\t0\t\"",
                                            "\"\"\"\"",
                                            "\"x\"\"\ty\"",
                                            std::string("\"ab\0cd\"", 7),
                                            std::string("\"\0\"", 3),
                                            std::string("\"q\0\"", 4),
                                            "\"gr\xc3\xb6\xc3\x9f"
                                            "er\"",
                                            std::string(1, '"').append(120, '\t').append(1, '"')};
  std::string source;
  for (size_t i = 0; i < strings.size(); ++i)
    source.append("s").append(std::to_string(i)).append(" <= ").append(strings[i]).append(";\n");
  Design d(source);
  ASSERT_EQ(d.Run().status, 0);
  std::vector<std::string> records = DosTextLines(d.Read("consts.txt"));
  size_t split = 0;
  for (const std::string &record : records) {
    if (record.substr(record.find('\t') + 1).rfind("\"", 0) != 0) continue;
    SCOPED_TRACE(Render(record));
    auto tv = SplitStringRecord(record);
    ASSERT_TRUE(tv.has_value()) << "the guide's rule finds no value";
    // T is the literal's text up to its first NUL, as the token stream has it.
    const std::string &literal = strings[split];
    EXPECT_EQ(tv->first, literal.substr(0, literal.find('\0')));
    ++split;
  }
  EXPECT_EQ(split, strings.size()) << "every string is new, so each has its record";
}

TEST(GuideClaims, Scans) {
  const struct {
    const char *claim;
    std::string source;
    std::vector<std::string> rdr;           // the raw token stream's lines up to the first line mark
    std::vector<std::string> records = {};  // the constant file after the predefined names' 17
  } cases[] = {
      {"a UTF-8 character of two bytes between ticks",
       "c := '\xc3\xa9';\n",
       {"237\tidentifier:\tc", "168\tdouble_char_symbol:\t:=", "104\tspecial_character:\t'",
        "-1\tUnknown symbol!:\t\xc3", "-1\tUnknown symbol!:\t\xa9", "104\tspecial_character:\t'",
        "114\tspecial_character:\t;"}},
      {"a tick, a one-character name and a tick", "x'a'\n", {"237\tidentifier:\tx", "238\tcharacter_constant:\t'a'"}},
      {"four ticks", "''''\n", {"237\tcharacter_constant:\t'''", "104\tspecial_character:\t'"}},
      {"a lone double quote", "a \"b\n", {"237\tidentifier:\ta", "-1\tUnknown symbol!:\t\"", "238\tidentifier:\tb"}},
      {"an underscore alone makes a bit string, with the empty value",
       "b\"_\" O\"17\"\n",
       {"237\tbit_string_constant_bin:\tb\"_\"", "238\tbit_string_constant_oct:\tO\"17\""},
       {"237\tb\"_\"\t203\t5\t0\t0\t0\t-1\t", "238\tO\"17\"\t203\t5\t0\t6\t0\t5\t001111"}},
      {"the length counts bytes",
       "\"gr\xc3\xb6\xc3\x9f"
       "er\"\n",
       {"237\tstring_constant:\t\"gr\xc3\xb6\xc3\x9f"
        "er\""},
       {"237\t\"gr\xc3\xb6\xc3\x9f"
        "er\"\t206\t5\t0\t8\t0\t7\tgr\xc3\xb6\xc3\x9f"
        "er"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.claim);
    Design d(c.source);
    ASSERT_EQ(d.Run().status, 0);
    std::vector<std::string> lines = DosTextLines(d.Read("s.rdr"));
    lines.resize(
        std::find_if(lines.begin(), lines.end(), [](const std::string &l) { return l.rfind("#line", 0) == 0; }) -
        lines.begin());
    EXPECT_EQ(lines, c.rdr);
    if (c.records.empty()) continue;
    std::vector<std::string> records = DosTextLines(d.Read("consts.txt"));
    ASSERT_GE(records.size(), 17u);
    EXPECT_EQ(std::vector<std::string>(records.begin() + 17, records.end()), c.records);
  }
}

// The values of integer literals, as the constant file's table and its
// notes on exponents and bases give them.
TEST(GuideClaims, IntegerValues) {
  const std::pair<const char *, unsigned> cases[] = {
      {"1E3", 1000},     {"1E1_0", 10},    {"1E_5", 100000},
      {"1E_", 1},        {"1_0E0_1", 10},  {"4294967296", 2147483647u},
      {"16#F#E2", 3840}, {"2#102#", 2},    {"3#12#E2", 45},
      {"1_6#F#", 0},     {"0#17#", 17},    {"_#17#", 17},
      {"0#017#", 15},    {"99#FF#", 1500}, {"16#7#E8", 2147483647u},
  };
  std::string source;
  for (const auto &[text, value] : cases) source += std::string(text) + "\n";
  Design d(source);
  ASSERT_EQ(d.Run().status, 0);
  std::map<std::string, std::string> values;
  for (const std::string &record : DosTextLines(d.Read("consts.txt"))) {
    std::vector<std::string> f;
    std::istringstream in(record);
    for (std::string field; std::getline(in, field, '\t');) f.push_back(field);
    if (f.size() == 9) values[f[1]] = f[8];
  }
  for (const auto &[text, value] : cases) {
    SCOPED_TRACE(text);
    std::string bits;
    for (int i = 31; i >= 0; --i) bits += (value >> i) & 1 ? '1' : '0';
    EXPECT_EQ(values[text], bits);
  }
}

// The lines of a raw token stream from `from` on, each with its CR LF.
std::string LinesFrom(const std::vector<std::string> &rdr, size_t from) {
  std::string text;
  for (size_t i = from; i < rdr.size(); ++i) text += rdr[i] + "\r\n";
  return text;
}

// "Long lines": the token stream is tested in pieces of 16382 bytes, its line
// end counted as one, and a region may begin or end inside a line.
TEST(GuideClaims, LongLinesInTheTokenStream) {
  const std::string a(16360, 'a');  // "238<TAB>string_constant:<TAB>"" and these fill one piece
  const struct {
    const char *claim;
    std::string source;
    // The token stream from the raw token stream's lines (without CR LF).
    std::function<std::string(const std::vector<std::string> &)> lex;
  } cases[] = {
      {"a later piece opens a region: the pieces before it stay, without a line end",
       "x := \"" + a + "#synopsys translate_off\"; y;\nz;\n",
       [](const std::vector<std::string> &rdr) {
         EXPECT_EQ(rdr[2].size(), 16382u + 24u);
         return rdr[0] + "\r\n" + rdr[1] + "\r\n" + rdr[2].substr(0, 16382);
       }},
      {"... and the first line copied after the region follows them",
       "x := \"" + a + "#synopsys translate_off\"; y;\n-- synopsys translate_on\nz;\n",
       [](const std::vector<std::string> &rdr) {
         EXPECT_EQ(rdr[9], "240\tidentifier:\tz");
         return rdr[0] + "\r\n" + rdr[1] + "\r\n" + rdr[2].substr(0, 16382) + LinesFrom(rdr, 9);  // z and on
       }},
      {"a piece closes a region: the pieces after it are copied",
       "-- synopsys translate_off\nx := \"" + a + "#synopsys translate_on" + std::string(16400, 'b') + "\"; y;\n",
       [](const std::vector<std::string> &rdr) {
         return rdr[0] + "\r\n" + rdr[4].substr(2 * 16382) + "\r\n" + LinesFrom(rdr, 5);
       }},
      {"a closing pragma comment line of 16382 bytes leaves its line end, an empty line",
       "-- synopsys translate_off\na;\n-- synopsys translate_on" + std::string(16380 - 22, 'x') + "\nb;\n",
       [](const std::vector<std::string> &rdr) {
         EXPECT_EQ(rdr[6].size(), 16382u);
         return rdr[0] + "\r\n\r\n" + LinesFrom(rdr, 7);
       }},
      {"... while one of 16381 bytes is one piece with its line end, and no empty line is left",
       "-- synopsys translate_off\na;\n-- synopsys translate_on" + std::string(16379 - 22, 'x') + "\nb;\n",
       [](const std::vector<std::string> &rdr) {
         EXPECT_EQ(rdr[6].size(), 16381u);
         return rdr[0] + "\r\n" + LinesFrom(rdr, 7);
       }},
      {"the words of a pragma comment count only within one piece",
       "-- synopsys" + std::string(16400, ' ') + "translate_off\nx;\n",
       [](const std::vector<std::string> &rdr) { return LinesFrom(rdr, 0); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.claim);
    Design d(c.source);
    ASSERT_EQ(d.Run().status, 0);
    std::string rdr = d.Read("s.rdr"), lex = d.Read("s.lex");
    ASSERT_TRUE(IsDosText(rdr));
    EXPECT_TRUE(lex == c.lex(DosTextLines(rdr))) << "the token stream is not as the guide says";
  }
}

// The table of last-number files in the guide, row by row: the file's bytes
// (\n a line end, \t a TAB) and the number of the first new lexeme, or the
// corrupt file's message and status.
TEST(GuideClaims, LastNumberTable) {
  std::vector<std::string> lines = SplitLines(ReadFile(kDocs + "/formats.md"));
  auto at = std::find(lines.begin(), lines.end(), "<!-- last.no table -->");
  ASSERT_NE(at, lines.end()) << "formats.md has no table of last-number files";
  static const std::regex row(
      R"(^\| `([^`]*)` \| (-?[0-9]+|none: `Corrupt syslib/last\.no file\.`, status 255)\b.*\|$)");
  int rows = 0;
  for (auto l = at + 3; l != lines.end() && l->rfind("|", 0) == 0; ++l) {
    SCOPED_TRACE(*l);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(*l, m, row)) << "a row the test can't read";
    Design d("n\n", Unescape(m[1].str()));
    RunResult r = d.Run();
    if (m[2].str().rfind("none", 0) == 0) {
      // The message, then one line that names the file read.
      const std::string kCorrupt = "Corrupt syslib/last.no file.\n";
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(r.err.substr(0, kCorrupt.size()), kCorrupt);
      const std::string rest = r.err.substr(std::min(r.err.size(), kCorrupt.size()));
      EXPECT_EQ(rest.rfind("vhdlscan: ../last.no:1:1: ", 0), 0u) << rest;
      EXPECT_EQ(rest.find('\n'), rest.size() - 1) << rest;
    } else {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(DosTextLines(d.Read("s.rdr"))[0], m[2].str() + "\tidentifier:\tn");
    }
    ++rows;
  }
  EXPECT_GE(rows, 5);
}

// ---- --help and the manual page ----

std::string Help() {
  TempDir dir;
  RunResult r = RunProgram(dir.path, {"vhdlscan", "--help"});
  EXPECT_EQ(r.status, 0);
  return r.out;
}

// The lines of the manual page's section `title`, up to the next .SH.
std::vector<std::string> ManualSection(const std::string &title) {
  std::vector<std::string> section;
  bool in = false;
  for (const std::string &l : SplitLines(ReadFile(kDocs + "/vhdlscan.1"))) {
    if (l.rfind(".SH ", 0) == 0)
      in = l == ".SH " + title || l == ".SH \"" + title + "\"";
    else if (in)
      section.push_back(l);
  }
  return section;
}

// The option names in a text: -x, --xyz and --xyz= ; "--" alone as well.
std::set<std::string> OptionNames(const std::string &text) {
  static const std::regex option(R"((?:^|[\s,])(--?[a-z][a-z-]*=?|--)(?=$|[\s,A-Z]))");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
    names.insert((*it)[1]);
  return names;
}

// The options that the manual's OPTIONS section lists in its tags, and those
// that the help lists in its option lines, are the same.
TEST(HelpAndManual, ListTheSameOptions) {
  std::string tags;
  std::vector<std::string> options = ManualSection("OPTIONS");
  for (size_t i = 0; i + 1 < options.size(); ++i) {
    if (options[i] != ".TP" && options[i] != ".TQ") continue;
    std::string tag = ReplaceAll(options[i + 1], "\\-", "-");
    tag = std::regex_replace(tag, std::regex(R"(^\.[A-Z]+ |")"), " ");
    tags += tag + "\n";
  }
  std::string lines;
  for (const std::string &l : SplitLines(Help())) {
    const size_t start = l.find_first_not_of(' ');
    if (start < 2 || start == std::string::npos || l[start] != '-') continue;
    lines += l.substr(start, l.find("  ", start) - start) + "\n";
  }
  EXPECT_EQ(OptionNames(tags), OptionNames(lines)) << "manual:\n" << tags << "help:\n" << lines;
  EXPECT_EQ(OptionNames(lines), (std::set<std::string>{"-j", "--jobs", "--jobs=", "--keep-unchanged", "--depfile",
                                                       "--depfile=", "-h", "--help", "--version", "--"}));
}

// The exit statuses of the manual's EXIT STATUS section are those of the
// help's "Exit status:" paragraph.
TEST(HelpAndManual, ListTheSameExitStatuses) {
  std::set<std::string> manual;
  std::vector<std::string> section = ManualSection("EXIT STATUS");
  for (size_t i = 0; i + 1 < section.size(); ++i)
    if (section[i] == ".TP") manual.insert(std::regex_replace(section[i + 1], std::regex(R"(^\.BI? |[ "])"), ""));
  std::string help = Help();
  size_t from = help.find("Exit status:");
  ASSERT_NE(from, std::string::npos);
  std::string paragraph = help.substr(from, help.find("\n\n", from) - from);
  std::replace(paragraph.begin(), paragraph.end(), '\n', ' ');
  std::set<std::string> listed;
  static const std::regex status(R"((?:: |; )([0-9]+(?:\+N)?) )");
  for (auto it = std::sregex_iterator(paragraph.begin(), paragraph.end(), status); it != std::sregex_iterator(); ++it)
    listed.insert((*it)[1]);
  EXPECT_EQ(manual, listed) << paragraph;
  EXPECT_EQ(listed, (std::set<std::string>{"0", "1", "2", "255", "128+N"}));
}

// Each points to the other, and both to the formats guide.
TEST(HelpAndManual, PointToEachOtherAndToTheFormatsGuide) {
  std::string help = Help();
  EXPECT_NE(help.find("man vhdlscan"), std::string::npos);
  EXPECT_NE(help.find("formats.md"), std::string::npos);
  std::string options;
  for (const std::string &l : ManualSection("OPTIONS")) options += l + "\n";
  EXPECT_NE(options.find("\\-\\-help"), std::string::npos);
  std::string see_also;
  for (const std::string &l : ManualSection("SEE ALSO")) see_also += l + "\n";
  EXPECT_NE(see_also.find("formats.md"), std::string::npos);
  EXPECT_NE(see_also.find("\\-\\-help"), std::string::npos);
}

// ---- The README ----

// A user's order: the two commands first, then what it is, its usage with a
// worked example and the common mistakes, before anything else.
TEST(Readme, KeepsAUsersOrder) {
  std::vector<std::string> lines = SplitLines(ReadFile(kTop + "/README.md"));
  std::vector<std::string> content;  // without the source-tree markers, which don't render
  for (const std::string &l : lines)
    if (l.rfind("<!-- ", 0) != 0 || l.find("source tree only") == std::string::npos) content.push_back(l);
  ASSERT_GE(content.size(), 5u);
  EXPECT_EQ(content[0], "# vhdlscan");
  EXPECT_EQ(content[1], "");
  EXPECT_EQ(content[2], "```sh");
  EXPECT_EQ(content[3].rfind("scripts/demo.sh ", 0), 0u) << content[3];
  EXPECT_EQ(content[4].rfind("scripts/test.sh ", 0), 0u) << content[4];
  std::vector<std::string> headings;
  for (const std::string &l : content)
    if (l.rfind("## ", 0) == 0 || l.rfind("### ", 0) == 0) headings.push_back(l);
  const std::vector<std::string> first = {"## What it is", "## Usage", "### A worked example", "## Common mistakes"};
  ASSERT_GE(headings.size(), first.size());
  EXPECT_EQ(std::vector<std::string>(headings.begin(), headings.begin() + 4), first);
}

// The installed copies of the Markdown documents: the source tree's parts
// gone, the installed copy's parts in, no marker left.
TEST(InstalledDocuments, SpeakOnlyOfWhatIsInstalled) {
  for (const char *doc : {"README.md", "formats.md", "decisions.md", "examples/README.md"}) {
    SCOPED_TRACE(doc);
    std::string text = ReadFile(kInstalledDocs + "/" + doc);
    for (const char *gone : {"scripts/", "docs/", "man -l", "<!-- source tree only", "<!-- end of source tree only",
                             "<!-- installed only"})
      EXPECT_EQ(text.find(gone), std::string::npos) << gone;
  }
  std::string readme = ReadFile(kInstalledDocs + "/README.md");
  EXPECT_NE(readme.find("cp -R examples/demo"), std::string::npos) << "the installed README says nothing of copying";
  EXPECT_EQ(readme.rfind("# vhdlscan\n", 0), 0u);
}

// ---- The manual page and the versions ----

TEST(ManualPage, HasItsSections) {
  std::string page = ReadFile(kDocs + "/vhdlscan.1");
  std::set<std::string> sections;
  for (const std::string &l : SplitLines(page)) {
    if (l.rfind(".SH ", 0) != 0) continue;
    std::string title = l.substr(4);
    if (title.size() >= 2 && title.front() == '"' && title.back() == '"') title = title.substr(1, title.size() - 2);
    sections.insert(title);
  }
  for (const char *s : {"NAME", "SYNOPSIS", "DESCRIPTION", "DESIGN DIRECTORY", "OUTPUT FILES", "NUMBERING",
                        "TRANSLATE-OFF PRAGMAS", "DIAGNOSTICS", "EXIT STATUS", "NOTES", "FILES", "EXAMPLE", "SEE ALSO"})
    EXPECT_TRUE(sections.count(s)) << "vhdlscan.1 lacks the section " << s;
}

// The CHANGELOG, installed as changelog.gz, is in the format of Debian's
// changelogs, and its newest entry is the release being built.
TEST(Versions, NewestChangelogEntryIsTheProjectVersion) {
  std::vector<std::string> lines = SplitLines(ReadFile(kTop + "/CHANGELOG"));
  ASSERT_FALSE(lines.empty());
  static const std::regex header(R"(^vhdlscan \(([^ ()]+)\) [a-z][a-z-]*; urgency=[a-z]+$)");
  static const std::regex trailer(R"(^ -- [^<>]+ <[^<>@ ]+@[^<>@ ]+>  [A-Z][a-z]{2}, \d{2} [A-Z][a-z]{2} \d{4} )"
                                  R"(\d{2}:\d{2}:\d{2} [+-]\d{4}$)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, header)) << "CHANGELOG line 1: " << lines[0];
  EXPECT_EQ(m[1].str(), std::string(VHDLSCAN_VERSION)) << "the newest CHANGELOG entry is not the project version";
  size_t end = 1;
  while (end < lines.size() && lines[end].rfind(" -- ", 0) != 0) {
    EXPECT_TRUE(lines[end].empty() || lines[end].rfind("  ", 0) == 0)
        << "CHANGELOG line " << end + 1 << " is neither blank nor indented: " << lines[end];
    ++end;
  }
  ASSERT_LT(end, lines.size()) << "the newest CHANGELOG entry has no trailer line";
  EXPECT_TRUE(std::regex_match(lines[end], trailer)) << "CHANGELOG line " << end + 1 << ": " << lines[end];
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_LE(lines[i].size(), 80u) << "CHANGELOG line " << i + 1 << " is longer than 80 characters";
}

// The installed manual page is the page of the source tree with the version
// in its header, as the source field of the .TH line.
TEST(Versions, InstalledManualPageNamesTheProjectVersion) {
  std::vector<std::string> source = SplitLines(ReadFile(kDocs + "/vhdlscan.1"));
  std::vector<std::string> installed = SplitLines(ReadFile(kInstalledDocs + "/vhdlscan.1"));
  ASSERT_EQ(source.size(), installed.size());
  static const std::regex th(R"re(^\.TH VHDLSCAN 1 (\d{4}-\d{2}-\d{2}) "vhdlscan ([^"]+)" "User Commands"$)re");
  int headers = 0;
  for (size_t i = 0; i < installed.size(); ++i) {
    if (installed[i].rfind(".TH ", 0) != 0) {
      EXPECT_EQ(source[i], installed[i]) << "vhdlscan.1 line " << i + 1;
      continue;
    }
    ++headers;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(installed[i], m, th)) << installed[i];
    EXPECT_EQ(m[2].str(), std::string(VHDLSCAN_VERSION));
    EXPECT_NE(source[i].find(m[1].str()), std::string::npos) << "the date of the page changed";
  }
  EXPECT_EQ(headers, 1);
}

}  // namespace
