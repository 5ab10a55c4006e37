#include "driver/driver.h"

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "driver/depfile.h"
#include "driver/design_list.h"
#include "driver/design_notes.h"
#include "driver/diagnostics.h"
#include "driver/failure.h"
#include "driver/notes.h"
#include "driver/options.h"
#include "driver/preflight.h"
#include "driver/run.h"
#include "passes/passes.h"
#include "platform/interrupt.h"
#include "platform/message_form.h"
#include "platform/outputs.h"
#include "platform/status_line.h"
#include "platform/textio.h"
#include "registry/lexeme_list.h"
#include "registry/lexutils.h"

// The current source position, which the run sets for each unit (see
// SetSourcePosition) and the passes and the coded error log read.
infile_t input_file_info;

namespace {

// ScanMultipleFiles takes no arguments: the run hands it the units to scan
// and takes its failure back through this one pointer, set while it runs.
struct units_call {
  run_state *run;
  run_failure failure;
};
units_call *scanning_units = nullptr;
// The dependency file's slot with the interrupt handler, which removes the
// file (an earlier run's, or this run's once written) when the run is
// interrupted, as a failed run does.
int depfile_slot = -1;

// The cores this process may run on.
int UsableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return 1;
}

// More scanning threads than this, or than the units, help no run: one
// numbering thread numbers every unit in turn, and can't keep more busy.
constexpr int kMostThreads = 8;

}  // namespace

// What a unit costs, fitted with bench/jobs.sh on ext4 to fresh runs and
// to re-runs over the outputs of the run before, on two and five cores
// (bench/README.md).  On the main thread alone a unit costs about 130 us
// beyond its bytes (the kernel's work on its two streams: creating or
// opening them, writing, closing) and every source byte about 20 ns to scan,
// number and write.  With threads a unit's streams are staged and take
// their names in list order, and it is handed to the numbering thread and
// back: about 200 us of work beside its bytes, which a scanning thread does
// at three quarters of its speed alone; every scanning thread adds about
// 40 us to each unit (the work directory and the pipeline's lock are
// contended), and costs about 250 us once (its start, its buffers).  That
// work spreads over the scanning threads and the numbering and main
// threads, as far as the cores go.  The numbering and main threads keep two
// cores busy where a unit's hand-offs are most of its work, and one where
// its bytes are: numbering walks each byte once, far faster than the scan.
// The default is the count with the least estimated time: on five cores
// three threads for units under about 4 KB, one-line units included, and
// four for larger ones; on two cores two threads, but one for units under
// about 2 KB.
int DefaultJobs(const run_plan &plan, int cores) {
  constexpr double kUnitNs = 130e3, kByteNs = 20, kThreadedUnitNs = 200e3, kThreadUnitNs = 40e3, kThreadRunNs = 250e3,
                   kScanShare = 0.75, kHelperCores = 2;
  const size_t units = plan.units.size();
  if (units < 2 || cores < 2) return 1;
  const double unit_bytes = static_cast<double>(plan.source_bytes) / static_cast<double>(units);
  const int most = static_cast<int>(std::min<size_t>(kMostThreads, units));
  int best = 1;
  double least = kUnitNs + unit_bytes * kByteNs;
  for (int n = 2; n <= most; ++n) {
    const double hand_offs = kThreadedUnitNs + kThreadUnitNs * n;
    const double work = hand_offs + unit_bytes * kByteNs / kScanShare;
    const double helpers = std::max(1.0, kHelperCores * hand_offs / work);
    const double per_unit = work / std::min<double>(cores, n + helpers) + kThreadRunNs * n / static_cast<double>(units);
    if (per_unit < least) {
      least = per_unit;
      best = n;
    }
  }
  return best;
}

namespace {

int ChooseJobs(const run_options &o, const run_plan &plan) {
  if (o.jobs == 0) return DefaultJobs(plan, UsableCores());
  const int units = static_cast<int>(std::min<size_t>(plan.units.size(), kMostThreads));
  if (o.jobs <= std::max(units, 1)) return o.jobs;
  if (units == 0) return 1;
  const std::string asked = "--jobs " + std::to_string(o.jobs), used = std::to_string(units);
  if (units < kMostThreads)
    Tell("jobs-reduced", asked + " is more than the " + used + (units == 1 ? " unit" : " units") +
                             " of the design list can use: the run uses " + used);
  else
    Tell("jobs-reduced", asked + " is more than a run can use: it uses " + used);
  return units;
}

// The folder part of a path ("." for a bare name).
std::string FolderOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Whether `path` could be opened for writing, without creating or emptying
// it.  0, or the errno an open would give.
int CanWrite(const char *path) {
  struct stat st;
  if (stat(path, &st) == 0) {
    int fd = open(path, O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    close(fd);
    return 0;
  }
  if (errno != ENOENT) return errno;
  std::string folder = path;
  size_t slash = folder.find_last_of('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

// Opens a table, emptied.
int OpenTable(const char *path, text_stream **table) {
  *table = OpenTextStream(path, "wt");
  return *table ? 0 : (errno ? errno : EIO);
}

// Standard output carries the run's messages: a failure to write them is
// the run's failure.
int CheckStandardOutput(int status) {
  errno = 0;
  if (fflush(stdout) != 0 || ferror(stdout)) {
    Tell("stdout-write-failed", std::string("cannot write standard output: ") + strerror(errno ? errno : EIO));
    return 1;
  }
  return status;
}

// The predefined lexemes, each line written as it is made: a table that
// can't be written stops them there.
run_failure Predefine() {
  PredefineLexemes(&run_lexemes);
  if (!TableWriteFailed(&run_lexemes)) return {};
  return FailureWithReason(kWrite, TableName(run_lexemes.failed_table), strerror(run_lexemes.failed_error));
}

run_failure LoadNumberingBase(run_state *run) {
  last_number r = LoadLastNumber();
  run->base_file = r.file;
  switch (r.what) {
    case last_number::kBase: NumberingBaseNotes(r); break;
    case last_number::kCorrupt: {
      run_failure f = FailureWithReason(kCorruptLastNumber, r.file, CorruptBaseText(r));
      f.at_line = r.line;
      f.at_col = r.column;
      return f;
    }
    case last_number::kUnreadable:
      if (r.error == ENOMEM) return Failure(kOutOfMemory);
      return FailureWithReason(kRead, r.file, r.reason);
    default: break;  // no file, or nothing but white space: the counter stays
  }
  return {};
}

run_failure CloseTables(run_state *run) {
  run_failure f;
  for (int t = 0; t < 2; ++t) {
    if (!run->tables[t]) continue;
    const int error = CloseTextStream(run->tables[t]);
    if (error && !f) f = Failure(kWrite, TableName(t), error);
    run->tables[t] = nullptr;
  }
  idfile = consfile = nullptr;
  SetTableCutPoints(-1, 0, -1, 0);
  return f;
}

// A usage error ends the run before anything else: the usage on standard
// output, what is missing on the error stream.  -1 when the run goes on.
int CheckUsage(const run_options &o) {
  if (o.names.size() < 2) {
    printf(kUsage, o.program);
    fflush(stdout);  // the usage first, where both streams go to one screen
    if (o.names.empty())
      Tell("missing-file-names", "missing the names of the identifier file and the constant file");
    else
      Tell("missing-file-names",
           std::string("missing the name of the constant file, after the identifier file '") + o.names[0] + "'");
    return 1;
  }
  if (!o.ignored.empty()) {
    std::string list;
    for (const char *a : o.ignored) list += std::string(list.empty() ? "" : " ") + "'" + a + "'";
    Tell("arguments-ignored", "the arguments after the two file names are ignored: " + list);
  }
  return -1;
}

// A design list that can't be read: no unit is handled.  The tables are only
// tried, as their opening comes first, and left as they are.
run_failure NoDesignList(const char *ids, const char *consts, int list_error, bool read_failed) {
  if (int error = CanWrite(ids)) return Failure(kTableOpen, ids, error);
  if (int error = CanWrite(consts)) {
    text_stream *table;
    if (OpenTable(ids, &table) == 0) CloseTextStream(table);  // it stays, created and empty
    return Failure(kTableOpen, consts, error);
  }
  return read_failed ? Failure(kDesignListRead, "design.dgn", list_error)
                     : Failure(kDesignListOpen, "design.dgn", list_error);
}

// Opens a table in place (platform/outputs.h); one that turns out to be a
// file the run reads is left unwritten.
run_failure OpenTableInPlace(run_state *run, int t, const char *path) {
  struct stat st;
  run->tables[t] = OpenInPlace(path, run->plan.table_link[t], false, &st);
  if (!run->tables[t]) {
    if (errno == ENOMEM) return Failure(kOutOfMemory);
    return Failure(kTableOpen, path, errno ? errno : EIO);
  }
  if (const std::string *input = RunInputAt(st)) {
    CloseTextStream(run->tables[t]);
    run->tables[t] = nullptr;
    return FailureWithReason(
        kClash, path,
        std::string(t == 0 ? "the identifier file " : "the constant file ") + path + " is also " + *input);
  }
  return {};
}

run_failure OpenTables(run_state *run, const char *ids, const char *consts) {
  if (run_failure f = OpenTableInPlace(run, 0, ids)) return f;
  if (run_failure f = OpenTableInPlace(run, 1, consts)) {
    CloseTables(run);
    return f;
  }
  idfile = run->tables[0];
  consfile = run->tables[1];
  idfile_name = ids;
  consfile_name = consts;
  return {};
}

// The predefined lexemes, the numbering base, then every unit: the notes
// on the whole design list come once the run is sure to reach its units.
run_failure ScanTheDesign(const run_options &o, run_state *run) {
  if (run_failure f = Predefine()) return f;
  if (run_failure f = LoadNumberingBase(run)) return f;
  WholeListNotes(*run->lines, run->plan);
  run->jobs = ChooseJobs(o, run->plan);
  if (run->jobs > 1) PlanAhead(&run->plan);
  units_call call{run, {}};
  scanning_units = &call;
  ScanMultipleFiles();
  scanning_units = nullptr;
  return call.failure;
}

// Every folder the run writes to: its temporaries left by runs that are
// gone are removed there.  `diagnostics` is the diagnostics file, or null.
void RemoveStaleTemporariesOf(const char *ids, const char *consts, const char *diagnostics, const run_plan &plan) {
  std::set<std::string> folders;
  for (const char *t : {ids, consts, diagnostics})
    if (t) folders.insert(FolderOf(t));
  for (const file_plan &u : plan.units) folders.insert(FolderOf(u.rdr));
  for (const std::string &folder : folders) RemoveStaleTemporaries(folder);
}

// The run up to the end of its units: the design list, the check of every
// output against every input, the tables, the units.
run_failure ScanWork(const run_options &o, run_state *run, std::vector<list_line> *lines, bool *started) {
  const char *ids = o.names[0], *consts = o.names[1];
  // The design list first, whole; then every output against every input,
  // before any file is created or emptied.
  bool read_failed = false;
  const int list_error = ReadDesignList(lines, &read_failed);
  run->lines = lines;
  const char *diagnostics = o.diagnostics.file.empty() ? nullptr : o.diagnostics.file.c_str();
  run->plan.tokens = o.tokens;
  if (run_failure clash = PlanRun(*lines, ids, consts, o.depfile, &run->plan, diagnostics)) return clash;
  if (list_error) return NoDesignList(ids, consts, list_error, read_failed);
  // The run goes as far as its files: so does the diagnostics file.
  AllowDiagnosticsFile();
  run->regions = o.regions;
  PrepareDesignNotes(&run->list_notes, run->plan);
  InstallInterruptCleanup();
  if (o.depfile) depfile_slot = TakeTemporarySlot(o.depfile);
  if (!json_on_error_stream) StartStatusLine();
  *started = true;
  RemoveStaleTemporariesOf(ids, consts, diagnostics, run->plan);
  if (run_failure f = OpenTables(run, ids, consts)) return f;
  return ScanTheDesign(o, run);
}

// The dependency rule of a run that succeeded: every output, and every file
// read (the numbering base's file where one was read).
std::string RunDependencies(const run_options &o, const run_state &run) {
  std::vector<std::string> targets = {o.names[0], o.names[1]}, inputs = {"design.dgn"};
  std::set<std::string> streams, sources;
  for (const file_plan &u : run.plan.units) {
    if (streams.insert(u.rdr).second) {
      targets.push_back(u.rdr);
      targets.push_back(u.lex);
      if (!u.tokens.empty()) targets.push_back(u.tokens);
    }
    if (sources.insert(u.source).second) inputs.push_back(u.source);
  }
  if (!run.base_file.empty()) inputs.push_back(run.base_file);
  return DependencyRule(targets, inputs);
}

// After a failed run: the units not written by it whose streams of an
// earlier run are still there, and now disagree with the tables.
void StaleStreamsNote(const run_state &run, const run_failure &failure) {
  const std::vector<file_plan> &units = run.plan.units;
  size_t from = static_cast<size_t>(run.done);
  if (failure.unit >= 0) from = static_cast<size_t>(failure.unit) + 1;
  std::set<std::string> written, stale;
  for (size_t i = 0; i < units.size() && i < static_cast<size_t>(run.done); ++i) written.insert(units[i].rdr);
  for (size_t i = from; i < units.size(); ++i) {
    const file_plan &u = units[i];
    if (written.count(u.rdr) || stale.count(u.rdr)) continue;
    struct stat st;
    if (lstat(u.rdr.c_str(), &st) == 0 || lstat(u.lex.c_str(), &st) == 0) stale.insert(u.rdr);
  }
  if (stale.empty()) return;
  const size_t n = stale.size();
  Tell("stale-streams", std::to_string(n) + (failure.unit >= 0 ? " later unit" : " unit") + (n == 1 ? "" : "s") +
                            (n == 1 ? " still holds" : " still hold") +
                            " streams of an earlier run, which no longer match the tables: they are left as they are");
}

int Run(const run_options &o) {
  if (int status = CheckUsage(o); status >= 0) return status;
  keep_unchanged = o.keep_unchanged;
  std::vector<list_line> lines;
  run_state run;
  bool started = false;  // past the check of outputs against inputs
  run_failure failure;
  try {
    failure = ScanWork(o, &run, &lines, &started);
  } catch (const std::bad_alloc &) {
    failure = Failure(kOutOfMemory);
  }
  run_failure closed = CloseTables(&run);
  if (!failure) failure = closed;
  if (!failure && o.depfile) {
    try {
      failure = WriteDependencyFile(o.depfile, run.plan.depfile_link, RunDependencies(o, run));
    } catch (const std::bad_alloc &) {
      failure = Failure(kOutOfMemory);
    }
  }
  ReleaseSpares();
  ClearStatusLine();
  int status = 0;
  if (failure) {
    // A failed run leaves no dependency file: make and ninja run it again.
    if (started && o.depfile && failure.kind != kClash) unlink(o.depfile);
    GiveBackTemporarySlot(depfile_slot);
    status = ReportFailure(failure);
    if (started) {
      try {
        StaleStreamsNote(run, failure);
      } catch (const std::bad_alloc &) {
        // No memory left to look: the note goes unsaid.
      }
    }
  }
  status = EndRun(status);
  if (status == 0) printf("Lexical scanner passed input files.\n");
  return status;
}

}  // namespace

int ScanMultipleFiles(void) {
  units_call *call = scanning_units;
  if (!call) return 1;
  try {
    call->failure = RunUnits(call->run);
  } catch (const std::bad_alloc &) {
    call->failure = Failure(kOutOfMemory);
  }
  return call->failure ? 1 : 0;
}

int VhdlscanMain(int argc, char **argv) {
  // Blocks of a mebibyte or more (a thread's lexeme cache, the list's index
  // tables, a giant lexeme's buffer) are mapped each on its own and go back
  // to the system when freed: without a fixed threshold the allocator raises
  // it as such blocks are freed, and every thread's arena keeps what its
  // cache outgrew.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  int status;
  try {
    run_options o;
    status = ParseOptions(argc, argv, &o);
    if (status < 0) status = Run(o);
  } catch (const std::bad_alloc &) {
    // Before the run, or while it reports: nothing is open that needs more.
    status = ReportFailure(Failure(kOutOfMemory));
  }
  return EndDiagnostics(CheckStandardOutput(status));
}
