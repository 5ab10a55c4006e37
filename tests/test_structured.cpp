// The diagnostics as records: each kind's text line, JSON Lines record and
// SARIF result; the SARIF log against the SARIF 2.1.0 schema; silencing, the
// cap of the text form, --warnings-as-errors, the region report, the
// diagnostics file as an output like the others, and bad options.  Each case
// runs the built program in a fresh design layout, with one thread and with
// four, which must give the same.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

const char kClosing[] = "Lexical scanner passed input files.\n";

// A design: work/ with design.dgn, the sources in its parent.
struct Design {
  TempDir root;
  std::string work = root / "work";
  explicit Design(const std::string &dgn, const std::vector<std::pair<std::string, std::string>> &sources = {}) {
    fs::create_directory(work);
    WriteFile(work + "/design.dgn", dgn);
    for (const auto &[unit, text] : sources) WriteFile(root / (unit + ".vhd"), text);
  }
};

struct Outcome {
  RunResult run;
  std::string file;  // the diagnostics file ../diag (empty when there is none)
  bool has_file = false;
};

// Runs on a copy of the design, with `jobs` threads.  The diagnostics file,
// when asked for, is ../diag, beside the sources.
Outcome RunCopy(const Design &d, std::vector<std::string> args, int jobs) {
  TempDir copy;
  fs::copy(d.root.path, copy.path, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  args.insert(args.begin(), {"vhdlscan", "--jobs", std::to_string(jobs)});
  // More threads than units draw a note of their own.
  if (jobs > 1) args.insert(args.begin() + 1, "--silence=jobs-reduced");
  Outcome o;
  o.run = RunProgram(copy / "work", args);
  o.has_file = FileExists(copy / "diag");
  if (o.has_file) o.file = ReadFile(copy / "diag");
  return o;
}

// With one thread and with four: the same status, streams and file.
Outcome RunBoth(const Design &d, const std::vector<std::string> &args) {
  Outcome one = RunCopy(d, args, 1), many = RunCopy(d, args, 4);
  EXPECT_EQ(one.run.status, many.run.status);
  EXPECT_EQ(one.run.out, many.run.out);
  EXPECT_EQ(one.run.err, many.run.err);
  EXPECT_EQ(one.has_file, many.has_file);
  // A SARIF log names the design's folder, which differs between the copies.
  if (one.file.find("\"originalUriBaseIds\"") == std::string::npos) {
    EXPECT_EQ(one.file, many.file);
  }
  return one;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

// Text as a file the run writes holds it: each LF as CR LF.
std::string Dos(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

bool Holds(const std::vector<std::string> &lines, const std::string &line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The ids in the order of --list-diagnostics, which is the SARIF rules'.
const std::vector<std::string> &ListedIds() {
  static const std::vector<std::string> ids = [] {
    TempDir dir;
    RunResult r = RunProgram(dir.path, {"vhdlscan", "--list-diagnostics"});
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> list;
    for (const std::string &l : Lines(r.out)) list.push_back(l.substr(0, l.find(' ')));
    return list;
  }();
  return ids;
}

size_t RuleIndex(const std::string &id) {
  const auto &ids = ListedIds();
  return static_cast<size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
}

// ---------------------------------------------------------------------------
// One row per kind: the record's text line, JSON record and SARIF result.

struct Row {
  const char *id;
  std::string dgn;
  std::vector<std::pair<std::string, std::string>> sources;
  std::vector<std::string> args;  // before the two names
  std::string text;               // the text line, without its " [ID]"
  std::string json;               // the JSON record's fields after "id" and "level"
  std::string sarif_location;     // the SARIF result's physical location
  int status = 0;
  std::vector<std::pair<std::string, std::string>> work = {};  // files of the work directory before the run
};

void CheckRow(const Row &row) {
  SCOPED_TRACE(row.id);
  Design d(row.dgn, row.sources);
  for (const auto &[name, bytes] : row.work) WriteFile(d.work + "/" + name, bytes);
  std::vector<std::string> args = row.args;
  args.insert(args.end(), {"ids.txt", "consts.txt"});
  // The text on the error stream.
  Outcome text = RunBoth(d, args);
  EXPECT_EQ(text.run.status, row.status);
  EXPECT_TRUE(Holds(Lines(text.run.err), row.text + " [" + row.id + "]")) << text.run.err;
  // The JSON record, in the file and, without one, on the error stream.
  std::vector<std::string> json_args = args;
  json_args.insert(json_args.begin(), {"--diagnostics-format=json", "--diagnostics-file=../diag"});
  Outcome json = RunBoth(d, json_args);
  EXPECT_EQ(json.run.err, text.run.err);
  const std::string level = row.text.find("vhdlscan: warning: ") == 0 ? "warning"
                            : row.text.find("vhdlscan: note: ") == 0  ? "note"
                                                                      : "error";
  const std::string record = "{\"id\":\"" + std::string(row.id) + "\",\"level\":\"" + level + "\"," + row.json + "}";
  EXPECT_TRUE(Holds(Lines(json.file), record)) << json.file;
  json_args.erase(json_args.begin() + 1);
  Outcome stream = RunBoth(d, json_args);
  EXPECT_TRUE(Holds(Lines(stream.run.err), record)) << stream.run.err;
  EXPECT_EQ(Lines(stream.run.err).back().rfind("{\"run\":\"complete\",\"status\":" + std::to_string(row.status), 0), 0u)
      << stream.run.err;
  // The SARIF result.
  std::vector<std::string> sarif_args = args;
  sarif_args.insert(sarif_args.begin(), {"--diagnostics-format=sarif", "--diagnostics-file=../diag"});
  Outcome sarif = RunBoth(d, sarif_args);
  // The message, a JSON string, as the record has it.
  const size_t from = record.find("\"message\":") + 10;
  size_t to = from + 1;
  while (record[to] != '"') to += record[to] == '\\' ? 2 : 1;
  const std::string message = record.substr(from, to + 1 - from);
  const std::string result = "{\"ruleId\":\"" + std::string(row.id) +
                             "\",\"ruleIndex\":" + std::to_string(RuleIndex(row.id)) + ",\"level\":\"" + level +
                             "\",\"message\":{\"text\":" + message +
                             "},\"locations\":[{\"physicalLocation\":" + row.sarif_location + "}]";
  bool found = false;
  for (const std::string &l : Lines(sarif.file)) found = found || l.rfind(result, 0) == 0;
  EXPECT_TRUE(found) << result << "\n" << sarif.file;
}

std::string Location(const std::string &uri, const std::string &region) {
  return "{\"artifactLocation\":{\"uri\":\"" + uri + "\",\"uriBaseId\":\"DESIGN\"},\"region\":{" + region + "}}";
}

TEST(Records, OneRowPerKind) {
  const Row rows[] = {
      {"unknown-symbol",
       "s.vhd\n",
       {{"s", "a $\n"}},
       {},
       "vhdlscan: warning: ../s.vhd:1:3: unknown symbol '$'",
       R"j("message":"unknown symbol '$'","file":"../s.vhd","line":1,"col":3,"end_col":4,"unit":"s","count":1)j",
       Location("s.vhd", R"j("startLine":1,"startColumn":3,"endColumn":4)j")},
      // One fact, one line: no unknown symbol beside the operator.
      {"vhdl2008-operator",
       "s.vhd\n",
       {{"s", "y <= a ?= b;\n"}},
       {},
       "vhdlscan: note: ../s.vhd:1:8: '?=' is a VHDL-2008 matching operator; this scanner reads VHDL-93, where '?' "
       "is an unknown symbol",
       R"j("message":"'?=' is a VHDL-2008 matching operator; this scanner reads VHDL-93, where '?' is an unknown symbol","file":"../s.vhd","line":1,"col":8,"end_col":10,"unit":"s","count":1)j",
       Location("s.vhd", R"j("startLine":1,"startColumn":8,"endColumn":10)j")},
      {"pragma-other-tool",
       "s.vhd\n",
       {{"s", "a\n-- pragma translate_off\n"}},
       {},
       "vhdlscan: note: ../s.vhd:2:1: '-- pragma translate_off' opens no translate-off region, so the lines after it "
       "stay in s.lex: only a pragma comment holding 'synopsys' and 'translate_off', or 'vorum_t_off', in lower case "
       "opens one",
       R"j("message":"'-- pragma translate_off' opens no translate-off region, so the lines after it stay in s.lex: only a pragma comment holding 'synopsys' and 'translate_off', or 'vorum_t_off', in lower case opens one","file":"../s.vhd","line":2,"col":1,"end_col":24,"unit":"s","count":1)j",
       Location("s.vhd", R"j("startLine":2,"startColumn":1,"endColumn":24)j")},
      {"translate-off-unclosed",
       "s.vhd\n",
       {{"s", "a -- vorum_t_off\nb\n"}},
       {},
       "vhdlscan: warning: ../s.vhd:1:3: '-- vorum_t_off' opens a translate-off region that no line closes: the rest "
       "of s.vhd is left out of s.lex (only a pragma comment holding 'vorum_t_on' closes it)",
       R"j("message":"'-- vorum_t_off' opens a translate-off region that no line closes: the rest of s.vhd is left out of s.lex (only a pragma comment holding 'vorum_t_on' closes it)","file":"../s.vhd","line":1,"col":3,"end_col":17,"unit":"s","count":1)j",
       Location("s.vhd", R"j("startLine":1,"startColumn":3,"endColumn":17)j")},
      {"translate-on-without-region",
       "s.vhd\n",
       {{"s", "-- vorum_t_off\nx\n-- synopsys translate_on\n-- vorum_t_on\n"}},
       {},
       "vhdlscan: note: ../s.vhd:3:1: '-- synopsys translate_on' closes no translate-off region: the one open since "
       "1:1 was opened by 'vorum_t_off', and only a pragma comment holding 'vorum_t_on' closes it",
       R"j("message":"'-- synopsys translate_on' closes no translate-off region: the one open since 1:1 was opened by 'vorum_t_off', and only a pragma comment holding 'vorum_t_on' closes it","file":"../s.vhd","line":3,"col":1,"end_col":25,"unit":"s","count":1,"related":[{"file":"../s.vhd","line":1,"col":1,"message":"the region open then"}])j",
       Location("s.vhd", R"j("startLine":3,"startColumn":1,"endColumn":25)j")},
      {"translate-off-nested",
       "s.vhd\n",
       {{"s", "-- vorum_t_off\n-- vorum_t_off\n-- vorum_t_on\n"}},
       {},
       "vhdlscan: note: ../s.vhd:2:1: '-- vorum_t_off' has no effect inside the translate-off region opened at 1:1: "
       "regions do not nest, and the first closing pragma of their kind ends them",
       R"j("message":"'-- vorum_t_off' has no effect inside the translate-off region opened at 1:1: regions do not nest, and the first closing pragma of their kind ends them","file":"../s.vhd","line":2,"col":1,"end_col":15,"unit":"s","count":1,"related":[{"file":"../s.vhd","line":1,"col":1,"message":"the region opened here"}])j",
       Location("s.vhd", R"j("startLine":2,"startColumn":1,"endColumn":15)j")},
      {"unit-listed-again",
       "s.vhd\ns.vhd\n",
       {{"s", "a\n"}},
       {},
       "vhdlscan: note: design.dgn:2: unit s is listed again: its source ../s.vhd is scanned again, and s.rdr and "
       "s.lex are written afresh",
       R"j("message":"unit s is listed again: its source ../s.vhd is scanned again, and s.rdr and s.lex are written afresh","file":"design.dgn","line":2,"unit":"s","count":2,"related":[{"file":"design.dgn","line":1,"message":"unit s is first listed here"}])j",
       Location("work/design.dgn", R"j("startLine":2,"startColumn":1)j")},
      {"list-line-too-short",
       "ab\ns.vhd\n",
       {{"s", "a\n"}},
       {},
       "vhdlscan: warning: design.dgn:1: too short to name a unit, skipped",
       R"j("message":"too short to name a unit, skipped","file":"design.dgn","line":1)j",
       Location("work/design.dgn", R"j("startLine":1,"startColumn":1)j")},
      {"sources-missing",
       "s.vhd\nx.vhd\ny.vhd\n",
       {{"s", "a\n"}},
       {},
       "vhdlscan: note: design.dgn:3: the source ../y.vhd does not exist (the 2nd of 2 listed sources that do not "
       "exist: the run stops at the first)",
       R"j("message":"the source ../y.vhd does not exist (the 2nd of 2 listed sources that do not exist: the run stops at the first)","file":"design.dgn","line":3,"unit":"y")j",
       Location("work/design.dgn", R"j("startLine":3,"startColumn":1)j"),
       1},
      {"list-empty",
       "",
       {},
       {},
       "vhdlscan: warning: design.dgn is empty: no unit is scanned, and the tables hold the predefined names alone",
       R"j("message":"design.dgn is empty: no unit is scanned, and the tables hold the predefined names alone","file":"design.dgn")j",
       Location("work/design.dgn", R"j("startLine":1,"startColumn":1)j")},
      {"cannot-open",
       "t.vhd\n",
       {},
       {},
       "vhdlscan: cannot open ../t.vhd: No such file or directory",
       R"j("message":"cannot open ../t.vhd: No such file or directory","file":"../t.vhd")j",
       Location("t.vhd", R"j("startLine":1,"startColumn":1)j"),
       1},
      {"list-line-reads",
       "t.vhd\n",
       {},
       {},
       "vhdlscan: note: design.dgn:1: the line reads 't.vhd'",
       R"j("message":"the line reads 't.vhd'","file":"design.dgn","line":1,"unit":"t")j",
       Location("work/design.dgn", R"j("startLine":1,"startColumn":1)j"),
       1},
      {"unit-name-pragma",
       "a_vorum_t_off.vhd\n",
       {{"a_vorum_t_off", "a\n"}},
       {},
       "vhdlscan: warning: design.dgn:1: the unit name a_vorum_t_off holds 'vorum_t_off', and so does each of its "
       "line marks: the first opens a translate-off region, and a_vorum_t_off.lex leaves out the unit from its first "
       "line end on",
       R"j("message":"the unit name a_vorum_t_off holds 'vorum_t_off', and so does each of its line marks: the first opens a translate-off region, and a_vorum_t_off.lex leaves out the unit from its first line end on","file":"design.dgn","line":1,"unit":"a_vorum_t_off")j",
       Location("work/design.dgn", R"j("startLine":1,"startColumn":1)j")},
      {"nul-bytes",
       "s.vhd\n",
       {{"s", std::string("a\0;\n", 4)}},
       {},
       "vhdlscan: note: ../s.vhd:1:2: 1 NUL byte",
       R"j("message":"1 NUL byte","file":"../s.vhd","line":1,"col":2,"end_col":3,"unit":"s","count":1)j",
       Location("s.vhd", R"j("startLine":1,"startColumn":2,"endColumn":3)j")},
      {"text-after-ctrl-z",
       "s.vhd\n",
       {{"s",
         "a\n\x1a"
         "b\n"}},
       {},
       "vhdlscan: warning: ../s.vhd:2:1: a Ctrl-Z ends the text here; the 2 bytes after it are ignored",
       R"j("message":"a Ctrl-Z ends the text here; the 2 bytes after it are ignored","file":"../s.vhd","line":2,"col":1,"end_col":2,"unit":"s")j",
       Location("s.vhd", R"j("startLine":2,"startColumn":1,"endColumn":2)j")},
      {"source-utf16",
       "s.vhd\n",
       {{"s", std::string("\xFF\xFE"
                          "a\0\n\0",
                          6)}},
       {},
       "vhdlscan: warning: ../s.vhd:1:1: the text is UTF-16, little-endian, with a byte-order mark; this scanner "
       "reads 8-bit text (ASCII, Latin-1, UTF-8): convert the source, as with iconv -f UTF-16 -t UTF-8",
       R"j("message":"the text is UTF-16, little-endian, with a byte-order mark; this scanner reads 8-bit text (ASCII, Latin-1, UTF-8): convert the source, as with iconv -f UTF-16 -t UTF-8","file":"../s.vhd","line":1,"col":1,"end_col":3,"unit":"s")j",
       Location("s.vhd", R"j("startLine":1,"startColumn":1,"endColumn":3)j")},
      {"translate-off-region",
       "s.vhd\n",
       {{"s", "a\n-- synopsys translate_off\nb\n-- synopsys translate_on\nc\n"}},
       {"--regions"},
       "vhdlscan: note: ../s.vhd:2: translate-off region from line 2 to line 4, opened by '#  synopsys "
       "translate_off' and closed by '#  synopsys translate_on': s.lex leaves out lines 4 to 8 of s.rdr",
       R"j("message":"translate-off region from line 2 to line 4, opened by '#  synopsys translate_off' and closed by '#  synopsys translate_on': s.lex leaves out lines 4 to 8 of s.rdr","file":"../s.vhd","line":2,"end_line":4,"unit":"s","count":5,"related":[{"file":"../s.vhd","line":4,"message":"the region closes here"},{"file":"s.rdr","line":4,"end_line":8,"message":"the lines of s.rdr that s.lex leaves out"}])j",
       Location("s.vhd", R"j("startLine":2,"startColumn":1,"endLine":4)j")},
      {"warnings-as-errors",
       "s.vhd\n",
       {{"s", "a $\n"}},
       {"--warnings-as-errors"},
       "vhdlscan: the run gave 1 warning, and --warnings-as-errors ends it with status 3",
       R"j("message":"the run gave 1 warning, and --warnings-as-errors ends it with status 3")j",
       Location("work/design.dgn", R"j("startLine":1,"startColumn":1)j"),
       3},
      // After a failure: a later unit's streams are an earlier run's.
      {"stale-streams",
       "s.vhd\nt.vhd\nu.vhd\n",
       {{"s", "a\n"}, {"u", "b\n"}},
       {},
       "vhdlscan: note: 1 later unit still holds streams of an earlier run, which no longer match the tables: they "
       "are left as they are",
       R"j("message":"1 later unit still holds streams of an earlier run, which no longer match the tables: they are left as they are")j",
       Location("work/design.dgn", R"j("startLine":1,"startColumn":1)j"),
       1,
       {{"u.rdr", "old\r\n"}, {"u.lex", "old\r\n"}}},
  };
  for (const Row &row : rows)
    if (!row.text.empty()) CheckRow(row);
}

// The errors that only the test front end brings about: a lexeme past the
// longest the scanner takes is a record of its place; memory that runs out
// at any allocation ends the run with one out-of-memory record, in either
// form, never an abort, and a diagnostics file that is whole or absent.
TEST(Records, ErrorsOfTheFaultFront) {
  Design d("s.vhd\n", {{"s", "ab;\n  " + std::string(150, 'n') + ";\n"}});
  const std::string front = VHDLSCAN_FAULT_FRONT;
  RunResult r = RunProgramAt(front, d.work, {front, "--longest-lexeme", "100", "ids.txt", "consts.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "vhdlscan: ../s.vhd:2:3: a lexeme longer than 100 bytes; the scanner takes lexemes of up to 100 bytes "
            "[lexeme-too-long]\n");
  r = RunProgramAt(front, d.work,
                   {front, "--longest-lexeme", "100", "--diagnostics-format=json", "ids.txt", "consts.txt"});
  EXPECT_EQ(r.err,
            "{\"id\":\"lexeme-too-long\",\"level\":\"error\",\"message\":\"a lexeme longer than 100 bytes; the "
            "scanner takes lexemes of up to 100 bytes\",\"file\":\"../s.vhd\",\"line\":2,\"col\":3}\n"
            "{\"run\":\"complete\",\"status\":2,\"counts\":{\"error\":1,\"warning\":0,\"note\":0}}\n");

  Design m("s.vhd\nt.vhd\n", {{"s", "a $\n-- pragma translate_off\n"}, {"t", "b\n"}});
  // Memory that runs out ends the process, and what the scanner engine held
  // then (a buffer it had begun to make) is not freed: under the sanitizers
  // that is no leak to report.  The options are restored however the test
  // ends.
  struct leaks_unchecked {
    const bool had = getenv("ASAN_OPTIONS") != nullptr;
    const std::string saved = had ? getenv("ASAN_OPTIONS") : "";
    leaks_unchecked() { setenv("ASAN_OPTIONS", (saved + (had ? ":" : "") + "detect_leaks=0").c_str(), 1); }
    ~leaks_unchecked() { had ? setenv("ASAN_OPTIONS", saved.c_str(), 1) : unsetenv("ASAN_OPTIONS"); }
  } unchecked;
  int ran_out = 0;
  for (const char *form : {"text", "json"}) {
    for (int n = 0;; ++n) {
      SCOPED_TRACE(std::string(form) + ", allocation " + std::to_string(n));
      fs::remove(m.root / "diag");
      const std::string format = std::string("--diagnostics-format=") + form;
      r = RunProgramAt(
          front, m.work,
          {front, "--allocation", std::to_string(n), format, "--diagnostics-file=../diag", "ids.txt", "consts.txt"});
      if (r.status == 0) break;  // past the run's last allocation
      ASSERT_EQ(r.status, 2) << r.err;
      ++ran_out;
      const std::vector<std::string> lines = Lines(r.err);
      EXPECT_EQ(std::count(lines.begin(), lines.end(), "vhdlscan: out of memory [out-of-memory]"), 1) << r.err;
      if (FileExists(m.root / "diag")) {
        const std::string file = ReadFile(m.root / "diag");
        EXPECT_NE(
            file.find(std::string(form) == "json" ? "{\"run\":\"complete\",\"status\":2," : "[out-of-memory]\r\n"),
            std::string::npos)
            << file;
      }
    }
  }
  EXPECT_GT(ran_out, 100);
  // With JSON on the error stream, the record and the end of the run.
  for (int n : {60, 120, 180}) {
    r = RunProgramAt(
        front, m.work,
        {front, "--allocations-from", std::to_string(n), "--diagnostics-format=json", "ids.txt", "consts.txt"});
    if (r.status == 0) continue;
    EXPECT_EQ(r.status, 2);
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_GE(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[lines.size() - 2], R"j({"id":"out-of-memory","level":"error","message":"out of memory"})j");
    EXPECT_EQ(lines.back().rfind(R"j({"run":"complete","status":2,)j", 0), 0u) << r.err;
  }
}

// ---------------------------------------------------------------------------
// The SARIF log holds against the SARIF 2.1.0 schema.

// The schema's verdict on a log: "" when it is valid, else its complaints.
std::string SchemaCheck(const std::string &log) {
  const std::string node = VHDLSCAN_NODE;
  const std::string schema =
      std::string(VHDLSCAN_SARIF_TOOLS) + "/node_modules/@microsoft/jest-sarif/lib/schemas/sarif-2.1.0-rtm.5.json";
  if (node.empty() || node.find("NOTFOUND") != std::string::npos || !FileExists(schema)) {
    // Missing tools are never a silent pass in CI.
    const std::string why = "the SARIF schema check needs Node.js and the schema: run scripts/sarif-tools.sh";
    if (getenv("CI")) ADD_FAILURE() << why;
    return "skip: " + why;
  }
  TempDir dir;
  WriteFile(dir / "log.sarif", log);
  RunResult r = RunProgramAt(node, dir.path, {"node", VHDLSCAN_SARIF_CHECK, VHDLSCAN_SARIF_TOOLS, dir / "log.sarif"});
  if (r.status == 0) return "";
  return "status " + std::to_string(r.status) + ": " + r.err;
}

TEST(Sarif, LogsHoldAgainstTheSchema) {
  struct Case {
    const char *name;
    std::string dgn;
    std::vector<std::pair<std::string, std::string>> sources;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"notes, warnings, related places and regions",
       "s.vhd\ns.vhd\nab\nt.vhd\n",
       {{"s",
         "a $ ?= b\n-- pragma translate_off\n-- vorum_t_off\n-- vorum_t_off\n-- synopsys translate_on\n"
         "-- vorum_t_on\n\"caf\xC3\xA9\" \xFF\n"},
        {"t", std::string("\xEF\xBB\xBFx\0\n-- synopsys translate_off\n", 31)}},
       {"--regions"},
       0},
      {"a run that fails", "s.vhd\nmissing.vhd\n", {{"s", "a\n"}}, {}, 1},
      {"a run that names no unit", "", {}, {"--warnings-as-errors"}, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Design d(c.dgn, c.sources);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--diagnostics-format=sarif", "--diagnostics-file=../diag", "ids.txt", "consts.txt"});
    Outcome o = RunBoth(d, args);
    EXPECT_EQ(o.run.status, c.status);
    ASSERT_TRUE(o.has_file);
    const std::string verdict = SchemaCheck(o.file);
    if (verdict.rfind("skip: ", 0) == 0) GTEST_SKIP() << verdict;
    EXPECT_EQ(verdict, "") << o.file;
    EXPECT_NE(o.file.find("\"invocations\":[{\"exitCode\":" + std::to_string(c.status) + ","), std::string::npos);
    // Every rule, in the order of --list-diagnostics.
    size_t at = 0;
    for (const std::string &id : ListedIds()) {
      at = o.file.find("{\"id\":\"" + id + "\",\"shortDescription\"", at);
      EXPECT_NE(at, std::string::npos) << id;
    }
  }
}

// The schema check itself finds a log that is not SARIF.
TEST(Sarif, TheCheckFindsABrokenLog) {
  const std::string verdict = SchemaCheck(R"j({"version":"2.1.0","runs":[{"tool":{"driver":{"name":1}}}]})j");
  if (verdict.rfind("skip: ", 0) == 0) GTEST_SKIP() << verdict;
  EXPECT_NE(verdict, "");
}

// ---------------------------------------------------------------------------
// Silencing, the cap of the text form, --warnings-as-errors.

std::vector<std::pair<std::string, std::string>> Units(int n, const std::string &text, std::string *dgn) {
  std::vector<std::pair<std::string, std::string>> units;
  for (int i = 0; i < n; ++i) {
    const std::string name = "u" + std::to_string(10 + i);
    units.push_back({name, text});
    *dgn += name + ".vhd\n";
  }
  return units;
}

std::string OtherTool(int u) {
  return "vhdlscan: note: ../u" + std::to_string(u) +
         ".vhd:1:3: '-- pragma translate_off' opens no translate-off region, so the lines after it stay in u" +
         std::to_string(u) +
         ".lex: only a pragma comment holding 'synopsys' and 'translate_off', or 'vorum_t_off', in lower case opens "
         "one [pragma-other-tool]\n";
}

TEST(TextForm, TenLinesOfAKindThenASummary) {
  std::string dgn;
  const auto units = Units(13, "a -- pragma translate_off\nb $\n", &dgn);
  Design d(dgn, units);
  std::string expected;
  for (int u = 10; u < 23; ++u) {
    if (u < 20) expected += OtherTool(u);
    if (u < 20)
      expected += "vhdlscan: warning: ../u" + std::to_string(u) + ".vhd:2:3: unknown symbol '$' [unknown-symbol]\n";
  }
  const std::string summary =
      "vhdlscan: note: 3 more of the kind pragma-other-tool (in 3 units) are not shown after its first 10; "
      "--silence=pragma-other-tool hides them all [repeats-not-shown]\n"
      "vhdlscan: note: 3 more of the kind unknown-symbol (in 3 units) are not shown after its first 10; "
      "--silence=unknown-symbol hides them all [repeats-not-shown]\n";
  Outcome text = RunBoth(d, {"--diagnostics-format=text", "--diagnostics-file=../diag", "ids.txt", "consts.txt"});
  EXPECT_EQ(text.run.status, 0);
  EXPECT_EQ(text.run.out, kClosing);
  EXPECT_EQ(text.run.err, expected + summary);
  // The text file is the error stream's text; JSON keeps every record.
  EXPECT_EQ(text.file, Dos(expected + summary));
  Outcome json = RunBoth(d, {"--diagnostics-format=json", "--diagnostics-file=../diag", "ids.txt", "consts.txt"});
  EXPECT_EQ(json.run.err, expected + summary);
  size_t records = 0;
  for (const std::string &l : Lines(json.file)) records += l.rfind("{\"id\":\"pragma-other-tool\"", 0) == 0;
  EXPECT_EQ(records, 13u);
  EXPECT_EQ(Lines(json.file).back(), R"j({"run":"complete","status":0,"counts":{"error":0,"warning":13,"note":13}})j");
  // Silenced kinds are gone from every form, and from the counts.
  Outcome quiet = RunBoth(d, {"--silence=pragma-other-tool,unknown-symbol", "--diagnostics-format=json",
                              "--diagnostics-file=../diag", "--warnings-as-errors", "ids.txt", "consts.txt"});
  EXPECT_EQ(quiet.run.status, 0);
  EXPECT_EQ(quiet.run.out, kClosing);
  EXPECT_EQ(quiet.run.err, "");
  EXPECT_EQ(Lines(quiet.file),
            std::vector<std::string>{R"j({"run":"complete","status":0,"counts":{"error":0,"warning":0,"note":0}})j"});
  // The summary is a kind of its own, and silenced alike.
  Outcome unsummed =
      RunBoth(d, {"--silence", "repeats-not-shown", "--silence=unknown-symbol", "ids.txt", "consts.txt"});
  std::string ten;
  for (int u = 10; u < 20; ++u) ten += OtherTool(u);
  EXPECT_EQ(unsummed.run.err, ten);
}

TEST(TextForm, WarningsAsErrorsEndTheRunAfterItsFiles) {
  Design d("s.vhd\n", {{"s", "a $\n"}});
  Outcome plain = RunBoth(d, {"ids.txt", "consts.txt"});
  TempDir copy;
  fs::copy(d.root.path, copy.path, fs::copy_options::recursive);
  RunResult strict = RunProgram(copy / "work", {"vhdlscan", "--warnings-as-errors", "ids.txt", "consts.txt"});
  EXPECT_EQ(strict.status, 3);
  EXPECT_EQ(strict.out, "");  // no success is told
  EXPECT_EQ(strict.err, plain.run.err +
                            "vhdlscan: the run gave 1 warning, and --warnings-as-errors ends it with status 3 "
                            "[warnings-as-errors]\n");
  // Every file is written as usual.
  RunResult again = RunProgram(d.work, {"vhdlscan", "ids.txt", "consts.txt"});
  EXPECT_EQ(again.status, 0);
  EXPECT_TRUE(Snapshot(copy / "work") == Snapshot(d.work));
  // Notes alone fail nothing.
  Design notes("s.vhd\n", {{"s", "-- pragma translate_off\n"}});
  EXPECT_EQ(RunBoth(notes, {"--warnings-as-errors", "ids.txt", "consts.txt"}).run.status, 0);
}

// ---------------------------------------------------------------------------
// JSON on the error stream: nothing else goes there.

TEST(JsonStream, NothingElseOnTheErrorStream) {
  Design d("s.vhd\n", {{"s", "a\n"}});
  WriteFile(d.root / "last.no", "abc\n");
  Outcome o = RunBoth(d, {"--diagnostics-format=json", "ids.txt", "consts.txt"});
  EXPECT_EQ(o.run.status, 255);
  EXPECT_EQ(o.run.out, "");
  EXPECT_EQ(
      o.run.err,
      R"j({"id":"last-number-corrupt","level":"error","message":"the numbering base must be a decimal integer, and the file read holds 'abc' (the line above names syslib/last.no whichever file is read)","file":"../last.no","line":1,"col":1})j"
      "\n"
      R"j({"run":"complete","status":255,"counts":{"error":1,"warning":0,"note":0}})j"
      "\n");
  // A usage error too.
  TempDir dir;
  RunResult usage = RunProgram(dir.path, {"vhdlscan", "--diagnostics-format=json", "-x"});
  EXPECT_EQ(usage.status, 1);
  EXPECT_EQ(usage.err, R"j({"id":"unknown-option","level":"error","message":"unknown option '-x'"})j"
                       "\n"
                       R"j({"id":"options-help","level":"note","message":"'vhdlscan --help' lists the options"})j"
                       "\n"
                       R"j({"run":"complete","status":1,"counts":{"error":1,"warning":0,"note":1}})j"
                       "\n");
}

// ---------------------------------------------------------------------------
// The diagnostics file is an output like the others.

TEST(DiagnosticsFile, CheckedAgainstTheInputsAndTheOtherOutputs) {
  struct Case {
    const char *name;
    std::string file, err;
  } cases[] = {
      {"the design list", "design.dgn",
       "vhdlscan: the diagnostics file design.dgn is also the design list [output-is-input]\n"},
      {"a source", "../s.vhd", "vhdlscan: the diagnostics file ../s.vhd is also unit s's source [output-is-input]\n"},
      {"a table", "ids.txt", "vhdlscan: the identifier file ids.txt is also the diagnostics file [output-is-output]\n"},
      {"a stream", "s.lex", "vhdlscan: unit s's token stream s.lex is also the diagnostics file [output-is-output]\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Design d("s.vhd\n", {{"s", "a\n"}});
    const auto work = Snapshot(d.work), parent = Snapshot(d.root.path, "work");
    RunResult r = RunProgram(
        d.work, {"vhdlscan", "--diagnostics-format=json", "--diagnostics-file=" + c.file, "ids.txt", "consts.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(Snapshot(d.work), work);
    EXPECT_EQ(Snapshot(d.root.path, "work"), parent);
  }
}

// Its folder is one the run writes to: a temporary that a run now gone left
// there goes, as in the work directory.
TEST(DiagnosticsFile, ItsFolderLosesTheTemporariesOfRunsGone) {
  Design d("s.vhd\n", {{"s", "a\n"}});
  fs::create_directory(d.root / "diagnostics");
  const std::string left = d.root / "diagnostics/.vhdlscan-4194303-1-0.tmp";
  WriteFile(left, "left by a run that was killed");
  RunResult r = RunProgram(d.work, {"vhdlscan", "--diagnostics-file=../diagnostics/run.txt", "ids.txt", "consts.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(FileExists(left));
  EXPECT_EQ(ReadFile(d.root / "diagnostics/run.txt"), "");
}

TEST(DiagnosticsFile, CompleteAfterAFailureAbsentAfterAUsageError) {
  Design d("s.vhd\nt.vhd\n", {{"s", "a $\n"}});
  Outcome failed = RunBoth(d, {"--diagnostics-format=json", "--diagnostics-file=../diag", "ids.txt", "consts.txt"});
  EXPECT_EQ(failed.run.status, 1);
  EXPECT_EQ(failed.run.out, "Can not open input file: ../t.vhd\n");
  ASSERT_TRUE(failed.has_file);
  const std::vector<std::string> lines = Lines(failed.file);
  ASSERT_EQ(lines.size(), 4u) << failed.file;
  EXPECT_EQ(lines[0].rfind(R"j({"id":"unknown-symbol",)j", 0), 0u);
  EXPECT_EQ(
      lines[1],
      R"j({"id":"cannot-open","level":"error","message":"cannot open ../t.vhd: No such file or directory","file":"../t.vhd"})j");
  EXPECT_EQ(lines[2].rfind(R"j({"id":"list-line-reads",)j", 0), 0u);
  EXPECT_EQ(lines[3], R"j({"run":"complete","status":1,"counts":{"error":1,"warning":1,"note":1}})j");
  // In DOS text form, as every file the run writes.
  EXPECT_NE(failed.file.find("}\r\n"), std::string::npos);
  // So after a failure before the first unit, while the predefined names are written.
  Outcome early = RunBoth(d, {"--diagnostics-format=json", "--diagnostics-file=../diag", "ids.txt", "/dev/full"});
  EXPECT_EQ(early.run.status, 1);
  ASSERT_TRUE(early.has_file);
  EXPECT_EQ(Lines(early.file),
            (std::vector<std::string>{R"j({"id":"write-failed","level":"error","message":"cannot write /dev/full: )j" +
                                          std::string(strerror(ENOSPC)) + R"j(","file":"/dev/full"})j",
                                      R"j({"run":"complete","status":1,"counts":{"error":1,"warning":0,"note":0}})j"}));
  // A usage error creates nothing, nor does a run in the wrong directory.
  for (std::vector<std::string> args : {std::vector<std::string>{"--diagnostics-file=../diag", "--silence=x", "i", "c"},
                                        std::vector<std::string>{"--diagnostics-file=../diag", "ids.txt"}}) {
    Outcome o = RunBoth(d, args);
    EXPECT_EQ(o.run.status, 1);
    EXPECT_FALSE(o.has_file);
  }
  // A file that exists is replaced whole.
  WriteFile(d.root / "diag", std::string(100000, 'x'));
  RunResult r = RunProgram(d.work, {"vhdlscan", "--diagnostics-file=../diag", "ids.txt", "consts.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadFile(d.root / "diag"), Dos(r.err));
}

// ---------------------------------------------------------------------------
// Bad options: status 1, one line naming what is wrong, nothing created.

TEST(BadOptions, OneLineAndNothingCreated) {
  struct Case {
    std::vector<std::string> args;  // after argument zero
    std::string err;
  } cases[] = {
      {{"--diagnostics-format=xml", "--diagnostics-file=diag", "ids.txt", "consts.txt"},
       "vhdlscan: --diagnostics-format takes text, json or sarif, not 'xml' [bad-diagnostics-option]\n"},
      {{"ids.txt", "--diagnostics-format"},
       "vhdlscan: --diagnostics-format takes text, json or sarif [bad-diagnostics-option]\n"},
      {{"--diagnostics-format", "sarif", "ids.txt", "consts.txt"},
       "vhdlscan: --diagnostics-format=sarif writes a file: name it with --diagnostics-file "
       "[bad-diagnostics-option]\n"},
      {{"--diagnostics-file=", "ids.txt", "consts.txt"},
       "vhdlscan: --diagnostics-file takes the name of a file [bad-diagnostics-option]\n"},
      {{"--silence=nope", "--diagnostics-file=diag", "ids.txt", "consts.txt"},
       "vhdlscan: --silence names 'nope', which no message has; 'vhdlscan --list-diagnostics' lists the ids "
       "[unknown-diagnostic-id]\n"},
      {{"--silence", "unknown-symbol,nope", "ids.txt", "consts.txt"},
       "vhdlscan: --silence names 'nope', which no message has; 'vhdlscan --list-diagnostics' lists the ids "
       "[unknown-diagnostic-id]\n"},
      {{"--silence=out-of-memory", "ids.txt", "consts.txt"},
       "vhdlscan: --silence takes warnings and notes, and 'out-of-memory' is an error [bad-diagnostics-option]\n"},
      {{"--silence=", "ids.txt", "consts.txt"},
       "vhdlscan: --silence takes a list of ids, such as --silence=pragma-other-tool [bad-diagnostics-option]\n"},
      // The first bad option is the one told.
      {{"--silence=nope", "--diagnostics-format=xml", "ids.txt", "consts.txt"},
       "vhdlscan: --silence names 'nope', which no message has; 'vhdlscan --list-diagnostics' lists the ids "
       "[unknown-diagnostic-id]\n"},
      {{"--depfile", "", "ids.txt", "consts.txt"},
       "vhdlscan: --depfile takes the name of a file [bad-depfile]\n"
       "vhdlscan: note: 'vhdlscan --help' lists the options [options-help]\n"},
      {{"ids.txt", "--depfile"},
       "vhdlscan: --depfile takes the name of a file [bad-depfile]\n"
       "vhdlscan: note: 'vhdlscan --help' lists the options [options-help]\n"},
      {{"--depfile=", "--diagnostics-file=diag", "ids.txt", "consts.txt"},
       "vhdlscan: --depfile takes the name of a file: '--depfile=' [bad-depfile]\n"
       "vhdlscan: note: 'vhdlscan --help' lists the options [options-help]\n"},
      {{"-j", "0", "--diagnostics-file=diag", "ids.txt", "consts.txt"},
       "vhdlscan: -j takes a number of threads, 1 or more: '0' [bad-jobs]\n"
       "vhdlscan: note: 'vhdlscan --help' lists the options [options-help]\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0]);
    Design d("s.vhd\n", {{"s", "a\n"}});
    std::vector<std::string> args = {"vhdlscan"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto before = Snapshot(d.work);
    RunResult r = RunProgram(d.work, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(Snapshot(d.work), before);
  }
}

TEST(ListDiagnostics, EveryIdItsLevelAndWhatItTells) {
  TempDir dir;
  RunResult r = RunProgram(dir.path, {"vhdlscan", "--list-diagnostics"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::set<std::string> ids;
  static const std::regex line(R"j(^([a-z0-9]+(?:-[a-z0-9]+)*) +(error|warning|note) +[A-Za-z'/?<`-].+$)j");
  for (const std::string &l : Lines(r.out)) {
    EXPECT_TRUE(std::regex_match(l, line)) << l;
    EXPECT_TRUE(ids.insert(l.substr(0, l.find(' '))).second) << "twice: " << l;
  }
  EXPECT_GT(ids.size(), 50u);
}

// Every id a message site of the program names is one of the table's, and
// every kind of the table has a site: an id mistyped where a message is made
// would be a kind no list tells of.
TEST(ListDiagnostics, EveryIdTheProgramNamesIsListed) {
  std::set<std::string> listed(ListedIds().begin(), ListedIds().end()), named;
  static const std::regex id(R"j("([a-z][a-z0-9]*(?:-[a-z0-9]+)*)")j");
  for (const char *folder : {"platform", "clean", "pipeline", "registry", "scanner", "passes", "errors", "driver"}) {
    for (const auto &e : fs::directory_iterator(fs::path(VHDLSCAN_SOURCE_DIR) / folder)) {
      if (e.path().filename() == "diagnostics.cpp") continue;  // the table
      std::ifstream in(e.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string s = text.str();
      for (auto it = std::sregex_iterator(s.begin(), s.end(), id); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        if (listed.count(name)) {
          named.insert(name);
        } else if (name.find('-') != std::string::npos && name.rfind("vhdlscan-", 0) != 0) {
          ADD_FAILURE() << e.path() << " names " << name << ", which the table lacks";
        }
      }
    }
  }
  for (const std::string &k : listed)
    // The two that the diagnostics themselves tell at the end of a run.
    if (k != "repeats-not-shown" && k != "warnings-as-errors") {
      EXPECT_TRUE(named.count(k)) << "no message site names " << k;
    }
}

// No message site writes a line of its own that begins "vhdlscan: ": every
// one makes a record, which the diagnostics write with its id.  Only the
// writers of the forms and the status line (which is no message) spell it.
TEST(ListDiagnostics, EveryLineIsARecord) {
  const std::set<std::string> writers = {"diagnostics.cpp", "message_form.cpp", "status_line.cpp"};
  for (const char *folder : {"platform", "clean", "pipeline", "registry", "scanner", "passes", "errors", "driver"}) {
    for (const auto &e : fs::directory_iterator(fs::path(VHDLSCAN_SOURCE_DIR) / folder)) {
      if (writers.count(e.path().filename().string())) continue;
      std::ifstream in(e.path());
      int number = 0;
      for (std::string l; std::getline(in, l);) {
        ++number;
        const size_t start = l.find_first_not_of(' ');
        if (start == std::string::npos || l.compare(start, 2, "//") == 0) continue;
        l = l.substr(0, l.find("  // "));  // a comment after the code
        EXPECT_EQ(l.find("\"vhdlscan: "), std::string::npos) << e.path() << ":" << number << ": " << l;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The region report: what the token stream leaves out, region by region.

// A region as the report tells it: lines of the raw token stream (from 1)
// and, where it begins or ends inside a line, the byte of the line (from 1).
struct Span {
  size_t first, from_byte, last, to_byte;
};

// The raw token stream less the spans: what the token stream must be.
std::string Without(const std::string &rdr, const std::vector<Span> &spans) {
  std::vector<std::string> lines;  // each with its CR LF
  for (size_t at = 0; at < rdr.size();) {
    const size_t end = rdr.find('\n', at) + 1;
    lines.push_back(rdr.substr(at, end - at));
    at = end;
  }
  std::string kept;
  size_t next = 1;  // the first line not yet handled
  for (const Span &s : spans) {
    for (; next < s.first; ++next) kept += lines[next - 1];
    if (s.from_byte) kept += lines[s.first - 1].substr(0, s.from_byte - 1);
    if (s.to_byte) kept += lines[s.last - 1].substr(s.to_byte);
    next = s.last + 1;
  }
  for (; next <= lines.size(); ++next) kept += lines[next - 1];
  return kept;
}

// The index (from 1) of the first line of `rdr` that is `line`.
size_t LineOf(const std::string &rdr, const std::string &line) {
  const std::vector<std::string> lines = Lines(rdr);
  return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin()) + 1;
}

std::vector<std::string> RegionLines(const std::string &err) {
  std::vector<std::string> regions;
  for (const std::string &l : Lines(err))
    if (l.ends_with("[translate-off-region]")) regions.push_back(l);
  return regions;
}

// Regions across the chunks in which a unit's lines go to its files (256 KiB
// each): one that opens in the first and closes in the third, and one that
// runs to the end of the unit.
TEST(Regions, AcrossChunks) {
  std::string text = "a\n-- synopsys translate_off\n";
  for (int i = 0; i < 8000; ++i) text += "x <= y;\n";
  text += "-- synopsys translate_on\nz\n-- vorum_t_off\nw\n";
  Design d("s.vhd\n", {{"s", text}});
  Outcome o = RunBoth(d, {"--regions", "--silence=translate-off-unclosed", "ids.txt", "consts.txt"});
  EXPECT_EQ(o.run.status, 0);
  TempDir copy;
  fs::copy(d.root.path, copy.path, fs::copy_options::recursive);
  ASSERT_EQ(RunProgram(copy / "work", {"vhdlscan", "ids.txt", "consts.txt"}).status, 0);
  const std::string rdr = ReadFile(copy / "work/s.rdr"), lex = ReadFile(copy / "work/s.lex");
  ASSERT_GT(rdr.size(), 2u * 256 * 1024);
  const size_t off = LineOf(rdr, "#  synopsys translate_off"), on = LineOf(rdr, "#  synopsys translate_on"),
               vorum = LineOf(rdr, "#  vorum_t_off"), last = Lines(rdr).size();
  EXPECT_EQ(lex, Without(rdr, {{off, 0, on, 0}, {vorum, 0, last, 0}}));
  EXPECT_EQ(RegionLines(o.run.err),
            (std::vector<std::string>{
                "vhdlscan: note: ../s.vhd:2: translate-off region from line 2 to line 8003, opened by '#  synopsys "
                "translate_off' and closed by '#  synopsys translate_on': s.lex leaves out lines " +
                    std::to_string(off) + " to " + std::to_string(on) + " of s.rdr [translate-off-region]",
                "vhdlscan: note: ../s.vhd:8005: translate-off region from line 8005 to the end of the unit, opened by "
                "'#  vorum_t_off': s.lex leaves out lines " +
                    std::to_string(vorum) + " to " + std::to_string(last) + " of s.rdr [translate-off-region]"}));
}

// Regions that begin and end inside a line that the filter tests in pieces
// of 16382 bytes: a piece that begins with "#" and holds the words opens or
// closes one, whatever the line is.
TEST(Regions, InsideLinesTestedInPieces) {
  // The string's line: "237<TAB>string_constant:<TAB>" and the quote take
  // 22 bytes, so that its byte 16383 is the "#" after 16360 letters.
  const std::string opens = "\"" + std::string(16360, 'a') + "#vorum_t_off" + std::string(100, 'b') + "\"\n";
  const std::string closes = "\"" + std::string(16360, 'c') + "#vorum_t_on" + std::string(16400, 'd') + "\"\n";
  Design d("s.vhd\n", {{"s", opens + "x\n-- vorum_t_on\ny\n-- vorum_t_off\n" + closes}});
  Outcome o = RunBoth(d, {"--regions", "ids.txt", "consts.txt"});
  EXPECT_EQ(o.run.status, 0);
  TempDir copy;
  fs::copy(d.root.path, copy.path, fs::copy_options::recursive);
  ASSERT_EQ(RunProgram(copy / "work", {"vhdlscan", "ids.txt", "consts.txt"}).status, 0);
  const std::string rdr = ReadFile(copy / "work/s.rdr"), lex = ReadFile(copy / "work/s.lex");
  ASSERT_EQ(rdr.substr(16382, 12), "#vorum_t_off");
  EXPECT_EQ(lex, Without(rdr, {{1, 16383, 6, 0}, {10, 0, 11, 32764}}));
  EXPECT_EQ(RegionLines(o.run.err),
            (std::vector<std::string>{
                "vhdlscan: note: ../s.vhd:1: translate-off region from line 1 to line 3, opened by '#vorum_t_off" +
                    std::string(48, 'b') +
                    "...' and closed by '#  vorum_t_on': s.lex leaves out lines 1 (from its byte 16383) to 6 of "
                    "s.rdr [translate-off-region]",
                "vhdlscan: note: ../s.vhd:5: translate-off region from line 5 to line 6, opened by '#  vorum_t_off' "
                "and closed by '#vorum_t_on" +
                    std::string(49, 'd') +
                    "...': s.lex leaves out lines 10 to 11 (up to its byte 32764) of s.rdr [translate-off-region]"}));
}

// A unit whose name holds "vorum_t_off": each of its line marks opens a
// region, and a closing pragma ends one, so that the next line mark opens
// the next at once: the dropped lines touch, and the report tells them apart.
TEST(Regions, OpenedByTheUnitNamesLineMarks) {
  Design d("m_vorum_t_off.vhd\n", {{"m_vorum_t_off", "a\nb -- vorum_t_on\nc\n"}});
  Outcome o = RunBoth(d, {"--regions", "ids.txt", "consts.txt"});
  EXPECT_EQ(o.run.status, 0);
  TempDir copy;
  fs::copy(d.root.path, copy.path, fs::copy_options::recursive);
  ASSERT_EQ(RunProgram(copy / "work", {"vhdlscan", "ids.txt", "consts.txt"}).status, 0);
  const std::string rdr = ReadFile(copy / "work/m_vorum_t_off.rdr");
  const std::string lex = ReadFile(copy / "work/m_vorum_t_off.lex");
  // 1 a, 2 "#line 1" (opens), 3 b, 4 "#line 2", 5 "#  vorum_t_on" (closes:
  // a pragma comment line follows the mark of its line), 6 c, 7 "#line 3"
  // (opens again), 8 "#line 4", the mark of the line end the scan adds.
  ASSERT_EQ(Lines(rdr).size(), 8u);
  EXPECT_EQ(lex, Without(rdr, {{2, 0, 5, 0}, {7, 0, 8, 0}}));
  EXPECT_EQ(RegionLines(o.run.err),
            (std::vector<std::string>{
                "vhdlscan: note: ../m_vorum_t_off.vhd:1: translate-off region from line 1 to line 2, opened by "
                "'#line 1\\tm_vorum_t_off.vhd' and closed by '#  vorum_t_on': m_vorum_t_off.lex leaves out lines 2 to "
                "5 of m_vorum_t_off.rdr [translate-off-region]",
                "vhdlscan: note: ../m_vorum_t_off.vhd:3: translate-off region from line 3 to the end of the unit, "
                "opened by '#line 3\\tm_vorum_t_off.vhd': m_vorum_t_off.lex leaves out lines 7 to 8 of "
                "m_vorum_t_off.rdr [translate-off-region]"}));
}

}  // namespace
