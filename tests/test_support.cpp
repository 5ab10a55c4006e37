/*
 * Supports tests that run a program as a child process and judge what it prints and writes. A run
 * goes from argument list to fork and exec, with both output streams sent to files in a temporary
 * directory, and comes back as a status and two strings. On top of that, one command can be run
 * with one thread and with four, and the outcomes and working directories compared. Other helpers
 * cover files, one filter pass run inside the test process, and a strict reader for flat JSON
 * objects. The working directory and the yyin and yyout streams are process-wide, so tests that
 * touch them must not overlap.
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
  // mkdtemp overwrites the six X characters in place, so the name is copied to path only after the
  // call.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports failure without throwing, which matters in a destructor; a
  // failed removal is ignored.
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

// The old directory is saved before the move, and the destructor goes back to it. Nested objects
// must therefore end in reverse order, as scoped locals do.
ChangeDir::ChangeDir(const std::string &dir) : saved(std::filesystem::current_path().string()) {
  std::filesystem::current_path(dir);
}

ChangeDir::~ChangeDir() {
  std::error_code ec;
  std::filesystem::current_path(saved, ec);
}

// Turns backslash-t and backslash-n into a tab and a newline and copies everything else. A doubled
// backslash is not an escape here: two backslashes and an n give one backslash and a newline.
std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 't' || s[i + 1] == 'n')) {
      out += s[i + 1] == 't' ? '\t' : '\n';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The first of args becomes the child's argv[0], while binary is the file executed. The caller
// must pass the returned pid to WaitProgram, or the child stays unreaped.
pid_t StartProgram(const std::string &cwd, const std::vector<std::string> &args, const std::string &out_path,
                   const std::string &err_path, const std::string &binary) {
  std::vector<char *> argv;
  for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // The files are opened before chdir, so relative output paths resolve against the caller's
    // directory, but a relative binary resolves against cwd.
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or flush twice. 126 means the setup failed, 127 below that execv did.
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

// Gives the exit code, or 1000 plus the signal number, so a child killed by signal 9 yields 1009
// and cannot be confused with an exit code. A failed fork or wait yields -1.
int WaitProgram(pid_t pid) {
  if (pid < 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

RunResult RunProgram(const std::string &cwd, const std::vector<std::string> &args) {
  return RunProgramAt(VHDLSCAN_BINARY, cwd, args);
}

RunResult RunProgramAt(const std::string &binary, const std::string &cwd, const std::vector<std::string> &args) {
  TempDir capture;
  RunResult r;
  // Output goes to files, not pipes, so a child that prints a lot cannot block while the parent
  // waits. The files must be read before capture is destroyed.
  r.status = WaitProgram(StartProgram(cwd, args, capture / "stdout", capture / "stderr", binary));
  r.out = ReadFile(capture / "stdout");
  r.err = ReadFile(capture / "stderr");
  return r;
}

std::vector<std::string> WithJobs(std::vector<std::string> args, int jobs) {
  // The option goes right after the program name: {a, b} with 4 jobs becomes {a, --jobs, 4, b}.
  args.insert(args.begin() + (args.empty() ? 0 : 1), {"--jobs", std::to_string(jobs)});
  return args;
}

std::map<std::string, std::string> Snapshot(const std::string &dir, const std::string &skip) {
  std::map<std::string, std::string> files;
  for (const auto &e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name == skip) continue;
    // is_regular_file follows links, hence the separate symlink test. Links and directories are
    // recorded by name alone, and subdirectories are not entered.
    files[name] = e.is_regular_file() && !e.is_symlink() ? ReadFile(e.path().string()) : "<" + name + ">";
  }
  return files;
}

bool IsLinePrefix(const std::string &part, const std::string &whole) {
  // The part must stop at a CRLF line end, so a prefix cut in mid-line is refused; an empty part
  // passes.
  return whole.starts_with(part) && (part.empty() || part.ends_with("\r\n"));
}

std::string WithoutJobsNote(const std::string &err) {
  const std::string kNote = "vhdlscan: note: --jobs ";
  // rfind from position 0 tests just the start of the text. The second search wants a newline
  // before the note, so the same words in mid-line do not match.
  size_t at = err.rfind(kNote, 0) == 0 ? 0 : err.find("\n" + kNote);
  if (at == std::string::npos) return err;
  if (at > 0) ++at;
  size_t end = err.find('\n', at);
  return err.substr(0, at) + (end == std::string::npos ? std::string() : err.substr(end + 1));
}

std::string WithoutThreadNotes(const std::string &err) {
  std::string out;
  for (size_t at = 0; at < err.size();) {
    size_t end = err.find('\n', at);
    // Each line keeps its newline, so the kept lines join up unchanged; a last line without one
    // runs to the end of the text.
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string line = err.substr(at, end - at);
    if (line.rfind("vhdlscan: note: --jobs ", 0) != 0 && line.find("threads could") == std::string::npos) out += line;
    at = end;
  }
  return out;
}

// Needs a work directory under root. The four-thread run happens in root itself, so its files are
// left for the caller to inspect, and its result is returned without the jobs note.
RunResult RunOneAndMany(const std::string &root, const std::vector<std::string> &args) {
  TempDir twin;
  // The copy is made before either run, so both start from the same files. Links are copied as
  // links, since Snapshot tells them from regular files.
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
  // Closing the memory stream brings out and size up to date, so it must come before text is
  // built. The buffer then belongs to this function and is freed below.
  fclose(yyout);
  std::string text(out, size);
  free(out);
  yyin = yyout = nullptr;
  return text;
}

namespace {

// A cursor over one line of text: at moves forward as input is taken, and a method that fails
// returns false with the reason in error.
struct json_reader {
  std::string_view s;
  size_t at = 0;
  std::string error;

  bool Fail(const std::string &what) {
    // The first failure is kept, so a caller may add a broader message without hiding the precise
    // one. The offset is where the cursor stood, which can be just past the bad byte.
    if (error.empty()) error = what + " at byte " + std::to_string(at);
    return false;
  }
  void Blanks() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\r' || s[at] == '\n')) ++at;
  }
  // Blanks are skipped even when the character does not match.
  bool Take(char c) {
    Blanks();
    if (at < s.size() && s[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  bool Hex4(unsigned *u) {
    if (at + 4 > s.size()) return Fail("a short \\u escape");
    *u = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s[at++];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return Fail("a bad \\u escape");
      *u = *u * 16 + static_cast<unsigned>(d);
    }
    return true;
  }
  // Writes one to four bytes by the size of cp: 0xe9 becomes 0xc3 0xa9. Surrogates must be dealt
  // with by the caller, as String does.
  static void PutUtf8(std::string *out, unsigned cp) {
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xc0 | (cp >> 6)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
      out->push_back(static_cast<char>(0xe0 | (cp >> 12)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
      out->push_back(static_cast<char>(0xf0 | (cp >> 18)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
  }
  bool String(std::string *out) {
    if (!Take('"')) return Fail("no string");
    for (;;) {
      if (at >= s.size()) return Fail("an unclosed string");
      const auto c = static_cast<unsigned char>(s[at++]);
      if (c == '"') return true;
      if (c < 0x20) return Fail("a raw control byte in a string");
      if (c != '\\') {
        out->push_back(static_cast<char>(c));
        continue;
      }
      if (at >= s.size()) return Fail("an unclosed escape");
      const char e = s[at++];
      switch (e) {
        case '"': out->push_back('"'); break;
        case '\\': out->push_back('\\'); break;
        case '/': out->push_back('/'); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'u': {
          unsigned u = 0;
          if (!Hex4(&u)) return false;
          if (u >= 0xd800 && u < 0xdc00) {
            unsigned low = 0;
            if (at + 2 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return Fail("a lone high surrogate");
            at += 2;
            if (!Hex4(&low) || low < 0xdc00 || low >= 0xe000) return Fail("a bad low surrogate");
            // Each half carries ten bits above 0x10000: d83d and de00 give 0x10000 + 0xf400 +
            // 0x200 = 0x1f600.
            u = 0x10000 + ((u - 0xd800) << 10) + (low - 0xdc00);
          } else if (u >= 0xdc00 && u < 0xe000) {
            return Fail("a lone low surrogate");
          }
          PutUtf8(out, u);
          break;
        }
        default: return Fail("a bad escape");
      }
    }
  }
  // Accepts strings, whole numbers, true, false and null. A nested object or array ends as "no
  // value".
  bool Value(JsonValue *v) {
    Blanks();
    if (at >= s.size()) return Fail("no value");
    if (s[at] == '"') {
      v->kind = JsonValue::kString;
      return String(&v->text);
    }
    for (auto [word, kind] : {std::pair<std::string_view, JsonValue::Kind>{"true", JsonValue::kTrue},
                              {"false", JsonValue::kFalse},
                              {"null", JsonValue::kNull}}) {
      // What follows the word is not checked here; truex passes as true and then fails in
      // ParseFlatJson for want of a comma or brace.
      if (s.substr(at, word.size()) == word) {
        at += word.size();
        v->kind = kind;
        return true;
      }
    }
    const size_t from = at;
    if (s[at] == '-') ++at;
    if (at >= s.size() || s[at] < '0' || s[at] > '9') return Fail("no value");
    if (s[at] == '0' && at + 1 < s.size() && s[at + 1] >= '0' && s[at + 1] <= '9') return Fail("a leading zero");
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at < s.size() && (s[at] == '.' || s[at] == 'e' || s[at] == 'E')) return Fail("a number that is not whole");
    v->kind = JsonValue::kNumber;
    v->number = std::stoll(std::string(s.substr(from, at - from)));
    return true;
  }
};

}  // namespace

// On failure, object keeps the pairs read so far. On success, error is set to empty.
bool ParseFlatJson(std::string_view line, std::map<std::string, JsonValue> *object, std::string *error) {
  json_reader r{line, 0, {}};
  object->clear();
  bool ok = r.Take('{');
  if (!ok) r.Fail("no object");
  // The empty object is handled apart, so a comma must be followed by another key and {"a":1,}
  // fails with "no string".
  if (ok && !r.Take('}')) {
    do {
      std::string key;
      JsonValue v;
      ok = r.String(&key) && (r.Take(':') || r.Fail("no colon")) && r.Value(&v);
      // emplace leaves an existing entry alone and reports it, which is how a repeated key is
      // caught.
      if (ok && !object->emplace(key, v).second) ok = r.Fail("the key " + key + " twice");
    } while (ok && r.Take(','));
    if (ok && !r.Take('}')) ok = r.Fail("no closing brace");
  }
  if (ok) {
    r.Blanks();
    if (r.at != line.size()) ok = r.Fail("bytes after the object");
  }
  if (error) *error = r.error;
  return ok;
}
