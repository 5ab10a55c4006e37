// What the program tells a user besides its console lines ("Can not open
// input file: x" and the closing message) and its token streams: the command
// line, files that would be overwritten, the explanations that come with a
// file that can't be opened, and the notes on a source's text.  Every case
// runs the built program in a fresh design layout and compares its streams,
// its status and the files it leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/models.h"
#include "common/stream_check.h"
#include "common/support.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

const char kClosing[] = "Lexical scanner passed input files.\n";
const char kHint[] = "vhdlscan: note: 'vhdlscan --help' lists the options [options-help]\n";

// A design of one unit "s" whose source is `source`; the work directory
// holds design.dgn and whatever a case sets up.
struct Design {
  TempDir root;
  std::string work = root / "work";
  explicit Design(const std::string &dgn = "s.vhd\n", const std::string &source = "x\n") {
    fs::create_directory(work);
    WriteFile(work + "/design.dgn", dgn);
    WriteFile(root / "s.vhd", source);
  }
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(work)) names.insert(e.path().filename().string());
    return names;
  }
};

struct CommandCase {
  const char *name;
  std::vector<std::string> args;  // after argument zero
  std::function<void(const Design &)> set_up;
  int status;
  std::string out, err;               // err: "*" takes any
  std::set<std::string> files;        // in the work directory afterwards, design.dgn aside
  std::string dgn_after = "s.vhd\n";  // what design.dgn holds afterwards
};

void Check(const CommandCase &c) {
  SCOPED_TRACE(c.name);
  Design d;
  if (c.set_up) c.set_up(d);
  std::vector<std::string> args = {"vhdlscan"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  RunResult r = RunProgram(d.work, args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  if (c.err != "*") {
    EXPECT_EQ(r.err, c.err);
  }
  std::set<std::string> files = c.files;
  files.insert("design.dgn");
  EXPECT_EQ(d.Listing(), files);
  EXPECT_EQ(ReadFile(d.work + "/design.dgn"), c.dgn_after);
}

const std::set<std::string> kRunFiles = {"ids.txt", "consts.txt", "s.rdr", "s.lex"};

std::string JobsNote(int jobs) {
  return "vhdlscan: note: --jobs " + std::to_string(jobs) +
         " is more than the 1 unit of the design list can use: the run uses 1 [jobs-reduced]\n";
}

TEST(CommandLine, OptionsAndNames) {
  const std::string version = std::string("vhdlscan ") + VHDLSCAN_VERSION + "\n";
  const CommandCase cases[] = {
      {"--version", {"--version"}, nullptr, 0, version, "", {}},
      {"--version before the names", {"--version", "ids.txt", "consts.txt"}, nullptr, 0, version, "", {}},
      {"an unknown option",
       {"-v", "ids.txt", "consts.txt"},
       nullptr,
       1,
       "",
       "vhdlscan: unknown option '-v' [unknown-option]\n" + std::string(kHint),
       {}},
      {"an unknown long option",
       {"--verbose", "ids.txt", "consts.txt"},
       nullptr,
       1,
       "",
       "vhdlscan: unknown option '--verbose' [unknown-option]\n" + std::string(kHint),
       {}},
      {"an unknown option between the names",
       {"ids.txt", "-x", "consts.txt"},
       nullptr,
       1,
       "",
       "vhdlscan: unknown option '-x' [unknown-option]\n" + std::string(kHint),
       {}},
      {"-- ends the options", {"--", "-v", "c.txt"}, nullptr, 0, kClosing, "", {"-v", "c.txt", "s.rdr", "s.lex"}},
      {"a lone - is a name", {"-", "c.txt"}, nullptr, 0, kClosing, "", {"-", "c.txt", "s.rdr", "s.lex"}},
      // More threads than the one unit can use are capped, with a note.
      {"--jobs N", {"--jobs", "3", "ids.txt", "consts.txt"}, nullptr, 0, kClosing, JobsNote(3), kRunFiles},
      {"--jobs=N", {"--jobs=2", "ids.txt", "consts.txt"}, nullptr, 0, kClosing, JobsNote(2), kRunFiles},
      {"-j N", {"-j", "7", "ids.txt", "consts.txt"}, nullptr, 0, kClosing, JobsNote(7), kRunFiles},
      {"-jN", {"-j1", "ids.txt", "consts.txt"}, nullptr, 0, kClosing, "", kRunFiles},
      {"--jobs 0",
       {"--jobs", "0", "ids.txt", "consts.txt"},
       nullptr,
       1,
       "",
       "vhdlscan: --jobs takes a number of threads, 1 or more: '0' [bad-jobs]\n" + std::string(kHint),
       {}},
      {"--jobs without a number",
       {"ids.txt", "consts.txt", "--jobs"},
       nullptr,
       0,
       kClosing,
       "vhdlscan: warning: the arguments after the two file names are ignored: '--jobs' [arguments-ignored]\n",
       kRunFiles},
      {"-j at the end",
       {"-j"},
       nullptr,
       1,
       "",
       "vhdlscan: -j takes a number of threads, 1 or more [bad-jobs]\n" + std::string(kHint),
       {}},
      {"-jx",
       {"-jx", "ids.txt", "consts.txt"},
       nullptr,
       1,
       "",
       "vhdlscan: --jobs takes a number of threads, 1 or more: '-jx' [bad-jobs]\n" + std::string(kHint),
       {}},
      {"one name and an option",
       {"--jobs", "2", "ids.txt"},
       nullptr,
       1,
       "Usage:\nvhdlscan <id file name> <constant file name>\n",
       "vhdlscan: missing the name of the constant file, after the identifier file 'ids.txt' [missing-file-names]\n",
       {}},
      {"arguments after the names",
       {"ids.txt", "consts.txt", "x", "-y"},
       nullptr,
       0,
       kClosing,
       "vhdlscan: warning: the arguments after the two file names are ignored: 'x' '-y' [arguments-ignored]\n",
       kRunFiles},
  };
  for (const auto &c : cases) Check(c);
}

// --help is for reading: its words are the manual's business, its form is checked.
TEST(CommandLine, Help) {
  for (const char *option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    Design d;
    RunResult r = RunProgram(d.work, {"./bin/vhdlscan", option, "ids.txt", "consts.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The usage text of a missing file name comes first, then the options.
    EXPECT_EQ(
        r.out.rfind("Usage:\n./bin/vhdlscan <id file name> <constant file name>\n"
                    "./bin/vhdlscan [--jobs N] [--keep-unchanged] [--depfile FILE] [--diagnostics-format=FORMAT]\n",
                    0),
        0u)
        << r.out;
    for (const char *word : {"design.dgn", "--jobs", "--version", "Exit status", "255"})
      EXPECT_NE(r.out.find(word), std::string::npos) << word;
    EXPECT_EQ(d.Listing(), std::set<std::string>{"design.dgn"});
  }
}

// No output may be an input or another output: the tables, the design list,
// the sources, the last-number files and the units' streams are compared as
// the files they are, links followed, also to files that do not exist yet.  A
// clash stops the run with one message naming both roles, before any file
// is created or emptied: every file of the layout is as it was.
TEST(CommandLine, NoOutputOverAnInputOrAnother) {
  struct Case {
    const char *name;
    std::vector<std::string> tables;
    std::function<void(const Design &)> set_up;
    std::string err;
  };
  auto in_work = [](const Design &d, const std::string &name) { return d.work + "/" + name; };
  auto linked = [in_work](const char *name, const char *target) {
    return [=](const Design &d) { fs::create_symlink(target, in_work(d, name)); };
  };
  const Case cases[] = {
      {"one name twice", {"t.txt", "t.txt"}, nullptr, "the identifier file t.txt is also the constant file"},
      {"two spellings of a new file",
       {"t.txt", "./t.txt"},
       nullptr,
       "the identifier file t.txt is also the constant file ./t.txt"},
      {"a hard link",
       {"a.txt", "b.txt"},
       [in_work](const Design &d) {
         WriteFile(in_work(d, "a.txt"), "old");
         ASSERT_EQ(::link(in_work(d, "a.txt").c_str(), in_work(d, "b.txt").c_str()), 0);
       },
       "the identifier file a.txt is also the constant file b.txt"},
      {"a link that leads nowhere yet",
       {"ids.txt", "alias.txt"},
       linked("alias.txt", "ids.txt"),
       "the identifier file ids.txt is also the constant file alias.txt"},
      {"the design list as a table",
       {"design.dgn", "c.txt"},
       nullptr,
       "the identifier file design.dgn is also the design list"},
      {"a link to the design list",
       {"i.txt", "l.txt"},
       linked("l.txt", "design.dgn"),
       "the constant file l.txt is also the design list design.dgn"},
      {"tables named like the sources",
       {"../s.vhd", "../t.vhd"},
       nullptr,
       "the identifier file ../s.vhd is also unit s's source"},
      {"a table that links to a source",
       {"ids.txt", "c.txt"},
       linked("c.txt", "../t.vhd"),
       "the constant file c.txt is also unit t's source ../t.vhd"},
      {"a table over the last-number file",
       {"ids.txt", "../last.no"},
       [](const Design &d) { WriteFile(d.root / "last.no", "1000\n"); },
       "the constant file ../last.no is also the last-number file"},
      {"a table where the last-number file would be read",
       {"../syslib/last.no", "c.txt"},
       [](const Design &d) { fs::create_directory(d.root / "syslib"); },
       "the identifier file ../syslib/last.no is also the last-number file"},
      {"a table named like a later unit's stream",
       {"t.rdr", "c.txt"},
       nullptr,
       "the identifier file t.rdr is also unit t's raw token stream"},
      {"a raw stream that is the identifier file",
       {"ids.txt", "consts.txt"},
       linked("s.rdr", "ids.txt"),
       "the identifier file ids.txt is also unit s's raw token stream s.rdr"},
      {"a token stream that is the constant file",
       {"ids.txt", "consts.txt"},
       linked("s.lex", "consts.txt"),
       "the constant file consts.txt is also unit s's token stream s.lex"},
      {"a raw stream that is the design list",
       {"ids.txt", "consts.txt"},
       linked("s.rdr", "design.dgn"),
       "unit s's raw token stream s.rdr is also the design list design.dgn"},
      {"a token stream that is its own source",
       {"ids.txt", "consts.txt"},
       linked("s.lex", "../s.vhd"),
       "unit s's token stream s.lex is also unit s's source ../s.vhd"},
      {"a token stream that is an earlier unit's source",
       {"ids.txt", "consts.txt"},
       linked("t.lex", "../s.vhd"),
       "unit t's token stream t.lex is also unit s's source ../s.vhd"},
      {"a raw stream that is a later unit's source",
       {"ids.txt", "consts.txt"},
       linked("s.rdr", "../t.vhd"),
       "unit s's raw token stream s.rdr is also unit t's source ../t.vhd"},
      {"a token stream that is the raw stream",
       {"ids.txt", "consts.txt"},
       [in_work](const Design &d) {
         WriteFile(in_work(d, "s.rdr"), "old");
         fs::create_symlink("s.rdr", in_work(d, "s.lex"));
       },
       "unit s's raw token stream s.rdr is also unit s's token stream s.lex"},
      {"a stream in a folder whose relative link leads to its source",
       {"ids.txt", "consts.txt"},
       [in_work](const Design &d) {
         fs::create_directory(in_work(d, "sub"));
         fs::create_directory(d.root / "sub");
         WriteFile(d.root / "sub/x.vhd", "z\n");
         WriteFile(in_work(d, "design.dgn"), "s.vhd\nt.vhd\nsub/x.vhd\n");
         fs::create_symlink("../../sub/x.vhd", in_work(d, "sub/x.rdr"));
       },
       "unit sub/x's raw token stream sub/x.rdr is also unit sub/x's source ../sub/x.vhd"},
      {"a stream in a folder whose relative link leads to another source",
       {"ids.txt", "consts.txt"},
       [in_work](const Design &d) {
         fs::create_directory(in_work(d, "sub"));
         fs::create_directory(d.root / "sub");
         WriteFile(d.root / "sub/x.vhd", "z\n");
         WriteFile(in_work(d, "design.dgn"), "s.vhd\nt.vhd\nsub/x.vhd\n");
         fs::create_symlink("../../t.vhd", in_work(d, "sub/x.lex"));
       },
       "unit sub/x's token stream sub/x.lex is also unit t's source ../t.vhd"},
      {"another unit's raw stream",
       {"ids.txt", "consts.txt"},
       linked("t.rdr", "s.rdr"),
       "unit s's raw token stream s.rdr is also unit t's raw token stream t.rdr"},
  };
  for (int jobs : {1, 4}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", jobs " + std::to_string(jobs));
      Design d("s.vhd\nt.vhd\n");
      WriteFile(d.root / "t.vhd", "y\n");
      if (c.set_up) c.set_up(d);
      const auto work_before = Snapshot(d.work), parent_before = Snapshot(d.root.path, "work");
      RunResult r = RunProgram(d.work, WithJobs({"vhdlscan", c.tables[0], c.tables[1]}, jobs));
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      // The second role is an input, or another output.
      const bool input = c.err.find("is also the design list") != std::string::npos ||
                         c.err.find("source") != std::string::npos ||
                         c.err.find("is also the last-number file") != std::string::npos;
      EXPECT_EQ(r.err, "vhdlscan: " + c.err + (input ? " [output-is-input]\n" : " [output-is-output]\n"));
      EXPECT_EQ(Snapshot(d.work), work_before);
      EXPECT_EQ(Snapshot(d.root.path, "work"), parent_before);
    }
  }
}

// Streams under names that are not plain files of their own: a second hard
// link is written in place, and so is the file a link leads to; a failing
// unit empties the file its links lead to.  Devices are written as they are,
// the same one for both tables too.
TEST(CommandLine, StreamsUnderLinksAndSecondNames) {
  for (int jobs : {1, 4}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    {
      SCOPED_TRACE("a raw stream with a second hard link");
      Design reference("s.vhd\nt.vhd\n");
      WriteFile(reference.root / "t.vhd", "y\n");
      ASSERT_EQ(RunProgram(reference.work, {"vhdlscan", "ids.txt", "consts.txt"}).status, 0);
      Design d("s.vhd\nt.vhd\n");
      WriteFile(d.root / "t.vhd", "y\n");
      WriteFile(d.work + "/other", "old\n");
      ASSERT_EQ(::link((d.work + "/other").c_str(), (d.work + "/t.rdr").c_str()), 0);
      RunResult r = RunProgram(d.work, WithJobs({"vhdlscan", "ids.txt", "consts.txt"}, jobs));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(WithoutJobsNote(r.err), "");
      EXPECT_EQ(ReadFile(d.work + "/t.rdr"), ReadFile(reference.work + "/t.rdr"));
      EXPECT_TRUE(fs::equivalent(d.work + "/t.rdr", d.work + "/other")) << "no longer one file";
      EXPECT_EQ(fs::hard_link_count(d.work + "/t.rdr"), 2u);
    }
    {
      SCOPED_TRACE("a failing unit whose streams are links");
      Design d("s.vhd\nt.vhd\n");
      fs::create_directory(d.root / "t.vhd");  // can't be read
      fs::create_symlink("gone.txt", d.work + "/t.rdr");
      fs::create_symlink("kept.txt", d.work + "/t.lex");
      WriteFile(d.work + "/kept.txt", "old\n");
      RunResult r = RunProgram(d.work, WithJobs({"vhdlscan", "ids.txt", "consts.txt"}, jobs));
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(WithoutJobsNote(r.err),
                std::string("vhdlscan: cannot read ../t.vhd: ") + strerror(EISDIR) + " [read-failed]\n");
      EXPECT_TRUE(fs::is_symlink(d.work + "/t.rdr"));
      EXPECT_TRUE(fs::is_symlink(d.work + "/t.lex"));
      EXPECT_EQ(ReadFile(d.work + "/gone.txt"), "");
      EXPECT_EQ(ReadFile(d.work + "/kept.txt"), "");
      EXPECT_EQ(d.Listing(), (std::set<std::string>{"design.dgn", "ids.txt", "consts.txt", "s.rdr", "s.lex", "t.rdr",
                                                    "t.lex", "gone.txt", "kept.txt"}));
    }
    {
      SCOPED_TRACE("both tables on /dev/null");
      Design d("s.vhd\nt.vhd\n");
      WriteFile(d.root / "t.vhd", "y\n");
      RunResult r = RunProgram(d.work, WithJobs({"vhdlscan", "/dev/null", "/dev/null"}, jobs));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, kClosing);
      EXPECT_EQ(WithoutJobsNote(r.err), "");
      EXPECT_EQ(d.Listing(), (std::set<std::string>{"design.dgn", "s.rdr", "s.lex", "t.rdr", "t.lex"}));
    }
  }
}

// A chain of `links` symbolic links in `folder`: NAME-1 leads to NAME-2 and
// so on, and the last to `target` (as seen from `folder`).  Its first name.
std::string LinkChain(const std::string &folder, const std::string &name, int links, const std::string &target) {
  auto at = [&](int i) { return name + "-" + std::to_string(i); };
  for (int i = 1; i <= links; ++i) fs::create_symlink(i == links ? target : at(i + 1), folder + "/" + at(i));
  return at(1);
}

// Links are followed as the kernel follows them, up to 40 in a row: a name at
// the end of 39 or 40 of them is the file they lead to, and one of 41 is no
// file the run can read or write.
TEST(CommandLine, LinkChainsEndWhereTheKernelStops) {
  for (int links : {39, 40, 41}) {
    for (int jobs : {1, 4}) {
      const std::string trace = std::to_string(links) + " links, jobs " + std::to_string(jobs);
      {
        SCOPED_TRACE("a table that leads to a source through " + trace);
        Design d("s.vhd\nt.vhd\n");
        WriteFile(d.root / "t.vhd", "y\n");
        fs::create_directory(d.work + "/chain");
        const std::string ids = "chain/" + LinkChain(d.work + "/chain", "i", links, "../../t.vhd");
        const auto work_before = Snapshot(d.work), parent_before = Snapshot(d.root.path, "work");
        RunResult r = RunProgram(d.work, WithJobs({"vhdlscan", ids, "consts.txt"}, jobs));
        EXPECT_EQ(r.status, 1);
        if (links <= 40) {
          EXPECT_EQ(r.out, "");
          EXPECT_EQ(r.err,
                    "vhdlscan: the identifier file " + ids + " is also unit t's source ../t.vhd [output-is-input]\n");
        } else {
          EXPECT_EQ(r.out, "Can not open file: " + ids + "\n");
          EXPECT_EQ(r.err, "vhdlscan: cannot open " + ids + ": " + strerror(ELOOP) + " [cannot-open]\n");
        }
        EXPECT_EQ(Snapshot(d.work), work_before);
        EXPECT_EQ(Snapshot(d.root.path, "work"), parent_before);
      }
      {
        SCOPED_TRACE("a source reached through " + trace);
        Design d("s.vhd\nt.vhd\n");
        fs::create_directory(d.root / "chain");
        WriteFile(d.root / "real.vhd", "y\n");
        // ../t.vhd is the chain's first link.
        fs::create_symlink("chain/" + LinkChain(d.root / "chain", "t", links - 1, "../real.vhd"), d.root / "t.vhd");
        if (links <= 40) {
          const auto parent_before = Snapshot(d.root.path, "work");
          RunResult r = RunProgram(d.work, WithJobs({"vhdlscan", "../real.vhd", "consts.txt"}, jobs));
          EXPECT_EQ(r.status, 1);
          EXPECT_EQ(r.out, "");
          EXPECT_EQ(r.err,
                    "vhdlscan: the identifier file ../real.vhd is also unit t's source ../t.vhd [output-is-input]\n");
          EXPECT_EQ(d.Listing(), std::set<std::string>{"design.dgn"});
          EXPECT_EQ(Snapshot(d.root.path, "work"), parent_before);
        } else {
          // The kernel can't open it: the unit fails as one whose source is
          // missing, after the unit before it.
          RunResult r = RunProgram(d.work, WithJobs({"vhdlscan", "ids.txt", "consts.txt"}, jobs));
          EXPECT_EQ(r.status, 1);
          EXPECT_EQ(r.out, "Can not open input file: ../t.vhd\n");
          EXPECT_EQ(WithoutJobsNote(r.err),
                    std::string("vhdlscan: cannot open ../t.vhd: ") + strerror(ELOOP) +
                        " [cannot-open]\nvhdlscan: note: design.dgn:2: the line reads 't.vhd' [list-line-reads]\n");
          EXPECT_EQ(d.Listing(), (std::set<std::string>{"design.dgn", "ids.txt", "consts.txt", "s.rdr", "s.lex"}));
          EXPECT_EQ(ReadFile(d.root / "real.vhd"), "y\n");
        }
      }
    }
  }
}

// A unit listed twice, under one name or two, writes its streams afresh: no clash.
TEST(CommandLine, UnitListedTwice) {
  for (const char *dgn : {"s.vhd\ns.vhd\n", "s.vhd\n./s.vhd\n"}) {
    SCOPED_TRACE(dgn);
    Design d(dgn);
    RunResult r = RunOneAndMany(d.root.path, {"vhdlscan", "ids.txt", "consts.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kClosing);
  }
  // A source whose path is too long to be looked up, listed twice: the run
  // ends at its first listing, as it does when it is listed once.
  const std::string line = std::string(260, 'z') + ".vhd\n";
  RunResult once, twice;
  for (RunResult *r : {&once, &twice}) {
    Design d(r == &once ? line : line + line);
    *r = RunOneAndMany(d.root.path, {"vhdlscan", "ids.txt", "consts.txt"});
  }
  EXPECT_EQ(once.status, 1);
  EXPECT_EQ(once.out.rfind("Can not open input file: ../zzz", 0), 0u) << once.out;
  EXPECT_EQ(twice.status, once.status);
  EXPECT_EQ(twice.out, once.out);
  // Listed twice, the rest of the line names a missing source twice: both
  // are named before the first unit.
  const std::string missing = "the source ../zzzzz.vhd does not exist (the ";
  const std::string stops = " of 2 listed sources that do not exist: the run stops at the first)";
  EXPECT_EQ(twice.err, "vhdlscan: note: design.dgn:1: " + missing + "1st" + stops + " [sources-missing]\n" +
                           "vhdlscan: note: design.dgn:2: " + missing + "2nd" + stops + " [sources-missing]\n" +
                           once.err);
}

// A unit whose name leads out of the work directory gets a note naming its
// design-list line; it is written all the same.
TEST(CommandLine, StreamsOutsideTheWorkDirectory) {
  // The design in top/d, so that the unit's source, two folders up from the
  // work directory, stays inside the temporary folder.
  TempDir top;
  const std::string root = top / "d", work = root + "/work";
  fs::create_directories(work);
  fs::create_directory(root + "/x");
  fs::create_directory(top / "x");
  WriteFile(work + "/design.dgn", "s.vhd\n../x/e.vhd\n");
  WriteFile(root + "/s.vhd", "x\n");
  WriteFile(top / "x/e.vhd", "e\n");
  RunResult r = RunProgram(work, {"vhdlscan", "ids.txt", "consts.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "vhdlscan: note: design.dgn:2: unit ../x/e writes its streams outside the work directory: ../x/e.rdr, "
            "../x/e.lex [streams-outside-work-dir]\n");
  EXPECT_TRUE(FileExists(root + "/x/e.rdr"));
}

// Standard output carries the run's messages: when they can't be written,
// the run has failed.
TEST(CommandLine, StandardOutputThatCannotBeWritten) {
  if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (std::vector<std::string> args : {std::vector<std::string>{"vhdlscan", "ids.txt", "consts.txt"},
                                        std::vector<std::string>{"vhdlscan", "--version"}}) {
    SCOPED_TRACE(args.back());
    Design d;
    TempDir capture;
    int status = WaitProgram(StartProgram(d.work, args, "/dev/full", capture / "err"));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(ReadFile(capture / "err"),
              "vhdlscan: cannot write standard output: No space left on device [stdout-write-failed]\n");
  }
}

// ---------------------------------------------------------------------------
// A source that can't be opened: the reason, the design-list line, and why
// the name came out as it did.

std::string Cannot(const std::string &path, const char *reason = "No such file or directory") {
  return "vhdlscan: cannot open " + path + ": " + reason + " [cannot-open]\n";
}
std::string Note(const std::string &text, const std::string &id) {
  return "vhdlscan: note: " + text + " [" + id + "]\n";
}
// A note on design-list line `n`.
std::string Note(int n, const std::string &text, const std::string &id) {
  return Note("design.dgn:" + std::to_string(n) + ": " + text, id);
}
// The note on the design-list line; a line that is not NAME.vhd also says
// which unit it names.
std::string Line(int n, const std::string &text) { return Note(n, "the line reads '" + text + "'", "list-line-reads"); }
std::string Line(int n, const std::string &text, const std::string &unit) {
  return Note(n,
              "the line reads '" + text + "', which names the unit '" + unit +
                  "' (a unit name is the line less its last five characters, its line end counted as one)",
              "list-line-reads");
}

TEST(Explanations, SourcesThatCannotBeOpened) {
  struct Case {
    const char *name;
    std::string dgn;
    std::vector<std::string> files;  // besides s.vhd, in the parent
    std::string path, err;
  } cases[] = {
      {"missing", "top.vhd\n", {}, "../top.vhd", Cannot("../top.vhd") + Line(1, "top.vhd")},
      {".vhdl",
       "top.vhdl\n",
       {"top.vhdl"},
       "../top..vhd",
       Cannot("../top..vhd") + Line(1, "top.vhdl", "top.") +
           Note(1, "the line ends in '.vhdl', which is not four characters long as '.vhd' is", "list-ending-length") +
           Note(1,
                "../top.vhdl exists, but sources are read as ../NAME.vhd: rename it ../top.vhd and list it as "
                "'top.vhd'",
                "source-named-otherwise")},
      {"trailing blanks",
       "s.vhd  \n",
       {},
       "../s.v.vhd",
       Cannot("../s.v.vhd") + Line(1, "s.vhd  ", "s.v") +
           Note(1, "the line ends in blanks, and they count among the five characters cut off",
                "list-line-trailing-blanks") +
           Note(1, "../s.vhd exists: list it as the line 's.vhd'", "source-named-otherwise")},
      {"leading blanks",
       "  s.vhd\n",
       {},
       "../  s.vhd",
       Cannot("../  s.vhd") + Line(1, "  s.vhd") +
           Note(1, "the line begins with blanks, and they are part of the unit name", "list-line-leading-blanks") +
           Note(1, "../s.vhd exists: list it as the line 's.vhd'", "source-named-otherwise")},
      {"no final line end",
       "s.vhd",
       {},
       "../.vhd",
       Cannot("../.vhd") + Line(1, "s.vhd", "") +
           Note(1, "the last line of design.dgn has no line end, so the five characters cut off take in the name's own",
                "list-no-final-line-end") +
           Note(1, "../s.vhd exists: list it as the line 's.vhd'", "source-named-otherwise")},
      {"a comment",
       "# the design\n",
       {},
       "../# the de.vhd",
       Cannot("../# the de.vhd") + Line(1, "# the design", "# the de") +
           Note(1, "design.dgn has no comments: a line of five characters or more always names a unit",
                "list-comment")},
      {"a missing folder",
       "lib/pkg.vhd\n",
       {},
       "../lib/pkg.vhd",
       Cannot("../lib/pkg.vhd") + Line(1, "lib/pkg.vhd") +
           Note(1, "the folder ../lib does not exist", "source-folder-missing")},
      {"not readable at all", "d.vhd\n", {"d.vhd/"}, "../d.vhd", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Design d(c.dgn);
    for (const auto &f : c.files) {
      if (f.back() == '/')
        fs::create_directory(d.root / f);
      else
        WriteFile(d.root / f, "");
    }
    RunResult r = RunProgram(d.work, {"vhdlscan", "ids.txt", "consts.txt"});
    if (c.err.empty()) {  // a directory opens; reading it is what fails
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, "vhdlscan: cannot read ../d.vhd: Is a directory [read-failed]\n");
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can not open input file: " + c.path + "\n");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Explanations, StreamsThatCannotBeCreated) {
  Design d("sub/u.vhd\n");
  fs::create_directory(d.root / "sub");
  WriteFile(d.root / "sub/u.vhd", "x\n");
  RunResult r = RunProgram(d.work, {"vhdlscan", "ids.txt", "consts.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Can not open output file: sub/u.rdr\n");
  EXPECT_EQ(r.err, Cannot("sub/u.rdr") + Note("the folder sub does not exist in the work directory: a unit's streams "
                                              "are written to its name there",
                                              "stream-folder-missing"));
  // With the folder there, the unit is scanned.
  fs::create_directory(d.work + "/sub");
  r = RunProgram(d.work, {"vhdlscan", "ids.txt", "consts.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(FileExists(d.work + "/sub/u.lex"));
}

// ---------------------------------------------------------------------------
// Notes on the text of a source: at most one line of each kind, in the order
// of their positions, which count bytes of the text as scanned from 1.

TEST(SourceNotes, OneLineOfEachKind) {
  struct Case {
    const char *name;
    std::string source, err;
  } cases[] = {
      {"clean", "a <= b;\n", ""},
      {"one unknown symbol", "a <= b $ c;\n", "vhdlscan: warning: ../s.vhd:1:8: unknown symbol '$' [unknown-symbol]\n"},
      // One note for one fact: the operators' '?' are no unknown symbols to tell.
      {"VHDL-2008 operators", "x\n  y <= a ?= b;\n  z <= ?? c;\n",
       "vhdlscan: note: ../s.vhd:2:10: '?=' is a VHDL-2008 matching operator (2 such operators in all); this scanner "
       "reads VHDL-93, where '?' is an unknown symbol [vhdl2008-operator]\n"},
      {"a '?' of no operator", "y <= a ? b;\n",
       "vhdlscan: warning: ../s.vhd:1:8: unknown symbol '?'; '?', '?\?' and '?=' are VHDL-2008, and this scanner "
       "reads VHDL-93 [unknown-symbol]\n"},
      {"a control byte", "a\x01 b\n", "vhdlscan: warning: ../s.vhd:1:2: unknown symbol '\\x01' [unknown-symbol]\n"},
      {"a byte-order mark",
       "\xEF\xBB\xBF"
       "entity e is end;\n",
       "vhdlscan: note: ../s.vhd:1:1: a UTF-8 byte-order mark; its three bytes are scanned as unknown symbols "
       "[source-utf8-bom]\n"
       "vhdlscan: warning: ../s.vhd:1:1: unknown symbol '\\xEF' (3 unknown symbols in all) [unknown-symbol]\n"},
      {"CR line ends", "a\rb\rc\r",
       "vhdlscan: warning: ../s.vhd:1:2: 3 CR bytes without a following LF dropped: lines that end in CR alone run "
       "together [lone-cr]\n"},
      {"CR LF line ends are no news", "a\r\nb\r\n", ""},
      {"a Ctrl-Z in mid-file",
       "a\nb\x1a"
       "c\nd\n",
       "vhdlscan: warning: ../s.vhd:2:2: a Ctrl-Z ends the text here; the 4 bytes after it are ignored "
       "[text-after-ctrl-z]\n"},
      {"a Ctrl-Z at the very end is no news", "a\n\x1a", ""},
      {"NUL bytes", std::string("s <= \"a\0b\";\n-- \0\n", 17),
       "vhdlscan: note: ../s.vhd:1:8: 2 NUL bytes [nul-bytes]\n"},
      {"in order of position",
       "a\rb\nc ! d\x1a"
       "e\n",
       "vhdlscan: warning: ../s.vhd:1:2: 1 CR byte without a following LF dropped: lines that end in CR alone run "
       "together [lone-cr]\n"
       "vhdlscan: warning: ../s.vhd:2:3: unknown symbol '!' [unknown-symbol]\n"
       "vhdlscan: warning: ../s.vhd:2:6: a Ctrl-Z ends the text here; the 2 bytes after it are ignored "
       "[text-after-ctrl-z]\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Design d("s.vhd\n", c.source);
    RunResult r = RunOneAndMany(d.root.path, {"vhdlscan", "ids.txt", "consts.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kClosing);
    EXPECT_EQ(r.err, c.err);
  }
}

// Notes come with their unit, after the skipped-line warnings of the lines before it.
TEST(SourceNotes, InTheOrderOfTheDesignList) {
  TempDir root;
  fs::create_directory(root / "work");
  WriteFile(root / "work/design.dgn", "a.vhd\nab\nb.vhd\n");
  WriteFile(root / "a.vhd", "x ! y\n");
  WriteFile(root / "b.vhd", "z $\n");
  RunResult r = RunOneAndMany(root.path, {"vhdlscan", "ids.txt", "consts.txt"});
  EXPECT_EQ(r.err,
            "vhdlscan: warning: ../a.vhd:1:3: unknown symbol '!' [unknown-symbol]\n"
            "vhdlscan: warning: design.dgn:2: too short to name a unit, skipped [list-line-too-short]\n"
            "vhdlscan: warning: ../b.vhd:1:3: unknown symbol '$' [unknown-symbol]\n");
}

// ---------------------------------------------------------------------------
// The notes on pragma regions, on sources that are not what the scanner
// reads, and on the design list: each row a small layout, run with one
// thread and with four.  Each checks the notes, and every other output
// (standard output, exit status, each unit's streams, both tables) against
// the independent models of fuzz/common: the notes change none of them.

struct NoteCase {
  const char *name;
  std::string dgn;
  std::vector<std::pair<std::string, std::string>> sources;  // path in the parent less ".vhd", and text
  std::string err;
  std::vector<std::pair<std::string, std::string>> work_files = {};  // beside design.dgn
};

// A unit name as a path from the parent: "./top" is "top".
std::string Plain(std::string unit) {
  while (unit.rfind("./", 0) == 0) unit.erase(0, 2);
  return unit;
}

// What the models make of a layout.
struct ModelRun {
  int status = 0;
  std::string out = kClosing;
  std::map<std::string, std::string> streams;  // file name in the work directory, LF text
  RegistryModel registry;
};

ModelRun Model(const NoteCase &c) {
  ModelRun m;
  m.registry.Predefine();
  std::map<std::string, std::string> sources(c.sources.begin(), c.sources.end());
  const std::string dgn = TextRead(c.dgn);
  for (std::string_view piece : Pieces(dgn, 256)) {
    std::string_view line = CText(piece);
    if (line.size() < 5) continue;
    const std::string unit(line.substr(0, line.size() - 5));
    const std::string path = "../" + unit + ".vhd";
    auto source = sources.find(Plain(unit));
    if (path.size() >= 256 || source == sources.end()) {
      m.status = 1;
      m.out = "Can not open input file: " + path + "\n";
      break;
    }
    const std::string rdr = ReferenceScan(TextRead(source->second) + "\n", unit + ".vhd", m.registry);
    m.streams[Plain(unit) + ".rdr"] = rdr;
    m.streams[Plain(unit) + ".lex"] = FilterModel(rdr);
  }
  return m;
}

void CheckNotes(const NoteCase &c) {
  SCOPED_TRACE(c.name);
  TempDir root;
  const std::string work = root / "work";
  fs::create_directory(work);
  WriteFile(work + "/design.dgn", c.dgn);
  for (const auto &[unit, text] : c.sources) {
    fs::create_directories(fs::path(root / unit).parent_path());
    WriteFile(root / (unit + ".vhd"), text);
  }
  for (const auto &[name, text] : c.work_files) WriteFile(work + "/" + name, text);
  RunResult r = RunOneAndMany(root.path, {"vhdlscan", "ids.txt", "consts.txt"});
  EXPECT_EQ(r.err, c.err);

  const ModelRun m = Model(c);
  EXPECT_EQ(r.status, m.status);
  EXPECT_EQ(r.out, m.out);
  for (const auto &[name, text] : m.streams) EXPECT_TRUE(ReadFile(work + "/" + name) == TextWrite(text)) << name;
  EXPECT_TRUE(ReadFile(work + "/ids.txt") == TextWrite(m.registry.idfile())) << "ids.txt";
  CheckConstantFile(TextRead(ReadFile(work + "/consts.txt")), m.registry.records(), "consts.txt");
}

const char kWarnAt[] = "vhdlscan: warning: ../s.vhd:";
const char kNoteAt[] = "vhdlscan: note: ../s.vhd:";

std::string Warning(const std::string &at, const std::string &text, const std::string &id) {
  return kWarnAt + at + ": " + text + " [" + id + "]\n";
}
std::string NoteAt(const std::string &at, const std::string &text, const std::string &id) {
  return kNoteAt + at + ": " + text + " [" + id + "]\n";
}

// A near miss, as the note tells it for an opening and a closing one.
std::string OpensNone(const std::string &at, const std::string &comment, const std::string &count = "") {
  return NoteAt(at,
                "'" + comment + "' opens no translate-off region, so the lines after it stay in s.lex" + count +
                    ": only a pragma comment holding 'synopsys' and 'translate_off', or 'vorum_t_off', in lower "
                    "case opens one",
                "pragma-other-tool");
}
std::string ClosesNone(const std::string &at, const std::string &comment) {
  return NoteAt(at,
                "'" + comment +
                    "' closes no translate-off region: only a pragma comment holding 'synopsys' and "
                    "'translate_on', or 'vorum_t_on', in lower case closes one",
                "pragma-other-tool");
}

TEST(PragmaNotes, CommentsThatReadLikeAPragma) {
  const NoteCase cases[] = {
      {"pragma translate_off",
       "s.vhd\n",
       {{"s", "a\n-- pragma translate_off\nb\n"}},
       OpensNone("2:1", "-- pragma translate_off")},
      {"synthesis translate_on, an ordinary comment",
       "s.vhd\n",
       {{"s", "a\n  b; --synthesis translate_on\n"}},
       ClosesNone("2:6", "--synthesis translate_on")},
      {"the tools' words and the bare directives",
       "s.vhd\n",
       {{"s",
         "-- rtl_synthesis off\n-- altera translate_off\n-- xilinx translate_on\n-- translate_off\n"
         "-- synopsys synthesis_off\n-- pragma synthesis_on\n-- SYNTHESIS OFF\n"}},
       OpensNone("1:1", "-- rtl_synthesis off", " (7 such comments in all)")},
      {"another case",
       "s.vhd\n",
       {{"s", "-- SYNOPSYS TRANSLATE_OFF\n--\tVorum_T_Off\n"}},
       OpensNone("1:1", "-- SYNOPSYS TRANSLATE_OFF", " (2 such comments in all)")},
      {"the words that act, in no pragma comment",
       "s.vhd\n",
       {{"s", "a\n--- synopsys translate_off\nb\n---vorum_t_on\n"}},
       NoteAt("2:1",
              "'--- synopsys translate_off' is no pragma comment, so it opens no translate-off region (2 such "
              "comments in all): only blanks may stand between '--' and the pragma word (synopsys, pragma or "
              "vorum)",
              "pragma-in-plain-comment")},
      {"a long comment is cut",
       "s.vhd\n",
       {{"s", "-- pragma translate_off: the testbench only, not for synthesis, keep it\n"}},
       OpensNone("1:1", "-- pragma translate_off: the testbench only, not...")},
      {"comments that read otherwise",
       "s.vhd\n",
       {{"s",
         "-- translation of the bus\n-- synthesis_offset\n-- pragma rom_style block\n-- translate_offx\n"
         "-- synopsys translate_off\n-- synopsys translate_on\n-- vorum_t_off x\n-- vorum_t_on\n"
         "-- pragma synopsys translate_off\n-- pragma synopsys translate_on\n"}},
       ""},
  };
  for (const auto &c : cases) CheckNotes(c);
}

TEST(PragmaNotes, Regions) {
  const std::string kSynopsysCloses = "(only a pragma comment holding 'synopsys' and 'translate_on' closes it)";
  const NoteCase cases[] = {
      {"a region that no line closes",
       "s.vhd\n",
       {{"s", "a\n  -- synopsys translate_off\nb\nc\n"}},
       Warning("2:3",
               "'-- synopsys translate_off' opens a translate-off region that no line closes: the rest of "
               "s.vhd is left out of s.lex " +
                   kSynopsysCloses,
               "translate-off-unclosed")},
      {"a vorum region that no line closes",
       "s.vhd\n",
       {{"s", "a -- vorum_t_off\nb\n"}},
       Warning("1:3",
               "'-- vorum_t_off' opens a translate-off region that no line closes: the rest of s.vhd is left "
               "out of s.lex (only a pragma comment holding 'vorum_t_on' closes it)",
               "translate-off-unclosed")},
      {"closing pragmas with none open",
       "s.vhd\n",
       {{"s", "-- synopsys translate_on\na\n-- vorum_t_off\n-- vorum_t_on\n-- vorum_t_on\n"}},
       NoteAt("1:1",
              "'-- synopsys translate_on' closes no translate-off region (2 such comments in all): none is "
              "open",
              "translate-on-without-region")},
      {"an opening pragma inside a region, and one of the other kind",
       "s.vhd\n",
       {{"s", "-- vorum_t_off\n-- vorum_t_off\n-- synopsys translate_off\n-- vorum_t_on\n"}},
       NoteAt("2:1",
              "'-- vorum_t_off' has no effect inside the translate-off region opened at 1:1 (2 such comments "
              "in all): regions do not nest, and the first closing pragma of their kind ends them",
              "translate-off-nested")},
      {"a unit's region ends with the unit",
       "s.vhd\nt.vhd\n",
       {{"s", "-- synopsys translate_off\n"}, {"t", "-- synopsys translate_on\n"}},
       Warning("1:1",
               "'-- synopsys translate_off' opens a translate-off region that no line closes: the rest of "
               "s.vhd is left out of s.lex " +
                   kSynopsysCloses,
               "translate-off-unclosed") +
           "vhdlscan: note: ../t.vhd:1:1: '-- synopsys translate_on' closes no translate-off region: none is open "
           "[translate-on-without-region]\n"},
      // A line too long to be tested whole, which holds pragma words: where
      // its pieces begin depends on the lexem number's digits, so nothing
      // is told of the regions.
      {"a long line with pragma words",
       "s.vhd\n",
       {{"s", "-- synopsys translate_off\nx <= \"" + std::string(16400, 'a') + "#vorum_t_on" + std::string(16400, 'b') +
                  "\";\n"}},
       ""},
      {"a long line without them",
       "s.vhd\n",
       {{"s", "-- synopsys translate_off\nx <= \"" + std::string(40000, '#') + "\";\n"}},
       Warning("1:1",
               "'-- synopsys translate_off' opens a translate-off region that no line closes: the rest of "
               "s.vhd is left out of s.lex " +
                   kSynopsysCloses,
               "translate-off-unclosed")},
  };
  for (const auto &c : cases) CheckNotes(c);
}

// A unit name that holds the pragma words: every line mark of the unit holds
// it, and acts as the pragma does.  The source's own regions are not told.
TEST(PragmaNotes, UnitNamesThatActAsPragmas) {
  const std::string kRegion = "a\n-- synopsys translate_off\nb\n-- synopsys translate_on\nc\n";
  const NoteCase cases[] = {
      {"a name that opens",
       "a_vorum_t_off.vhd\n",
       {{"a_vorum_t_off", "a\n-- vorum_t_off\nb\n"}},
       "vhdlscan: warning: design.dgn:1: the unit name a_vorum_t_off holds 'vorum_t_off', and so does each of its "
       "line marks: the first opens a translate-off region, and a_vorum_t_off.lex leaves out the unit from its first "
       "line end on [unit-name-pragma]\n"},
      {"a name that opens the synopsys kind",
       "x.vhd\nsynopsys_translate_off.vhd\n",
       {{"x", "y\n"}, {"synopsys_translate_off", kRegion}},
       "vhdlscan: warning: design.dgn:2: the unit name synopsys_translate_off holds 'synopsys' and 'translate_off', "
       "and so does each of its line marks: the first opens a translate-off region, and synopsys_translate_off.lex "
       "leaves out the unit from its first line end on [unit-name-pragma]\n"},
      {"a name that opens and closes",
       "vorum_t_off_vorum_t_on.vhd\n",
       {{"vorum_t_off_vorum_t_on", "a\nb\nc\nd\n"}},
       "vhdlscan: warning: design.dgn:1: the unit name vorum_t_off_vorum_t_on holds 'vorum_t_off' and "
       "'vorum_t_on', and so does each of its line marks: they open and close translate-off regions in turn, and "
       "vorum_t_off_vorum_t_on.lex leaves out every other line of the unit [unit-name-pragma]\n"},
      {"a name that closes",
       "synopsys_translate_on.vhd\n",
       {{"synopsys_translate_on", kRegion}},
       "vhdlscan: warning: design.dgn:1: the unit name synopsys_translate_on holds 'synopsys' and 'translate_on', "
       "and so does each of its line marks: each closes the translate-off region open before it, so a region that a "
       "pragma comment opens ends at the next line end [unit-name-pragma]\n"},
      {"a name that opens, and a text that leaves a region open",
       "synopsys_translate_off.vhd\n",
       {{"synopsys_translate_off", "a\n-- synopsys translate_off\nb\n"}},
       "vhdlscan: warning: design.dgn:1: the unit name synopsys_translate_off holds 'synopsys' and 'translate_off', "
       "and so does each of its line marks: the first opens a translate-off region, and synopsys_translate_off.lex "
       "leaves out the unit from its first line end on [unit-name-pragma]\n"},
      {"a name with one word alone", "synopsys.vhd\n", {{"synopsys", kRegion}}, ""},
  };
  for (const auto &c : cases) CheckNotes(c);
}

TEST(SourceNotes, EncodingsTheScannerDoesNotRead) {
  const std::string kUtf16 = "vhdlscan: warning: ../s.vhd:1:1: the text ";
  const std::string kConvert =
      "; this scanner reads 8-bit text (ASCII, Latin-1, UTF-8): convert the source, as with "
      "iconv -f ";
  const NoteCase cases[] = {
      {"UTF-16, little-endian, with a byte-order mark",
       "s.vhd\n",
       {{"s", std::string("\xFF\xFE"
                          "a\0b\0\n\0",
                          8)}},
       kUtf16 + "is UTF-16, little-endian, with a byte-order mark" + kConvert + "UTF-16 -t UTF-8 [source-utf16]\n" +
           Warning("1:1", "unknown symbol '\\xFF' (5 unknown symbols in all)", "unknown-symbol") +
           NoteAt("1:4", "3 NUL bytes", "nul-bytes")},
      {"UTF-16, little-endian, without one",
       "s.vhd\n",
       {{"s", std::string("a\0b\0\n\0", 6)}},
       kUtf16 + "looks like UTF-16, little-endian, without a byte-order mark" + kConvert +
           "UTF-16LE -t UTF-8 [source-utf16]\n" +
           Warning("1:2", "unknown symbol '\\x00' (3 unknown symbols in all)", "unknown-symbol") +
           NoteAt("1:2", "3 NUL bytes", "nul-bytes")},
      {"UTF-16, big-endian, with a byte-order mark",
       "s.vhd\n",
       {{"s", std::string("\xFE\xFF\0a\0b\0\n", 8)}},
       kUtf16 + "is UTF-16, big-endian, with a byte-order mark" + kConvert + "UTF-16 -t UTF-8 [source-utf16]\n" +
           Warning("1:1", "unknown symbol '\\xFE' (5 unknown symbols in all)", "unknown-symbol") +
           NoteAt("1:3", "3 NUL bytes", "nul-bytes")},
      {"UTF-16, big-endian, without one, CR LF line ends",
       "s.vhd\n",
       {{"s", std::string("\0l\0i\0b\0\r\0\n\0x\0\r\0\n", 16)}},
       kUtf16 + "looks like UTF-16, big-endian, without a byte-order mark" + kConvert +
           "UTF-16BE -t UTF-8 [source-utf16]\n" +
           Warning("1:1", "unknown symbol '\\x00' (8 unknown symbols in all)", "unknown-symbol") +
           NoteAt("1:1", "8 NUL bytes", "nul-bytes") +
           Warning("1:8", "2 CR bytes without a following LF dropped: lines that end in CR alone run together",
                   "lone-cr")},
      {"UTF-32, little-endian, with a byte-order mark",
       "s.vhd\n",
       {{"s", std::string("\xFF\xFE\0\0a\0\0\0\n\0\0\0", 12)}},
       kUtf16 + "is UTF-32, little-endian, with a byte-order mark" + kConvert + "UTF-32 -t UTF-8 [source-utf32]\n" +
           Warning("1:1", "unknown symbol '\\xFF' (10 unknown symbols in all)", "unknown-symbol") +
           NoteAt("1:3", "8 NUL bytes", "nul-bytes")},
      {"UTF-32, big-endian, without one",
       "s.vhd\n",
       {{"s", std::string("\0\0\0a\0\0\0b\0\0\0\n", 12)}},
       kUtf16 + "looks like UTF-32, big-endian, without a byte-order mark" + kConvert +
           "UTF-32BE -t UTF-8 [source-utf32]\n" +
           Warning("1:1", "unknown symbol '\\x00' (9 unknown symbols in all)", "unknown-symbol") +
           NoteAt("1:1", "9 NUL bytes", "nul-bytes")},
      {"8-bit text with a NUL early on is no UTF-16",
       "s.vhd\n",
       {{"s", std::string("a\0;\n", 4)}},
       Warning("1:2", "unknown symbol '\\x00'", "unknown-symbol") + NoteAt("1:2", "1 NUL byte", "nul-bytes")},
  };
  for (const auto &c : cases) CheckNotes(c);
}

TEST(SourceNotes, NewerVhdl) {
  const std::string kReads = "; this scanner reads VHDL-93, where ";
  const std::string kBitString = " is a VHDL-2008 bit-string literal";
  const std::string kPad(16382, ';');  // the first read of the text ends after these
  const NoteCase cases[] = {
      {"a block comment",
       "s.vhd\n",
       {{"s", "a <= b;\n  /* the\n  words */ c;\n"}},
       NoteAt("2:3",
              "'/*' begins a VHDL-2008 block comment" + kReads +
                  "it is '/' and '*', and the comment's words are scanned as code",
              "vhdl2008-block-comment")},
      {"a block comment that begins '/**'",
       "s.vhd\n",
       {{"s", "x /** y **/ /*z*/\n"}},
       NoteAt("1:3",
              "'/*' begins a VHDL-2008 block comment (2 block comments in all)" + kReads +
                  "it is '/' and '*', and the comment's words are scanned as code",
              "vhdl2008-block-comment")},
      {"the condition operator first",
       "s.vhd\n",
       {{"s", "if ?? c then x := a ?/= b ?<= d; end if;\n"}},
       NoteAt(
           "1:4",
           "'?\?' is the VHDL-2008 condition operator (3 such operators in all)" + kReads + "'?' is an unknown symbol",
           "vhdl2008-operator")},
      // The '?' before "=>", "<>", or "/" and no "=", begins no operator: it
      // is an unknown symbol, with the hint.
      {"a '?' before a longer symbol",
       "s.vhd\n",
       {{"s", "a ?=> b ?<> c ?/ d ?/* e\n"}},
       Warning("1:3",
               "unknown symbol '?' (4 unknown symbols in all); '?', '?\?' and '?=' are VHDL-2008, and this scanner "
               "reads VHDL-93",
               "unknown-symbol") +
           NoteAt("1:21",
                  "'/*' begins a VHDL-2008 block comment" + kReads +
                      "it is '/' and '*', and the comment's words are scanned as code",
                  "vhdl2008-block-comment")},
      {"operators in a row",
       "s.vhd\n",
       {{"s", "a ?<?>=??\?/=\n"}},
       NoteAt("1:3",
              "'?<' is a VHDL-2008 matching operator (4 such operators in all)" + kReads + "'?' is an unknown symbol",
              "vhdl2008-operator")},
      // The second '?' of a "??" begins nothing, whatever follows it: the
      // third of "???" is an unknown symbol, the second of "??=>" is not.
      {"the second '?' of a condition operator",
       "s.vhd\n",
       {{"s", "x ??? y ?\?=> z\n"}},
       NoteAt(
           "1:3",
           "'?\?' is the VHDL-2008 condition operator (2 such operators in all)" + kReads + "'?' is an unknown symbol",
           "vhdl2008-operator") +
           Warning("1:5", "unknown symbol '?'", "unknown-symbol")},
      {"an external name",
       "s.vhd\n",
       {{"s", "alias x is <<signal .tb.dut.x : bit>>;\n"}},
       NoteAt("1:12", "'<<' begins a VHDL-2008 external name" + kReads + "it is '<' and '<'",
              "vhdl2008-external-name")},
      {"bit strings with a size, U, S or D, or other digits",
       "s.vhd\n",
       {{"s", "x <= 12UX\"F0\" & 8b\"1010_1010\" & SX\"F\" & d\"12\" & X\"ZZ\" & B\"\";\n"}},
       NoteAt("1:6", "'12UX\"F0\"'" + kBitString + " (6 such literals in all)" + kReads + "it is several tokens",
              "vhdl2008-bit-string")},
      // Only the last is one, its size apart.
      {"what is no VHDL-2008 bit string",
       "s.vhd\n",
       {{"s", "x <= o\"89\" & d\"1A\" & x\"FF\" & B \"1\" & UX \"1\" & 10ns & abc\"1\" & 12 UX\"1\";\n"}},
       NoteAt("1:66", "'UX\"1\"'" + kBitString + kReads + "it is several tokens", "vhdl2008-bit-string")},
      {"a tool directive",
       "s.vhd\n",
       {{"s", "`if VENDOR = \"x\" then\n` protect\n"}},
       Warning("1:1", "unknown symbol '`' (2 unknown symbols in all)", "unknown-symbol") +
           NoteAt("1:1", "'`if' is a tool directive of VHDL-2008 and later" + kReads + "'`' is an unknown symbol",
                  "vhdl2008-tool-directive")},
      // The byte after a match decides some of them: across the end of a
      // read of the text as well.
      {"at the end of the first read",
       "s.vhd\n",
       {{"s", kPad + "/*\n" + kPad + "<<\n" + kPad + "UX\"1\"\n"}},
       NoteAt("1:16383",
              "'/*' begins a VHDL-2008 block comment" + kReads +
                  "it is '/' and '*', and the comment's words are scanned as code",
              "vhdl2008-block-comment") +
           NoteAt("2:16383", "'<<' begins a VHDL-2008 external name" + kReads + "it is '<' and '<'",
                  "vhdl2008-external-name") +
           NoteAt("3:16383", "'UX\"1\"'" + kBitString + kReads + "it is several tokens", "vhdl2008-bit-string")},
  };
  for (const auto &c : cases) CheckNotes(c);
}

TEST(DesignListNotes, UnitsListedAgain) {
  const NoteCase cases[] = {
      {"twice",
       "s.vhd\nt.vhd\ns.vhd\n",
       {{"s", "a\n"}, {"t", "b\n"}},
       "vhdlscan: note: design.dgn:3: unit s is listed again: its source ../s.vhd is scanned again, and s.rdr and "
       "s.lex are written afresh [unit-listed-again]\n"
       "vhdlscan: note: design.dgn:1: unit s is first listed here [unit-listed-again]\n"},
      {"three times, spelt two ways",
       "s.vhd\n./s.vhd\ns.vhd\n",
       {{"s", "a\n"}},
       "vhdlscan: note: design.dgn:2: unit ./s is listed again: its source .././s.vhd is scanned again, and ./s.rdr "
       "and ./s.lex are written afresh [unit-listed-again]\n"
       "vhdlscan: note: design.dgn:1: unit s is first listed here [unit-listed-again]\n"
       "vhdlscan: note: design.dgn:3: unit s is listed again, for the 3rd time: its source ../s.vhd is scanned "
       "again, and s.rdr and s.lex are written afresh [unit-listed-again]\n"
       "vhdlscan: note: design.dgn:1: unit s is first listed here [unit-listed-again]\n"},
  };
  for (const auto &c : cases) CheckNotes(c);
}

TEST(DesignListNotes, TheSourceThatWasMeant) {
  auto missing = [](const std::string &unit, const std::string &line) {
    return Cannot("../" + unit + ".vhd") + Line(1, line);
  };
  const NoteCase cases[] = {
      {"another case",
       "Top.vhd\n",
       {{"top", "a\n"}},
       missing("Top", "Top.vhd") +
           Note(1, "../top.vhd exists: names are matched in their exact letter case; list it as 'top.vhd'",
                "source-letter-case")},
      {"another case in a folder",
       "lib/PKG.vhd\n",
       {{"lib/pkg", "a\n"}},
       missing("lib/PKG", "lib/PKG.vhd") +
           Note(1, "../lib/pkg.vhd exists: names are matched in their exact letter case; list it as 'lib/pkg.vhd'",
                "source-letter-case")},
      {"a near name",
       "aluu.vhd\n",
       {{"alu", "a\n"}, {"top", "b\n"}},
       missing("aluu", "aluu.vhd") + Note(1,
                                          "../alu.vhd exists, a near name: list it as 'alu.vhd' if it is the one "
                                          "meant",
                                          "source-near-name")},
      {"two edits for a longer name",
       "registr_file.vhd\n",
       {{"register_file", "a\n"}},
       missing("registr_file", "registr_file.vhd") +
           Note(1, "../register_file.vhd exists, a near name: list it as 'register_file.vhd' if it is the one meant",
                "source-near-name")},
      {"one edit from a name of 5 characters",
       "adder.vhd\n",
       {{"addxr", "a\n"}},
       missing("adder", "adder.vhd") +
           Note(1, "../addxr.vhd exists, a near name: list it as 'addxr.vhd' if it is the one meant",
                "source-near-name")},
      {"two edits are too far for a name of 5 characters",
       "adder.vhd\n",
       {{"axxer", "a\n"}},
       missing("adder", "adder.vhd")},
      {"two edits from a name of 6 characters",
       "shifts.vhd\n",
       {{"shxxts", "a\n"}},
       missing("shifts", "shifts.vhd") +
           Note(1, "../shxxts.vhd exists, a near name: list it as 'shxxts.vhd' if it is the one meant",
                "source-near-name")},
      {"three edits are too far for a name of 6 characters",
       "shifts.vhd\n",
       {{"sxxxts", "a\n"}},
       missing("shifts", "shifts.vhd")},
      {"numbered units are no near names",
       "reg3.vhd\n",
       {{"reg1", "a\n"}, {"reg2", "b\n"}},
       missing("reg3", "reg3.vhd")},
      {"too far", "alpha.vhd\n", {{"beta", "a\n"}}, missing("alpha", "alpha.vhd")},
      {"beside design.dgn",
       "top.vhd\n",
       {},
       missing("top", "top.vhd") +
           Note(1,
                "top.vhd lies in the work directory, beside design.dgn: sources are read from the folder above it, "
                "as ../top.vhd",
                "source-in-work-dir"),
       {{"top.vhd", "a\n"}}},
      {"a Windows path",
       "C:\\src\\top.vhd\n",
       {},
       missing("C:\\src\\top", "C:\\src\\top.vhd") +
           Note(1,
                "the line is an absolute path, but a source is always read as ../NAME.vhd, from the folder above "
                "the work directory",
                "list-absolute-path")},
  };
  for (const auto &c : cases) CheckNotes(c);
}

// An absolute path to a source in the design's folder: the note says how to
// list it.
TEST(DesignListNotes, AbsolutePaths) {
  TempDir root;
  const std::string work = root / "work";
  fs::create_directory(work);
  WriteFile(root / "top.vhd", "a\n");
  const std::string real = fs::canonical(root.path).string() + "/top.vhd";
  WriteFile(work + "/design.dgn", real + "\n");
  const std::string unit = real.substr(0, real.size() - 4);
  for (int jobs : {1, 4}) {
    SCOPED_TRACE(jobs);
    RunResult r = RunProgram(work, WithJobs({"vhdlscan", "ids.txt", "consts.txt"}, jobs));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can not open input file: ../" + unit + ".vhd\n");
    EXPECT_EQ(WithoutJobsNote(r.err),
              "vhdlscan: note: design.dgn:1: unit " + unit + " writes its streams outside the work directory: " + unit +
                  ".rdr, " + unit + ".lex [streams-outside-work-dir]\n" + Cannot("../" + unit + ".vhd") +
                  Line(1, real) +
                  Note(1,
                       "the line is an absolute path, but a source is always read as ../NAME.vhd, from the "
                       "folder above the work directory: list it as 'top.vhd'",
                       "list-absolute-path"));
  }
}

}  // namespace
