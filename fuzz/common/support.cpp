/*
 * Supplies what fuzz targets need around the code they drive: a failure path, memory and disk
 * files, byte-exact text transformations and independent symbol tables. Broken conditions go
 * through FUZZ_CHECK to FuzzFail, which prints a message and aborts, so most helpers return no
 * error to their caller. The text functions that return views point into the caller's bytes, which
 * must therefore outlive the result. CheckSameText builds on Lines and Show to turn a mismatch
 * into a readable failure.
 */
#include "common/support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/textio.h"
#include "registry/lexutils.h"

// Declared weak: the replay build has no sanitizer runtime.
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)(void));

void SetSanitizerDeathCallback(void (*callback)(void)) {
  // An undefined weak function has a null address, so without a runtime the callback is simply
  // dropped.
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(callback);
}

void FuzzFail(const char *fmt, ...) {
  // abort need not flush stdio buffers, so pending output is pushed out first and appears before
  // the message.
  fflush(stdout);
  va_list ap;
  va_start(ap, fmt);
  fputs("\n*** fuzz property broken: ", stderr);
  vfprintf(stderr, fmt, ap);
  fputs("\n", stderr);
  va_end(ap);
  abort();
}

std::string Show(std::string_view bytes, size_t limit) {
  std::string out = "\"";
  size_t n = 0;
  // The unsigned type matters for the hex form: as a negative char, byte 0xff would print as
  // \xffffffff.
  for (unsigned char c : bytes) {
    // The limit counts input bytes, not printed characters. With limit 3, "abc" is shown whole,
    // while "abcde" becomes "abc..." followed by its true size, 5.
    if (n++ == limit) {
      out += "...";
      break;
    }
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  out += "\" (" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

MemOut::MemOut() {
  f_ = open_memstream(&buf_, &size_);
  FUZZ_CHECK(f_, "open_memstream: %s", strerror(errno));
  text_ = StdioStream(f_);
  FUZZ_CHECK(text_, "StdioStream: %s", strerror(errno));
}

MemOut::~MemOut() {
  // The text stream was made from f_, so it goes first. The buffer is freed last, because fclose
  // can still flush into it and move it.
  CloseTextStream(text_);
  fclose(f_);
  free(buf_);
}

std::string_view MemOut::View() {
  // open_memstream brings buf_ and size_ up to date only on a flush or close. A later write may
  // move the buffer, so take a new view after writing.
  fflush(f_);
  return std::string_view(buf_, size_);
}

FILE *OpenMemInput(const std::string &bytes) {
  // fmemopen refuses a buffer of size 0; an empty input is /dev/null.
  FILE *f = bytes.empty() ? fopen("/dev/null", "r") : fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "r");
  FUZZ_CHECK(f, "fmemopen: %s", strerror(errno));
  return f;
}

void ResetRegistry(int counter) { ResetLexemeList(counter); }

std::string MakeTempDir(const char *tag) {
  const char *base = getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/vhdlscan-" + tag + "-XXXXXX";
  // mkdtemp overwrites the six X characters in place, so it needs a writable, zero-terminated
  // copy; templ stays intact for the failure message.
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  FUZZ_CHECK(mkdtemp(name.data()), "mkdtemp %s: %s", templ.c_str(), strerror(errno));
  return std::string(name.data());
}

void WriteFileBytes(const std::string &path, std::string_view bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  FUZZ_CHECK(fd >= 0, "cannot create %s: %s", path.c_str(), strerror(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    // write may accept fewer bytes than offered, so each round goes on from what is already done.
    ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    FUZZ_CHECK(w > 0, "cannot write %s: %s", path.c_str(), strerror(errno));
    done += static_cast<size_t>(w);
  }
  close(fd);
}

bool ReadFileBytes(const std::string &path, std::string *out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Only a failed open returns false, with the output string untouched; a read error after that
  // aborts the run.
  if (fd < 0) return false;
  out->clear();
  char block[65536];
  for (;;) {
    ssize_t n = read(fd, block, sizeof block);
    FUZZ_CHECK(n >= 0, "cannot read %s: %s", path.c_str(), strerror(errno));
    if (n == 0) break;
    out->append(block, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

std::vector<std::string> ListFiles(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  FUZZ_CHECK(d, "cannot list %s: %s", dir.c_str(), strerror(errno));
  while (struct dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // lstat doesn't follow links, so a symbolic link to a directory is listed as a file. The names
    // come in readdir's order, unsorted.
    if (lstat((dir + "/" + name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) names.push_back(name);
  }
  closedir(d);
  return names;
}

void RemoveFiles(const std::string &dir) {
  for (const std::string &name : ListFiles(dir)) unlink((dir + "/" + name).c_str());
}

void RemoveTree(const std::string &dir) {
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  while (struct dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    struct stat st;
    // Because lstat looks at the link itself, a link to a directory is unlinked and the tree
    // behind it is never entered.
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      RemoveTree(path);
    else
      unlink(path.c_str());
  }
  closedir(d);
  // rmdir takes only an empty directory, so it has to follow the loop.
  rmdir(dir.c_str());
}

std::string TextRead(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (char c : raw) {
    if (c == 0x1a) break;
    if (c != '\r') out += c;
  }
  return out;
}

std::string TextWrite(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    // A CR already in the text is kept, so CR LF comes out as CR CR LF.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::vector<std::string_view> Pieces(std::string_view text, size_t cap) {
  std::vector<std::string_view> pieces;
  size_t i = 0;
  while (i < text.size()) {
    // The cap must be at least 2, or no piece would advance. With cap 4, "abcdef\n" gives "abc",
    // "def" and "\n": the LF that no longer fits becomes a piece of its own.
    size_t limit = std::min(text.size() - i, cap - 1);
    size_t lf = text.substr(i, limit).find('\n');
    size_t take = lf == std::string_view::npos ? limit : lf + 1;
    pieces.push_back(text.substr(i, take));
    i += take;
  }
  return pieces;
}

// An LF ends a line rather than starting another: "a\n" gives one line, "a\n\nb" gives three with
// an empty one in the middle, and empty text gives none.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t i = 0;
  while (i < text.size()) {
    size_t lf = text.find('\n', i);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(i));
      break;
    }
    lines.push_back(text.substr(i, lf - i));
    i = lf + 1;
  }
  return lines;
}

std::string_view CText(std::string_view s) { return s.substr(0, s.find('\0')); }

std::string Folded(std::string_view s) {
  std::string out(s);
  for (char &c : out) c = Fold(c);
  return out;
}

bool EqualFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

bool StartsWithFolded(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualFolded(s.substr(0, prefix.size()), prefix);
}

// Position decides the number in these tables, so their order must not change: '#' at index 1 is
// 102, and ":=" at index 2 is 168.
const char kSpecialCharacters[33] = "\"#&'()*+,-./:;<=>_|!$%?@[\\]^`{}~";
const char *const kDoubleChars[7] = {"=>", "**", ":=", "/=", ">=", "<=", "<>"};
const char kScannerSymbols[20] = "&'()*+,-./:;<=>[\\]|";

int ReservedWordNumber(std::string_view word) {
  for (int i = 0; i < 97; ++i)
    if (EqualFolded(word, kReservedWords[i])) return i + 1;
  return -1;
}

int SpecialCharNumber(char c) {
  for (int i = 0; i < 32; ++i)
    if (kSpecialCharacters[i] == c) return 101 + i;
  return -1;
}

int DoubleCharNumber(std::string_view symbol) {
  for (int i = 0; i < 7; ++i)
    if (symbol == kDoubleChars[i]) return 166 + i;
  return -1;
}

std::string Decimal(long long n) { return std::to_string(n); }

bool ParseInt(std::string_view s, long long *value) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && s[i] == '-') {
    negative = true;
    ++i;
  }
  // Empty text and a lone minus sign hold no digit and are refused.
  if (i == s.size()) return false;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (!IsDigit(s[i])) return false;
    const int d = s[i] - '0';
    // Tested before multiplying, since signed overflow is undefined. With v at 922337203685477580,
    // a next digit 7 just reaches LLONG_MAX and passes, while 8 lowers the bound to
    // 922337203685477579 and is refused. The value is negated only at the end, which thus can't
    // overflow.
    if (v > (LLONG_MAX - d) / 10) return false;  // a number no field can hold
    v = v * 10 + d;
  }
  *value = negative ? -v : v;
  return true;
}

void CheckSameText(std::string_view actual, std::string_view expected, const char *what) {
  // The whole texts decide; the lines only locate the difference. Texts that differ just in a
  // final LF still fail, with both sides shown as having no more lines.
  if (actual == expected) return;
  std::vector<std::string_view> a = Lines(actual), e = Lines(expected);
  size_t i = 0;
  while (i < a.size() && i < e.size() && a[i] == e[i]) ++i;
  std::string got = i < a.size() ? Show(a[i]) : "(no more lines)";
  std::string want = i < e.size() ? Show(e[i]) : "(no more lines)";
  FuzzFail("%s differs from the model at line %zu: %s, expected %s (%zu lines, expected %zu)", what, i + 1, got.c_str(),
           want.c_str(), a.size(), e.size());
}
