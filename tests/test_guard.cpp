// Runs that run out of memory, at any allocation and under address-space
// limits, with any number of threads: each ends as the run with memory to
// spare does, or with status 2 and the one line "vhdlscan: out of memory",
// never by a signal; and leaves no temporary, no partial stream and tables
// of whole lines.  scripts/oom-sweep.sh tries every allocation; this sweeps
// a spread of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int kUnits = 6;

// A layout of the small design: six units (or `units`), each with names and
// literals of its own.  Its work directory.
std::string SmallDesign(const TempDir &root, int units = kUnits) {
  fs::create_directory(root / "work");
  std::string dgn;
  for (int i = 1; i <= units; ++i) {
    const std::string n = std::to_string(i);
    std::string text = "entity e";
    for (const std::string &piece :
         {n, std::string(" is\n  port (a"), n, std::string(" : in bit; q : out integer := 16#"), n,
          std::string("#);\nend; -- note\n  s <= \"text "), n, std::string("\" & x\"A"), n, std::string("\" & b\"10_"),
          std::to_string(i % 2), std::string("\" when clk'event else 2.5e"), n, std::string(";\n")})
      text.append(piece);
    WriteFile(root / ("u" + n + ".vhd"), text);
    dgn.append("u").append(n).append(".vhd\n");
  }
  WriteFile(root / "work/design.dgn", dgn);
  return root / "work";
}

struct Outcome {
  int status;
  std::string err;
  std::map<std::string, std::string> files;
};

Outcome RunSmall(const std::vector<std::string> &seams, int jobs, int units = kUnits, bool all_notes = false) {
  TempDir root;
  const std::string work = SmallDesign(root, units);
  std::vector<std::string> args = {VHDLSCAN_FAULT_FRONT, "--timeout", "30"};
  args.insert(args.end(), seams.begin(), seams.end());
  args.insert(args.end(), {"--jobs", std::to_string(jobs), "ids.txt", "consts.txt"});
  RunResult r = RunProgramAt(VHDLSCAN_FAULT_FRONT, work, args);
  return {r.status, all_notes ? r.err : WithoutThreadNotes(r.err), Snapshot(work)};
}

// What a run that ran out of memory may leave, against the run that did not.
void CheckOutOfMemory(const Outcome &o, const Outcome &full) {
  if (o.status == full.status && o.err == full.err) {
    EXPECT_TRUE(o.files == full.files) << "a run that succeeds leaves other files";
    return;
  }
  ASSERT_EQ(o.status, 2) << o.err;
  EXPECT_EQ(o.err, "vhdlscan: out of memory [out-of-memory]\n");
  for (const auto &[name, bytes] : o.files) {
    SCOPED_TRACE(name);
    EXPECT_EQ(name.rfind(".vhdlscan-", 0), std::string::npos) << "a temporary left";
    if (name == "design.dgn") continue;
    auto it = full.files.find(name);
    ASSERT_NE(it, full.files.end()) << "a file the run does not write";
    if (name == "ids.txt" || name == "consts.txt") {
      EXPECT_TRUE(IsLinePrefix(bytes, it->second)) << "no whole-line prefix";
    } else {
      EXPECT_TRUE(bytes == it->second) << "a stream that is not complete";
    }
  }
  // A unit's streams go together, and the units before it are complete.
  bool gone = false;
  for (int i = 1; i <= kUnits; ++i) {
    const std::string u = "u" + std::to_string(i);
    const bool rdr = o.files.count(u + ".rdr") > 0, lex = o.files.count(u + ".lex") > 0;
    EXPECT_EQ(rdr, lex) << u;
    if (gone) {
      EXPECT_FALSE(rdr) << u << " after a unit not written";
    }
    gone = gone || !rdr;
  }
}

TEST(OutOfMemory, AtASpreadOfAllocationsWithAnyNumberOfThreads) {
#if defined(__SANITIZE_ADDRESS__)
  // A run that runs out of memory ends there: what the scanner engine's
  // half-made buffer holds is not given back first, and the leak check
  // would end the run with its own status.  The other checks stay.
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
#endif
  for (int jobs : {1, 4, 15}) {
    const Outcome full = RunSmall({}, jobs);
    ASSERT_EQ(full.status, 0) << full.err;
    // Past the last allocation of a run, a failure from there on changes
    // nothing: find about where that is.
    int last = 64;
    while (last < (1 << 20) && RunSmall({"--allocations-from", std::to_string(last)}, jobs).status != 0) last *= 2;
    // Every allocation near the start, where the run sets itself up, then a
    // spread that comes to every remainder of 7 over the jobs counts.
    for (const char *seam : {"--allocation", "--allocations-from"}) {
      for (int n = 0; n <= last; n += n < 64 ? 1 : 7) {
        const int at = n < 64 ? n : n + jobs % 7;
        SCOPED_TRACE(std::string(seam) + " " + std::to_string(at) + ", jobs " + std::to_string(jobs));
        CheckOutOfMemory(RunSmall({seam, std::to_string(at)}, jobs), full);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(OutOfMemory, UnderAddressSpaceLimits) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory takes more address space than the limits leave";
#endif
  // The small design, and a design list of one 10 MB line.
  for (bool long_line : {false, true}) {
    for (int jobs : {1, 4, 15}) {
      auto run = [&](const std::vector<std::string> &seams) {
        TempDir root;
        const std::string work = SmallDesign(root);
        if (long_line) WriteFile(work + "/design.dgn", std::string(10000000, 'a') + "\n");
        std::vector<std::string> args = {VHDLSCAN_FAULT_FRONT, "--timeout", "30"};
        args.insert(args.end(), seams.begin(), seams.end());
        args.insert(args.end(), {"--jobs", std::to_string(jobs), "ids.txt", "consts.txt"});
        RunResult r = RunProgramAt(VHDLSCAN_FAULT_FRONT, work, args);
        return Outcome{r.status, WithoutThreadNotes(r.err), Snapshot(work)};
      };
      const Outcome full = run({});
      // Every 2 MB where the threads can't all be started, and where some
      // of them can but not run long.
      for (int mb = 12; mb <= 100; mb += mb < 30 ? 2 : 10) {
        SCOPED_TRACE(std::string(long_line ? "a 10 MB line" : "the small design") + ", " + std::to_string(mb) +
                     " MB, jobs " + std::to_string(jobs));
        const Outcome o = run({"--memory", std::to_string(mb * 1000000)});
        if (long_line && !(o.status == full.status && o.err == full.err)) {
          // Many units with no source: a run that ends early ends out of memory.
          EXPECT_EQ(o.status, 2);
          EXPECT_EQ(o.err, "vhdlscan: out of memory [out-of-memory]\n");
          for (const auto &[name, bytes] : o.files) EXPECT_EQ(name.rfind(".vhdlscan-", 0), std::string::npos);
        } else if (!long_line) {
          CheckOutOfMemory(o, full);
        }
      }
    }
  }
}

// Threads that can't all be started, and more threads asked for than a run
// can use: one note with the exact counts, and the run's files as with one
// thread.
TEST(ThreadStart, NotesTellTheCounts) {
  const std::string kAgain = strerror(EAGAIN);
  struct Case {
    const char *name;
    std::vector<std::string> seams;
    int jobs, units;
    std::string err;
  } cases[] = {
      {"no thread",
       {"--threads-fail-from", "1"},
       4,
       kUnits,
       "vhdlscan: note: the run's threads could not be started (" + kAgain +
           "): the units are scanned one after the other [threads-not-started]\n"},
      {"numbering but no scanning thread",
       {"--threads-fail-from", "2"},
       4,
       kUnits,
       "vhdlscan: note: the run's threads could not be started (" + kAgain +
           "): the units are scanned one after the other [threads-not-started]\n"},
      {"numbering and one scanning thread",
       {"--threads-fail-from", "3"},
       4,
       kUnits,
       "vhdlscan: note: 2 of 5 threads could be started (" + kAgain +
           "): the run goes on with them [threads-not-started]\n"},
      {"all but the last",
       {"--threads-fail-from", "5"},
       4,
       kUnits,
       "vhdlscan: note: 4 of 5 threads could be started (" + kAgain +
           "): the run goes on with them [threads-not-started]\n"},
      {"more than the units",
       {},
       9,
       7,
       "vhdlscan: note: --jobs 9 is more than the 7 units of the design list can use: the run uses 7 [jobs-reduced]\n"},
      {"as many as the units", {}, 7, 7, ""},
      {"more than a run can use, with 8 units",
       {},
       9,
       8,
       "vhdlscan: note: --jobs 9 is more than a run can use: it uses 8 [jobs-reduced]\n"},
      {"more than a run can use, with 9 units",
       {},
       15,
       9,
       "vhdlscan: note: --jobs 15 is more than a run can use: it uses 8 [jobs-reduced]\n"},
      {"as many as a run can use", {}, 8, 9, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome one = RunSmall({}, 1, c.units);
    ASSERT_EQ(one.status, 0) << one.err;
    for (int i = 0; i < 5; ++i) {
      const Outcome o = RunSmall(c.seams, c.jobs, c.units, true);
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(o.err, c.err);
      EXPECT_TRUE(o.files == one.files) << "the files differ from one thread's";
    }
  }
}

// Units are written ahead of their turn: while the slow first unit's raw
// token stream has no name yet, the run holds the staged streams of later
// units open (files of the work directory with no name, or temporaries).
// A run whose threads fell back to writing each unit in its turn would give
// the same files, and hold at most the first unit's two.
TEST(ThreadStart, LaterUnitsAreWrittenAhead) {
  TempDir root;
  const std::string work = SmallDesign(root);
  std::string slow = "architecture slow of design is\n";
  for (int i = 0; i < 150000; ++i) slow.append("  signal s").append(std::to_string(i)).append(" : integer; -- c\n");
  WriteFile(root / "slow.vhd", slow + "end;\n");
  WriteFile(work + "/design.dgn", "slow.vhd\n" + ReadFile(work + "/design.dgn"));
  const pid_t pid =
      StartProgram(work, {"vhdlscan", "--jobs", "4", "ids.txt", "consts.txt"}, root / "out", root / "err");
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  size_t most = 0;  // staged streams seen open at once before the first unit's commit
  while (!FileExists(work + "/slow.rdr")) {
    std::error_code ec;
    size_t staged = 0;
    for (const auto &e : fs::directory_iterator(fds, ec)) {
      std::error_code link_ec;
      const std::string target = fs::read_symlink(e.path(), link_ec).string();
      if (target.rfind(work + "/", 0) == 0 &&
          (target.ends_with(" (deleted)") || target.find("/.vhdlscan-") != std::string::npos))
        ++staged;
    }
    if (ec) break;  // the run has ended
    most = std::max(most, staged);
  }
  EXPECT_EQ(WaitProgram(pid), 0) << ReadFile(root / "err");
  EXPECT_GT(most, 2u) << "no later unit was written ahead";
}

}  // namespace
