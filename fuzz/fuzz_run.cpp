// Whole runs of the program over a generated design layout.
//
// The input is split at the byte 0x1F into the design list, the sources
// a.vhd, b.vhd and c.vhd, the last-number file, and the sources d.vhd, e.vhd
// and f.vhd; missing parts are not written.  A source that begins with the
// byte 0x1E and a count N is the rest of it repeated to N times 8 KiB or
// more, so that a unit may run over many chunks.  ("/" in the design list becomes "_", so that every file a run
// touches stays inside the layout.)  The layout is DIR/work (the working
// directory: design.dgn, then the outputs) and DIR (the sources, last.no).
// A child process changes into DIR/work and runs the program with the
// identifier file ids.txt and the constant file consts.txt; it may end the
// run itself (exit), which is why it is a child.
//
// Properties:
//  - the exit status is one of 0, 1, 2 and 255, and it is the one that the
//    design list, the sources and last.no call for (255 for a last.no whose
//    text is no number, 1 for the first unit whose source is missing, else
//    0; never 2 here); standard output holds the closing message, or the one
//    "Can not open input file" message, and nothing else;
//  - on 0, every listed unit has NAME.rdr and NAME.lex; the .lex is a
//    line-subsequence (a piece-subsequence for lines longer than one read) of
//    the .rdr; both files have CR LF line ends;
//  - each .rdr has the shape of a raw token stream for its completed source
//    (CheckStreamShape) and equals the reference scanner's over the source as
//    the text-mode read gives it, with one LF appended; each .lex equals the
//    filter model's output for the .rdr;
//  - the identifier file and the constant file equal the registry model's
//    (the predefined lexemes first, then numbering from the last-number base);
//  - on 1 and 255 the same holds for what was done before the run stopped;
//    the working directory holds no other files;
//  - the run with one thread and the run with four leave the same files and
//    the same console, byte for byte.
// Coverage inside the child does not reach the fuzzer, but the checks above
// branch on every kind of line and outcome, which gives it a measure.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/models.h"
#include "common/stream_check.h"
#include "common/support.h"
#include "driver/driver.h"

namespace {

std::string g_dir, g_work;

constexpr int kChildDied = 111;  // a sanitizer report in the child

void ChildDied() { _exit(kChildDied); }
void ChildExit(int status, void *) {
  fflush(nullptr);
  _exit(status & 0xff);
}

int g_jobs = 1;  // the threads of the run the child makes

[[noreturn]] void RunChild() {
  // Ends of the run by exit() bypass the fuzzer's own exit handling, which
  // would count them as a fault of the target.
  on_exit(ChildExit, nullptr);
  SetSanitizerDeathCallback(ChildDied);
  signal(SIGABRT, SIG_DFL);
  alarm(30);
  int out = open((g_dir + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open((g_dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || err < 0 || chdir(g_work.c_str()) != 0) _exit(120);
  dup2(out, 1);
  dup2(err, 2);
  close(out);
  close(err);
  std::string jobs = std::to_string(g_jobs);
  char arg0[] = "vhdlscan", opt[] = "--jobs", arg1[] = "ids.txt", arg2[] = "consts.txt";
  char *argv[] = {arg0, opt, jobs.data(), arg1, arg2, nullptr};
  int status = VhdlscanMain(5, argv);
  fflush(nullptr);
  _exit(status & 0xff);
}

std::string ReadOr(const std::string &path) {
  std::string s;
  ReadFileBytes(path, &s);
  return s;
}

struct Unit {
  std::string name;
  std::string scanned;   // the completed source as the scanner reads it
  std::string rdr, lex;  // expected, LF line ends
};

}  // namespace

// Every input forks, and a fork copies the page tables of all the memory the
// process holds: a small quarantine keeps that memory, and the fork, small.
extern "C" const char *__asan_default_options() { return "quarantine_size_mb=8:malloc_context_size=10"; }

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  g_dir = MakeTempDir("run");
  g_work = g_dir + "/work";
  FUZZ_CHECK(mkdir(g_work.c_str(), 0755) == 0, "mkdir %s: %s", g_work.c_str(), strerror(errno));
  atexit([] { RemoveTree(g_dir); });
  return 0;
}

namespace {

// A source part as written: repeated where it asks to be.
std::string Expanded(const std::string &part) {
  if (part.size() < 3 || part[0] != '\x1e') return part;
  const size_t want = static_cast<unsigned char>(part[1]) * size_t{8192};
  const std::string body = part.substr(2);
  std::string text;
  while (text.size() < want) text += body;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0x1f && parts.size() < 8)
      parts.emplace_back();
    else
      parts.back() += static_cast<char>(data[i]);
  }
  std::string &design = parts[0];
  std::replace(design.begin(), design.end(), '/', '_');
  // The parts of the sources, in order; part 4 is the last-number file.
  static const struct {
    size_t part;
    const char *name;
  } kSources[] = {{1, "a"}, {2, "b"}, {3, "c"}, {5, "d"}, {6, "e"}, {7, "f"}};

  RemoveFiles(g_dir);
  RemoveFiles(g_work);
  WriteFileBytes(g_work + "/design.dgn", design);
  std::map<std::string, std::string> sources;
  for (const auto &s : kSources) {
    if (s.part >= parts.size()) continue;
    sources[s.name] = Expanded(parts[s.part]);
    WriteFileBytes(g_dir + "/" + s.name + ".vhd", sources[s.name]);
  }
  const bool has_last_no = parts.size() >= 5;
  if (has_last_no) WriteFileBytes(g_dir + "/last.no", parts[4]);

  // The run with one thread, then the run with several on the same layout,
  // which must leave the same files and say the same.
  std::map<std::string, std::string> one_thread;
  std::string one_out, one_err;
  int one_status = -1;
  int wstatus = 0;
  for (int jobs : {1, 4}) {
    if (jobs > 1) {
      for (const std::string &f : ListFiles(g_work)) {
        std::string bytes;
        ReadFileBytes(g_work + "/" + f, &bytes);
        one_thread[f] = bytes;
      }
      one_out = ReadOr(g_dir + "/stdout.txt");
      one_err = ReadOr(g_dir + "/stderr.txt");
      one_status = wstatus;
      RemoveFiles(g_work);
      WriteFileBytes(g_work + "/design.dgn", design);
    }
    g_jobs = jobs;
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    FUZZ_CHECK(pid >= 0, "fork: %s", strerror(errno));
    if (pid == 0) RunChild();
    while (waitpid(pid, &wstatus, 0) < 0) FUZZ_CHECK(errno == EINTR, "waitpid: %s", strerror(errno));
  }
  const std::string out = ReadOr(g_dir + "/stdout.txt");
  // Fewer units than threads: the run says that it uses fewer (after what
  // it says of the last-number file, before what it says of the units).
  std::string err = ReadOr(g_dir + "/stderr.txt");
  const size_t jobs_note = err.rfind("vhdlscan: note: --jobs ", 0) == 0 ? 0 : err.find("\nvhdlscan: note: --jobs ");
  if (jobs_note != std::string::npos) {
    const size_t from = jobs_note == 0 ? 0 : jobs_note + 1;
    err.erase(from, err.find('\n', from) + 1 - from);
  }
  FUZZ_CHECK(wstatus == one_status, "the run ended with %d with one thread, %d with four", one_status, wstatus);
  CheckSameText(out, one_out, "the standard output with four threads");
  CheckSameText(err, one_err, "the error stream with four threads");
  {
    std::map<std::string, std::string> four_threads;
    for (const std::string &f : ListFiles(g_work)) {
      std::string bytes;
      ReadFileBytes(g_work + "/" + f, &bytes);
      four_threads[f] = bytes;
    }
    FUZZ_CHECK(four_threads.size() == one_thread.size(), "%zu files with one thread, %zu with four", one_thread.size(),
               four_threads.size());
    for (const auto &[name, bytes] : one_thread) {
      FUZZ_CHECK(four_threads.count(name), "%s is missing with four threads", Show(name).c_str());
      CheckSameText(four_threads[name], bytes, (name + " with four threads").c_str());
    }
  }
  if (!WIFEXITED(wstatus))
    FuzzFail("the run ended by signal %d; its error stream: %s", WTERMSIG(wstatus), Show(err, 4000).c_str());
  const int status = WEXITSTATUS(wstatus);
  FUZZ_CHECK(status == 0 || status == 1 || status == 2 || status == 255,
             "the run ended with status %d; its error stream: %s", status, Show(err, 4000).c_str());

  // The model of the run.
  RegistryModel registry;
  registry.Predefine();
  int expected_status = 0;
  std::string expected_out;
  bool numbers_from_201 = true;
  std::vector<Unit> done;
  if (has_last_no) {
    std::string text = TextRead(parts[4]);
    size_t i = 0;
    while (i < text.size() && text[i] && strchr(" \t\n\v\f\r", text[i])) ++i;
    int32_t base;
    if (i == text.size()) {
      // Nothing but white space: the counter stays.
    } else if (!ScanDecimal(text, &base)) {
      expected_status = 255;
    } else {
      registry.SetCounter(base);
      numbers_from_201 = base >= 0 && base <= 2000000000;
    }
  }
  if (expected_status == 0) {
    std::string list = TextRead(design);
    for (std::string_view piece : Pieces(list, 256)) {
      std::string_view line = CText(piece);
      if (line.size() < 5) continue;  // names no unit: skipped
      std::string unit(line.substr(0, line.size() - 5));
      std::string path = "../" + unit + ".vhd";
      if (path.size() >= 256 || !sources.count(unit)) {
        expected_status = 1;
        expected_out = "Can not open input file: " + path + "\n";
        break;
      }
      std::string scanned = TextRead(sources[unit]) + "\n";
      Unit u{unit, scanned, ReferenceScan(scanned, unit + ".vhd", registry), ""};
      u.lex = FilterModel(u.rdr);
      // A unit listed again is written afresh.
      std::erase_if(done, [&](const Unit &d) { return d.name == unit; });
      done.push_back(u);
    }
    if (expected_status == 0) expected_out = "Lexical scanner passed input files.\n";
  }

  if (getenv("VHDLSCAN_FUZZ_VERBOSE"))
    fprintf(stderr, "run: status %d, %zu units done, %zu identifier lines\n", status, done.size(),
            Lines(registry.idfile()).size());
  FUZZ_CHECK(status == expected_status, "the run ended with status %d, expected %d; its output: %s; errors: %s", status,
             expected_status, Show(out).c_str(), Show(err, 4000).c_str());
  CheckSameText(out, expected_out, "the standard output");
  // A corrupt last-number file: the one line, then one that names the file read.
  if (status == 255) {
    const std::string kCorrupt = "Corrupt syslib/last.no file.\n";
    CheckSameText(err.substr(0, kCorrupt.size()), kCorrupt, "the error stream");
    const std::string rest = err.substr(std::min(err.size(), kCorrupt.size()));
    FUZZ_CHECK(rest.rfind("vhdlscan: ../last.no:", 0) == 0 && rest.find('\n') == rest.size() - 1,
               "after the corrupt file's line, the error stream holds %s", Show(rest).c_str());
  }

  std::set<std::string> expected_files{"design.dgn", "ids.txt", "consts.txt"};
  for (const Unit &u : done) {
    expected_files.insert(u.name + ".rdr");
    expected_files.insert(u.name + ".lex");
    std::string rdr, lex;
    FUZZ_CHECK(ReadFileBytes(g_work + "/" + u.name + ".rdr", &rdr), "%s.rdr is missing", Show(u.name).c_str());
    FUZZ_CHECK(ReadFileBytes(g_work + "/" + u.name + ".lex", &lex), "%s.lex is missing", Show(u.name).c_str());
    const std::string rdr_text = TextRead(rdr), lex_text = TextRead(lex);
    FUZZ_CHECK(rdr == TextWrite(rdr_text) && lex == TextWrite(lex_text), "%s: the token streams lack CR LF line ends",
               Show(u.name).c_str());
    // (The check keeps every way the pieces could match, which for a long
    // repetitive stream is too many; the comparison with the filter model
    // below holds the stream to more.)
    if (rdr_text.size() <= 256 * 1024)
      FUZZ_CHECK(IsPieceSubsequence(lex_text, rdr_text, 16383), "%s.lex is not a line-subsequence of %s.rdr",
                 Show(u.name).c_str(), Show(u.name).c_str());
    CheckStreamShape(u.scanned, u.name + ".vhd", rdr_text, numbers_from_201);
    CheckSameText(rdr_text, u.rdr, (u.name + ".rdr").c_str());
    CheckSameText(lex_text, u.lex, (u.name + ".lex").c_str());
  }
  std::vector<std::string> files = ListFiles(g_work);
  for (const std::string &f : files)
    FUZZ_CHECK(expected_files.count(f), "the run left the unexpected file %s", Show(f).c_str());
  FUZZ_CHECK(files.size() == expected_files.size(), "the run left %zu files, expected %zu", files.size(),
             expected_files.size());

  std::string ids, consts;
  ReadFileBytes(g_work + "/ids.txt", &ids);
  ReadFileBytes(g_work + "/consts.txt", &consts);
  CheckSameText(ids, TextWrite(registry.idfile()), "the identifier file");
  FUZZ_CHECK(consts == TextWrite(TextRead(consts)), "the constant file lacks CR LF line ends");
  CheckConstantFile(TextRead(consts), registry.records(), "the constant file");
  return 0;
}
