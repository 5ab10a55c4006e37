// Failing runs, with any number of threads.  Each row injects one failure
// into a run over a design of many units, some larger than a chunk, through
// the program's test seams (tests/fault_front.cpp) or the layout itself:
//  - the run with one thread is the reference: its status and messages are
//    those the row expects, the units before the failing one are complete,
//    no file of a later one exists, and the tables are whole-line prefixes
//    of an uninterrupted run's;
//  - runs with 2, 4 and 15 threads, each repeated pinned to one core (where
//    the threads hand over far more often) and under a timeout, end alike:
//    the same status, standard output, error stream and files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int kUnits = 24;

std::string UnitName(int u) {
  char name[8];
  snprintf(name, sizeof name, "u%02d", u);
  return name;
}

// A unit of `lines` lines: names and literals of its own, some shared with
// every unit, comments, and a translate-off region now and then.
std::string UnitText(int unit, int lines, std::mt19937 *rng) {
  const std::string u = UnitName(unit) + "_";
  std::string text = "architecture " + u + "a of design is\n";
  for (int i = 0; i < lines; ++i) {
    const std::string n = std::to_string(i);
    switch ((*rng)() % 7) {
      case 0: text += "  signal " + u + "s" + n + " : std_logic_vector(7 downto 0);\n"; break;
      case 1: text += "  constant " + u + "c" + n + " : integer := " + std::to_string(unit * 100000 + i) + ";\n"; break;
      case 2:
        text += "  " + u + "m" + n + " <= \"text " + n + "\" & x\"" + std::to_string(i % 97) + "F\"; -- note\n";
        break;
      case 3:
        text += "  shared_" + std::to_string((*rng)() % 50) + " <= 16#" + std::to_string(i) + "# + 2.5e1;\n";
        break;
      case 4: text += "  -- synopsys translate_off\n  assert " + u + "t" + n + ";\n  -- synopsys translate_on\n"; break;
      case 5:
        text += "  " + u + "v" + n + " := b\"10_01\" when clk'event else o\"" + std::to_string(i % 8) + "\";\n";
        break;
      default: text += "  -- comment " + n + "\n"; break;
    }
  }
  return text + "end;\n";
}

// The design: its sources in `root`, the work directory "work" inside.
void MakeDesign(const std::string &root) {
  fs::create_directory(root + "/work");
  std::mt19937 rng(20261224);
  std::string dgn;
  for (int u = 0; u < kUnits; ++u) {
    // Units 3, 11 and 19 are several chunks long.
    const int lines = (u % 8 == 3) ? 9000 : 400 + static_cast<int>(rng() % 600);
    WriteFile(root + "/" + UnitName(u) + ".vhd", UnitText(u, lines, &rng));
    dgn += UnitName(u) + ".vhd\n";
  }
  WriteFile(root + "/work/design.dgn", dgn);
}

// Runs the seamed program in `root`'s work directory.
RunResult RunFaulty(const std::string &root, const std::vector<std::string> &seams, int jobs, bool one_core) {
  std::vector<std::string> args = {VHDLSCAN_FAULT_FRONT, "--timeout", "60"};
  if (one_core) args.push_back("--one-core");
  args.insert(args.end(), seams.begin(), seams.end());
  args.insert(args.end(), {"--jobs", std::to_string(jobs), "ids.txt", "consts.txt"});
  return RunProgramAt(VHDLSCAN_FAULT_FRONT, root + "/work", args);
}

struct Row {
  const char *name;
  std::vector<std::string> seams;
  std::function<void(const std::string &root)> set_up;
  int status;
  std::string says;           // a line the error stream or standard output holds
  int failing = -1;           // the unit the run fails at; -1 when it succeeds
  bool raw_complete = false;  // the failing unit's raw token stream is complete (its token stream can't be made)
  int repeats = 3;
};

class Failures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    full_ = new TempDir;
    MakeDesign(full_->path);
    RunResult r = RunProgram(full_->path + "/work", {"vhdlscan", "--jobs", "1", "ids.txt", "consts.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    reference_ = Snapshot(full_->path + "/work");
  }
  static void TearDownTestSuite() {
    delete full_;
    full_ = nullptr;
  }
  static TempDir *full_;
  static std::map<std::string, std::string> reference_;  // every file of an uninterrupted run

  // What a failed run may leave, against the uninterrupted run: no stream
  // that is not complete; every unit before the failing one (where the row
  // knows it) complete, none after it.
  void CheckFailedRun(const Row &row, const std::map<std::string, std::string> &files) {
    for (int u = 0; u < kUnits; ++u) {
      for (const char *ext : {".rdr", ".lex"}) {
        const std::string name = UnitName(u) + ext;
        SCOPED_TRACE(name);
        auto it = files.find(name);
        const bool is_file = it != files.end() && it->second.rfind("<", 0) != 0;
        if (is_file) {
          EXPECT_TRUE(it->second == reference_.at(name)) << "a stream that is not complete";
        }
        if (row.failing < 0) continue;
        const bool complete = u < row.failing || (u == row.failing && row.raw_complete && ext[1] == 'r');
        EXPECT_EQ(is_file, complete);
      }
    }
    for (const char *table : {"ids.txt", "consts.txt"}) {
      auto it = files.find(table);
      if (it == files.end() || it->second.front() == '<') continue;
      EXPECT_TRUE(IsLinePrefix(it->second, reference_.at(table))) << table << " is no whole-line prefix";
    }
  }

  void Check(const Row &row) {
    SCOPED_TRACE(row.name);
    TempDir one;
    MakeDesign(one.path);
    if (row.set_up) row.set_up(one.path);
    RunResult reference = RunFaulty(one.path, row.seams, 1, false);
    EXPECT_EQ(reference.status, row.status) << reference.out << reference.err;
    if (!row.says.empty()) {
      EXPECT_NE((reference.out + reference.err).find(row.says), std::string::npos) << reference.out << reference.err;
    }
    const auto work = Snapshot(one.path + "/work"), parent = Snapshot(one.path, "work");
    if (row.status != 0)
      CheckFailedRun(row, work);
    else
      EXPECT_TRUE(work == reference_) << "a run that succeeds leaves other files than the uninterrupted run";
    for (int jobs : {2, 4, 15}) {
      for (int i = 0; i < row.repeats; ++i) {
        SCOPED_TRACE("jobs " + std::to_string(jobs) + ", run " + std::to_string(i + 1));
        TempDir many;
        MakeDesign(many.path);
        if (row.set_up) row.set_up(many.path);
        RunResult r = RunFaulty(many.path, row.seams, jobs, true);
        ASSERT_EQ(r.status, reference.status) << r.err;
        EXPECT_EQ(r.out, reference.out);
        EXPECT_EQ(WithoutThreadNotes(r.err), WithoutThreadNotes(reference.err));
        EXPECT_TRUE(Snapshot(many.path + "/work") == work) << "the work directory differs";
        EXPECT_TRUE(Snapshot(many.path, "work") == parent) << "the parent differs";
      }
    }
  }
};
TempDir *Failures::full_ = nullptr;
std::map<std::string, std::string> Failures::reference_;

std::string Errno(int e) { return strerror(e); }

TEST_F(Failures, AtEveryStageEndAlikeWithAnyNumberOfThreads) {
  auto remove_source = [](int u) {
    return [u](const std::string &root) { fs::remove(root + "/" + UnitName(u) + ".vhd"); };
  };
  auto folder_as = [](const std::string &name) {
    return [name](const std::string &root) { fs::create_directory(root + "/work/" + name); };
  };
  const Row rows[] = {
      {"the first unit's source missing", {}, remove_source(0), 1, "Can not open input file: ../u00.vhd", 0, false, 8},
      {"a later unit's source missing", {}, remove_source(20), 1, "Can not open input file: ../u20.vhd", 20, false, 8},
      {"a raw token stream that can't be made", {}, folder_as("u07.rdr"), 1, "Can not open output file: u07.rdr", 7},
      {"a token stream that can't be made", {}, folder_as("u07.lex"), 1, "Can not open output file: u07.lex", 7, true},
      {"a source that can't be read",
       {"--read", "../u11.vhd:100000"},
       nullptr,
       2,
       "vhdlscan: cannot read ../u11.vhd: " + Errno(EIO),
       11},
      {"a raw token stream that can't be written",
       {"--write", "u11.rdr:300000:5"},
       nullptr,
       1,
       "vhdlscan: cannot write u11.rdr: " + Errno(EIO),
       11},
      {"a token stream that can't be written",
       {"--write", "u05.lex:1000:28"},
       nullptr,
       1,
       "vhdlscan: cannot write u05.lex: " + Errno(ENOSPC),
       5},
      // While the predefined names are registered, before any unit.
      {"the identifier file that can't be written at once",
       {"--write", "ids.txt:100:28"},
       nullptr,
       1,
       "vhdlscan: cannot write ids.txt: " + Errno(ENOSPC),
       0},
      {"the constant file that can't be written at once",
       {"--write", "consts.txt:100:28"},
       nullptr,
       1,
       "vhdlscan: cannot write consts.txt: " + Errno(ENOSPC),
       0},
      {"a full disk at once", {"--disk", "200"}, nullptr, 1, "vhdlscan: cannot write ids.txt: " + Errno(ENOSPC), 0},
      {"the identifier file that can't be written",
       {"--write", "ids.txt:300000:28"},
       nullptr,
       1,
       "vhdlscan: cannot write ids.txt: " + Errno(ENOSPC)},
      {"the constant file that can't be written",
       {"--write", "consts.txt:200000:28"},
       nullptr,
       1,
       "vhdlscan: cannot write consts.txt: " + Errno(ENOSPC)},
      {"a full disk early", {"--disk", "150000"}, nullptr, 1, Errno(ENOSPC)},
      {"a full disk", {"--disk", "3000000"}, nullptr, 1, Errno(ENOSPC)},
      {"a full disk late", {"--disk", "9000000"}, nullptr, 1, Errno(ENOSPC)},
      {"a file-size limit", {"--file-size", "400000"}, nullptr, 1, Errno(EFBIG)},
      {"a lexeme record that can't be allocated", {"--record", "u13_a"}, nullptr, 2, "vhdlscan: out of memory"},
      {"no thread can be started", {"--threads-fail-from", "1"}, nullptr, 0, "Lexical scanner passed input files."},
      {"numbering starts, no scanning thread",
       {"--threads-fail-from", "2"},
       nullptr,
       0,
       "Lexical scanner passed input files."},
      {"only some threads can be started",
       {"--threads-fail-from", "3"},
       nullptr,
       0,
       "Lexical scanner passed input files."},
  };
  for (const Row &row : rows) Check(row);
}

}  // namespace
