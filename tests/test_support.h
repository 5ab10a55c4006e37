// Helpers shared by the tests: temporary directories, whole-file reads and
// writes, and running the scanner over a text held in memory.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes out of scope.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  std::string operator/(std::string_view name) const { return path + "/" + std::string(name); }
};

std::string ReadFile(const std::string &path);  // whole file, bytes as they are
void WriteFile(const std::string &path, std::string_view bytes);
bool FileExists(const std::string &path);

// Changes the working directory for the object's lifetime.
struct ChangeDir {
  std::string saved;
  explicit ChangeDir(const std::string &dir);
  ~ChangeDir();
  ChangeDir(const ChangeDir &) = delete;
  ChangeDir &operator=(const ChangeDir &) = delete;
};

// Replaces the two-character escapes \t and \n of a readable expectation by
// TAB and LF, so that tables of expected lines stay one line each.
std::string Unescape(std::string_view s);

// What the translate-off filter makes of the raw token stream file at
// `path`, read in text mode: LF line ends, as the filter writes them.
std::string FilterRawFile(const std::string &path);

// The reserved words of VHDL-93 in the order that gives their numbers 1 to 97,
// written out independently of the program's own table.
extern const char *const kReservedWords[97];

// Running the built program.  Its standard output and error stream go to
// files outside the design, so that nothing stray lands in the work directory.
struct RunResult {
  int status = -1;  // the exit status, or 1000 + signal number
  std::string out, err;
};

// Starts the program in `cwd` with `args` (argument zero included).
pid_t StartProgram(const std::string &cwd, const std::vector<std::string> &args, const std::string &out_path,
                   const std::string &err_path, const std::string &binary = VHDLSCAN_BINARY);
// Waits for it: its exit status, or 1000 + the signal that ended it.
int WaitProgram(pid_t pid);
// Both, with the output and the error stream read back.
RunResult RunProgram(const std::string &cwd, const std::vector<std::string> &args);
// The same for another program.
RunResult RunProgramAt(const std::string &binary, const std::string &cwd, const std::vector<std::string> &args);

// The arguments with "--jobs N" put in after argument zero.
std::vector<std::string> WithJobs(std::vector<std::string> args, int jobs);

// The names in a directory, and the bytes of its regular files ("<NAME>" for
// anything else).
std::map<std::string, std::string> Snapshot(const std::string &dir, const std::string &skip = "");

// True when `part` is `whole` cut after one of its CR LF line ends (or empty).
bool IsLinePrefix(const std::string &part, const std::string &whole);

// The error stream without the note that --jobs asked for more threads than
// the design's units can use.
std::string WithoutJobsNote(const std::string &err);
// The error stream without the notes that tell how many threads a run uses
// (the --jobs cap and the threads that could not be started).
std::string WithoutThreadNotes(const std::string &err);

// Runs the program on `root`'s design (its work directory "work") with one
// thread and with several, the first on a copy of the layout, and checks
// that both give the same console, status and files.  Returns the second run
// (its error stream without the note on the threads it uses).
RunResult RunOneAndMany(const std::string &root, const std::vector<std::string> &args);

// A value of a flat JSON object: a string (its UTF-8 bytes, escapes
// decoded), a whole number, true, false or null.
struct JsonValue {
  enum Kind { kString, kNumber, kTrue, kFalse, kNull } kind = kNull;
  std::string text;
  long long number = 0;
  bool operator==(const JsonValue &) const = default;
};
// Parses one line that holds one JSON object of such values, with nothing
// after it but white space.  False, with `*error` saying where, when it is
// not one (a nested value, a fraction, a bad escape, a key twice, ...).
bool ParseFlatJson(std::string_view line, std::map<std::string, JsonValue> *object, std::string *error);
