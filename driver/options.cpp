#include "driver/options.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef VHDLSCAN_VERSION
#error "VHDLSCAN_VERSION is set by the build from the project's version"
#endif

namespace {

// The manual page says the same at length; a test holds the two together.
const char kHelp[] =
    "Usage: %s [--jobs N] [--keep-unchanged] [--depfile FILE] [--tokens] IDFILE CONSFILE\n"
    "       %s --help | --version\n"
    "\n"
    "Scans the VHDL design of the current work directory.  Reads design.dgn (one\n"
    "source a line, named NAME.vhd), every source ../NAME.vhd and the numbering\n"
    "base ../last.no (else ../syslib/last.no).  Writes for every unit NAME.rdr (the\n"
    "raw token stream) and NAME.lex (without translate-off regions), and over the\n"
    "whole run the identifier file IDFILE and the constant file CONSFILE, all in\n"
    "DOS text form.  Every output gets this run's bytes and time on each run.\n"
    "\n"
    "Options, before the first name or between the two (arguments after the second\n"
    "name are ignored):\n"
    "  -j N, -jN, --jobs N, --jobs=N\n"
    "                 scan with N threads, N being 1 or more (default: the number\n"
    "                 of cores the process may run on); the outputs are the same\n"
    "                 for any N\n"
    "  --keep-unchanged\n"
    "                 leave an output whose bytes would not change as it is (its\n"
    "                 time too); without it every output gets the run's time\n"
    "  --depfile FILE, --depfile=FILE\n"
    "                 when the run succeeds, write FILE: a make rule whose targets\n"
    "                 are the outputs and whose prerequisites are the files read\n"
    "  --tokens       also write for every unit NAME.tokens.jsonl: each token's\n"
    "                 place in the source (offset, line, column), one JSON record\n"
    "                 a line\n"
    "  -h, --help     print this summary and exit\n"
    "      --version  print the program's name and version and exit\n"
    "  --             end the options: the arguments after it are file names\n"
    "A lone - is a file name, not standard input.\n"
    "\n"
    "Exit status: 0 every unit scanned, or --help or --version; 1 a usage error, an\n"
    "unknown option, a bad number of threads, a file that can't be opened or\n"
    "created, an output that would overwrite an input, or a failed write; 2 a file\n"
    "that can't be read, exhausted memory, or a failure of the scanner engine; 255\n"
    "a corrupt last-number file; 128+N interrupted by the signal N.\n"
    "\n"
    "More in the manual page (man vhdlscan): the design directory, every message,\n"
    "the numbering.  The formats guide formats.md explains every line and field of\n"
    "the outputs.  It is installed in share/doc/vhdlscan/ under the installation\n"
    "prefix (/usr for the Debian package); the source tree has it in docs/.\n";

int UsageError(const char *fmt, const char *what) {
  fflush(stdout);
  fputs("vhdlscan: ", stderr);
  fprintf(stderr, fmt, what);
  fputs("\nvhdlscan: note: 'vhdlscan --help' lists the options\n", stderr);
  return 1;
}

// A number of threads: 1 or more.
bool ParseJobs(const char *text, int *jobs) {
  if (!text || *text < '0' || *text > '9') return false;
  errno = 0;
  char *end;
  long n = strtol(text, &end, 10);
  if (*end || errno || n < 1 || n > INT_MAX) return false;
  *jobs = static_cast<int>(n);
  return true;
}

}  // namespace

int ParseOptions(int argc, char **argv, run_options *o) {
  o->program = argc > 0 && argv[0] ? argv[0] : "";
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (o->names.size() == 2) {
      o->ignored.push_back(a);
      continue;
    }
    if (!options || a[0] != '-' || a[1] == '\0') {
      o->names.push_back(a);
      continue;
    }
    if (strcmp(a, "--") == 0) {
      options = false;
    } else if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
      printf(kHelp, o->program, o->program);
      return 0;
    } else if (strcmp(a, "--version") == 0) {
      printf("vhdlscan %s\n", VHDLSCAN_VERSION);
      return 0;
    } else if (strcmp(a, "--keep-unchanged") == 0) {
      o->keep_unchanged = true;
    } else if (strcmp(a, "--tokens") == 0) {
      o->tokens = true;
    } else if (strcmp(a, "--depfile") == 0) {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') return UsageError("%s takes the name of a file", a);
      o->depfile = argv[++i];
    } else if (strncmp(a, "--depfile=", 10) == 0) {
      if (a[10] == '\0') return UsageError("--depfile takes the name of a file: '%s'", a);
      o->depfile = a + 10;
    } else if (strcmp(a, "-j") == 0 || strcmp(a, "--jobs") == 0) {
      if (i + 1 >= argc || !ParseJobs(argv[i + 1], &o->jobs))
        return UsageError("%s takes a number of threads, 1 or more", a);
      ++i;
    } else if (strncmp(a, "--jobs=", 7) == 0 || (strncmp(a, "-j", 2) == 0 && a[2] != '\0')) {
      const char *n = a[1] == 'j' ? a + 2 : a + 7;
      if (!ParseJobs(n, &o->jobs)) return UsageError("--jobs takes a number of threads, 1 or more: '%s'", a);
    } else {
      return UsageError("unknown option '%s'", a);
    }
  }
  return -1;
}
