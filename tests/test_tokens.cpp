// The token positions of --tokens, NAME.tokens.jsonl: each record checked
// against the bytes of the source at its offset, against its line and
// columns counted afresh from the source, and against the lines of NAME.rdr
// and NAME.lex it names; the file written, kept and taken away like the
// streams; every other output the same with and without the option.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

using Record = std::map<std::string, JsonValue>;

// A design: the sources in the parent, design.dgn and the outputs in "work".
struct Design {
  TempDir root;
  std::string work = root / "work";
  Design() { fs::create_directory(work); }
  void Units(const std::vector<std::pair<std::string, std::string>> &units) const {
    std::string dgn;
    for (const auto &[name, text] : units) {
      WriteFile(root / (name + ".vhd"), text);
      dgn += name + ".vhd\n";
    }
    WriteFile(work + "/design.dgn", dgn);
  }
  std::string Read(const std::string &name) const { return ReadFile(work + "/" + name); }
};

const std::vector<std::string> kArgs = {"vhdlscan", "--tokens", "ids.txt", "consts.txt"};

// The lines of an output, each without its CR LF.
std::vector<std::string> DosLines(const std::string &text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a line without its CR LF at byte " << at;
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

std::vector<Record> Records(const std::string &file) {
  std::vector<Record> records;
  for (const std::string &line : DosLines(file)) {
    Record r;
    std::string error;
    EXPECT_TRUE(ParseFlatJson(line, &r, &error)) << error << ": " << line.substr(0, 200);
    records.push_back(r);
  }
  return records;
}

bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int n = b < 0x80 ? 0 : (b & 0xe0) == 0xc0 ? 1 : (b & 0xf0) == 0xe0 ? 2 : (b & 0xf8) == 0xf0 ? 3 : -1;
    if (n < 0 || i + static_cast<size_t>(n) >= s.size()) return false;
    unsigned cp = n == 0 ? b : b & (0x3fu >> n);
    for (int k = 1; k <= n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((c & 0xc0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3f);
    }
    static const unsigned kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10ffff || (cp >= 0xd800 && cp < 0xe000)) return false;
    i += static_cast<size_t>(n) + 1;
  }
  return true;
}

// A record's text as bytes: a Latin-1 one turned back into the bytes it stands for.
std::string TextBytes(const Record &r) {
  const std::string &t = r.at("text").text;
  if (!r.count("latin1")) return t;
  EXPECT_EQ(r.at("latin1").kind, JsonValue::kTrue);
  std::string bytes;
  for (size_t i = 0; i < t.size(); ++i) {
    const auto b = static_cast<unsigned char>(t[i]);
    if (b < 0x80) {
      bytes += static_cast<char>(b);
    } else {
      EXPECT_TRUE(b == 0xc2 || b == 0xc3) << "not a Latin-1 character";
      bytes += static_cast<char>(((b & 3) << 6) | (t[++i] & 0x3f));
    }
  }
  EXPECT_FALSE(ValidUtf8(bytes)) << "a text marked Latin-1 that is UTF-8";
  return bytes;
}

std::string WithoutCr(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '\r') out += c;
  return out;
}

// Checks every record of `unit`'s token positions against its source as
// stored and against its streams.
void CheckRecords(const Design &d, const std::string &unit) {
  std::string source = ReadFile(d.root / (unit + ".vhd"));
  source = source.substr(0, source.find('\x1a'));  // reading stops at a Ctrl-Z
  const std::vector<std::string> rdr = DosLines(d.Read(unit + ".rdr"));
  const std::vector<std::string> lex = DosLines(d.Read(unit + ".lex"));
  const std::vector<Record> records = Records(d.Read(unit + ".tokens.jsonl"));
  ASSERT_FALSE(records.empty());
  // Where each line begins, its validity, and the continuation bytes before each byte.
  std::vector<size_t> starts = {0};
  for (size_t i = 0; i < source.size(); ++i)
    if (source[i] == '\n') starts.push_back(i + 1);
  std::vector<bool> utf8_line;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] - 1 : source.size();
    utf8_line.push_back(ValidUtf8(std::string_view(source).substr(starts[k], end - starts[k])));
  }
  std::vector<uint32_t> cont(source.size() + 1, 0);
  for (size_t i = 0; i < source.size(); ++i)
    cont[i + 1] = cont[i] + ((static_cast<unsigned char>(source[i]) & 0xc0) == 0x80);
  EXPECT_EQ(records[0].at("unit").text, unit);
  EXPECT_EQ(records[0].at("source").text, "../" + unit + ".vhd");
  EXPECT_EQ(records[0].at("col").text, "bytes");
  // Every line of the raw token stream but the line marks has one record, in order.
  size_t next = 1;
  size_t kept_records = 0;
  for (size_t i = 0; i < rdr.size(); ++i) {
    if (rdr[i].rfind("#line ", 0) == 0) continue;
    SCOPED_TRACE("raw token stream line " + std::to_string(i + 1) + ": " + rdr[i].substr(0, 80));
    ASSERT_LT(next, records.size());
    const Record &r = records[next++];
    ASSERT_EQ(r.at("rdr_line").number, static_cast<long long>(i + 1));
    const std::string text = TextBytes(r);
    // The stream's line.
    if (r.at("class").text == "pragma") {
      EXPECT_EQ(r.at("num").kind, JsonValue::kNull);
      ASSERT_EQ(text.substr(0, 2), "--");
      EXPECT_EQ(rdr[i], "# " + text.substr(2));
    } else {
      EXPECT_EQ(rdr[i], std::to_string(r.at("num").number) + "\t" + r.at("class").text + ":\t" + text);
    }
    // The source's bytes, CR bytes aside.
    const auto offset = static_cast<size_t>(r.at("offset").number);
    const auto length = static_cast<size_t>(r.at("length").number);
    ASSERT_LE(offset + length, source.size());
    EXPECT_EQ(WithoutCr(std::string_view(source).substr(offset, length)), text);
    if (length > 0) {
      EXPECT_NE(source[offset], '\r');
      EXPECT_NE(source[offset + length - 1], '\r');
    }
    // Its line and columns, counted in the source.
    const size_t line = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin());
    const size_t line_start = starts[line - 1];
    EXPECT_EQ(r.at("line").number, static_cast<long long>(line));
    EXPECT_EQ(r.at("col").number, static_cast<long long>(offset - line_start + 1));
    long long chars = static_cast<long long>(offset - line_start + 1);
    if (utf8_line[line - 1]) chars -= cont[offset] - cont[line_start];
    EXPECT_EQ(r.at("char_col").number, chars);
    // The token stream's line, or none inside a translate-off region.
    if (r.at("lex_line").kind == JsonValue::kNumber) {
      ++kept_records;
      const auto k = static_cast<size_t>(r.at("lex_line").number);
      ASSERT_GE(k, 1u);
      ASSERT_LE(k, lex.size());
      EXPECT_EQ(lex[k - 1], rdr[i]);
    } else {
      EXPECT_EQ(r.at("lex_line").kind, JsonValue::kNull);
    }
  }
  EXPECT_EQ(next, records.size()) << "records beyond the raw token stream's lines";
  const size_t lex_tokens =
      std::count_if(lex.begin(), lex.end(), [](const std::string &l) { return l.rfind("#line ", 0) != 0; });
  EXPECT_EQ(kept_records, lex_tokens) << "the token stream's lines that no record names";
}

std::string Repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Each case is the unit "src" of a design of two units, scanned with one
// thread and with four (the threads take both units ahead of their turn).
TEST(TokenPositions, EachRecordMatchesTheSourceAndTheStreams) {
  const std::string every_class =
      "x <= a'length; y := t'(1) + 16#FF# * 1.5e3 - 2#1.1#E+2 + 1e5 + 1.5;\n"
      "c <= 'a' & \"str\" & B\"10\" & O\"7\" & X\"F_F\" & \\ext\\ & true & ENTITY;\n"
      "1e 16#ff 1.2.3 x'range'( ''' \"open ! ? @ -- comment\n"
      "q'high-1 -- pragma hello world\n"
      "  --\tsynopsys whatever\n"
      "<=> ** /= := >= <> => \\\\ x\"\" -";
  struct Case {
    const char *name;
    std::string text;
  };
  // clang-format off
  const Case cases[] = {
      {"every token class, LF line ends", every_class},
      {"every token class, CR LF line ends", [&] {
         std::string t;
         for (char c : every_class) t += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return t + "\r\n";
       }()},
      {"lone CR bytes, inside a name too", "a\rb c\r\r\nd\r \re\r"},
      {"a Ctrl-Z ends the text", "a b\r\nc\x1a d e\r\n"},
      {"UTF-8 lines", "-- \xc3\xa9t\xc3\xa9\nx <= \"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"; -- \xc3\xbc\n\xc3\xa9 y \xe2\x82\xac z\n"},
      {"Latin-1 lines", "x <= \"\xe9\"; y\n\xe9 z 'a' '\xe9'\n\"\xc3\xa9\" \xe9\n"},
      {"a line partly UTF-8, partly not", "\"\xc3\xa9\" \"\xed\xa0\x80\" \"\xc0\xaf\" \xf4\x90\x80\x80 w\n"},
      {"tabs", "\tx\t<=\t\ty;\n\t\"a\tb\"\t-- pragma\tx\n"},
      {"control bytes and NUL in strings", [] {
         static const char text[] = "x <= \"a\0b\x01\x7f\";\n\x02 y\0z\n";
         return std::string(text, sizeof text - 1);
       }()},
      {"an empty source", ""},
      {"no line end at the end", "a b"},
      {"lines over 16 KiB",
       "s <= " + Repeat(" a_1 +", 4000) + " b;\n\"" + Repeat("xy", 10000) + "\" c\n-- pragma " + Repeat("p", 20000) +
           "\nd\n"},
      {"lexemes over 1 MiB",
       "a <= \"" + Repeat("s\xc3\xa9", 400000) + "\";\n" + Repeat("n", 1100000) + " b\n-- pragma " +
           Repeat("q", 1100000) + "\nc \"" + Repeat("\xe9", 1100000) + "\"\n"},
      {"translate-off regions across chunks",
       "a\n-- synopsys translate_off\n" + Repeat("b c d\n", 60000) + "\"" + Repeat("z", 20000) +
           "\"\n-- synopsys translate_on\ne\n" + Repeat("f g\n", 30000) + "-- synopsys translate_off\nh " +
           Repeat("i", 1100000) + "\n-- synopsys translate_on\nj\n"},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Design d;
    d.Units({{"src", c.text}, {"other", "x;\n"}});
    RunResult r = RunOneAndMany(d.root.path, kArgs);
    ASSERT_EQ(r.status, 0) << r.err;
    CheckRecords(d, "src");
    CheckRecords(d, "other");
  }
}

// The worked example of the formats guide, record by record.
TEST(TokenPositions, WorkedExample) {
  Design d;
  d.Units({{"alu", "x <= a'length; -- next\r\nq := t'(\"\xe9\");\r\n"}});
  RunResult r = RunOneAndMany(d.root.path, kArgs);
  ASSERT_EQ(r.status, 0) << r.err;
  // clang-format off
  const char *const expected[] = {
      R"j({"unit":"alu","source":"../alu.vhd","offset":"bytes of the file as stored","col":"bytes","char_col":"code points, or bytes on a line that is not valid UTF-8"})j",
      R"j({"num":237,"class":"identifier","text":"x","offset":0,"length":1,"line":1,"col":1,"char_col":1,"rdr_line":1,"lex_line":1})j",
      R"j({"num":171,"class":"double_char_symbol","text":"<=","offset":2,"length":2,"line":1,"col":3,"char_col":3,"rdr_line":2,"lex_line":2})j",
      R"j({"num":238,"class":"identifier","text":"a","offset":5,"length":1,"line":1,"col":6,"char_col":6,"rdr_line":3,"lex_line":3})j",
      R"j({"num":104,"class":"special_character","text":"'","offset":6,"length":1,"line":1,"col":7,"char_col":7,"rdr_line":4,"lex_line":4})j",
      R"j({"num":227,"class":"identifier","text":"'length","offset":6,"length":7,"line":1,"col":7,"char_col":7,"rdr_line":5,"lex_line":5})j",
      R"j({"num":114,"class":"special_character","text":";","offset":13,"length":1,"line":1,"col":14,"char_col":14,"rdr_line":6,"lex_line":6})j",
      R"j({"num":239,"class":"identifier","text":"q","offset":24,"length":1,"line":2,"col":1,"char_col":1,"rdr_line":8,"lex_line":8})j",
      R"j({"num":168,"class":"double_char_symbol","text":":=","offset":26,"length":2,"line":2,"col":3,"char_col":3,"rdr_line":9,"lex_line":9})j",
      R"j({"num":240,"class":"identifier","text":"t","offset":29,"length":1,"line":2,"col":6,"char_col":6,"rdr_line":10,"lex_line":10})j",
      R"j({"num":104,"class":"special_character","text":"'","offset":30,"length":1,"line":2,"col":7,"char_col":7,"rdr_line":11,"lex_line":11})j",
      R"j({"num":105,"class":"special_character","text":"(","offset":31,"length":1,"line":2,"col":8,"char_col":8,"rdr_line":12,"lex_line":12})j",
      "{\"num\":241,\"class\":\"string_constant\",\"text\":\"\\\"\xc3\xa9\\\"\",\"latin1\":true,\"offset\":32,\"length\":3,"
      "\"line\":2,\"col\":9,\"char_col\":9,\"rdr_line\":13,\"lex_line\":13}",
      R"j({"num":106,"class":"special_character","text":")","offset":35,"length":1,"line":2,"col":12,"char_col":12,"rdr_line":14,"lex_line":14})j",
      R"j({"num":114,"class":"special_character","text":";","offset":36,"length":1,"line":2,"col":13,"char_col":13,"rdr_line":15,"lex_line":15})j",
  };
  // clang-format on
  std::string file;
  for (const char *line : expected) file += std::string(line) + "\r\n";
  EXPECT_EQ(d.Read("alu.tokens.jsonl"), file);
}

// A design of several units, some of several chunks, whose token positions
// are the same bytes for any number of threads.
std::vector<std::pair<std::string, std::string>> SeveralUnits() {
  std::vector<std::pair<std::string, std::string>> units;
  for (int u = 0; u < 6; ++u) {
    std::string text;
    const int lines = u % 3 == 1 ? 40000 : 300;
    for (int i = 0; i < lines; ++i)
      text += "s" + std::to_string(i % 97) + " <= \"v" + std::to_string(i) + "\" & x\"" + std::to_string(u) +
              "F\"; -- \xc3\xa9\r\n";
    if (u == 2) text += "-- synopsys translate_off\r\nhidden;\r\n-- synopsys translate_on\r\n";
    units.push_back({"u" + std::to_string(u), text});
  }
  return units;
}

TEST(TokenPositions, SameBytesForAnyJobs) {
  Design d;
  d.Units(SeveralUnits());
  std::map<std::string, std::string> first;
  for (int jobs : {1, 2, 3, 4, 8}) {
    SCOPED_TRACE("--jobs " + std::to_string(jobs));
    RunResult r = RunProgram(d.work, WithJobs(kArgs, jobs));
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> files = Snapshot(d.work);
    if (first.empty()) {
      first = files;
      for (int u = 0; u < 6; ++u) CheckRecords(d, "u" + std::to_string(u));
    } else {
      EXPECT_TRUE(files == first);
    }
  }
}

// Every other output, the console and the status are those of a run
// without the option, with one thread and with four.
TEST(TokenPositions, OtherOutputsUnchanged) {
  for (int jobs : {1, 4}) {
    SCOPED_TRACE("--jobs " + std::to_string(jobs));
    Design with, without;
    with.Units(SeveralUnits());
    without.Units(SeveralUnits());
    RunResult a = RunProgram(with.work, WithJobs(kArgs, jobs));
    RunResult b = RunProgram(without.work, WithJobs({"vhdlscan", "ids.txt", "consts.txt"}, jobs));
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.err, b.err);
    std::map<std::string, std::string> files = Snapshot(with.work);
    for (int u = 0; u < 6; ++u) EXPECT_EQ(files.erase("u" + std::to_string(u) + ".tokens.jsonl"), 1u);
    EXPECT_TRUE(files == Snapshot(without.work));
  }
}

// A unit that fails leaves no token positions, neither this run's nor an
// earlier run's; the units before it keep theirs.  The run stops there.
TEST(TokenPositions, RemovedWhenTheirUnitFails) {
  struct Row {
    const char *name;
    std::vector<std::string> seams;
    int status;
  };
  const Row rows[] = {
      {"a lexeme too long", {"--longest-lexeme", "100000"}, 2},
      {"a read error", {"--read", "../u1.vhd:500000"}, 2},
      {"a failed write of the token positions", {"--write", "u1.tokens.jsonl:3000000:28"}, 1},
  };
  for (const Row &row : rows) {
    for (int jobs : {1, 4}) {
      SCOPED_TRACE(std::string(row.name) + ", --jobs " + std::to_string(jobs));
      Design d;
      std::vector<std::pair<std::string, std::string>> units = SeveralUnits();
      // Unit 1 is several chunks long before its long lexeme.
      units[1].second += "\"" + Repeat("z", 200000) + "\"\r\n";
      d.Units(units);
      WriteFile(d.work + "/u1.tokens.jsonl", "{}\r\n");  // an earlier run's
      std::vector<std::string> args = {VHDLSCAN_FAULT_FRONT, "--timeout", "60"};
      args.insert(args.end(), row.seams.begin(), row.seams.end());
      args.insert(args.end(), {"--jobs", std::to_string(jobs), "--tokens", "ids.txt", "consts.txt"});
      RunResult r = RunProgramAt(VHDLSCAN_FAULT_FRONT, d.work, args);
      EXPECT_EQ(r.status, row.status) << r.err;
      EXPECT_TRUE(FileExists(d.work + "/u0.tokens.jsonl"));
      for (int u = 1; u < 6; ++u) {
        const std::string name = "u" + std::to_string(u);
        EXPECT_FALSE(FileExists(d.work + "/" + name + ".tokens.jsonl")) << name;
        EXPECT_FALSE(FileExists(d.work + "/" + name + ".rdr")) << name;
      }
      CheckRecords(d, "u0");
    }
  }
}

// The check of every output against every input, before anything is
// written, holds the token positions too; without the option their name is
// nothing to the run.
TEST(TokenPositions, NoTokenPositionsOverAnInput) {
  Design d;
  d.Units({{"s", "a;\n"}, {"t", "b;\n"}});
  fs::create_symlink("../s.vhd", d.work + "/s.tokens.jsonl");
  fs::create_symlink("design.dgn", d.work + "/t.tokens.jsonl");
  const std::map<std::string, std::string> before = Snapshot(d.root.path);
  RunResult r = RunProgram(d.work, kArgs);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("unit s's token positions s.tokens.jsonl is also unit s's source ../s.vhd"), std::string::npos)
      << r.err;
  EXPECT_TRUE(Snapshot(d.root.path) == before) << "a file was written";
  RunResult plain = RunProgram(d.work, {"vhdlscan", "ids.txt", "consts.txt"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(ReadFile(d.root / "s.vhd"), "a;\n");
}

// --keep-unchanged leaves token positions whose bytes would not change as
// they are, and rewrites those that would.
TEST(TokenPositions, KeptUnchanged) {
  for (int jobs : {1, 4}) {
    SCOPED_TRACE("--jobs " + std::to_string(jobs));
    Design d;
    d.Units({{"s", "a;\n"}, {"t", "b;\n"}});
    std::vector<std::string> args = {"vhdlscan", "--keep-unchanged", "--tokens", "ids.txt", "consts.txt"};
    ASSERT_EQ(RunProgram(d.work, WithJobs(args, jobs)).status, 0);
    struct stat s0, t0, s1, t1;
    ASSERT_EQ(stat((d.work + "/s.tokens.jsonl").c_str(), &s0), 0);
    ASSERT_EQ(stat((d.work + "/t.tokens.jsonl").c_str(), &t0), 0);
    // Back-dated, so that a rewrite shows in the time.
    for (const char *name : {"/s.tokens.jsonl", "/t.tokens.jsonl"}) {
      const timespec old_times[2] = {{1000000, 0}, {1000000, 0}};
      utimensat(AT_FDCWD, (d.work + name).c_str(), old_times, 0);
    }
    WriteFile(d.root / "t.vhd", "b;  c;\n");
    ASSERT_EQ(RunProgram(d.work, WithJobs(args, jobs)).status, 0);
    ASSERT_EQ(stat((d.work + "/s.tokens.jsonl").c_str(), &s1), 0);
    ASSERT_EQ(stat((d.work + "/t.tokens.jsonl").c_str(), &t1), 0);
    EXPECT_EQ(s1.st_mtim.tv_sec, 1000000);
    EXPECT_NE(t1.st_mtim.tv_sec, 1000000);
    CheckRecords(d, "t");
  }
}

}  // namespace

namespace {

// The dependency rule names the token positions among the outputs.
TEST(TokenPositions, NamedInTheDependencyRule) {
  Design d;
  d.Units({{"s", "a;\n"}, {"t", "b;\n"}});
  RunResult r = RunProgram(d.work, {"vhdlscan", "--tokens", "--depfile", "run.d", "ids.txt", "consts.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The targets, the rule's continued lines joined.
  std::string rule = d.Read("run.d");
  for (size_t at; (at = rule.find(" \\\r\n")) != std::string::npos;) rule.erase(at, 4);
  EXPECT_EQ(rule.substr(0, rule.find(':')), "ids.txt consts.txt s.rdr s.lex s.tokens.jsonl t.rdr t.lex t.tokens.jsonl")
      << rule;
}

// An interrupted run takes the token positions of the unit being written
// away with its streams: every unit has all three files, complete, or none.
TEST(TokenPositions, InterruptedRunsLeaveCompleteUnits) {
  std::vector<std::pair<std::string, std::string>> units = SeveralUnits();
  for (auto &u : units) u.second += Repeat(u.second, 3);
  Design ref;
  ref.Units(units);
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(RunProgram(ref.work, WithJobs(kArgs, 1)).status, 0);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin).count();
  const std::map<std::string, std::string> reference = Snapshot(ref.work);
  int interrupted = 0;
  for (int jobs : {1, 4}) {
    for (int tenths : {2, 4, 6, 8}) {
      SCOPED_TRACE("--jobs " + std::to_string(jobs) + ", after " + std::to_string(tenths) + " tenths");
      Design d;
      d.Units(units);
      TempDir capture;
      const pid_t pid = StartProgram(d.work, WithJobs(kArgs, jobs), capture / "out", capture / "err");
      std::this_thread::sleep_for(std::chrono::microseconds(micros * tenths / 10));
      kill(pid, SIGINT);
      const int status = WaitProgram(pid);
      if (status == 0) continue;  // it finished first
      ASSERT_EQ(status, 128 + SIGINT) << ReadFile(capture / "err");
      ++interrupted;
      for (const auto &[name, text] : units) {
        SCOPED_TRACE(name);
        const bool complete = FileExists(d.work + "/" + name + ".lex");
        for (const char *ext : {".rdr", ".lex", ".tokens.jsonl"}) {
          const std::string file = name + ext;
          if (complete)
            EXPECT_TRUE(d.Read(file) == reference.at(file)) << file << " is not complete";
          else
            EXPECT_FALSE(FileExists(d.work + "/" + file)) << file << " was left";
        }
      }
    }
  }
  EXPECT_GT(interrupted, 0) << "no run was interrupted";
}

}  // namespace

namespace {

// Sources pieced together at random from fragments that begin, end or
// break lexemes (ticks, quotes, backslashes, comments, pragma words, CR,
// NUL, Ctrl-Z, bytes above 127): every record still matches its source and
// its lines.
TEST(TokenPositions, RandomSources) {
  // clang-format off
  const std::vector<std::string> fragments = {
      "a", "_x1", "'", "''", "'a'", "'len", "t'(", "x'range'(", "\"", "\"s\"", "\"\"", "b\"01\"", "x\"F", "\\",
      "\\e\\", "\\\\", "--", "-- c", "-- pragma p", "--synopsys translate_off", "--synopsys translate_on",
      "-- vorum_t_off", "-- vorum_t_on", "1", "1e", "16#f", "2#1.1#e+3", "1.2.", ";", "<=", "**", " ", "\t",
      "\n", "\r\n", "\r", std::string(1, '\0'), "\x1a", "\xc3\xa9", "\xe9", "\xe2\x82", "\xf0\x9f\x98\x80", "!",
      "#", "end", "ENTITY", "true"};
  // clang-format on
  std::mt19937 rng(20261231);
  std::vector<std::pair<std::string, std::string>> units;
  for (int u = 0; u < 40; ++u) {
    std::string text;
    const size_t pieces = 1 + rng() % 1000;
    for (size_t i = 0; i < pieces; ++i) {
      const std::string &f = fragments[rng() % fragments.size()];
      if (f == "\x1a" && u % 5 != 4) continue;  // a Ctrl-Z ends the text: in a few units only
      text += f;
    }
    units.push_back({"r" + std::to_string(u), text});
  }
  // And bytes of every value, a line end now and then; a Ctrl-Z only in the last.
  for (int u = 0; u < 8; ++u) {
    std::string text;
    for (int i = 0; i < 3000; ++i) {
      const auto b = static_cast<char>(rng() % 256);
      if (b != '\x1a' || u == 7) text += b;
      if (rng() % 40 == 0) text += '\n';
    }
    units.push_back({"b" + std::to_string(u), text});
  }
  Design d;
  d.Units(units);
  RunResult r = RunOneAndMany(d.root.path, kArgs);
  ASSERT_EQ(r.status, 0) << r.err;
  size_t records = 0;
  for (const auto &[name, text] : units) {
    SCOPED_TRACE(name);
    CheckRecords(d, name);
    records += Records(d.Read(name + ".tokens.jsonl")).size() - 1;
  }
  EXPECT_GT(records, 2000u);  // the sources are not cut short at their start
}

}  // namespace
