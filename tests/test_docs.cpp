// Keeps the documentation true to the program.  The formats guide
// docs/formats.md shows the outputs of a scan of the example design in
// docs/example/; each such block is preceded by a marker line:
//
//   <!-- output: NAME -->              the whole of the work-directory file NAME
//                                      (or "stdout" / "stderr" of the run)
//   <!-- output: NAME lines A-B -->    lines A to B (from 1, inclusive) of it
//   <!-- example: PATH -->             the file PATH of docs/example/ as it is
//
// and the next line opens the fenced block.  The blocks render line ends as
// plain line breaks (the program writes CR LF, and the test insists on it)
// and every TAB as "→".  This test copies the example design to a fresh
// directory, scans it with the built program, and compares every marked
// block with the rendering of what the program wrote.  It also checks that
// the manual page has its sections, and that the newest CHANGELOG entry and
// the header of the manual page as installed name the project's version.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string kDocs = std::string(VHDLSCAN_SOURCE_DIR) + "/docs";
// Where the build puts the documents in the form they are installed in.
const std::string kInstalledDocs = VHDLSCAN_INSTALLED_DOCS;
const char kTabMark[] = "→";  // how the guide shows a TAB

struct Block {
  int line = 0;      // of the marker in formats.md, for messages
  std::string kind;  // "output" or "example"
  std::string name;  // file name (or stdout / stderr), or a path in docs/example
  int first = 0;     // line range of an excerpt; 0 when the whole file is shown
  int last = 0;
  std::string text;  // the block's content, each line with its LF
};

std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The marked blocks of the guide, in order.  A marker that is not followed
// directly by a fenced block, or a block that never closes, fails the test.
std::vector<Block> MarkedBlocks(const std::string &guide) {
  static const std::regex marker(R"(^<!-- (output|example): (\S+)(?: lines ([0-9]+)-([0-9]+))? -->$)");
  std::vector<std::string> lines = SplitLines(guide);
  std::vector<Block> blocks;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    if (!std::regex_match(lines[i], m, marker)) {
      EXPECT_EQ(lines[i].find("<!-- output:"), std::string::npos) << "malformed marker, formats.md line " << i + 1;
      EXPECT_EQ(lines[i].find("<!-- example:"), std::string::npos) << "malformed marker, formats.md line " << i + 1;
      continue;
    }
    Block b;
    b.line = static_cast<int>(i + 1);
    b.kind = m[1];
    b.name = m[2];
    if (m[3].matched) {
      b.first = std::stoi(m[3]);
      b.last = std::stoi(m[4]);
      EXPECT_TRUE(b.first >= 1 && b.first <= b.last) << "bad line range, formats.md line " << b.line;
    }
    if (i + 1 >= lines.size() || lines[i + 1].rfind("```", 0) != 0) {
      ADD_FAILURE() << "no fenced block right after the marker, formats.md line " << b.line;
      continue;
    }
    size_t j = i + 2;
    for (; j < lines.size() && lines[j] != "```"; ++j) b.text += lines[j] + "\n";
    if (j == lines.size()) {
      ADD_FAILURE() << "unclosed fenced block after formats.md line " << b.line;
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

// The guide's rendering: CR LF as a plain line end, TAB as the mark.
std::string Render(const std::string &bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    if (bytes[i] == '\t')
      out += kTabMark;
    else
      out += bytes[i];
  }
  return out;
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

// Runs the program in `cwd` as "vhdlscan ids.txt consts.txt".
RunResult RunScanner(const std::string &cwd) { return RunProgram(cwd, {"vhdlscan", "ids.txt", "consts.txt"}); }

// One scan of a copy of the example design, shared by the tests.
class ExampleScan : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new TempDir;
    fs::copy(kDocs + "/example", root_->path, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    run_ = new RunResult(RunScanner(*root_ / "work"));
  }
  static void TearDownTestSuite() {
    delete run_;
    delete root_;
    run_ = nullptr;
    root_ = nullptr;
  }

  // What the run produced under `name`, as bytes.
  static std::string Produced(const std::string &name) {
    if (name == "stdout") return run_->out;
    if (name == "stderr") return run_->err;
    return ReadFile(*root_ / ("work/" + name));
  }

  static TempDir *root_;
  static RunResult *run_;
};

TempDir *ExampleScan::root_ = nullptr;
RunResult *ExampleScan::run_ = nullptr;

// The guide's design shows an unknown symbol, which the run points out.
TEST_F(ExampleScan, RunsCleanly) {
  EXPECT_EQ(run_->status, 0);
  EXPECT_EQ(run_->out, "Lexical scanner passed input files.\n");
  EXPECT_EQ(run_->err, "vhdlscan: warning: ../count10.vhd:10:51: unknown symbol '!'\n");
}

TEST_F(ExampleScan, EveryMarkedBlockMatchesTheProgram) {
  std::vector<Block> blocks = MarkedBlocks(ReadFile(kDocs + "/formats.md"));
  ASSERT_FALSE(blocks.empty());
  for (const Block &b : blocks) {
    SCOPED_TRACE("formats.md line " + std::to_string(b.line) + ": " + b.kind + " " + b.name);
    std::string bytes;
    if (b.kind == "example") {
      bytes = ReadFile(kDocs + "/example/" + b.name);
    } else {
      ASSERT_TRUE(b.name == "stdout" || b.name == "stderr" || FileExists(*root_ / ("work/" + b.name)))
          << "the run wrote no file " << b.name;
      bytes = Produced(b.name);
      // Every file the program writes is DOS text; the console is not.
      if (b.name != "stdout" && b.name != "stderr") {
        EXPECT_TRUE(IsDosText(bytes)) << b.name << " is not CR LF text";
      }
    }
    ASSERT_EQ(bytes.find(kTabMark), std::string::npos) << b.name << " holds the TAB mark itself";
    std::string rendered = Render(bytes);
    if (b.first == 0) {
      EXPECT_EQ(b.text, rendered);
    } else {
      std::string excerpt = Excerpt(rendered, b.first, b.last);
      EXPECT_FALSE(excerpt.empty()) << b.name << " has fewer than " << b.last << " lines";
      EXPECT_EQ(b.text, excerpt);
    }
  }
}

// The guide shows each of the four output files, and the identifier and
// constant files whole.
TEST_F(ExampleScan, GuideShowsEveryOutput) {
  std::vector<Block> blocks = MarkedBlocks(ReadFile(kDocs + "/formats.md"));
  std::map<std::string, bool> shown_whole;
  for (const Block &b : blocks)
    if (b.kind == "output") shown_whole[b.name] = shown_whole[b.name] || b.first == 0;
  for (const char *name : {"count10.rdr", "count10.lex", "ids.txt", "consts.txt"})
    EXPECT_TRUE(shown_whole.count(name)) << "formats.md shows nothing of " << name;
  EXPECT_TRUE(shown_whole["ids.txt"]) << "the identifier file is not shown whole";
  EXPECT_TRUE(shown_whole["consts.txt"]) << "the constant file is not shown whole";
}

// The raw token stream is shown in consecutive excerpts that together make
// up the whole file, so that no line of it goes unexplained.
TEST_F(ExampleScan, RawTokenStreamIsShownWhole) {
  std::vector<Block> blocks = MarkedBlocks(ReadFile(kDocs + "/formats.md"));
  int next = 1;
  for (const Block &b : blocks) {
    if (b.kind != "output" || b.name != "count10.rdr") continue;
    ASSERT_NE(b.first, 0) << "formats.md line " << b.line << ": expected excerpts of count10.rdr";
    EXPECT_EQ(b.first, next) << "formats.md line " << b.line << ": excerpts of count10.rdr not consecutive";
    next = b.last + 1;
  }
  int lines = static_cast<int>(SplitLines(Render(Produced("count10.rdr"))).size());
  EXPECT_EQ(next - 1, lines) << "the excerpts of count10.rdr end before the file does";
}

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
  std::vector<std::string> lines = SplitLines(ReadFile(std::string(VHDLSCAN_SOURCE_DIR) + "/CHANGELOG"));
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
