// Re-runs: a run into a work directory that holds the outputs of an earlier
// run, or other files under the outputs' names.  Every output must come out
// byte for byte as a fresh run into an empty work directory writes it, with
// the same status and messages; by default every output gets the run's time,
// and with --keep-unchanged exactly the outputs whose bytes change are
// touched.  Also: the temporaries of runs that are gone, a unit that fails
// in the middle, the dependency file of --depfile, the make and ninja
// recipes of the README run for real (and shown alike in the manual page),
// and SIGKILL or a caught signal in the middle of a re-run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kArgs = {"vhdlscan", "ids.txt", "consts.txt"};

// Under a sanitizer every run is many times slower: the designs that are
// there for their size are smaller, still several blocks a unit, and the
// tests make as many runs.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kLongerUnitLines = 800, kInterruptedUnitLines = 1500;
#else
constexpr int kLongerUnitLines = 1200, kInterruptedUnitLines = 6000;
#endif

// The text of a unit: assignments with names shared by every unit and
// names of its own, literals of every kind, comments and a translate-off
// region now and then.
std::string UnitText(int unit, int lines) {
  std::string s =
      "entity e" + std::to_string(unit) + " is end;\narchitecture a of e" + std::to_string(unit) + " is\nbegin\n";
  for (int i = 0; i < lines; ++i) {
    const std::string n = std::to_string(i);
    s += "  shared" + std::to_string(i % 41) + " <= own" + std::to_string(unit) + "_" + std::to_string(i % 97) + " + " +
         std::to_string(i * 13 + unit) + " and x\"" + std::to_string(i % 9) + "A\" & \"s" + n + "\" & '" +
         static_cast<char>('a' + i % 26) + "'; -- line " + n + "\n";
    if (i % 60 == 30)
      s += "-- synopsys translate_off\n  hidden" + n + " <= 16#FF#;\n-- synopsys translate_on\n-- pragma keep " + n +
           "\n";
  }
  return s + "end;\n";
}

// A design: its sources in `root`, its work directory root/work.
struct Design {
  TempDir root;
  std::string work = root / "work";
  std::vector<std::string> units;

  Design(int count, int lines) {
    fs::create_directory(work);
    std::string list;
    for (int i = 1; i <= count; ++i) {
      units.push_back(std::string("u").append(std::to_string(i)));
      WriteFile(root / (units.back() + ".vhd"), UnitText(i, lines));
      list += units.back() + ".vhd\n";
    }
    WriteFile(work + "/design.dgn", list);
  }
  std::string Work(const std::string &name) const { return work + "/" + name; }
  std::string Source(const std::string &unit) const { return root / (unit + ".vhd"); }
  // Every output of the run, the tables first.
  std::vector<std::string> Outputs() const {
    std::vector<std::string> names = {"ids.txt", "consts.txt"};
    for (const std::string &u : units) {
      names.push_back(u + ".rdr");
      names.push_back(u + ".lex");
    }
    return names;
  }
  RunResult Run(const std::vector<std::string> &args) const { return RunProgram(work, args); }
};

// A file's bytes, or nothing where it can't be read.
std::optional<std::string> Bytes(const std::string &path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  close(fd);
  return ReadFile(path);
}

// Checks that the bytes under `what` are `expected`, saying where they part
// rather than printing both.
void ExpectBytes(const std::optional<std::string> &actual, const std::optional<std::string> &expected,
                 const std::string &what) {
  if (actual == expected) return;
  if (!actual || !expected) {
    ADD_FAILURE() << what << (actual ? " exists, and should not" : " is missing");
    return;
  }
  size_t at = 0;
  while (at < actual->size() && at < expected->size() && (*actual)[at] == (*expected)[at]) ++at;
  ADD_FAILURE() << what << " differs from byte " << at << " on (" << actual->size() << " bytes, " << expected->size()
                << " expected)";
}

struct run_and_files {
  RunResult run;
  std::map<std::string, std::optional<std::string>> files;  // every output, nothing for one that is absent
};

// A run of `d`'s inputs into an empty work directory: what a re-run must
// equal.
run_and_files FreshRun(const Design &d, const std::vector<std::string> &args,
                       const std::string &binary = VHDLSCAN_BINARY) {
  TempDir fresh;
  // Everything beside the work directory, and of the work directory its
  // folders (a unit's streams go there) and its design list.
  for (auto it = fs::recursive_directory_iterator(d.root.path); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path relative = it->path().lexically_relative(d.root.path);
    const bool in_work = *relative.begin() == "work";
    if (it->is_directory() && !it->is_symlink()) {
      fs::create_directory(fresh.path / relative);
    } else if (!in_work || relative == "work/design.dgn") {
      fs::copy(it->path(), fresh.path / relative, fs::copy_options::copy_symlinks);
    }
  }
  run_and_files r;
  r.run = RunProgramAt(binary, fresh / "work", args);
  for (const std::string &name : d.Outputs()) r.files[name] = Bytes(fresh / ("work/" + name));
  return r;
}

// What a stat of a name (a link followed) tells of a touch.
struct file_state {
  bool exists = false;
  ino_t ino = 0;
  timespec mtime{};
  mode_t mode = 0;
  uid_t owner = 0;
  bool operator==(const file_state &o) const {
    return exists == o.exists && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           mode == o.mode && owner == o.owner;
  }
};

file_state StateOf(const std::string &path) {
  struct stat st;
  file_state s;
  if (stat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.ino = st.st_ino;
  s.mtime = st.st_mtim;
  s.mode = st.st_mode & 07777;
  s.owner = st.st_uid;
  return s;
}

// Gives every file in `dir` (links followed) a time long past, so that a
// touch by the run shows.
void AgeFiles(const std::string &dir) {
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  for (const auto &e : fs::recursive_directory_iterator(dir)) utimensat(AT_FDCWD, e.path().c_str(), old, 0);
}

// The temporaries of runs left in `dir` and its folders.
std::vector<std::string> Temporaries(const std::string &dir) {
  std::vector<std::string> found;
  for (const auto &e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string().rfind(".vhdlscan-", 0) == 0) found.push_back(e.path().string());
  return found;
}

std::set<std::string> Names(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Bytes that are no output's: line ends, NULs and CRs among them.
std::string Garbage(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char &c : bytes) c = static_cast<char>(random() % 256);
  return bytes;
}

// ---------------------------------------------------------------------------
// The table of re-runs.

struct rerun_case {
  const char *name;
  // Done after the earlier run, before the re-run: edits of the inputs and
  // of what the work directory holds.  `outside` is a folder outside the
  // design.
  std::function<void(const Design &d, const std::string &outside)> change;
  // With --keep-unchanged, the outputs that must be touched where the case
  // says so (else: those whose bytes change).
  std::optional<std::set<std::string>> kept_touched = std::nullopt;
  bool unprivileged = false;  // means something only without root's privileges
};

void AppendTo(const std::string &path, std::string_view text) { WriteFile(path, ReadFile(path) + std::string(text)); }

const std::vector<rerun_case> &RerunCases() {
  static const std::vector<rerun_case> cases = {
      {"nothing changed", [](const Design &, const std::string &) {}, std::set<std::string>{}, false},
      {"a comment added to the last unit",
       [](const Design &d, const std::string &) { AppendTo(d.Source("u5"), "-- one line more\n"); },
       std::set<std::string>{"u5.rdr", "u5.lex"}, false},
      {"the numbering base moved", [](const Design &d, const std::string &) { WriteFile(d.root / "last.no", "700\n"); },
       std::nullopt, false},
      {"a line edited in the middle unit",
       [](const Design &d, const std::string &) {
         std::string text = ReadFile(d.Source("u3"));
         text.replace(text.find("shared", text.size() / 2), 6, "sharde");
         WriteFile(d.Source("u3"), text);
       }},
      {"the outputs longer",
       [](const Design &d, const std::string &) {
         for (const std::string &name : d.Outputs()) AppendTo(d.Work(name), "101\tkeyword:\tabs\r\n#line 9\tx.vhd\r\n");
         chmod(d.Work("u2.lex").c_str(), 0640);
       }},
      {"the outputs shorter",
       [](const Design &d, const std::string &) {
         for (const std::string &name : d.Outputs()) {
           const std::string bytes = ReadFile(d.Work(name));
           WriteFile(d.Work(name), bytes.substr(0, bytes.size() / 2));
         }
       }},
      {"another design's outputs",
       [](const Design &d, const std::string &) {
         Design other(6, 25);
         WriteFile(other.Source("u2"), "library ieee;\nuse ieee.std_logic_1164.all;\n");
         other.Run(kArgs);
         for (const std::string &name : d.Outputs())
           fs::copy_file(other.Work(name), d.Work(name), fs::copy_options::overwrite_existing);
       }},
      {"a unit listed twice, and edited",
       [](const Design &d, const std::string &) {
         WriteFile(d.Work("design.dgn"), "u1.vhd\nu2.vhd\nu3.vhd\nu2.vhd\nu4.vhd\nu5.vhd\n");
         AppendTo(d.Source("u2"), "  late <= 12345;\n");
       }},
      {"every output empty",
       [](const Design &d, const std::string &) {
         for (const std::string &name : d.Outputs()) WriteFile(d.Work(name), "");
       }},
      {"the last byte of every output another",
       [](const Design &d, const std::string &) {
         for (const std::string &name : d.Outputs()) {
           std::string bytes = ReadFile(d.Work(name));
           bytes.back() = 'x';
           WriteFile(d.Work(name), bytes);
         }
       }},
      {"the outputs with LF line ends",
       [](const Design &d, const std::string &) {
         for (const std::string &name : d.Outputs()) {
           std::string lf;
           for (char c : ReadFile(d.Work(name)))
             if (c != '\r') lf += c;
           WriteFile(d.Work(name), lf);
         }
       }},
      {"garbage under every name",
       [](const Design &d, const std::string &) {
         unsigned seed = 1;
         for (const std::string &name : d.Outputs())
           WriteFile(d.Work(name), Garbage(ReadFile(d.Work(name)).size(), seed++));
       }},
      {"a symbolic link at a stream's name, to a file outside",
       [](const Design &d, const std::string &outside) {
         const std::string bytes = ReadFile(d.Work("u2.lex"));
         WriteFile(outside + "/u2.lex", bytes.substr(0, bytes.size() / 3));
         fs::remove(d.Work("u2.lex"));
         fs::create_symlink(outside + "/u2.lex", d.Work("u2.lex"));
         fs::create_symlink(outside + "/ids.txt", d.Work("ids.txt.link"));  // not an output: left alone
         fs::rename(d.Work("ids.txt"), outside + "/ids.txt");
         fs::create_symlink(outside + "/ids.txt", d.Work("ids.txt"));
       }},
      {"a link at a stream's name that leads to no file",
       [](const Design &d, const std::string &outside) {
         fs::remove(d.Work("u4.rdr"));
         fs::create_symlink(outside + "/u4.rdr", d.Work("u4.rdr"));
       }},
      {"streams of another user, the unit edited",
       [](const Design &d, const std::string &) {
         // Only root gives a file away; for anyone else the case is one of
         // an edited unit.
         for (const char *name : {"u2.rdr", "u2.lex", "consts.txt"})
           if (chown(d.Work(name).c_str(), 65534, 65534) != 0 && geteuid() == 0) ADD_FAILURE() << "chown " << name;
         AppendTo(d.Source("u2"), "-- one line more\n");
       }},
      {"a second hard link at a stream's name, the unit edited",
       [](const Design &d, const std::string &outside) {
         fs::create_hard_link(d.Work("u3.rdr"), outside + "/u3.rdr");
         fs::create_hard_link(d.Work("u4.lex"), outside + "/u4.lex");
         AppendTo(d.Source("u3"), "-- one line more\n");
       }},
      {"an old stream that can't be read",
       [](const Design &d, const std::string &) {
         chmod(d.Work("u2.rdr").c_str(), 0200);
         chmod(d.Work("consts.txt").c_str(), 0200);
       },
       std::nullopt, true},
  };
  return cases;
}

// One re-run of `c` with `args`, checked against `fresh`.
void CheckRerun(const rerun_case &c, int lines, const std::vector<std::string> &args, bool keep,
                std::map<std::string, run_and_files> *fresh_runs) {
  Design d(5, lines);
  TempDir outside;
  ASSERT_EQ(d.Run(kArgs).status, 0);
  c.change(d, outside.path);
  // The reference: the same inputs into an empty work directory, without
  // --keep-unchanged and with one thread.
  if (!fresh_runs->count(c.name)) (*fresh_runs)[c.name] = FreshRun(d, kArgs);
  const run_and_files &fresh = (*fresh_runs)[c.name];
  AgeFiles(d.work);
  AgeFiles(outside.path);
  std::map<std::string, file_state> before;
  std::map<std::string, std::optional<std::string>> old_bytes;
  for (const std::string &name : d.Outputs()) {
    before[name] = StateOf(d.Work(name));
    old_bytes[name] = Bytes(d.Work(name));
  }
  const std::set<std::string> names_before = Names(d.work);
  std::map<std::string, std::string> links_before;
  for (const std::string &name : names_before)
    if (fs::is_symlink(d.Work(name))) links_before[name] = fs::read_symlink(d.Work(name)).string();

  RunResult r = d.Run(args);
  EXPECT_EQ(r.status, fresh.run.status);
  EXPECT_EQ(r.out, fresh.run.out);
  EXPECT_EQ(r.err, fresh.run.err);

  std::set<std::string> touched, changed;
  for (const std::string &name : d.Outputs()) {
    const file_state after = StateOf(d.Work(name));
    if (!(after == before[name])) touched.insert(name);
    if (old_bytes[name] != fresh.files.at(name)) changed.insert(name);
    if (before[name].exists) {
      EXPECT_EQ(after.mode, before[name].mode) << name << ": its permissions changed";
      EXPECT_EQ(after.owner, before[name].owner) << name << ": its owner changed";
    }
  }
  if (!keep) {
    // Each output is given the run's time, which no file had before.
    for (const std::string &name : d.Outputs()) {
      const file_state after = StateOf(d.Work(name));
      EXPECT_NE(after.mtime.tv_sec, before[name].mtime.tv_sec) << name << " keeps its old time";
    }
  } else {
    EXPECT_EQ(touched, changed) << "with --keep-unchanged, the outputs touched are those whose bytes change";
    if (c.kept_touched) {
      EXPECT_EQ(touched, *c.kept_touched);
    }
  }
  // The bytes, read as anyone reads them (a file that can't be read is
  // made readable first).
  for (const std::string &name : d.Outputs()) {
    chmod(d.Work(name).c_str(), StateOf(d.Work(name)).mode | 0400);
    ExpectBytes(Bytes(d.Work(name)), fresh.files.at(name), name);
  }
  EXPECT_EQ(Names(d.work), names_before) << "the work directory holds other names than before";
  for (const auto &[name, target] : links_before) {
    EXPECT_TRUE(fs::is_symlink(d.Work(name))) << name << " is no longer a link";
    if (fs::is_symlink(d.Work(name))) {
      EXPECT_EQ(fs::read_symlink(d.Work(name)).string(), target);
    }
  }
  // A second hard link is the same file, written in place: the other name
  // shows the new bytes.
  for (const auto &e : fs::directory_iterator(outside.path)) {
    const std::string name = e.path().filename().string();
    if (fresh.files.count(name) && !fs::is_symlink(d.Work(name))) {
      ExpectBytes(Bytes(e.path().string()), fresh.files.at(name), "the other name of " + name);
    }
  }
  EXPECT_EQ(Temporaries(d.work), std::vector<std::string>{});
}

// Every case of the table, with --jobs 1 and 4, with and without
// --keep-unchanged, over a design of five units of `lines` lines.
void CheckEveryCase(int lines) {
  std::map<std::string, run_and_files> fresh_runs;
  for (const rerun_case &c : RerunCases()) {
    if (c.unprivileged && geteuid() == 0) {
      // Root reads a file whatever its permissions say.
      std::cout << "[ skipped  ] " << c.name << ": running as root\n";
      continue;
    }
    for (int jobs : {1, 4})
      for (bool keep : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + ", --jobs " + std::to_string(jobs) + (keep ? ", --keep-unchanged" : ""));
        std::vector<std::string> args = WithJobs(kArgs, jobs);
        if (keep) args.insert(args.begin() + 1, "--keep-unchanged");
        CheckRerun(c, lines, args, keep, &fresh_runs);
      }
  }
}

TEST(RerunCases, EqualAFreshRunAndTouchWhatTheyShould) { CheckEveryCase(40); }

// Units of several blocks each: a stream compared over several blocks
// before it differs, or to its end.
TEST(RerunCases, EqualAFreshRunAndTouchWhatTheyShouldInLongerUnits) { CheckEveryCase(kLongerUnitLines); }

// A unit listed several times, written ahead on several threads at once:
// each time it is written, its streams are compared with the file under
// their names, which an earlier time of the unit may replace meanwhile.
TEST(RerunCases, AUnitListedSeveralTimesWrittenAhead) {
  for (bool keep : {false, true})
    for (int round = 0; round < 8; ++round) {
      SCOPED_TRACE(std::string(keep ? "--keep-unchanged, " : "") + "round " + std::to_string(round));
      Design d(5, 1200);
      ASSERT_EQ(d.Run(kArgs).status, 0);
      WriteFile(d.Work("design.dgn"), "u1.vhd\nu2.vhd\nu3.vhd\nu2.vhd\nu4.vhd\nu2.vhd\nu5.vhd\nu3.vhd\n");
      AppendTo(d.Source(round % 4 < 2 ? "u2" : "u3"), "  late <= 12345;\n");
      const run_and_files fresh = FreshRun(d, kArgs);
      // Every other round on one core, where the threads hand over far more
      // often.
      std::vector<std::string> args = {VHDLSCAN_FAULT_FRONT};
      if (round % 2) args.push_back("--one-core");
      args.insert(args.end(), {"--jobs", "4", "ids.txt", "consts.txt"});
      if (keep) args.insert(args.end() - 2, "--keep-unchanged");
      const RunResult r = RunProgramAt(VHDLSCAN_FAULT_FRONT, d.work, args);
      EXPECT_EQ(r.status, fresh.run.status);
      EXPECT_EQ(r.err, fresh.run.err);
      for (const std::string &name : d.Outputs()) ExpectBytes(Bytes(d.Work(name)), fresh.files.at(name), name);
      EXPECT_EQ(Temporaries(d.work), std::vector<std::string>{});
    }
}

// An old stream that can be neither read nor written stops the run as a
// fresh one stops when it can't create the file; the unit leaves neither
// stream, as any unit that fails.
TEST(RerunCases, AnOutputThatCanNotBeWritten) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root, which writes a file whatever its permissions say";
  for (int jobs : {1, 4}) {
    SCOPED_TRACE("--jobs " + std::to_string(jobs));
    Design d(5, 10);
    ASSERT_EQ(d.Run(kArgs).status, 0);
    chmod(d.Work("u3.rdr").c_str(), 0);
    RunResult r = d.Run(WithJobs(kArgs, jobs));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can not open output file: u3.rdr\n");
    EXPECT_FALSE(FileExists(d.Work("u3.rdr")));
    EXPECT_FALSE(FileExists(d.Work("u3.lex")));
    EXPECT_EQ(Temporaries(d.work), std::vector<std::string>{});
  }
}

// ---------------------------------------------------------------------------
// Temporaries of earlier runs.

// When this process began, as the kernel counts it (the 22nd field of
// /proc/self/stat).
std::string OwnStartTime() {
  const std::string stat = ReadFile("/proc/self/stat");
  size_t at = stat.rfind(')');
  for (int field = 2; field < 22; ++field) at = stat.find(' ', at + 1);
  return stat.substr(at + 1, stat.find(' ', at + 1) - at - 1);
}

// The PID of a process that has ended.
pid_t DeadPid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST(RerunTemporaries, ThoseOfRunsThatAreGoneAreRemoved) {
  if (!fs::exists("/proc/self/stat")) GTEST_SKIP() << "no /proc: no telling which runs are alive";
  for (int jobs : {1, 4}) {
    SCOPED_TRACE("--jobs " + std::to_string(jobs));
    Design d(5, 10);
    fs::create_directory(d.root / "lib");
    fs::create_directory(d.Work("lib"));
    WriteFile(d.root / "lib/pkg.vhd", UnitText(9, 10));
    AppendTo(d.Work("design.dgn"), "lib/pkg.vhd\n");
    ASSERT_EQ(d.Run(kArgs).status, 0);
    const std::string dead = std::to_string(DeadPid()), self = std::to_string(getpid()), start = OwnStartTime();
    const std::string self_later = std::to_string(std::stoull(start) + 1);
    const std::vector<std::string> gone = {
        ".vhdlscan-" + dead + "-" + start + "-0.tmp",       // a run that ended
        ".vhdlscan-" + dead + "-17.tmp",                    // one that named them without its start
        ".vhdlscan-" + self + "-" + self_later + "-3.tmp",  // a PID used again since
        "lib/.vhdlscan-" + dead + "-" + start + "-1.tmp",   // in a unit's folder
    };
    const std::vector<std::string> kept = {
        ".vhdlscan-" + self + "-" + start + "-2.tmp",  // of a run alive
        ".vhdlscan-" + self + "-5.tmp",
        ".vhdlscan-notes",
        ".vhdlscan-" + dead + "-1-2.txt",
        ".other.tmp",
    };
    for (const std::string &name : gone) WriteFile(d.Work(name), "left behind\r\n");
    for (const std::string &name : kept) WriteFile(d.Work(name), "someone's\r\n");
    RunResult r = d.Run(WithJobs(kArgs, jobs));
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string &name : gone) EXPECT_FALSE(FileExists(d.Work(name))) << name << " is still there";
    for (const std::string &name : kept) {
      ASSERT_TRUE(FileExists(d.Work(name))) << name << " was removed";
      EXPECT_EQ(ReadFile(d.Work(name)), "someone's\r\n");
    }
    const run_and_files fresh = FreshRun(d, kArgs);
    for (const std::string &name : d.Outputs()) ExpectBytes(Bytes(d.Work(name)), fresh.files.at(name), name);
  }
}

// A run whose PID and start time are those of a run before it (its PID used
// again): the temporaries under the names it would give its own are not its
// own, and it neither writes them nor removes them, nor stumbles.
TEST(RerunTemporaries, ARunWhosePidWasUsedBeforeGoesOnAsAnother) {
  if (!fs::exists("/proc/self/stat")) GTEST_SKIP() << "no /proc: no telling which runs are alive";
  for (int jobs : {1, 4}) {
    SCOPED_TRACE("--jobs " + std::to_string(jobs));
    Design d(5, 20);
    ASSERT_EQ(d.Run(kArgs).status, 0);
    WriteFile(d.root / "last.no", "600\n");  // every output changes
    const run_and_files fresh = FreshRun(d, kArgs);
    // The shell puts the files there under its own PID and start time, and
    // becomes the run; and one under its PID and another start time, which
    // a run gone left.
    const std::string script =
        "start=$(cut -d' ' -f22 /proc/$$/stat); n=0; while [ $n -lt 40 ]; do "
        "printf 'not the run\\r\\n' > .vhdlscan-$$-$start-$n.tmp; n=$((n+1)); done; "
        "echo gone > .vhdlscan-$$-$((start+1))-0.tmp; exec \"$0\" --jobs " +
        std::to_string(jobs) + " ids.txt consts.txt";
    RunResult r = RunProgramAt("/bin/sh", d.work, {"sh", "-c", script, VHDLSCAN_BINARY});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, fresh.run.err);
    for (const std::string &name : d.Outputs()) ExpectBytes(Bytes(d.Work(name)), fresh.files.at(name), name);
    const std::vector<std::string> left = Temporaries(d.work);
    EXPECT_EQ(left.size(), 40u);
    for (const std::string &name : left) EXPECT_EQ(ReadFile(name), "not the run\r\n") << name;
  }
}

// ---------------------------------------------------------------------------
// A unit that fails in the middle of a re-run.

struct failing_way {
  const char *name;
  std::function<void(const Design &d)> make, mend;
};

bool WholeLines(const std::string &text) { return text.empty() || text.ends_with("\r\n"); }

TEST(RerunFailures, AFailedUnitLeavesNeitherStreamAndARunAfterTheMendIsAFreshOne) {
  const std::vector<failing_way> ways = {
      {"its source missing", [](const Design &d) { fs::rename(d.Source("u3"), d.root / "u3.away"); },
       [](const Design &d) { fs::rename(d.root / "u3.away", d.Source("u3")); }},
      {"its source a folder",
       [](const Design &d) {
         fs::rename(d.Source("u3"), d.root / "u3.away");
         fs::create_directory(d.Source("u3"));
       },
       [](const Design &d) {
         fs::remove(d.Source("u3"));
         fs::rename(d.root / "u3.away", d.Source("u3"));
       }},
  };
  for (const failing_way &way : ways)
    for (int jobs : {1, 4})
      for (bool keep : {false, true}) {
        SCOPED_TRACE(std::string(way.name) + ", --jobs " + std::to_string(jobs) + (keep ? ", --keep-unchanged" : ""));
        std::vector<std::string> args = WithJobs(kArgs, jobs);
        if (keep) args.insert(args.begin() + 1, "--keep-unchanged");
        Design d(5, 30);
        ASSERT_EQ(d.Run(kArgs).status, 0);
        std::map<std::string, std::string> earlier;
        for (const std::string &name : d.Outputs()) earlier[name] = ReadFile(d.Work(name));
        // The later units' numbers move, so that their old streams no
        // longer match.
        WriteFile(d.root / "last.no", "500\n");
        way.make(d);
        const run_and_files failed_fresh = FreshRun(d, kArgs);
        RunResult r = d.Run(args);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.status, failed_fresh.run.status);
        EXPECT_EQ(r.out, failed_fresh.run.out);
        EXPECT_EQ(r.err, failed_fresh.run.err +
                             "vhdlscan: note: 2 later units still hold streams of an earlier run, which no longer "
                             "match the tables: they are left as they are [stale-streams]\n");
        EXPECT_FALSE(FileExists(d.Work("u3.rdr")));
        EXPECT_FALSE(FileExists(d.Work("u3.lex")));
        for (const char *name : {"ids.txt", "consts.txt", "u1.rdr", "u1.lex", "u2.rdr", "u2.lex"}) {
          ExpectBytes(Bytes(d.Work(name)), failed_fresh.files.at(name), name);
          EXPECT_TRUE(WholeLines(ReadFile(d.Work(name)))) << name;
        }
        for (const char *name : {"u4.rdr", "u4.lex", "u5.rdr", "u5.lex"})
          ExpectBytes(ReadFile(d.Work(name)), earlier[name], name);
        EXPECT_EQ(Temporaries(d.work), std::vector<std::string>{});

        way.mend(d);
        const run_and_files fresh = FreshRun(d, kArgs);
        r = d.Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, fresh.run.err);
        for (const std::string &name : d.Outputs()) ExpectBytes(Bytes(d.Work(name)), fresh.files.at(name), name);
        EXPECT_EQ(Temporaries(d.work), std::vector<std::string>{});
      }
}

// A failure in the middle of a unit several blocks long, through the test
// seams, while the units after it may be written ahead: the re-run ends as
// a fresh run with the same failure does, and leaves the later units' files
// of the earlier run as they were.
TEST(RerunFailures, AFaultInTheMiddleOfAUnitEndsAsInAFreshRun) {
  Design d(5, 4000);
  ASSERT_EQ(d.Run(kArgs).status, 0);
  std::map<std::string, std::string> earlier;
  for (const std::string &name : d.Outputs()) earlier[name] = ReadFile(d.Work(name));
  WriteFile(d.root / "last.no", "500\n");  // every output changes
  const std::string consts_at = std::to_string(ReadFile(d.Work("consts.txt")).size() * 3 / 5);
  const std::vector<std::pair<const char *, std::vector<std::string>>> faults = {
      {"a write of the raw token stream fails", {"--write", "u3.rdr:300000:28"}},
      {"a write of the token stream fails", {"--write", "u3.lex:200000:28"}},
      {"a read of the source fails", {"--read", "../u3.vhd:150000"}},
      {"a write of the constant file fails", {"--write", "consts.txt:" + consts_at + ":5"}},
  };
  for (const auto &[what, seams] : faults)
    for (int jobs : {1, 4})
      for (bool keep : {false, true}) {
        SCOPED_TRACE(std::string(what) + ", --jobs " + std::to_string(jobs) + (keep ? ", --keep-unchanged" : ""));
        for (const std::string &name : d.Outputs()) WriteFile(d.Work(name), earlier[name]);
        std::vector<std::string> args = {VHDLSCAN_FAULT_FRONT, "--timeout", "60"};
        args.insert(args.end(), seams.begin(), seams.end());
        if (keep) args.push_back("--keep-unchanged");
        args.insert(args.end(), {"--jobs", std::to_string(jobs), "ids.txt", "consts.txt"});
        const run_and_files failed_fresh = FreshRun(d, args, VHDLSCAN_FAULT_FRONT);
        ASSERT_NE(failed_fresh.run.status, 0) << "the fault does not fail the run";
        const RunResult r = RunProgramAt(VHDLSCAN_FAULT_FRONT, d.work, args);
        EXPECT_EQ(r.status, failed_fresh.run.status);
        EXPECT_EQ(r.out, failed_fresh.run.out);
        EXPECT_EQ(r.err, failed_fresh.run.err +
                             "vhdlscan: note: 2 later units still hold streams of an earlier run, which no longer "
                             "match the tables: they are left as they are [stale-streams]\n");
        for (const char *name : {"ids.txt", "consts.txt", "u1.rdr", "u1.lex", "u2.rdr", "u2.lex", "u3.rdr", "u3.lex"})
          ExpectBytes(Bytes(d.Work(name)), failed_fresh.files.at(name), name);
        EXPECT_FALSE(FileExists(d.Work("u3.rdr")));
        for (const char *name : {"u4.rdr", "u4.lex", "u5.rdr", "u5.lex"})
          ExpectBytes(Bytes(d.Work(name)), earlier[name], std::string(name) + " (the earlier run's)");
        EXPECT_EQ(Temporaries(d.work), std::vector<std::string>{});
      }
}

// ---------------------------------------------------------------------------
// --depfile.

// A design of two units, one whose name holds a blank, a dollar and a hash.
struct DepfileDesign {
  TempDir root;
  std::string work = root / "work";
  DepfileDesign() {
    fs::create_directory(work);
    WriteFile(root / "alu.vhd", "x <= a;\n");
    WriteFile(root / "b c$d#e.vhd", "y <= b; -- c\n");
    WriteFile(work + "/design.dgn", "alu.vhd\nb c$d#e.vhd\n");
  }
};

TEST(RerunDepfile, TheRuleNamesEveryOutputAndEveryFileRead) {
  const std::string kHead =
      "ids.txt consts.txt \\\r\n alu.rdr alu.lex \\\r\n b\\ c$$d\\#e.rdr b\\ c$$d\\#e.lex: \\\r\n"
      " design.dgn \\\r\n ../alu.vhd \\\r\n ../b\\ c$$d\\#e.vhd";
  struct row {
    const char *name;
    std::function<void(const DepfileDesign &)> set_up;
    std::string rule;
  };
  const std::vector<row> rows = {
      {"no last-number file", [](const DepfileDesign &) {}, kHead + "\r\n"},
      {"../last.no", [](const DepfileDesign &d) { WriteFile(d.root / "last.no", "100\n"); },
       kHead + " \\\r\n ../last.no\r\n"},
      {"../syslib/last.no",
       [](const DepfileDesign &d) {
         fs::create_directory(d.root / "syslib");
         WriteFile(d.root / "syslib/last.no", "100\n");
       },
       kHead + " \\\r\n ../syslib/last.no\r\n"},
      {"a unit in a folder, and a unit listed twice",
       [](const DepfileDesign &d) {
         fs::create_directory(d.root / "lib");
         fs::create_directory(d.work + "/lib");
         WriteFile(d.root / "lib/pkg.vhd", "z <= c;\n");
         WriteFile(d.work + "/design.dgn", "alu.vhd\nb c$d#e.vhd\nlib/pkg.vhd\nalu.vhd\n");
       },
       "ids.txt consts.txt \\\r\n alu.rdr alu.lex \\\r\n b\\ c$$d\\#e.rdr b\\ c$$d\\#e.lex \\\r\n"
       " lib/pkg.rdr lib/pkg.lex: \\\r\n design.dgn \\\r\n ../alu.vhd \\\r\n ../b\\ c$$d\\#e.vhd \\\r\n"
       " ../lib/pkg.vhd\r\n"},
  };
  for (const row &w : rows)
    for (int jobs : {1, 4})
      for (const std::vector<std::string> &option :
           std::vector<std::vector<std::string>>{{"--depfile", "scan.d"}, {"--depfile=scan.d"}}) {
        SCOPED_TRACE(std::string(w.name) + ", --jobs " + std::to_string(jobs) + ", " + option[0]);
        DepfileDesign d;
        w.set_up(d);
        std::vector<std::string> args = WithJobs(kArgs, jobs);
        args.insert(args.begin() + 1, option.begin(), option.end());
        RunResult r = RunProgram(d.work, args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(d.work + "/scan.d"), w.rule);
        // Written afresh over a longer file.
        WriteFile(d.work + "/scan.d", w.rule + w.rule);
        r = RunProgram(d.work, args);
        EXPECT_EQ(ReadFile(d.work + "/scan.d"), w.rule);
        // Like any output: with --keep-unchanged, left as it is when its
        // bytes stay; else given the run's time.
        for (bool keep : {true, false}) {
          AgeFiles(d.work);
          const file_state before = StateOf(d.work + "/scan.d");
          std::vector<std::string> again = args;
          if (keep) again.insert(again.begin() + 1, "--keep-unchanged");
          EXPECT_EQ(RunProgram(d.work, again).status, 0);
          EXPECT_EQ(StateOf(d.work + "/scan.d") == before, keep) << (keep ? "touched" : "not given the run's time");
        }
      }
}

// Whatever fails, before the first unit as well as in one.
TEST(RerunDepfile, RemovedWhenTheRunFails) {
  struct row {
    const char *name;
    std::function<void(const DepfileDesign &)> break_it;
    std::vector<std::string> tables;
    std::string out, err;  // standard output, and a line of the error stream
  };
  const std::vector<row> rows = {
      {"a source missing",
       [](const DepfileDesign &d) { fs::remove(d.root / "alu.vhd"); },
       {"ids.txt", "consts.txt"},
       "Can not open input file: ../alu.vhd\n",
       "vhdlscan: cannot open ../alu.vhd: No such file or directory [cannot-open]\n"},
      {"the constant file full while the predefined names are written",
       [](const DepfileDesign &) {},
       {"ids.txt", "/dev/full"},
       "",
       "vhdlscan: cannot write /dev/full: " + std::string(strerror(ENOSPC)) + " [write-failed]\n"},
  };
  for (const row &w : rows)
    for (int jobs : {1, 4}) {
      SCOPED_TRACE(std::string(w.name) + ", --jobs " + std::to_string(jobs));
      DepfileDesign d;
      std::vector<std::string> args = WithJobs(kArgs, jobs);
      args.insert(args.begin() + 1, "--depfile=scan.d");
      ASSERT_EQ(RunProgram(d.work, args).status, 0);
      ASSERT_TRUE(FileExists(d.work + "/scan.d"));
      w.break_it(d);
      std::copy(w.tables.begin(), w.tables.end(), args.end() - 2);
      RunResult r = RunProgram(d.work, args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, w.out);
      EXPECT_NE(r.err.find(w.err), std::string::npos) << r.err;
      EXPECT_FALSE(FileExists(d.work + "/scan.d"));
    }
}

TEST(RerunDepfile, RefusedWhenItNamesAnInputOrAnotherOutput) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"design.dgn", "vhdlscan: the dependency file design.dgn is also the design list [output-is-input]\n"},
      {"../alu.vhd", "vhdlscan: the dependency file ../alu.vhd is also unit alu's source [output-is-input]\n"},
      {"ids.txt", "vhdlscan: the identifier file ids.txt is also the dependency file [output-is-output]\n"},
      {"alu.lex", "vhdlscan: the dependency file alu.lex is also unit alu's token stream [output-is-output]\n"},
  };
  for (const auto &[name, message] : rows)
    for (bool earlier : {false, true}) {
      SCOPED_TRACE(name + (earlier ? ", over an earlier run's outputs" : ""));
      DepfileDesign d;
      if (earlier) {
        ASSERT_EQ(RunProgram(d.work, kArgs).status, 0);
      }
      AgeFiles(d.root.path);
      const auto work_before = Snapshot(d.work), parent_before = Snapshot(d.root.path, "work");
      std::map<std::string, file_state> states;
      for (const auto &[file, bytes] : work_before) states[file] = StateOf(d.work + "/" + file);
      for (int jobs : {1, 4}) {
        RunResult r = RunProgram(d.work, WithJobs({"vhdlscan", "--depfile", name, "ids.txt", "consts.txt"}, jobs));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, message);
        EXPECT_EQ(Snapshot(d.work), work_before);
        EXPECT_EQ(Snapshot(d.root.path, "work"), parent_before);
        for (const auto &[file, state] : states) {
          EXPECT_TRUE(StateOf(d.work + "/" + file) == state) << file;
        }
      }
    }
}

// ---------------------------------------------------------------------------
// The make and ninja recipes of the README, run for real.

// The fenced block of README.md that opens with "```LANGUAGE".
std::string ReadmeBlock(const std::string &language) {
  const std::string readme = ReadFile(std::string(VHDLSCAN_SOURCE_DIR) + "/README.md");
  const std::string open = "\n```" + language + "\n";
  const size_t at = readme.find(open);
  if (at == std::string::npos) return "";
  const size_t from = at + open.size();
  return readme.substr(from, readme.find("\n```\n", from) + 1 - from);
}

// The example blocks (.EX to .EE) of the manual page, as they read: the
// escapes the page uses in them undone.
std::vector<std::string> ManualExamples() {
  const std::string page = ReadFile(std::string(VHDLSCAN_SOURCE_DIR) + "/docs/vhdlscan.1");
  std::vector<std::string> blocks;
  for (size_t at = 0; (at = page.find("\n.EX\n", at)) != std::string::npos;) {
    const size_t from = at + 5, end = page.find("\n.EE\n", from);
    if (end == std::string::npos) break;
    std::string text = page.substr(from, end + 1 - from), plain;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text.compare(i, 2, "\\e") == 0) {
        plain += '\\';
        ++i;
      } else if (text.compare(i, 2, "\\-") == 0) {
        plain += '-';
        ++i;
      } else if (text.compare(i, 4, "\\(aq") == 0) {
        plain += '\'';
        i += 3;
      } else if (text.compare(i, 2, "\\&") == 0) {
        ++i;
      } else {
        plain += text[i];
      }
    }
    blocks.push_back(plain);
    at = end;
  }
  return blocks;
}

// The manual page shows the recipes that the README shows, and that are run
// here.
TEST(RerunRecipes, TheManualShowsTheReadmesRecipes) {
  const std::vector<std::string> examples = ManualExamples();
  for (const char *language : {"make", "ninja"}) {
    const std::string recipe = ReadmeBlock(language);
    ASSERT_NE(recipe, "") << "README.md shows no " << language << " recipe";
    EXPECT_NE(std::find(examples.begin(), examples.end(), recipe), examples.end())
        << "the manual page shows no example that reads as the README's " << language << " recipe";
  }
}

// A program in PATH, or empty.
std::string Tool(const std::string &name) {
  for (const char *dir : {"/usr/bin", "/usr/local/bin", "/bin"})
    if (access((std::string(dir) + "/" + name).c_str(), X_OK) == 0) return std::string(dir) + "/" + name;
  return "";
}

// A build of the README's design: sources alu.vhd and top.vhd, and a rule
// downstream of each token stream that notes its unit in downstream.log.
struct RecipeBuild {
  TempDir root;
  TempDir bin;  // `vhdlscan` in PATH
  std::string work = root / "work";
  std::string tool;
  RecipeBuild(const std::string &tool_path, const std::string &file, const std::string &text) : tool(tool_path) {
    fs::create_directory(work);
    WriteFile(root / "alu.vhd", "x <= a'length; -- next\n");
    WriteFile(root / "top.vhd", "entity top is end;\n");
    WriteFile(work + "/design.dgn", "alu.vhd\ntop.vhd\n");
    fs::create_symlink(VHDLSCAN_BINARY, bin / "vhdlscan");
    WriteFile(work + "/" + file, text);
  }
  // Runs the tool; how many scans it ran, and the units rebuilt downstream.
  std::pair<int, std::vector<std::string>> Build(bool succeeds = true) const {
    if (FileExists(work + "/downstream.log")) fs::remove(work + "/downstream.log");
    const char *path = getenv("PATH");
    RunResult r =
        RunProgramAt("/usr/bin/env", work, {"env", "PATH=" + bin.path + ":" + (path ? path : "/usr/bin:/bin"), tool});
    EXPECT_EQ(r.status == 0, succeeds) << r.out << r.err;
    int scans = 0;
    for (size_t at = 0; (at = r.out.find("Lexical scanner passed input files.", at)) != std::string::npos; ++at)
      ++scans;
    std::vector<std::string> units;
    if (FileExists(work + "/downstream.log")) {
      const std::string log = ReadFile(work + "/downstream.log");
      for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
        units.push_back(log.substr(at, end - at));
    }
    std::sort(units.begin(), units.end());  // ninja runs them in any order
    return {scans, units};
  }
};

using Built = std::pair<int, std::vector<std::string>>;

// A build, then one that does nothing; a source touched (its bytes as they
// were): the scan runs, nothing downstream; a comment added to top.vhd: the
// scan runs, and only top's rule downstream.
void CheckRecipe(const RecipeBuild &b) {
  EXPECT_EQ(b.Build(), (Built{1, {"alu", "top"}})) << "the first build";
  EXPECT_EQ(b.Build(), (Built{0, {}})) << "a build with nothing changed";
  const timespec later[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
  utimensat(AT_FDCWD, (b.root / "alu.vhd").c_str(), later, 0);
  EXPECT_EQ(b.Build(), (Built{1, {}})) << "alu.vhd touched";
  EXPECT_EQ(b.Build(), (Built{0, {}})) << "after alu.vhd touched";
  AppendTo(b.root / "top.vhd", "-- a comment\n");
  EXPECT_EQ(b.Build(), (Built{1, {"top"}})) << "a comment added to top.vhd";
  EXPECT_EQ(b.Build(), (Built{0, {}})) << "after the comment";
  fs::remove(b.work + "/design.dgn");
  WriteFile(b.work + "/design.dgn", "alu.vhd\ntop.vhd\n");
  EXPECT_EQ(b.Build(), (Built{1, {}})) << "design.dgn written again";
  EXPECT_EQ(b.Build(), (Built{0, {}})) << "after design.dgn written again";
  // A scan that fails fails the build, which scans again once it is mended;
  // top's streams, taken away with its failure, are new.
  fs::rename(b.root / "top.vhd", b.root / "top.away");
  fs::create_directory(b.root / "top.vhd");
  EXPECT_EQ(b.Build(false), (Built{0, {}})) << "top.vhd a folder";
  EXPECT_FALSE(FileExists(b.work + "/top.lex"));
  fs::remove(b.root / "top.vhd");
  fs::rename(b.root / "top.away", b.root / "top.vhd");
  EXPECT_EQ(b.Build(), (Built{1, {"top"}})) << "top.vhd back";
  EXPECT_EQ(b.Build(), (Built{0, {}})) << "after top.vhd came back";
}

TEST(RerunRecipes, Make) {
  const std::string make = Tool("make");
  if (make.empty()) GTEST_SKIP() << "no make";
  const std::string recipe = ReadmeBlock("make");
  ASSERT_NE(recipe, "") << "README.md shows no make recipe";
  RecipeBuild b(
      make, "Makefile",
      recipe + "\nall: alu.tok top.tok\n.DEFAULT_GOAL := all\n%.tok: %.lex\n\techo $* >> downstream.log\n\tcp $< $@\n");
  CheckRecipe(b);
}

TEST(RerunRecipes, Ninja) {
  const std::string ninja = Tool("ninja");
  if (ninja.empty()) GTEST_SKIP() << "no ninja (package ninja-build)";
  const std::string recipe = ReadmeBlock("ninja");
  ASSERT_NE(recipe, "") << "README.md shows no ninja recipe";
  ASSERT_NE(recipe.find("  deps = gcc\n"), std::string::npos);
  const std::string downstream =
      "\nrule note\n  command = echo $unit >> downstream.log && cp $in $out\n"
      "build alu.tok: note alu.lex\n  unit = alu\nbuild top.tok: note top.lex\n  unit = top\n";
  for (bool deps : {true, false}) {
    SCOPED_TRACE(deps ? "deps = gcc" : "without deps");
    std::string text = recipe;
    if (!deps) text.erase(text.find("  deps = gcc\n"), std::string("  deps = gcc\n").size());
    RecipeBuild b(ninja, "build.ninja", text + downstream);
    CheckRecipe(b);
  }
}

// ---------------------------------------------------------------------------
// SIGKILL in the middle of a re-run: every output's name holds nothing, the
// earlier run's whole file, or a prefix of this run's.

// A design whose re-run takes about a tenth of a second, run over the
// outputs of an earlier run and stopped by `signal` after random delays.
struct InterruptedReruns {
  Design d{8, kInterruptedUnitLines};
  std::map<std::string, std::string> earlier;
  run_and_files fresh;
  long span = 0;  // in microseconds: half as long again as a re-run takes

  InterruptedReruns() {
    EXPECT_EQ(d.Run(kArgs).status, 0);
    for (const std::string &name : d.Outputs()) earlier[name] = ReadFile(d.Work(name));
    // Every number moves, so every output changes from its first lines on;
    // and u4 changes from its middle.
    WriteFile(d.root / "last.no", "900\n");
    std::string text = ReadFile(d.Source("u4"));
    text.insert(text.size() / 2, "\n  late <= 1;\n");
    WriteFile(d.Source("u4"), text);
    fresh = FreshRun(d, kArgs);
    EXPECT_EQ(fresh.run.status, 0);
    // The quickest of three re-runs: one slowed by a busy machine would
    // spread the delays past the ends of the runs.
    long quickest = 0;
    for (int i = 0; i < 3; ++i) {
      const auto started = std::chrono::steady_clock::now();
      EXPECT_EQ(d.Run(kArgs).status, 0);
      const long took = static_cast<long>(
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count());
      quickest = i == 0 ? took : std::min(quickest, took);
    }
    span = std::max<long>(1000, quickest * 3 / 2);
  }

  // Each output's name holds nothing, the earlier run's whole file, or a
  // prefix of this run's.
  void ExpectNoMix() const {
    for (const std::string &name : d.Outputs()) {
      const std::optional<std::string> now = Bytes(d.Work(name));
      if (!now || *now == earlier.at(name)) continue;
      EXPECT_TRUE(fresh.files.at(name)->starts_with(*now))
          << name << " is neither absent, nor the earlier run's, nor a prefix of this run's (" << now->size()
          << " bytes)";
    }
  }

  // `rounds` re-runs over the earlier run's outputs, with --jobs 1 and 4 in
  // turn, a third of them with --keep-unchanged, each sent `signal` after a
  // random delay; `check` sees the status of each.  How many the signal
  // stopped.
  int Run(int signal, int rounds, unsigned seed, const std::function<void(int status)> &check,
          const std::vector<std::string> &options = {}) {
    std::mt19937 random(seed);
    TempDir capture;
    int stopped = 0;
    for (int round = 0; round < rounds; ++round) {
      const int jobs = round % 2 ? 4 : 1;
      SCOPED_TRACE("round " + std::to_string(round) + ", --jobs " + std::to_string(jobs));
      for (const std::string &name : d.Outputs()) WriteFile(d.Work(name), earlier.at(name));
      std::vector<std::string> args = WithJobs(kArgs, jobs);
      if (round % 3 == 0) args.insert(args.begin() + 1, "--keep-unchanged");
      args.insert(args.begin() + 1, options.begin(), options.end());
      const pid_t pid = StartProgram(d.work, args, capture / "out", capture / "err");
      std::this_thread::sleep_for(std::chrono::microseconds(random() % span));
      kill(pid, signal);
      const int status = WaitProgram(pid);
      if (status != 0) ++stopped;
      ExpectNoMix();
      check(status);
    }
    std::cout << "[   note   ] a re-run took " << span * 2 / 3 / 1000 << " ms; " << stopped << " of " << rounds
              << " runs were stopped before their end\n";
    return stopped;
  }

  // The next run leaves what a fresh one does, and no temporary.
  void ExpectNextRunFresh() const {
    RunResult r = d.Run(kArgs);
    EXPECT_EQ(r.status, 0);
    for (const std::string &name : d.Outputs()) ExpectBytes(Bytes(d.Work(name)), fresh.files.at(name), name);
    EXPECT_EQ(Temporaries(d.work), std::vector<std::string>{});
  }
};

TEST(RerunKill, NoNameEverMixesTwoRuns) {
  InterruptedReruns runs;
  const int killed = runs.Run(
      SIGKILL, 30, 24, [](int status) { EXPECT_TRUE(status == 0 || status == 1000 + SIGKILL) << "status " << status; });
  EXPECT_GT(killed, 0) << "no run was killed before its end";
  runs.ExpectNextRunFresh();
}

// A caught signal: the run cleans up after itself (the unit it was writing
// and its temporaries go, the tables are cut back to whole units) and ends
// with 128 + the signal's number.
TEST(RerunKill, ACaughtSignalCleansUp) {
  InterruptedReruns runs;
  int cleaned = 0;
  // The dependency file of the run before goes as well.
  ASSERT_EQ(runs.d.Run({"vhdlscan", "--depfile=scan.d", "ids.txt", "consts.txt"}).status, 0);
  const std::string rule = ReadFile(runs.d.Work("scan.d"));
  const auto check = [&runs, &cleaned, &rule](int status) {
    if (status == 0) {
      EXPECT_EQ(Bytes(runs.d.Work("scan.d")), rule);
    } else if (status == 128 + SIGTERM) {
      EXPECT_FALSE(FileExists(runs.d.Work("scan.d"))) << "an interrupted run leaves a dependency file";
    }
    WriteFile(runs.d.Work("scan.d"), rule);
    // Before its handler is set up the signal ends the run as it would any
    // program.
    EXPECT_TRUE(status == 0 || status == 128 + SIGTERM || status == 1000 + SIGTERM) << "status " << status;
    if (status != 128 + SIGTERM) return;
    ++cleaned;
    EXPECT_EQ(Temporaries(runs.d.work), std::vector<std::string>{});
    for (const char *table : {"ids.txt", "consts.txt"}) {
      const std::optional<std::string> bytes = Bytes(runs.d.Work(table));
      EXPECT_TRUE(bytes && WholeLines(*bytes)) << table << " is not a whole number of lines";
    }
  };
  const int stopped = runs.Run(SIGTERM, 12, 15, check, {"--depfile=scan.d"});
  EXPECT_GT(stopped, 0) << "no run was stopped before its end";
  EXPECT_GT(cleaned, 0) << "no run cleaned up after the signal";
  runs.ExpectNextRunFresh();
}

}  // namespace
