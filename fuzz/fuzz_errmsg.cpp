// The coded error log with a fuzzed message catalogue, code, caller text and
// source position, in a layout of its own: DIR/errmsg.txt is the catalogue
// and DIR/work the working directory that holds errors.log.
//
// Properties of every call:
//  - it returns 0;
//  - with a catalogue, exactly one line is appended to errors.log (what the
//    log held before stays), in one of the three formats: "CODE TEXT file:
//    <NAME> line <N>", "CODE TEXT LOCAL file: ...", or "CODE LOCAL-or-Unknown
//    error file: ..."; the line equals the model's, which looks the code up
//    the way the catalogue rules say (text mode, pieces of one 16383-byte
//    read, the first entry with the code, its text from the first letter);
//  - without a catalogue, the log is not touched.
#include <fuzzer/FuzzedDataProvider.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/models.h"
#include "common/support.h"
#include "errors/err_msg.h"
#include "passes/passes.h"

namespace {

std::string g_dir, g_work;
int g_home = -1;  // the directory the fuzzer runs in

struct Entry {
  int32_t code;
  std::string text;
};

// The catalogue's entries in order, as the lookup sees them.
std::vector<Entry> Entries(std::string_view raw) {
  std::vector<Entry> entries;
  std::string text = TextRead(raw);
  for (std::string_view piece : Pieces(text, 16383)) {
    std::string_view line = CText(piece);  // a NUL ends the line as it ends any C text
    int32_t code;
    if (!ScanDecimal(line, &code)) continue;
    size_t letter = 0;
    while (letter < line.size() && !IsLetter(line[letter])) ++letter;
    std::string_view msg = line.substr(letter);
    if (!msg.empty() && msg.back() == '\n') msg.remove_suffix(1);
    entries.push_back({code, std::string(msg)});
  }
  return entries;
}

std::string Clean(std::string s, size_t max) {  // no LF, no NUL
  std::string out;
  for (char c : s)
    if (c != '\n' && c != '\0' && out.size() < max) out += c;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  g_dir = MakeTempDir("errmsg");
  g_work = g_dir + "/work";
  FUZZ_CHECK(mkdir(g_work.c_str(), 0755) == 0, "mkdir %s: %s", g_work.c_str(), strerror(errno));
  g_home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  FUZZ_CHECK(g_home >= 0, "cannot open the current directory: %s", strerror(errno));
  atexit([] { RemoveTree(g_dir); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  const uint8_t flags = fdp.ConsumeIntegral<uint8_t>();
  const bool has_local = flags & 1;
  const bool pick_known_code = flags & 2;
  const bool no_catalogue = (flags & 0x0c) == 0x0c;
  const bool old_log = flags & 0x10;
  int32_t code = fdp.ConsumeIntegral<int32_t>();
  const uint8_t code_pick = fdp.ConsumeIntegral<uint8_t>();
  const std::string local = Clean(fdp.ConsumeRandomLengthString(40), 40);
  const std::string name = Clean(fdp.ConsumeRandomLengthString(40), 255);
  const int line = fdp.ConsumeIntegral<int>();
  const std::string before = old_log ? fdp.ConsumeRandomLengthString(40) : "";
  const std::string catalogue = fdp.ConsumeRemainingBytesAsString();

  const std::string log_path = g_work + "/errors.log";
  const std::string cat_path = g_dir + "/errmsg.txt";
  unlink(log_path.c_str());
  if (old_log) WriteFileBytes(log_path, before);
  if (no_catalogue)
    unlink(cat_path.c_str());
  else
    WriteFileBytes(cat_path, catalogue);

  std::vector<Entry> entries = Entries(catalogue);
  if (pick_known_code && !entries.empty()) code = entries[code_pick % entries.size()].code;
  memset(input_file_info.name, 0, sizeof input_file_info.name);
  memcpy(input_file_info.name, name.data(), name.size());
  input_file_info.line = line;

  int saved_stderr = -1;
  if (no_catalogue) {  // the call says on the error stream that it can't log
    fflush(stderr);
    saved_stderr = dup(2);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, 2);
    close(null);
  }
  FUZZ_CHECK(chdir(g_work.c_str()) == 0, "chdir %s: %s", g_work.c_str(), strerror(errno));
  const int rc = ErrorMsg(code, has_local ? local.c_str() : nullptr);
  FUZZ_CHECK(fchdir(g_home) == 0, "cannot return to the fuzzer's directory: %s", strerror(errno));
  if (saved_stderr >= 0) {
    dup2(saved_stderr, 2);
    close(saved_stderr);
  }
  FUZZ_CHECK(rc == 0, "ErrorMsg returned %d", rc);

  std::string after;
  const bool exists = ReadFileBytes(log_path, &after);
  if (no_catalogue) {
    FUZZ_CHECK(exists == old_log && after == (old_log ? before : ""), "without a catalogue the log changed to %s",
               Show(after).c_str());
    return 0;
  }
  const Entry *found = nullptr;
  for (const Entry &e : entries)
    if (e.code == code) {
      found = &e;
      break;
    }
  std::string expected = Decimal(code) + " ";
  if (!found)
    expected += has_local ? local : "Unknown error";
  else if (!has_local)
    expected += found->text;
  else
    expected += found->text + " " + local;
  expected += " file: <" + name + "> line <" + Decimal(line) + ">\n";

  FUZZ_CHECK(exists, "errors.log was not created");
  FUZZ_CHECK(after.substr(0, before.size()) == before, "the log's earlier content changed: %s", Show(after).c_str());
  const std::string added = after.substr(before.size());
  FUZZ_CHECK(
      added.size() >= 2 && added.compare(added.size() - 2, 2, "\r\n") == 0 && added.find('\n') == added.size() - 1,
      "the call did not append exactly one line: %s", Show(added).c_str());
  // One of the three formats: the code, a text, the position.
  const std::string head = Decimal(code) + " ";
  const std::string tail = " file: <" + name + "> line <" + Decimal(line) + ">\r\n";
  FUZZ_CHECK(added.size() >= head.size() + tail.size() && added.compare(0, head.size(), head) == 0 &&
                 added.compare(added.size() - tail.size(), tail.size(), tail) == 0,
             "the appended line %s is in none of the three formats", Show(added).c_str());
  CheckSameText(added, TextWrite(expected), "the appended log line");
  return 0;
}
