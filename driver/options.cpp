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

const char kHelp[] =
    "Usage: %s [--jobs N] IDFILE CONSFILE\n"
    "\n"
    "Scans the VHDL design of the current work directory.  Reads design.dgn (one\n"
    "source a line, named NAME.vhd), every source ../NAME.vhd and the numbering\n"
    "base ../last.no (else ../syslib/last.no).  Writes for every unit NAME.rdr (the\n"
    "raw token stream) and NAME.lex (without translate-off regions), and over the\n"
    "whole run the identifier file IDFILE and the constant file CONSFILE.  Every\n"
    "output is rewritten on each run, in DOS text form.\n"
    "\n"
    "Options:\n"
    "  -j, --jobs N   scan N units at once (default: the cores the run may use)\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "  --             end the options\n"
    "\n"
    "Exit status: 0 every unit done; 1 a usage error, or a file that can't be\n"
    "opened or written; 2 a file that can't be read, or no memory; 255 a corrupt\n"
    "last.no; 128 + N interrupted by signal N.\n";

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
      printf(kHelp, o->program);
      return 0;
    } else if (strcmp(a, "--version") == 0) {
      printf("vhdlscan %s\n", VHDLSCAN_VERSION);
      return 0;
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
