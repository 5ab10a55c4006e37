// Helpers shared by the tests: temporary directories, whole-file reads and
// writes, and running the scanner over a text held in memory.
#pragma once

#include <string>
#include <string_view>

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

// The reserved words of VHDL-93 in the order that gives their numbers 1 to 97,
// written out independently of the program's own table.
extern const char *const kReservedWords[97];
