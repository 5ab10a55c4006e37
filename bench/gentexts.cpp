// Short random texts over the bytes that decide where a lexeme ends: digits,
// the number's "_ # . e E + -", ticks, quotes, the bit-string bases, the
// backslash, "--", letters and words, blanks, LF, TAB, NUL and bytes above
// 0x7F.  Each unit is one text; the design list names them all.  Used by
// bench/compare_builds.sh to compare two builds of the program byte for byte.
//
//   gentexts random OUTDIR UNITS [--seed=N]
//   gentexts split INPUT OUTDIR
//
// random writes OUTDIR/tN.vhd and OUTDIR/work/design.dgn, the same for a
// seed.  split lays out an input of the fuzz_run target as it does: the
// parts between 0x1F bytes are the design list ("/" made "_"), ../a.vhd,
// ../b.vhd, ../c.vhd, ../last.no, ../d.vhd, ../e.vhd and ../f.vhd, missing
// ones not written, and a source part that begins with 0x1E and a count N is
// the rest repeated to N times 8 KiB or more.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

uint64_t state = 0x9E3779B97F4A7C15u;
uint64_t Next() {  // splitmix64
  uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}
size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }

// The pieces a text is made of; a few are words and symbols that begin
// longer lexemes or notes ("pragma", "translate_off", "??", "/*", "<<").
constexpr std::string_view kPieces[] = {
    "0",
    "1",
    "7",
    "9",
    "_",
    "#",
    ".",
    "e",
    "E",
    "+",
    "-",
    "'",
    "\"",
    "\"\"",
    "b",
    "B",
    "o",
    "O",
    "x",
    "X",
    "\\",
    "\\\\",
    "--",
    "a",
    "f",
    "F",
    "z",
    "u",
    "s",
    "d",
    "end",
    "true",
    "False",
    " ",
    "\t",
    "\n",
    std::string_view("\0", 1),
    "\x80",
    "\xe9",
    "\xff",
    "(",
    ")",
    ";",
    "=",
    "<",
    ">",
    "/",
    "*",
    "?",
    "`",
    "\r",
    "pragma",
    "synopsys",
    "vorum",
    " translate_off",
    " translate_on",
    "16#",
    "2#1.1#",
    "1.5e-",
    "x\"F",
    "12UX\"",
    "_e+",
    "_e0'",
    "true'",
    "end'",
    "\\a\\\\b",
};

bool WriteFile(const std::string &path, const std::string &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

[[noreturn]] void Usage() {
  fputs("usage: gentexts random OUTDIR UNITS [--seed=N]\n       gentexts split INPUT OUTDIR\n", stderr);
  exit(2);
}

bool MakeLayout(const std::string &out) {
  if ((mkdir(out.c_str(), 0777) != 0 && errno != EEXIST) ||
      (mkdir((out + "/work").c_str(), 0777) != 0 && errno != EEXIST)) {
    fprintf(stderr, "gentexts: cannot make %s/work: %s\n", out.c_str(), strerror(errno));
    return false;
  }
  return true;
}

int Split(const char *input, const std::string &out) {
  FILE *f = fopen(input, "rb");
  if (!f) {
    fprintf(stderr, "gentexts: cannot read %s: %s\n", input, strerror(errno));
    return 1;
  }
  std::string parts[8];
  size_t n = 1;
  for (int c; (c = getc(f)) != EOF;) {
    if (c == 0x1f && n < 8)
      ++n;
    else
      parts[n - 1] += static_cast<char>(c);
  }
  fclose(f);
  if (!MakeLayout(out)) return 1;
  for (char &c : parts[0])
    if (c == '/') c = '_';
  static const char *const kFiles[] = {"work/design.dgn", "a.vhd", "b.vhd", "c.vhd",
                                       "last.no",         "d.vhd", "e.vhd", "f.vhd"};
  for (size_t k = 0; k < n; ++k) {
    std::string bytes = parts[k];
    if (k != 0 && k != 4 && bytes.size() >= 3 && bytes[0] == '\x1e') {
      const size_t want = static_cast<unsigned char>(bytes[1]) * size_t{8192};
      const std::string body = bytes.substr(2);
      bytes.clear();
      while (bytes.size() < want) bytes += body;
    }
    if (!WriteFile(out + "/" + kFiles[k], bytes)) {
      fprintf(stderr, "gentexts: cannot write %s/%s\n", out.c_str(), kFiles[k]);
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "split") == 0) return Split(argv[2], argv[3]);
  if (argc < 4 || argc > 5 || strcmp(argv[1], "random") != 0 || (argc == 5 && strncmp(argv[4], "--seed=", 7) != 0))
    Usage();
  const std::string out = argv[2];
  const long units = atol(argv[3]);
  if (argc == 5) state ^= strtoull(argv[4] + 7, nullptr, 10) * 0xD1B54A32D192ED03u;
  if (!MakeLayout(out)) return 1;
  std::string list;
  for (long u = 0; u < units; ++u) {
    std::string text;
    const size_t pieces = 1 + Below(Below(4) == 0 ? 200 : 24);
    for (size_t k = 0; k < pieces; ++k) {
      const std::string_view p = kPieces[Below(std::size(kPieces))];
      const size_t times = Below(8) == 0 ? 1 + Below(5) : 1;
      for (size_t t = 0; t < times; ++t) text.append(p);
    }
    if (Below(3) != 0) text += '\n';  // most texts end with a line end, as sources do
    const std::string name = "t" + std::to_string(u);
    if (!WriteFile(out + "/" + name + ".vhd", text)) {
      fprintf(stderr, "gentexts: cannot write %s/%s.vhd\n", out.c_str(), name.c_str());
      return 1;
    }
    list += name + ".vhd\n";
  }
  if (!WriteFile(out + "/work/design.dgn", list)) {
    fprintf(stderr, "gentexts: cannot write %s/work/design.dgn\n", out.c_str());
    return 1;
  }
  return 0;
}
