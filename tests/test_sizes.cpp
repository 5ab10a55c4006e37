// Sizes the other tests never reach: a unit with more distinct lexemes than a
// scanning thread's lexeme cache holds, a giant lexeme inside a translate-off
// region, a lexeme of many NUL bytes with more after it in the same read, a
// pragma comment over 1 MiB, a counter that wraps or passes through 0 with a
// unit written ahead, and the longest lexeme the scanner takes.  Each design
// is run with --jobs 1, 2 and 4 in fresh layouts, and every output (each
// file, standard output, the error stream, the status) must be the same; each
// row also checks what its size must give.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pipeline/chunk.h"
#include "scanner/unit_scan.h"
#include "test_support.h"

namespace {

// A design: the sources and files beside the work directory, and the
// design list.
struct design {
  std::map<std::string, std::string> beside;  // name -> bytes, in the parent of work/
  std::string list;                           // design.dgn
};

struct outcome {
  RunResult run;
  std::map<std::string, std::string> files;  // of the work directory
};

outcome RunIn(const design &d, int jobs, const std::vector<std::string> &front = {}) {
  TempDir dir;
  std::filesystem::create_directory(dir / "work");
  for (const auto &[name, bytes] : d.beside) WriteFile(dir / name, bytes);
  WriteFile(dir / "work/design.dgn", d.list);
  std::vector<std::string> args = front;
  if (args.empty()) args.push_back("vhdlscan");
  for (const char *a : {"--jobs", "", "ids.txt", "consts.txt"}) args.push_back(a);
  args[args.size() - 3] = std::to_string(jobs);
  outcome o;
  o.run = front.empty() ? RunProgram(dir / "work", args) : RunProgramAt(front[0], dir / "work", args);
  o.run.err = WithoutJobsNote(o.run.err);
  o.files = Snapshot(dir / "work");
  return o;
}

// The run with one thread, checked to be the same with two and four.
outcome RunAllJobs(const design &d, const std::vector<std::string> &front = {}) {
  outcome one = RunIn(d, 1, front);
  for (int jobs : {2, 4}) {
    const outcome many = RunIn(d, jobs, front);
    EXPECT_EQ(many.run.status, one.run.status) << "--jobs " << jobs;
    EXPECT_EQ(many.run.out, one.run.out) << "--jobs " << jobs;
    EXPECT_EQ(many.run.err, one.run.err) << "--jobs " << jobs;
    EXPECT_EQ(many.files.size(), one.files.size()) << "--jobs " << jobs;
    for (const auto &[name, bytes] : one.files) {
      auto it = many.files.find(name);
      if (it == many.files.end())
        ADD_FAILURE() << name << " is missing with --jobs " << jobs;
      else
        EXPECT_TRUE(it->second == bytes) << name << " differs with --jobs " << jobs;
    }
  }
  return one;
}

std::vector<std::string> Lines(const std::string &text) {  // CR LF line ends
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Identifiers are the same in any letter case.
std::string Folded(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// The identifier file as identifier (in lower case) -> lexem number, each
// once.
std::map<std::string, long long> Table(const std::string &ids) {
  std::map<std::string, long long> table;
  for (const std::string &l : Lines(ids)) {
    const size_t tab = l.find('\t');
    EXPECT_NE(tab, std::string::npos) << l;
    const bool fresh = table.emplace(Folded(l.substr(tab + 1)), std::stoll(l.substr(0, tab)) + 200).second;
    EXPECT_TRUE(fresh) << "twice in the identifier file: " << l;
  }
  return table;
}

// Every identifier line of a raw token stream carries the number that the
// identifier file gives its text.
void ExpectNumbersOfTable(const std::string &rdr, const std::map<std::string, long long> &table, const char *unit) {
  size_t checked = 0;
  for (const std::string &l : Lines(rdr)) {
    const size_t a = l.find("\tidentifier:\t");
    if (a == std::string::npos) continue;
    const std::string text = Folded(l.substr(a + 13));
    auto it = table.find(text);
    ASSERT_NE(it, table.end()) << unit << ": not in the identifier file: " << text;
    ASSERT_EQ(std::stoll(l.substr(0, a)), it->second) << unit << ": " << l;
    ++checked;
  }
  EXPECT_GT(checked, 0u) << unit;
}

// A .lex is the filter's output for its .rdr (FilterRawFile gives LF ends).
void ExpectFiltered(const outcome &o, const std::string &unit) {
  TempDir dir;
  WriteFile(dir / "u.rdr", o.files.at(unit + ".rdr"));
  std::string want;
  for (char c : FilterRawFile(dir / "u.rdr")) {
    if (c == '\n') want += '\r';
    want += c;
  }
  EXPECT_TRUE(o.files.at(unit + ".lex") == want) << unit << ".lex is not its .rdr filtered";
}

std::string Names(int from, int to, const std::string &prefix) {
  std::string s;
  for (int k = from; k < to; ++k) s += prefix + std::to_string(k) + (k % 16 == 15 ? "\n" : " ");
  return s + "\n";
}

TEST(Sizes, MoreDistinctLexemesThanTheCacheHolds) {
  // 140,000 names: the cache (65,536 texts) starts afresh twice inside the
  // unit.  The later units use names met before and after that, in other
  // cases.
  design d;
  d.beside["big.vhd"] = Names(0, 140000, "n");
  d.list = "big.vhd\n";
  for (int u = 0; u < 6; ++u) {
    const std::string name = "later" + std::to_string(u) + ".vhd";
    d.beside[name] = Names(139000 + u * 100, 139200 + u * 100, "N") + Names(u * 50, u * 50 + 100, "n") +
                     Names(131000, 131200, "n") + Names(0, 20, "fresh" + std::to_string(u));
    d.list += name;
    d.list += '\n';
  }
  const outcome o = RunAllJobs(d);
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  const auto table = Table(o.files.at("ids.txt"));
  EXPECT_EQ(table.size(), 36u + 140000 + 6 * 20);
  for (const auto &[name, bytes] : o.files) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".rdr") == 0)
      ExpectNumbersOfTable(bytes, table, name.c_str());
  }
}

TEST(Sizes, GiantLexemeInsideATranslateOffRegion) {
  const std::string giant = "\"" + std::string(kGiantLexeme + kGiantLexeme / 2, 'g') + "\"";
  design d;
  d.beside["a.vhd"] = Names(0, 2000, "a");
  d.beside["off.vhd"] = "x <= 1;\n-- synopsys translate_off\ny := " + giant + ";\n-- synopsys translate_on\nz <= 2;\n";
  d.beside["c.vhd"] = "y := " + giant + "; w;\n";
  d.list = "a.vhd\noff.vhd\nc.vhd\n";
  const outcome o = RunAllJobs(d);
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  const std::string &rdr = o.files.at("off.rdr"), &lex = o.files.at("off.lex");
  EXPECT_NE(rdr.find("\tstring_constant:\t" + giant + "\r\n"), std::string::npos);
  EXPECT_EQ(lex.find(giant), std::string::npos) << "the region's giant lexeme is in the token stream";
  EXPECT_NE(lex.find("\tidentifier:\tz\r\n"), std::string::npos);
  ExpectFiltered(o, "off");
  EXPECT_NE(o.files.at("c.lex").find(giant), std::string::npos);
}

// Units with lexemes past the size at which a scan on the run's threads
// waits for its unit to be the next one committed, scanned several at once,
// also pinned to one core; and a read error in the first unit while the
// later ones wait, which ends the run there as with one thread.
TEST(Sizes, GiantLexemesOfSeveralUnitsAtOnce) {
  const std::string big(2 * kGiantWait, 'g');  // the scan stops within it
  design d;
  d.beside["s1.vhd"] = "a <= \"" + big + "\";\n";
  d.beside["small.vhd"] = "b;\n";
  d.beside["c2.vhd"] = "-- pragma " + big + "\nc;\n";
  d.beside["x3.vhd"] = "\\" + big + "\\ <= \"h\";\n";
  d.beside["n4.vhd"] = "n" + big + " x;\n";
  d.list = "s1.vhd\nsmall.vhd\nc2.vhd\nx3.vhd\nn4.vhd\n";
  for (const bool one_core : {false, true}) {
    SCOPED_TRACE(one_core ? "on one core" : "on every core");
    std::vector<std::string> front;
    if (one_core) front = {VHDLSCAN_FAULT_FRONT, "--one-core"};
    const outcome o = RunAllJobs(d, front);
    ASSERT_EQ(o.run.status, 0) << o.run.err;
    EXPECT_NE(o.files.at("x3.rdr").find("\textended_identifier:\t\\" + big + "\\\r\n"), std::string::npos);
    EXPECT_NE(o.files.at("n4.lex").find("\tidentifier:\tn" + big + "\r\n"), std::string::npos);
  }
  const outcome o = RunAllJobs(d, {VHDLSCAN_FAULT_FRONT, "--read", "../s1.vhd:" + std::to_string(kGiantWait * 5 / 4)});
  EXPECT_EQ(o.run.status, 2);
  EXPECT_EQ(o.files.count("c2.rdr"), 0u);
}

TEST(Sizes, LexemeOfManyNulBytesWithMoreInTheSameRead) {
  // A string and a comment of 9,000 NUL bytes each, with 300 more NUL bytes
  // after each in the same read.
  const std::string nuls(9000, '\0'), more(300, '\0');
  design d;
  d.beside["n.vhd"] = "\"" + nuls + "\"" + more + "\n--" + nuls + "\n" + more + "\n";
  d.beside["m.vhd"] = "\"" + nuls + "\" x " + nuls.substr(0, 20) + "\n";
  d.list = "n.vhd\nm.vhd\n";
  const outcome o = RunAllJobs(d);
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  std::string unknowns;
  for (size_t k = 0; k < more.size(); ++k) unknowns += std::string("-1\tUnknown symbol!:\t") + '\0' + "\r\n";
  EXPECT_TRUE(o.files.at("n.rdr") == "237\tstring_constant:\t\"" + nuls + "\"\r\n" + unknowns + "#line 1\tn.vhd\r\n" +
                                         "#line 2\tn.vhd\r\n" + unknowns + "#line 3\tn.vhd\r\n#line 4\tn.vhd\r\n")
      << "n.rdr";
  // The lexeme list and the constant file take a string up to its first NUL.
  EXPECT_NE(o.files.at("ids.txt").find("37\t\"\r\n"), std::string::npos);
}

TEST(Sizes, PragmaCommentOverOneMebibyte) {
  const std::string tail(kGiantLexeme + 4096, 'p');
  design d;
  d.beside["a.vhd"] = Names(0, 500, "a");
  d.beside["p.vhd"] = "x;\n-- pragma " + tail + "\n-- synopsys translate_off " + tail + "\nhidden;\n" +
                      "-- synopsys translate_on\nshown;\n";
  d.list = "a.vhd\np.vhd\n";
  const outcome o = RunAllJobs(d);
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  const std::string &rdr = o.files.at("p.rdr");
  EXPECT_NE(rdr.find("#line 2\tp.vhd\r\n#  pragma " + tail + "\r\n"), std::string::npos);
  EXPECT_NE(rdr.find("#line 3\tp.vhd\r\n#  synopsys translate_off " + tail + "\r\n"), std::string::npos);
  EXPECT_EQ(o.files.at("p.lex").find("hidden"), std::string::npos);
  EXPECT_NE(o.files.at("p.lex").find("\tidentifier:\tshown\r\n"), std::string::npos);
  ExpectFiltered(o, "p");
}

// A unit long enough that the units after it are scanned, and written,
// ahead of its numbering.
std::string LongUnit() { return Names(0, 60000, "lead"); }

TEST(Sizes, CounterThatWrapsWithAUnitWrittenAhead) {
  // A base past the int range is held at 2147483647: the first new lexeme
  // wraps to -2147483648.
  design d;
  d.beside["last.no"] = "4294967295\n";
  d.beside["a.vhd"] = LongUnit();
  d.beside["b.vhd"] = "twice twice other; lead5 LEAD5\n";
  d.beside["c.vhd"] = "twice other\n";
  d.list = "a.vhd\nb.vhd\nc.vhd\n";
  const outcome o = RunAllJobs(d);
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  const auto table = Table(o.files.at("ids.txt"));
  EXPECT_EQ(table.at("lead0"), -2147483648LL + 200);
  for (const char *unit : {"b.rdr", "c.rdr"}) ExpectNumbersOfTable(o.files.at(unit), table, unit);
}

TEST(Sizes, CounterThatPassesThroughZeroWithAUnitWrittenAhead) {
  // With the base -60002, the counter is 0 after the long unit's names: the
  // next lexeme, a name of that unit, is added again without a lookup, and
  // its later uses take the new number.
  design d;
  d.beside["last.no"] = "-60002\n";
  d.beside["a.vhd"] = LongUnit() + "x y\n";
  d.beside["b.vhd"] = "lead7 lead7 LEAD7 other lead8\n";
  d.beside["c.vhd"] = "lead7 other\n";
  d.list = "a.vhd\nb.vhd\nc.vhd\n";
  // Units that the thread which scanned a.vhd may take after its numbering.
  for (int u = 0; u < 24; ++u) {
    d.beside["later" + std::to_string(u) + ".vhd"] = "lead7 other\n" + Names(0, 2000, "lead");
    d.list += "later" + std::to_string(u) + ".vhd\n";
  }
  const outcome o = RunAllJobs(d);
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  const std::vector<std::string> ids = Lines(o.files.at("ids.txt"));
  ASSERT_EQ(ids.size(), 36u + 60004);
  EXPECT_EQ(ids[36 + 60000], "-1\tx");
  EXPECT_EQ(ids[36 + 60001], "0\ty");
  EXPECT_EQ(ids[36 + 60002], "1\tlead7");  // added again
  EXPECT_EQ(ids[36 + 60003], "2\tother");
  const std::string want_b = "201\tidentifier:\tlead7\r\n201\tidentifier:\tlead7\r\n201\tidentifier:\tLEAD7\r\n" +
                             std::string("202\tidentifier:\tother\r\n") + std::to_string(-60002 + 1 + 8 + 200) +
                             "\tidentifier:\tlead8\r\n";
  EXPECT_EQ(o.files.at("b.rdr").substr(0, want_b.size()), want_b);
  for (const auto &[name, bytes] : o.files) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".rdr") == 0 && name != "a.rdr" && name != "b.rdr") {
      EXPECT_EQ(bytes.rfind("201\tidentifier:\tlead7\r\n202\tidentifier:\tother\r\n", 0), 0u) << name;
    }
  }
}

// The longest lexeme, lowered by the test front end.
TEST(Sizes, LexemeLongerThanTheScannerTakes) {
  constexpr size_t kLimit = 40000;
  const std::vector<std::string> front = {VHDLSCAN_FAULT_FRONT, "--longest-lexeme", std::to_string(kLimit)};
  const std::string body(kLimit - 2, 's');
  struct row {
    std::string text;  // of the unit's second source, after "ab;\n  "
    bool fails;
  };
  const row rows[] = {
      {"\"" + body + "\";", false},                                  // a string of exactly the limit
      {"\"" + body + "s\";", true},                                  // one byte more
      {"n" + body + "n;", false},                                    // a name of exactly the limit
      {"n" + body + "nn;", true},                                    //
      {"-- pragma " + std::string(kLimit - 11, 'c') + "\n", false},  // a comment of the limit, its LF included
      {"--" + std::string(kLimit, 'c') + "\n", true},
      {"\"" + body + "ss", true},  // no closing quote: read that far to find where the string ends
      {"\\" + body + "\\", false},
      {"\\" + body + "\\\\", true},  // not closed
  };
  for (const row &r : rows) {
    design d;
    d.beside["first.vhd"] = "x <= 1;\n";
    d.beside["long.vhd"] = "ab;\n  " + r.text + "\nq;\n";
    d.beside["after.vhd"] = "y;\n";
    d.list = "first.vhd\nlong.vhd\nafter.vhd\n";
    const outcome o = RunAllJobs(d, front);
    SCOPED_TRACE(r.text.substr(0, 12) + "... of " + std::to_string(r.text.size()) + " bytes");
    if (!r.fails) {
      EXPECT_EQ(o.run.status, 0) << o.run.err;
      const outcome plain = RunIn(d, 1);
      EXPECT_TRUE(plain.files == o.files) << "the outputs differ from a run with the scanner's own limit";
      continue;
    }
    EXPECT_EQ(o.run.status, 2);
    EXPECT_EQ(o.run.err,
              "vhdlscan: ../long.vhd:2:3: a lexeme longer than 40000 bytes; the scanner takes lexemes of up to "
              "40000 bytes [lexeme-too-long]\n");
    EXPECT_EQ(o.run.out, "");
    // The units before are whole; the failing one leaves no file.
    EXPECT_TRUE(o.files.count("first.lex") && o.files.count("first.rdr"));
    EXPECT_FALSE(o.files.count("long.rdr") || o.files.count("long.lex") || o.files.count("after.rdr"));
  }
}

}  // namespace
