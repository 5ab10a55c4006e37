/*
 * Test helpers that run the scanner as a child process in a chosen directory and hand back its
 * exit status, output and error text as values to compare. A run forks with both streams sent to
 * files in a temporary directory, waits for the child, then reads those files before the directory
 * is removed. On top of this, one helper runs the same design with one thread and with four and
 * compares the results. The translate-off filter is instead called in-process, through the global
 * streams yyin and yyout.
 */
#include "tests/test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "passes/passes.h"
#include "platform/textio.h"

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vhdlscan-test-XXXXXX").string();
  // mkdtemp overwrites the XXXXXX in place, so tmpl holds the real name only after this call.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string &path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string &path) { return std::filesystem::exists(path); }

ChangeDir::ChangeDir(const std::string &dir) : saved(std::filesystem::current_path().string()) {
  std::filesystem::current_path(dir);
}

ChangeDir::~ChangeDir() {
  std::error_code ec;
  std::filesystem::current_path(saved, ec);
}

std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Other pairs and a final backslash are copied as they are. A doubled backslash is no escape:
    // of two backslashes and an n, the first is kept and the rest becomes LF.
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 't' || s[i + 1] == 'n')) {
      out += s[i + 1] == 't' ? '\t' : '\n';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

pid_t StartProgram(const std::string &cwd, const std::vector<std::string> &args, const std::string &out_path,
                   const std::string &err_path, const std::string &binary) {
  std::vector<char *> argv;
  // The pointers borrow from `args`, which must stay alive until execv.
  for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The output files are opened before chdir, so relative paths to them start from the caller's
    // directory, while a relative `binary` starts from `cwd`. _exit skips the exit handlers and
    // stdio buffers inherited from the test process.
    if (out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

int WaitProgram(pid_t pid) {
  // A failed fork must stop here, as waitpid(-1) would wait for any child.
  if (pid < 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // Exit statuses end at 255, so the two ranges can't meet: signal 11 gives 1011.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

RunResult RunProgram(const std::string &cwd, const std::vector<std::string> &args) {
  return RunProgramAt(VHDLSCAN_BINARY, cwd, args);
}

RunResult RunProgramAt(const std::string &binary, const std::string &cwd, const std::vector<std::string> &args) {
  TempDir capture;
  RunResult r;
  r.status = WaitProgram(StartProgram(cwd, args, capture / "stdout", capture / "stderr", binary));
  r.out = ReadFile(capture / "stdout");
  r.err = ReadFile(capture / "stderr");
  return r;
}

std::vector<std::string> WithJobs(std::vector<std::string> args, int jobs) {
  args.insert(args.begin() + (args.empty() ? 0 : 1), {"--jobs", std::to_string(jobs)});
  return args;
}

std::map<std::string, std::string> Snapshot(const std::string &dir, const std::string &skip) {
  std::map<std::string, std::string> files;
  for (const auto &e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name == skip) continue;
    // is_regular_file follows links, hence the separate symlink test. Subdirectories are not
    // entered.
    files[name] = e.is_regular_file() && !e.is_symlink() ? ReadFile(e.path().string()) : "<" + name + ">";
  }
  return files;
}

bool IsLinePrefix(const std::string &part, const std::string &whole) {
  // With "a\r\nb" as `whole`, "a\r\n" passes and "a" does not.
  return whole.starts_with(part) && (part.empty() || part.ends_with("\r\n"));
}

std::string WithoutJobsNote(const std::string &err) {
  const std::string kNote = "vhdlscan: note: --jobs ";
  size_t at = err.rfind(kNote, 0) == 0 ? 0 : err.find("\n" + kNote);
  if (at == std::string::npos) return err;
  if (at > 0) ++at;
  size_t end = err.find('\n', at);
  // Cuts the first note with its LF: "x\nNOTE\ny\n" becomes "x\ny\n".
  return err.substr(0, at) + (end == std::string::npos ? std::string() : err.substr(end + 1));
}

RunResult RunOneAndMany(const std::string &root, const std::vector<std::string> &args) {
  TempDir twin;
  // Copied before either run, because the second one works in `root` itself and leaves its files
  // there.
  std::filesystem::copy(root, twin.path,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
  RunResult one = RunProgram(twin / "work", WithJobs(args, 1));
  RunResult many = RunProgram(root + "/work", WithJobs(args, 4));
  // A design of fewer units than threads says that it uses fewer.
  many.err = WithoutJobsNote(many.err);
  EXPECT_EQ(one.status, many.status) << "with one thread and with four";
  EXPECT_EQ(one.out, many.out) << "with one thread and with four";
  EXPECT_EQ(one.err, many.err) << "with one thread and with four";
  EXPECT_TRUE(Snapshot(twin / "work") == Snapshot(root + "/work")) << "the files differ with one thread and with four";
  return many;
}

std::string FilterRawFile(const std::string &path) {
  yyin = OpenText(path.c_str(), "rt");
  if (!yyin) throw std::runtime_error("cannot open " + path);
  char *out = nullptr;
  size_t size = 0;
  yyout = open_memstream(&out, &size);
  EXPECT_EQ(RemoveVorumComments(), 0);
  fclose(yyin);
  // The memory stream sets `out` and `size` on flush or close, so this must come before the string
  // is built.
  fclose(yyout);
  std::string text(out, size);
  free(out);
  yyin = yyout = nullptr;
  return text;
}
