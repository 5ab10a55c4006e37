// The status line of a long run, seen on a pseudo-terminal.  A source that
// is a named pipe keeps the run going for as long as the test feeds it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// What a terminal shows in the end of the bytes written to it: each CR goes
// back to the line's start, ESC [ K erases to the line's end.
std::vector<std::string> Screen(const std::string &bytes) {
  std::vector<std::string> lines;
  std::string line;
  size_t col = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      lines.push_back(line);
      line.clear();
      col = 0;
    } else if (c == '\033' && bytes.compare(i, 3, "\033[K") == 0) {
      line.resize(col);
      i += 2;
    } else {
      if (col < line.size())
        line[col] = c;
      else
        line.push_back(c);
      ++col;
    }
  }
  if (!line.empty()) lines.push_back(line);
  // The note that the two units use fewer threads than asked is no matter here.
  std::erase_if(lines, [](const std::string &l) { return l.rfind("vhdlscan: note: --jobs ", 0) == 0; });
  return lines;
}

size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct TerminalRun {
  std::string terminal;  // every byte the run wrote to the terminal
  std::string err_file;  // the error stream, when it went to a file
  int status = -1;
  double seconds = 0;
};

// Runs the program on a terminal over a design whose second unit is a named
// pipe that is fed for `feed` with a line every 50 ms.  With `warn`, a line
// too short to name a unit follows, whose warning comes in mid-run.
TerminalRun RunOnTerminal(int jobs, milliseconds feed, bool errors_to_file, bool warn = false,
                          const std::string &fast = "entity fast is end;\n") {
  TempDir root;
  const std::string work = root / "work";
  fs::create_directory(work);
  WriteFile(work + "/design.dgn", warn ? "fast.vhd\nslow.vhd\nab\n" : "fast.vhd\nslow.vhd\n");
  WriteFile(root / "fast.vhd", fast);
  const std::string fifo = root / "slow.vhd";
  EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string err_path = root / "stderr";
  const std::string jobs_arg = std::to_string(jobs);

  TerminalRun r;
  int master = -1;
  winsize size{24, 100, 0, 0};
  const auto begin = steady_clock::now();
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    if (chdir(work.c_str()) != 0) _exit(126);
    if (errors_to_file) {
      int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || dup2(fd, 2) < 0) _exit(126);
    }
    execl(VHDLSCAN_BINARY, "vhdlscan", "--jobs", jobs_arg.c_str(), "ids.txt", "consts.txt", nullptr);
    _exit(127);
  }
  EXPECT_GT(pid, 0);
  auto drain = [&] {
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) return false;
      r.terminal.append(buf, static_cast<size_t>(n));
    }
    return true;
  };
  // The run opens the pipe when it comes to the unit.
  int fd = -1;
  while (fd < 0 && steady_clock::now() - begin < std::chrono::seconds(20)) {
    fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) {
      drain();
      std::this_thread::sleep_for(milliseconds(10));
    }
  }
  EXPECT_GE(fd, 0) << "the run never opened the pipe";
  fcntl(fd, F_SETFL, 0);
  for (auto start = steady_clock::now(); steady_clock::now() - start < feed;) {
    const char line[] = "a <= b;\n";
    EXPECT_EQ(write(fd, line, sizeof line - 1), static_cast<ssize_t>(sizeof line - 1));
    drain();
    std::this_thread::sleep_for(milliseconds(50));
  }
  close(fd);
  // Then everything the run writes until it ends.
  for (;;) {
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      r.terminal.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO: the run has closed its side
    }
  }
  close(master);
  r.status = WaitProgram(pid);
  r.seconds = std::chrono::duration<double>(steady_clock::now() - begin).count();
  if (errors_to_file) r.err_file = ReadFile(err_path);
  return r;
}

TEST(StatusLine, RedrawnInPlaceAndErasedAtTheEnd) {
  for (int jobs : {1, 4}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    TerminalRun r = RunOnTerminal(jobs, milliseconds(1800), false);
    EXPECT_EQ(r.status, 0);
    const size_t drawn = Count(r.terminal, "\r\033[Kvhdlscan: 1 of 2 units, slow.vhd, ");
    EXPECT_GE(drawn, 2u) << r.terminal;
    EXPECT_LE(static_cast<double>(drawn), r.seconds * 10 + 2) << "redrawn more than ten times a second";
    // The screen keeps only the usual messages.
    EXPECT_EQ(Screen(r.terminal), std::vector<std::string>{"Lexical scanner passed input files."}) << r.terminal;
  }
}

// The figure counts the text of the units before the one being scanned.
TEST(StatusLine, FigureCountsTheUnitsBefore) {
  std::string fast;
  while (fast.size() < 2600000) fast += "signal s : bit := '0'; -- a line of about forty bytes\n";
  TerminalRun r = RunOnTerminal(1, milliseconds(1500), false, false, fast);
  EXPECT_EQ(r.status, 0);
  const std::string kLine = "\r\033[Kvhdlscan: 1 of 2 units, slow.vhd, ";
  size_t at = r.terminal.rfind(kLine);
  ASSERT_NE(at, std::string::npos) << r.terminal;
  const double mb = atof(r.terminal.c_str() + at + kLine.size());
  EXPECT_GE(mb, 2.6) << r.terminal.substr(at, 80);
  EXPECT_LT(mb, 2.8) << r.terminal.substr(at, 80);
}

// A message in mid-run takes the status line's place instead of following it.
TEST(StatusLine, GivesWayToAMessage) {
  for (int jobs : {1, 4}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    TerminalRun r = RunOnTerminal(jobs, milliseconds(1500), false, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_GE(Count(r.terminal, "\r\033[Kvhdlscan: 1 of 2 units, slow.vhd, "), 1u) << r.terminal;
    EXPECT_EQ(Screen(r.terminal), (std::vector<std::string>{"vhdlscan: warning: design.dgn:3: too short to name"
                                                            " a unit, skipped [list-line-too-short]",
                                                            "Lexical scanner passed input files."}))
        << r.terminal;
  }
}

TEST(StatusLine, NeverWhenTheErrorStreamIsNoTerminal) {
  TerminalRun r = RunOnTerminal(4, milliseconds(1500), true);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(WithoutJobsNote(r.err_file), "");
  EXPECT_EQ(r.terminal.find('\033'), std::string::npos) << r.terminal;
}

// A short run never shows the line at all.
TEST(StatusLine, NotForAShortRun) {
  TerminalRun r = RunOnTerminal(1, milliseconds(100), false);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.terminal.find('\033'), std::string::npos) << r.terminal;
}

}  // namespace
