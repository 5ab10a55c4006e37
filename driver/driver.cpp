#include "driver/driver.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/identity.h"
#include "driver/notes.h"
#include "driver/options.h"
#include "driver/units.h"
#include "platform/interrupt.h"
#include "platform/status_line.h"
#include "platform/textio.h"
#include "registry/lexutils.h"

int scan_jobs = 1;

int ScanMultipleFiles(void) {
  std::vector<list_line> lines;
  std::string read_error;
  if (!ReadDesignList(&lines, &read_error)) {
    const int error = errno;
    printf("Can not open input file: %s\n", "design.dgn");
    CannotOpen("design.dgn", error);
    if (error == ENOENT) {
      fprintf(stderr,
              "vhdlscan: note: vhdlscan runs in a design's work directory, which holds design.dgn;"
              " the sources lie in its parent\n");
    }
    return 1;
  }
  if (RunUnits(lines, scan_jobs) != 0) return 1;
  if (!read_error.empty()) FatalError(2, "%s", read_error.c_str());
  return 0;
}

namespace {

// The cores this process may run on.
int UsableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return 1;
}

// The two tables must be two files, and neither the design list.
bool TablesAreApart(const char *ids, const char *consts) {
  file_id a, b, list;
  const bool have_a = PathIdentity(ids, &a), have_b = PathIdentity(consts, &b);
  const bool have_list = PathIdentity("design.dgn", &list);
  if (have_a && have_b && a == b) {
    fprintf(stderr, "vhdlscan: the identifier file %s and the constant file %s are one file\n", ids, consts);
    return false;
  }
  if (have_a && have_list && a == list) {
    fprintf(stderr, "vhdlscan: the identifier file %s would overwrite the design list design.dgn\n", ids);
    return false;
  }
  if (have_b && have_list && b == list) {
    fprintf(stderr, "vhdlscan: the constant file %s would overwrite the design list design.dgn\n", consts);
    return false;
  }
  return true;
}

// Standard output carries the run's messages: a failure to write them is
// the run's failure.
int CheckStandardOutput(int status) {
  errno = 0;
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "vhdlscan: cannot write standard output: %s\n", strerror(errno ? errno : EIO));
    return 1;
  }
  return status;
}

int Run(const run_options &o) {
  if (o.names.size() < 2) {
    printf("Usage:\n%s <id file name> <constant file name>\n", o.program);
    fflush(stdout);  // the usage first, where both streams go to one screen
    if (o.names.empty())
      fputs("vhdlscan: missing the names of the identifier file and the constant file\n", stderr);
    else
      fprintf(stderr, "vhdlscan: missing the name of the constant file, after the identifier file '%s'\n", o.names[0]);
    return 1;
  }
  if (!o.ignored.empty()) {
    std::string list;
    for (const char *a : o.ignored) list += std::string(list.empty() ? "" : " ") + "'" + a + "'";
    fprintf(stderr, "vhdlscan: warning: the arguments after the two file names are ignored: %s\n", list.c_str());
  }
  const char *ids = o.names[0], *consts = o.names[1];
  if (!TablesAreApart(ids, consts)) return 1;
  scan_jobs = o.jobs > 0 ? o.jobs : UsableCores();
  InstallInterruptCleanup();
  StartStatusLine();
  if (!(idfile = OpenText(ids, "wt"))) {
    const int error = errno;
    printf("Can not open file: %s\n", ids);
    CannotOpen(ids, error);
    return 1;
  }
  idfile_name = ids;
  if (!(consfile = OpenText(consts, "wt"))) {
    const int error = errno;
    printf("Can not open file: %s\n", consts);
    CannotOpen(consts, error);
    fclose(idfile);
    return 1;
  }
  consfile_name = consts;
  InsertPredefinedIds();
  InsertPredefinedAttributes();
  InsertPredefinedConstants();
  InsertPredefinedEdgeFuctions();
  GetLastLexemNumber();
  int status = ScanMultipleFiles();
  CloseChecked(idfile, idfile_name);
  CloseChecked(consfile, consfile_name);
  idfile = consfile = nullptr;
  ClearStatusLine();
  if (status == 1) return 1;
  printf("Lexical scanner passed input files.\n");
  return 0;
}

}  // namespace

int VhdlscanMain(int argc, char **argv) {
  run_options o;
  int status = ParseOptions(argc, argv, &o);
  if (status < 0) status = Run(o);
  return CheckStandardOutput(status);
}
