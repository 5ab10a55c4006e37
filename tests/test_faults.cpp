// Fault and durability tests of the built program. Each test lays out a
// design in a fresh directory (sources in it, the work directory "work"
// inside with design.dgn), runs vhdlscan there as a separate process and
// checks the console, the exit status and what is left on disk:
//  - outputs that can't be written, opened or read, one case per row;
//  - runs killed at random moments, whose tables must be whole-line
//    prefixes of an uninterrupted run's and whose finished units must be
//    complete.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

const char kClosing[] = "Lexical scanner passed input files.\n";
const char kIds[] = "ids.txt";
const char kConsts[] = "consts.txt";

// Every case runs with one thread and with several.
constexpr int kJobCounts[] = {1, 4};

RunResult RunIn(const std::string &cwd, const std::string &ids = kIds, const std::string &consts = kConsts,
                int jobs = 1) {
  return RunProgram(cwd, WithJobs({"vhdlscan", ids, consts}, jobs));
}

// A design: its sources in the root, the work directory inside.
struct Layout {
  TempDir root;
  std::string work = root / "work";
  Layout(const std::vector<std::pair<std::string, std::string>> &units, size_t listed) {
    fs::create_directory(work);
    std::string dgn;
    for (size_t i = 0; i < units.size(); ++i) {
      WriteFile(root / (units[i].first + ".vhd"), units[i].second);
      if (i < listed) dgn += units[i].first + ".vhd\n";
    }
    WriteFile(work + "/design.dgn", dgn);
  }
  std::string At(const std::string &name) const { return work + "/" + name; }
};

std::set<std::string> Names(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

bool IsPrefix(const std::string &part, const std::string &whole) { return whole.compare(0, part.size(), part) == 0; }

// What a SIGKILL may leave of a table: whole lines, or whole lines and part
// of the one line that crosses a page boundary of the file.  Every write of
// the tables ends at a line end and stays within a page, save the write of a
// line that crosses a boundary, and the kernel stops a write that a fatal
// signal interrupts only between the pages it fills.
bool IsKilledTablePrefix(const std::string &part, const std::string &whole) {
  return IsLinePrefix(part, whole) || (IsPrefix(part, whole) && part.size() % 4096 == 0);
}

// ---------------------------------------------------------------------------
// Outputs that can't be written, opened or read.

// Three small units, each with lexemes of its own, so that the tables tell
// how far a run got; the second has a translate-off region.
const std::vector<std::pair<std::string, std::string>> kUnits = {
    {"u1",
     "entity first is\n  port (clk : in std_logic; q : out bit_vector(7 downto 0));\nend first;\n"
     "-- q <= x\"A5\" after 10 ns;\n  q <= b\"1010_0101\"; n <= 16#FF#; s <= \"one\";\n"},
    {"u2",
     "architecture second of first is\n  constant depth : integer := 1_024;\nbegin\n"
     "  -- vorum_t_off\n  hidden <= 'z';\n  -- vorum_t_on\n  o <= o\"17\" when rising_edge(clk) else \"two\";\n"
     "end second;\n"},
    {"u3", "package third is\n  constant width : natural := 42;\n  constant name : string := \"three\";\nend;\n"},
};

// Every file of uninterrupted runs over the first 0, 1, 2 and 3 units.
class Faults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (size_t listed = 0; listed <= kUnits.size(); ++listed) {
      Layout d(kUnits, listed);
      RunResult r = RunIn(d.work);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      reference_.push_back(Snapshot(d.work));
    }
  }
  static std::vector<std::map<std::string, std::string>> reference_;
};
std::vector<std::map<std::string, std::string>> Faults::reference_;

enum Kind { kTable, kSameAsReference, kEmpty, kAsSetUp };

struct FaultCase {
  const char *name;
  const char *ids, *consts;  // the command-line arguments
  std::function<void(const Layout &)> set_up;
  int status;
  const char *out, *err;
  // Every entry of the work directory afterwards but design.dgn, with what it
  // must hold: a table lies between the reference tables of runs over the
  // first `tables_min` and `tables_max` units (min -1: it may be empty); a
  // unit file is that of the full reference run.
  std::map<std::string, Kind> entries;
  int tables_min = 0, tables_max = 0;
};

void Symlink(const Layout &d, const char *name, const char *target) { fs::create_symlink(target, d.At(name)); }

// The entries of a run that created both tables and finished `done` units,
// with `more` besides.
std::map<std::string, Kind> Entries(int done, std::map<std::string, Kind> more = {}) {
  more.emplace(kIds, kTable);
  more.emplace(kConsts, kTable);
  for (int u = 1; u <= done; ++u) {
    std::string unit = std::string("u").append(std::to_string(u));
    more.emplace(unit + ".rdr", kSameAsReference);
    more.emplace(unit + ".lex", kSameAsReference);
  }
  return more;
}

TEST_F(Faults, EachFaultEndsTheRunAndLeavesEarlierUnitsComplete) {
  const FaultCase cases[] = {
      {"identifier file on a full device",
       "/dev/full",
       kConsts,
       nullptr,
       1,
       "",
       "vhdlscan: cannot write /dev/full: No space left on device [write-failed]\n",
       {{kConsts, kTable}},
       -1,
       0},
      {"constant file on a full device",
       kIds,
       "/dev/full",
       nullptr,
       1,
       "",
       "vhdlscan: cannot write /dev/full: No space left on device [write-failed]\n",
       {{kIds, kTable}},
       -1,
       0},
      // A unit that fails while it is written leaves nothing: its streams and
      // its table lines go (a device stays).
      {"raw token stream on a full device", kIds, kConsts, [](const Layout &d) { Symlink(d, "u2.rdr", "/dev/full"); },
       1, "", "vhdlscan: cannot write u2.rdr: No space left on device [write-failed]\n",
       Entries(1, {{"u2.rdr", kAsSetUp}}), 1, 1},
      {"token stream on a full device", kIds, kConsts, [](const Layout &d) { Symlink(d, "u2.lex", "/dev/full"); }, 1,
       "", "vhdlscan: cannot write u2.lex: No space left on device [write-failed]\n",
       Entries(1, {{"u2.lex", kAsSetUp}}), 1, 1},
      {"raw token stream can't be created", kIds, kConsts,
       [](const Layout &d) { fs::create_directory(d.At("u2.rdr")); }, 1, "Can not open output file: u2.rdr\n",
       "vhdlscan: cannot open u2.rdr: Is a directory [cannot-open]\n", Entries(1, {{"u2.rdr", kAsSetUp}}), 1, 1},
      {"token stream can't be created", kIds, kConsts, [](const Layout &d) { fs::create_directory(d.At("u2.lex")); }, 1,
       "Can not open output file: u2.lex\n", "vhdlscan: cannot open u2.lex: Is a directory [cannot-open]\n",
       Entries(2, {{"u2.lex", kAsSetUp}}), 2, 2},
      {"identifier file can't be created",
       "ids",
       kConsts,
       [](const Layout &d) { fs::create_directory(d.At("ids")); },
       1,
       "Can not open file: ids\n",
       "vhdlscan: cannot open ids: Is a directory [cannot-open]\n",
       {{"ids", kAsSetUp}},
       0,
       0},
      {"source is a directory", kIds, kConsts,
       [](const Layout &d) {
         fs::remove(d.root / "u2.vhd");
         fs::create_directory(d.root / "u2.vhd");
       },
       2, "", "vhdlscan: cannot read ../u2.vhd: Is a directory [read-failed]\n", Entries(1), 1, 1},
      {"design list is a directory",
       kIds,
       kConsts,
       [](const Layout &d) {
         fs::remove(d.At("design.dgn"));
         fs::create_directory(d.At("design.dgn"));
       },
       2,
       "",
       "vhdlscan: cannot read design.dgn: Is a directory [read-failed]\n",
       {},
       0,
       0},
      {"source missing", kIds, kConsts, [](const Layout &d) { fs::remove(d.root / "u2.vhd"); }, 1,
       "Can not open input file: ../u2.vhd\n",
       "vhdlscan: cannot open ../u2.vhd: No such file or directory [cannot-open]\nvhdlscan: note: design.dgn:2: the "
       "line reads "
       "'u2.vhd' [list-line-reads]\n",
       Entries(1), 1, 1},
  };
  ASSERT_EQ(reference_.size(), kUnits.size() + 1) << "reference runs failed";
  const auto &full = reference_.back();
  for (int jobs : kJobCounts)
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", jobs " + std::to_string(jobs));
      Layout d(kUnits, kUnits.size());
      if (c.set_up) c.set_up(d);
      auto parent_before = Snapshot(d.root.path, "work");
      RunResult r = RunIn(d.work, c.ids, c.consts, jobs);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(WithoutJobsNote(r.err), c.err);

      std::set<std::string> expected_names{"design.dgn"};
      for (const auto &[name, kind] : c.entries) expected_names.insert(name);
      EXPECT_EQ(Names(d.work), expected_names);
      EXPECT_EQ(Snapshot(d.root.path, "work"), parent_before) << "the run wrote outside its files";

      for (const auto &[name, kind] : c.entries) {
        SCOPED_TRACE(name);
        std::string path = d.At(name);
        if (kind == kAsSetUp) {  // the symbolic link or directory put there
          EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(path)));
          continue;
        }
        if (!fs::is_regular_file(fs::symlink_status(path))) {
          ADD_FAILURE() << "not a regular file";
          continue;
        }
        std::string got = ReadFile(path);
        if (kind == kEmpty) {
          EXPECT_EQ(got, "");
        } else if (kind == kSameAsReference) {
          EXPECT_EQ(got, full.at(name));
        } else {
          EXPECT_TRUE(IsLinePrefix(got, reference_[c.tables_max].at(name)))
              << "not a whole-line prefix of the table after " << c.tables_max << " units";
          if (c.tables_min >= 0) {
            EXPECT_TRUE(IsPrefix(reference_[c.tables_min].at(name), got))
                << "lacks lines of the first " << c.tables_min << " units";
          }
        }
      }
    }
}

// Permissions don't stop root, so this case only runs for other users.
TEST_F(Faults, ReadOnlyWorkDirectory) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root, which may write into a read-only directory";
  Layout d(kUnits, kUnits.size());
  ASSERT_EQ(chmod(d.work.c_str(), 0555), 0);
  RunResult r = RunIn(d.work);
  chmod(d.work.c_str(), 0755);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Can not open file: ids.txt\n");
  EXPECT_EQ(r.err, "vhdlscan: cannot open ids.txt: Permission denied [cannot-open]\n");
  EXPECT_EQ(Names(d.work), std::set<std::string>{"design.dgn"});
}

// Outputs that exist and may be written, in a folder where nothing can be
// created: units can't be written ahead under temporary names, so the threads
// give way to the run in turn, which ends as the run with one thread does.
TEST_F(Faults, ReadOnlyWorkDirectoryWithItsOutputs) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root, which may write into a read-only directory";
  std::map<int, RunResult> runs;
  std::map<int, std::map<std::string, std::string>> files;
  for (int jobs : {1, 2}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    Layout d(kUnits, kUnits.size());
    WriteFile(d.At("design.dgn"), "u1.vhd\nu2.vhd\nx\nu3.vhd\ny\n");
    for (const char *name : {"ids.txt", "consts.txt", "u1.rdr", "u1.lex", "u2.rdr", "u2.lex", "u3.rdr", "u3.lex"})
      WriteFile(d.At(name), "old\n");
    ASSERT_EQ(chmod(d.work.c_str(), 0555), 0);
    runs[jobs] = RunIn(d.work, kIds, kConsts, jobs);
    chmod(d.work.c_str(), 0755);
    files[jobs] = Snapshot(d.work);
  }
  EXPECT_EQ(runs[1].status, 0) << runs[1].err;
  EXPECT_EQ(runs[1].err,
            "vhdlscan: warning: design.dgn:3: too short to name a unit, skipped [list-line-too-short]\n"
            "vhdlscan: warning: design.dgn:5: too short to name a unit, skipped [list-line-too-short]\n");
  EXPECT_EQ(runs[2].status, runs[1].status);
  EXPECT_EQ(runs[2].out, runs[1].out);
  EXPECT_EQ(runs[2].err, runs[1].err);
  EXPECT_TRUE(files[2] == files[1]) << "the work directories differ";
}

// ---------------------------------------------------------------------------
// Runs killed at random moments.

constexpr int kDurabilityUnits = 40;
constexpr int kLinesPerUnit = 2500;
constexpr int kKilledRuns = 8;

// A unit of generated text: names and literals of its own on most lines
// (numbered by unit and line), some shared with every unit, a translate-off
// region now and then, and comments.
std::string GenerateUnit(int unit, std::mt19937 &rng) {
  std::string text = "architecture gen" + std::to_string(unit) + " of design is\n";
  std::string u = "u";
  u += std::to_string(unit) + "_";
  char hex[16];
  for (int i = 0; i < kLinesPerUnit; ++i) {
    std::string n = std::to_string(i);
    unsigned mixed = static_cast<unsigned>(unit) * 65536u + static_cast<unsigned>(i);
    snprintf(hex, sizeof hex, "%X", mixed);
    switch (rng() % 8) {
      case 0:
        text += "  signal " + u + "s" + n + " : std_logic_vector(" + std::to_string(i % 32) + " downto 0);\n";
        break;
      case 1: text += "  constant " + u + "c" + n + " : integer := " + std::to_string(mixed) + ";\n"; break;
      case 2: text += "  constant " + u + "m" + n + " : string := \"text " + u + n + "\"; -- message\n"; break;
      case 3:
        text += "  " + u + "s" + n + " <= x\"" + hex + "\" when clk'event and clk = '1' else 16#" + hex + "#;\n";
        break;
      case 4:
        text += "  shared_" + std::to_string(rng() % 97) + " <= 3.25e2 * " + u + "r" + n + "; -- comment\n";
        break;
      case 5: text += "  -- vorum_t_off\n  " + u + "hidden" + n + " <= 'q';\n  -- vorum_t_on\n"; break;
      case 6:
        text += "  " + u + "v" + n + " := o\"" + std::to_string(mixed % 4096 * 8 + 1) + "\" & b\"10_01\";\n";
        break;
      default:
        text += "  -- synopsys translate_off\n  assert " + u + "a" + n + ";\n  -- synopsys translate_on\n";
        break;
    }
  }
  return text + "end;\n";
}

// The units of a generated design.
std::vector<std::pair<std::string, std::string>> GeneratedDesign(unsigned seed) {
  std::vector<std::pair<std::string, std::string>> units;
  std::mt19937 gen(seed);
  for (int u = 0; u < kDurabilityUnits; ++u)
    units.emplace_back(std::string("g").append(std::to_string(u)), GenerateUnit(u, gen));
  return units;
}

// How long, in microseconds, an uninterrupted run over `units` takes.
std::chrono::microseconds::rep UninterruptedMicros(const std::vector<std::pair<std::string, std::string>> &units,
                                                   int jobs) {
  Layout timed(units, units.size());
  auto begin = std::chrono::steady_clock::now();
  RunResult r = RunIn(timed.work, kIds, kConsts, jobs);
  EXPECT_EQ(r.status, 0) << r.err;
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin).count();
}

// Runs the program over `d`, sends it `sig` after `delay` and waits for it:
// its status.  Its output and error stream go to "out" and "err" of `capture`.
int RunAndSignal(const Layout &d, int jobs, const TempDir &capture, std::chrono::microseconds delay, int sig) {
  pid_t pid = StartProgram(d.work, WithJobs({"vhdlscan", kIds, kConsts}, jobs), capture / "out", capture / "err");
  std::this_thread::sleep_for(delay);
  kill(pid, sig);
  return WaitProgram(pid);
}

// The lexem numbers of the token lines of a token stream.
std::vector<int> TokenNumbers(const std::string &stream) {
  std::vector<int> numbers;
  size_t pos = 0;
  while (pos < stream.size()) {
    size_t end = stream.find('\n', pos);
    if (end == std::string::npos) end = stream.size();
    if (stream[pos] != '#') numbers.push_back(atoi(stream.c_str() + pos));
    pos = end + 1;
  }
  return numbers;
}

// The length of the identifier-file prefix that records lexem number `n`
// (lines are numbered from 1 for lexem 201).
size_t IdPrefixFor(const std::string &ids, int n) {
  size_t pos = 0;
  for (int line = 0; line < n - 200 && pos != std::string::npos; ++line) {
    pos = ids.find('\n', pos);
    if (pos != std::string::npos) ++pos;
  }
  return pos == std::string::npos ? ids.size() + 1 : pos;
}

// The length of the constant-file prefix up to and including the last
// record of a lexem number at most `n`.
size_t ConstPrefixFor(const std::string &consts, int n) {
  size_t pos = 0, kept = 0;
  while (pos < consts.size()) {
    size_t end = consts.find('\n', pos);
    if (atoi(consts.c_str() + pos) > n) break;
    kept = pos = end + 1;
  }
  return kept;
}

TEST(Durability, KilledRunsLeaveLinePrefixesAndCompleteUnits) {
  const auto units = GeneratedDesign(20240601);

  Layout ref(units, units.size());
  RunResult r = RunIn(ref.work);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.out, kClosing);
  const auto reference = Snapshot(ref.work);
  const std::string &ref_ids = reference.at(kIds);
  const std::string &ref_consts = reference.at(kConsts);
  // Per unit, the highest lexem number its raw token stream holds so far.
  std::vector<int> max_number(units.size());
  for (size_t u = 0; u < units.size(); ++u) {
    int m = u ? max_number[u - 1] : 236;
    for (int n : TokenNumbers(reference.at(units[u].first + ".rdr"))) m = std::max(m, n);
    max_number[u] = m;
  }

  for (int jobs : kJobCounts) {
    const auto micros = UninterruptedMicros(units, jobs);
    for (int seed = 1; seed <= kKilledRuns; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", jobs " + std::to_string(jobs));
      std::mt19937 rng(seed);
      Layout d(units, units.size());
      TempDir capture;
      int status = RunAndSignal(d, jobs, capture,
                                std::chrono::microseconds(micros / 20 + rng() % (micros * 9 / 10 + 1)), SIGKILL);
      ASSERT_TRUE(status == 1000 + SIGKILL || status == 0) << status;

      // The unit being written is the last one with a raw token stream; both
      // its streams may be cut short, at any byte.
      int current = -1;
      for (size_t u = 0; u < units.size(); ++u)
        if (FileExists(d.At(units[u].first + ".rdr"))) current = static_cast<int>(u);
      for (int u = 0; u < static_cast<int>(units.size()); ++u) {
        SCOPED_TRACE(units[u].first);
        std::string rdr = units[u].first + ".rdr", lex = units[u].first + ".lex";
        if (u < current) {
          ASSERT_TRUE(FileExists(d.At(lex)));
          EXPECT_TRUE(ReadFile(d.At(rdr)) == reference.at(rdr)) << "the raw token stream differs";
          EXPECT_TRUE(ReadFile(d.At(lex)) == reference.at(lex)) << "the token stream differs";
        } else if (u == current) {
          EXPECT_TRUE(IsPrefix(ReadFile(d.At(rdr)), reference.at(rdr)));
          if (FileExists(d.At(lex))) {
            EXPECT_TRUE(IsPrefix(ReadFile(d.At(lex)), reference.at(lex)));
          }
        } else {
          EXPECT_FALSE(FileExists(d.At(lex)));
        }
      }

      if (!FileExists(d.At(kConsts))) continue;  // killed before the tables existed
      std::string ids = FileExists(d.At(kIds)) ? ReadFile(d.At(kIds)) : "";
      std::string consts = ReadFile(d.At(kConsts));
      EXPECT_TRUE(IsKilledTablePrefix(ids, ref_ids)) << ids.size() << " bytes";
      EXPECT_TRUE(IsKilledTablePrefix(consts, ref_consts)) << consts.size() << " bytes";
      // Each line is on disk before the streams that use its lexeme: the
      // tables hold every lexeme of the finished units.  One thread writes
      // none of a later unit; several number units ahead of their turn, and
      // a killed run may have written their lines already.
      if (current >= 0) {
        int done = current > 0 ? max_number[current - 1] : 236;
        EXPECT_GE(ids.size(), IdPrefixFor(ref_ids, done));
        EXPECT_GE(consts.size(), ConstPrefixFor(ref_consts, done));
        if (jobs == 1) {
          EXPECT_LE(ids.size(), IdPrefixFor(ref_ids, max_number[current]));
          EXPECT_LE(consts.size(), ConstPrefixFor(ref_consts, max_number[current]));
        }
      }
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Runs interrupted by a signal at random moments: the unit being written
// loses its files, the units before it are complete, the tables end at a
// line end, and one line names what was removed.

TEST(Interrupts, RemoveTheUnfinishedUnitAndKeepWholeTableLines) {
  const auto units = GeneratedDesign(20250101);
  Layout ref(units, units.size());
  ASSERT_EQ(RunIn(ref.work).status, 0);
  const auto reference = Snapshot(ref.work);

  int interrupted = 0, removed_some = 0;
  for (int jobs : kJobCounts) {
    const auto micros = UninterruptedMicros(units, jobs);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      for (int seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("signal " + std::to_string(sig) + ", seed " + std::to_string(seed) + ", jobs " +
                     std::to_string(jobs));
        std::mt19937 rng(seed * 31 + sig);
        Layout d(units, units.size());
        TempDir capture;
        int status =
            RunAndSignal(d, jobs, capture, std::chrono::microseconds(micros / 10 + rng() % (micros * 8 / 10 + 1)), sig);
        std::string err = ReadFile(capture / "err");
        if (status == 0) continue;  // it finished first
        ASSERT_EQ(status, 128 + sig) << err;
        ++interrupted;

        // The one line, and what it names is gone.
        ASSERT_EQ(err.rfind("vhdlscan: interrupted", 0), 0u) << err;
        ASSERT_EQ(err.back(), '\n');
        std::set<std::string> removed;
        const std::string kRemoved = "vhdlscan: interrupted; removed ", kId = " [interrupted]\n";
        ASSERT_TRUE(err.ends_with(kId)) << err;
        if (err.rfind(kRemoved, 0) == 0) {
          std::istringstream names(err.substr(kRemoved.size(), err.size() - kRemoved.size() - kId.size()));
          for (std::string n; names >> n;) removed.insert(n);
          ++removed_some;
        } else {
          EXPECT_EQ(err, "vhdlscan: interrupted" + kId);
        }
        for (const auto &n : removed) EXPECT_FALSE(FileExists(d.At(n))) << n;

        // Finished units are complete; none after them has a file.
        size_t complete = 0;
        while (complete < units.size() && FileExists(d.At(units[complete].first + ".lex"))) ++complete;
        for (size_t u = 0; u < units.size(); ++u) {
          SCOPED_TRACE(units[u].first);
          for (const char *ext : {".rdr", ".lex"}) {
            std::string name = units[u].first + ext;
            if (u < complete) {
              EXPECT_TRUE(ReadFile(d.At(name)) == reference.at(name)) << name << " is not complete";
            } else {
              EXPECT_FALSE(FileExists(d.At(name))) << name << " was left";
            }
          }
        }
        if (!removed.empty() && complete < units.size()) {
          EXPECT_TRUE(removed.count(units[complete].first + ".rdr")) << "the unit being written was " << complete;
        }
        for (const char *table : {kIds, kConsts}) {
          if (!FileExists(d.At(table))) continue;
          EXPECT_TRUE(IsLinePrefix(ReadFile(d.At(table)), reference.at(table))) << table;
        }
      }
    }
  }
  EXPECT_GT(interrupted, 0) << "no run was interrupted";
  EXPECT_GT(removed_some, 0) << "no run was interrupted while a unit was written";
}

// An interrupt in the first moments of a run, while threads number units
// ahead of the first commit: the tables hold exactly the lines of the units
// finished, as with one thread.
TEST(Interrupts, EarlyInTheRunCutTheTablesToTheFinishedUnits) {
  const auto units = GeneratedDesign(20251231);
  Layout ref(units, units.size());
  ASSERT_EQ(RunIn(ref.work).status, 0);
  const auto reference = Snapshot(ref.work);
  // Per unit, the highest lexem number met up to its end.
  std::vector<int> max_number(units.size());
  for (size_t u = 0; u < units.size(); ++u) {
    int m = u ? max_number[u - 1] : 236;
    for (int n : TokenNumbers(reference.at(units[u].first + ".rdr"))) m = std::max(m, n);
    max_number[u] = m;
  }
  int interrupted = 0;
  for (int jobs : {1, 4, 15}) {
    for (int sig : {SIGINT, SIGTERM}) {
      std::mt19937 rng(jobs * 100 + sig);
      for (int race = 0; race < 10; ++race) {
        SCOPED_TRACE("signal " + std::to_string(sig) + ", jobs " + std::to_string(jobs) + ", race " +
                     std::to_string(race));
        Layout d(units, units.size());
        TempDir capture;
        const pid_t pid =
            StartProgram(d.work, WithJobs({"vhdlscan", kIds, kConsts}, jobs), capture / "out", capture / "err");
        while (!FileExists(d.At(kConsts))) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
        kill(pid, sig);
        const int status = WaitProgram(pid);
        if (status == 0) continue;
        ASSERT_EQ(status, 128 + sig) << ReadFile(capture / "err");
        ++interrupted;
        size_t complete = 0;
        while (complete < units.size() && FileExists(d.At(units[complete].first + ".lex"))) ++complete;
        const int done = complete > 0 ? max_number[complete - 1] : 236;
        const std::string ids = ReadFile(d.At(kIds)), consts = ReadFile(d.At(kConsts));
        const std::string ids_done = reference.at(kIds).substr(0, IdPrefixFor(reference.at(kIds), done));
        const std::string consts_done = reference.at(kConsts).substr(0, ConstPrefixFor(reference.at(kConsts), done));
        if (complete == 0) {
          // Before the first unit, the predefined lines may not all be there yet.
          EXPECT_TRUE(IsLinePrefix(ids, ids_done)) << ids.size() << " bytes";
          EXPECT_TRUE(IsLinePrefix(consts, consts_done)) << consts.size() << " bytes";
        } else {
          EXPECT_EQ(ids, ids_done) << complete << " units finished";
          EXPECT_EQ(consts, consts_done) << complete << " units finished";
        }
      }
    }
  }
  EXPECT_GT(interrupted, 0) << "no run was interrupted";
}

// A table on a pipe.  A reader that stays but does not read blocks the run's
// writes of the table: an interrupt still ends the run, with its clean-up.
// A reader that leaves fails the run's next write (EPIPE), which ends it as
// any failed write of a table does.
TEST(Interrupts, TableOnAPipe) {
  const auto units = GeneratedDesign(20250707);
  Layout ref(units, units.size());
  ASSERT_EQ(RunIn(ref.work).status, 0);
  const auto reference = Snapshot(ref.work);
  ASSERT_GT(reference.at(kIds).size(), 1u << 20) << "the identifier file must pass a pipe's buffer";
  for (bool reader_leaves : {false, true}) {
    for (int jobs : {1, 4}) {
      SCOPED_TRACE(std::string(reader_leaves ? "a reader that leaves" : "a reader that does not read") + ", jobs " +
                   std::to_string(jobs));
      Layout d(units, units.size());
      ASSERT_EQ(mkfifo(d.At("ids.pipe").c_str(), 0600), 0);
      // The reader: it opens the pipe, reads 20,000 bytes or none, and
      // closes it again or holds it open until the run has ended.
      std::atomic<bool> run_ended{false};
      std::thread reader([&] {
        const int fd = open(d.At("ids.pipe").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        if (reader_leaves) {
          char buf[4096];
          for (size_t got = 0; got < 20000;) {
            const ssize_t n = read(fd, buf, std::min(sizeof buf, 20000 - got));
            if (n <= 0) break;
            got += static_cast<size_t>(n);
          }
        } else {
          while (!run_ended.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        close(fd);
      });
      TempDir capture;
      const pid_t pid =
          StartProgram(d.work, WithJobs({"vhdlscan", "ids.pipe", kConsts}, jobs), capture / "out", capture / "err");
      // A run that does not end is ended by SIGKILL, which the checks tell.
      std::atomic<bool> waited{false};
      std::thread watchdog([&] {
        for (int i = 0; i < 600 && !waited.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!waited.load()) kill(pid, SIGKILL);
      });
      if (!reader_leaves) {
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer holds a signal back until the blocked write returns.
        run_ended = true;
        reader.join();
        waited = true;
        watchdog.join();
        WaitProgram(pid);
        continue;
#endif
        // Time enough to fill the pipe and block on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        kill(pid, SIGTERM);
      }
      const int status = WaitProgram(pid);
      waited = true;
      run_ended = true;
      watchdog.join();
      reader.join();
      const std::string err = WithoutJobsNote(ReadFile(capture / "err"));
      if (reader_leaves) {
        EXPECT_EQ(status, 1);
        EXPECT_EQ(err, std::string("vhdlscan: cannot write ids.pipe: ") + strerror(EPIPE) + " [write-failed]\n");
      } else {
        EXPECT_EQ(status, 128 + SIGTERM) << err;
        EXPECT_EQ(err.rfind("vhdlscan: interrupted", 0), 0u) << err;
      }
      // No partial stream and no temporary: the finished units, complete.
      size_t complete = 0;
      while (complete < units.size() && FileExists(d.At(units[complete].first + ".lex"))) ++complete;
      EXPECT_LT(complete, units.size());
      for (const auto &[name, bytes] : Snapshot(d.work)) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.rfind(".vhdlscan-", 0), std::string::npos);
        if (name.ends_with(".rdr") || name.ends_with(".lex")) {
          EXPECT_TRUE(bytes == reference.at(name)) << "a stream that is not complete";
        }
      }
      EXPECT_TRUE(IsLinePrefix(ReadFile(d.At(kConsts)), reference.at(kConsts)));
    }
  }
}

// ---------------------------------------------------------------------------
// A link planted while the run is at an earlier unit, leading to a source:
// the source is never written.  A link that was there before the later
// unit's streams took their names stops the run at that unit, with one
// thread or several; one planted too late finds the name taken.

TEST(Races, LinkPlantedWhileTheRunIsAtAnEarlierUnit) {
  // A slow unit between two small ones.
  std::string slow = "architecture slow of design is\n";
  for (int i = 0; i < 60000; ++i)
    slow += "  signal s" + std::to_string(i) + " : integer := " + std::to_string(i) + "; -- c\n";
  const std::vector<std::pair<std::string, std::string>> units = {
      {"a", "entity a is end;\n"}, {"slow", slow + "end;\n"}, {"later", "entity later is end;\n"}};
  const std::string source = units[0].second;
  int planted_in_time = 0, too_late = 0;
  for (int jobs : kJobCounts) {
    const auto micros = UninterruptedMicros(units, jobs);
    std::mt19937 rng(jobs);
    for (int race = 0; race < 16; ++race) {
      SCOPED_TRACE("jobs " + std::to_string(jobs) + ", race " + std::to_string(race));
      Layout d(units, units.size());
      TempDir capture;
      const pid_t pid =
          StartProgram(d.work, WithJobs({"vhdlscan", kIds, kConsts}, jobs), capture / "out", capture / "err");
      // From the moment the run has its tables, at a random moment of its run.
      while (!FileExists(d.At(kIds))) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % (micros + 1)));
      const bool planted = symlink("../a.vhd", d.At("later.rdr").c_str()) == 0;
      const int status = WaitProgram(pid);
      EXPECT_EQ(ReadFile(d.root / "a.vhd"), source) << "the source was written";
      const std::string out = ReadFile(capture / "out"), err = WithoutJobsNote(ReadFile(capture / "err"));
      if (planted && status != 0) {
        ++planted_in_time;
        EXPECT_EQ(status, 1);
        EXPECT_EQ(out, "Can not open output file: later.rdr\n");
        EXPECT_EQ(err, std::string("vhdlscan: cannot open later.rdr: ") + strerror(ELOOP) + " [cannot-open]\n");
        EXPECT_FALSE(FileExists(d.At("later.lex")));
        EXPECT_TRUE(FileExists(d.At("slow.lex")));
      } else {
        // The unit took its names first, or (planted and status 0) the run
        // was done before the link came.
        if (!planted) ++too_late;
        EXPECT_EQ(status, 0) << err;
        EXPECT_EQ(out, kClosing);
        EXPECT_EQ(err, "");
        if (planted) {
          EXPECT_TRUE(fs::is_symlink(d.At("later.rdr")));
        }
      }
    }
  }
  EXPECT_GT(planted_in_time, 0) << "no link came before its unit";
}
