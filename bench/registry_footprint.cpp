// The memory the lexeme registry takes for the lexemes of a run: registers
// every text of an identifier file (one "NUMBER<TAB>TEXT" line per lexeme, as
// the program writes it) through the program's own registration, and reports
// how much the resident set grew at its peak and how much heap stays in use.
//
//   registry_footprint IDFILE
//
// Prints "entries=N text_bytes=B peak_rss_growth_kb=K heap_kb=H".
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/textio.h"
#include "registry/lexutils.h"

namespace {

// A field of /proc/self/status in kB, or -1.
long StatusKb(const char *field) {
  std::ifstream status("/proc/self/status");
  size_t n = strlen(field);
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return atol(line.c_str() + n + 1);
  return -1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fputs("usage: registry_footprint IDFILE\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    fprintf(stderr, "registry_footprint: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<std::string> texts;
  size_t text_bytes = 0;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    texts.push_back(line.substr(tab + 1));
    text_bytes += line.size() - tab - 1;
  }
  in.close();

  idfile = StdioStream(fopen("/dev/null", "w"));
  consfile = idfile;
  ResetLexemeList(0);
  // Start the peak over at the current resident set (Linux: "5" resets it).
  if (FILE *c = fopen("/proc/self/clear_refs", "w")) {
    fputs("5", c);
    fclose(c);
  }
  long before = StatusKb("VmRSS");
  size_t heap_before = mallinfo2().uordblks + mallinfo2().hblkhd;
  bool extended = false;
  for (const auto &t : texts) {
    VHDL_Identifier(t.c_str());
    extended = extended || t[0] == '\\';
  }
  // One search builds an index, as the first lookup of a run does; extended
  // identifiers, compared exactly, have an index of their own.
  int number;
  IsInList("", &number, 0);
  if (extended) IsInList("", &number, 1);
  long peak = StatusKb("VmHWM");
  size_t heap_after = mallinfo2().uordblks + mallinfo2().hblkhd;
  printf("entries=%zu text_bytes=%zu peak_rss_growth_kb=%ld heap_kb=%zu\n", texts.size(), text_bytes, peak - before,
         (heap_after - heap_before) / 1024);
  return 0;
}
