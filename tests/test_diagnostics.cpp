// What the program tells a user, beyond the specified messages: the command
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
#include <set>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

const char kClosing[] = "Lexical scanner passed input files.\n";
const char kHint[] = "vhdlscan: note: 'vhdlscan --help' lists the options\n";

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
         " is more than the 1 unit of the design list can use: the run uses 1\n";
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
       "vhdlscan: unknown option '-v'\n" + std::string(kHint),
       {}},
      {"an unknown long option",
       {"--verbose", "ids.txt", "consts.txt"},
       nullptr,
       1,
       "",
       "vhdlscan: unknown option '--verbose'\n" + std::string(kHint),
       {}},
      {"an unknown option between the names",
       {"ids.txt", "-x", "consts.txt"},
       nullptr,
       1,
       "",
       "vhdlscan: unknown option '-x'\n" + std::string(kHint),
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
       "vhdlscan: --jobs takes a number of threads, 1 or more\n" + std::string(kHint),
       {}},
      {"--jobs without a number",
       {"ids.txt", "consts.txt", "--jobs"},
       nullptr,
       0,
       kClosing,
       "vhdlscan: warning: the arguments after the two file names are ignored: '--jobs'\n",
       kRunFiles},
      {"-j at the end",
       {"-j"},
       nullptr,
       1,
       "",
       "vhdlscan: -j takes a number of threads, 1 or more\n" + std::string(kHint),
       {}},
      {"-jx",
       {"-jx", "ids.txt", "consts.txt"},
       nullptr,
       1,
       "",
       "vhdlscan: --jobs takes a number of threads, 1 or more: '-jx'\n" + std::string(kHint),
       {}},
      {"one name and an option",
       {"--jobs", "2", "ids.txt"},
       nullptr,
       1,
       "Usage:\nvhdlscan <id file name> <constant file name>\n",
       "vhdlscan: missing the name of the constant file, after the identifier file 'ids.txt'\n",
       {}},
      {"arguments after the names",
       {"ids.txt", "consts.txt", "x", "-y"},
       nullptr,
       0,
       kClosing,
       "vhdlscan: warning: the arguments after the two file names are ignored: 'x' '-y'\n",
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
    EXPECT_EQ(r.out.rfind("Usage: ./bin/vhdlscan [--jobs N] IDFILE CONSFILE\n", 0), 0u) << r.out;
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
      EXPECT_EQ(r.err, "vhdlscan: " + c.err + "\n");
      EXPECT_EQ(Snapshot(d.work), work_before);
      EXPECT_EQ(Snapshot(d.root.path, "work"), parent_before);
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
}

// A unit whose name leads out of the work directory gets a note naming its
// design-list line; it is written all the same.
TEST(CommandLine, StreamsOutsideTheWorkDirectory) {
  Design d("s.vhd\n../x/e.vhd\n");
  fs::create_directory(d.root / "x");
  fs::create_directory(d.root.path + "/../x");
  WriteFile(d.root.path + "/../x/e.vhd", "e\n");
  RunResult r = RunProgram(d.work, {"vhdlscan", "ids.txt", "consts.txt"});
  fs::remove_all(d.root.path + "/../x");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "vhdlscan: note: design.dgn:2: unit ../x/e writes its streams outside the work directory: ../x/e.rdr, "
            "../x/e.lex\n");
  EXPECT_TRUE(FileExists(d.root / "x/e.rdr"));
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
    EXPECT_EQ(ReadFile(capture / "err"), "vhdlscan: cannot write standard output: No space left on device\n");
  }
}

// ---------------------------------------------------------------------------
// A source that can't be opened: the reason, the design-list line, and why
// the name came out as it did.

std::string Cannot(const std::string &path, const char *reason = "No such file or directory") {
  return "vhdlscan: cannot open " + path + ": " + reason + "\n";
}
// The note on the design-list line; a line that is not NAME.vhd also says
// which unit it names.
std::string Line(int n, const std::string &text) {
  return "vhdlscan: note: design.dgn line " + std::to_string(n) + " reads '" + text + "'\n";
}
std::string Line(int n, const std::string &text, const std::string &unit) {
  return "vhdlscan: note: design.dgn line " + std::to_string(n) + " reads '" + text + "', which names the unit '" +
         unit + "' (a unit name is the line less its last five characters, its line end counted as one)\n";
}
std::string Note(const std::string &text) { return "vhdlscan: note: " + text + "\n"; }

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
           Note("the line ends in '.vhdl', which is not four characters long as '.vhd' is") +
           Note("../top.vhdl exists, but sources are read as ../NAME.vhd: rename it ../top.vhd and list it as "
                "'top.vhd'")},
      {"trailing blanks",
       "s.vhd  \n",
       {},
       "../s.v.vhd",
       Cannot("../s.v.vhd") + Line(1, "s.vhd  ", "s.v") +
           Note("the line ends in blanks, and they count among the five characters cut off") +
           Note("../s.vhd exists: list it as the line 's.vhd'")},
      {"leading blanks",
       "  s.vhd\n",
       {},
       "../  s.vhd",
       Cannot("../  s.vhd") + Line(1, "  s.vhd") +
           Note("the line begins with blanks, and they are part of the unit name") +
           Note("../s.vhd exists: list it as the line 's.vhd'")},
      {"no final line end",
       "s.vhd",
       {},
       "../.vhd",
       Cannot("../.vhd") + Line(1, "s.vhd", "") +
           Note("the last line of design.dgn has no line end, so the five characters cut off take in the name's own") +
           Note("../s.vhd exists: list it as the line 's.vhd'")},
      {"a comment",
       "# the design\n",
       {},
       "../# the de.vhd",
       Cannot("../# the de.vhd") + Line(1, "# the design", "# the de") +
           Note("design.dgn has no comments: a line of five characters or more always names a unit")},
      {"a missing folder",
       "lib/pkg.vhd\n",
       {},
       "../lib/pkg.vhd",
       Cannot("../lib/pkg.vhd") + Line(1, "lib/pkg.vhd") + Note("the folder ../lib does not exist")},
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
      EXPECT_EQ(r.err, "vhdlscan: cannot read ../d.vhd: Is a directory\n");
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
                                              "are written to its name there"));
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
      {"one unknown symbol", "a <= b $ c;\n", "vhdlscan: warning: ../s.vhd:1:8: unknown symbol '$'\n"},
      {"VHDL-2008 operators", "x\n  y <= a ?= b;\n  z <= ?? c;\n",
       "vhdlscan: warning: ../s.vhd:2:10: unknown symbol '?' (3 unknown symbols in all); '?', '?\?' and '?=' are "
       "VHDL-2008, and this scanner reads VHDL-93\n"},
      {"a control byte", "a\x01 b\n", "vhdlscan: warning: ../s.vhd:1:2: unknown symbol '\\x01'\n"},
      {"a byte-order mark",
       "\xEF\xBB\xBF"
       "entity e is end;\n",
       "vhdlscan: note: ../s.vhd:1:1: a UTF-8 byte-order mark; its three bytes are scanned as unknown symbols\n"
       "vhdlscan: warning: ../s.vhd:1:1: unknown symbol '\\xEF' (3 unknown symbols in all)\n"},
      {"CR line ends", "a\rb\rc\r",
       "vhdlscan: warning: ../s.vhd:1:2: 3 CR bytes without a following LF dropped: lines that end in CR alone run "
       "together\n"},
      {"CR LF line ends are no news", "a\r\nb\r\n", ""},
      {"a Ctrl-Z in mid-file",
       "a\nb\x1a"
       "c\nd\n",
       "vhdlscan: warning: ../s.vhd:2:2: a Ctrl-Z ends the text here; the 4 bytes after it are ignored\n"},
      {"a Ctrl-Z at the very end is no news", "a\n\x1a", ""},
      {"NUL bytes", std::string("s <= \"a\0b\";\n-- \0\n", 17), "vhdlscan: note: ../s.vhd:1:8: 2 NUL bytes\n"},
      {"in order of position",
       "a\rb\nc ! d\x1a"
       "e\n",
       "vhdlscan: warning: ../s.vhd:1:2: 1 CR byte without a following LF dropped: lines that end in CR alone run "
       "together\n"
       "vhdlscan: warning: ../s.vhd:2:3: unknown symbol '!'\n"
       "vhdlscan: warning: ../s.vhd:2:6: a Ctrl-Z ends the text here; the 2 bytes after it are ignored\n"},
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
            "vhdlscan: warning: ../a.vhd:1:3: unknown symbol '!'\n"
            "vhdlscan: warning: design.dgn line 2: too short to name a unit, skipped\n"
            "vhdlscan: warning: ../b.vhd:1:3: unknown symbol '$'\n");
}

}  // namespace
