#include "driver/depfile.h"

#include <cerrno>

#include "platform/outputs.h"
#include "platform/textio.h"

std::string MakeQuoted(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == ' ' || c == '\t') {
      // make reads 2N+1 backslashes before a blank as N backslashes and the
      // blank: the ones before it are doubled.
      for (size_t j = i; j > 0 && name[j - 1] == '\\'; --j) out += '\\';
      out += '\\';
    } else if (c == '#') {
      out += '\\';
    } else if (c == '$') {
      out += '$';
    }
    out += c;
  }
  return out;
}

std::string DependencyRule(const std::vector<std::string> &targets, const std::vector<std::string> &prerequisites) {
  std::string rule;
  for (size_t i = 0; i < targets.size(); ++i) {
    // The two tables on the first line, then a unit's two streams a line.
    if (i > 0) rule += (i >= 2 && i % 2 == 0) ? " \\\n " : " ";
    rule += MakeQuoted(targets[i]);
  }
  rule += ':';
  for (const std::string &p : prerequisites) rule += " \\\n " + MakeQuoted(p);
  rule += '\n';
  return rule;
}

run_failure WriteDependencyFile(const char *path, bool follow, const std::string &rule) {
  struct stat st;
  text_stream *s = OpenInPlace(path, follow, false, &st);
  if (!s) return Failure(errno == ENOMEM ? kOutOfMemory : kOutputOpen, path, errno);
  if (const std::string *input = RunInputAt(st)) {
    CloseTextStream(s);
    return FailureWithReason(kClash, path, std::string("the dependency file ") + path + " is also " + *input);
  }
  std::string encoded;
  AppendEncoded(&encoded, rule);
  const int written = WriteWholeLines(s, encoded.data(), encoded.size());
  const int closed = CloseTextStream(s);
  if (written != 0 || closed != 0) return Failure(kWrite, path, closed ? closed : EIO);
  return {};
}
