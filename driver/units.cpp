#include "driver/units.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "driver/identity.h"
#include "driver/notes.h"
#include "platform/alloc.h"
#include "platform/interrupt.h"
#include "platform/status_line.h"
#include "platform/textio.h"
#include "registry/lexutils.h"
#include "scanner/scanner.h"
#include "scanner/unit_scan.h"

namespace {

constexpr size_t kNameBuffer = 256;  // the design-list line and every path

// ---------------------------------------------------------------------------
// The design list.

// True when a design-list piece holds nothing but blanks and its line end.
bool IsBlank(std::string_view s) { return s.find_first_not_of(" \t\n") == std::string_view::npos; }

}  // namespace

bool ReadDesignList(std::vector<list_line> *lines, std::string *read_error) {
  FILE *designf = OpenText("design.dgn", "rt");
  if (!designf) return false;
  char bufor[kNameBuffer];
  int line_number = 0;     // of the physical design-list line the piece belongs to
  bool line_start = true;  // the piece begins a physical line
  size_t read;
  while ((read = ReadPiece(designf, bufor, kNameBuffer)) > 0) {
    if (line_start) ++line_number;
    line_start = bufor[read - 1] == '\n';
    list_line l;
    l.number = line_number;
    l.text.assign(bufor, read);
    l.cut = !line_start && read == kNameBuffer - 1;
    // The unit name is the line without its last five characters, the line
    // end counting as one: "cpu.vhd" names cpu, and so does "cpu.ent".  A NUL
    // byte ends the name like any C text.
    size_t piece = strlen(bufor);
    l.unit = piece >= 5;
    if (l.unit) l.root.assign(bufor, piece - 5);
    // A blank line is skipped without a word.
    if (l.unit || !IsBlank(l.text)) lines->push_back(std::move(l));
  }
  if (ferror_unlocked(designf)) *read_error = std::string("cannot read design.dgn: ") + StreamReason(designf);
  // The design list stays open until the program ends.
  return true;
}

namespace {

// ---------------------------------------------------------------------------
// Scanning and numbering ahead.

// A thread that scans, with what it knows of the lexemes it has met; the
// numbers that numbering settles for its units come back through `inbox`.
struct settled_unit {
  uint64_t generation;
  std::vector<uint32_t> locals;
  unit_numbers numbers;
};
struct scan_thread {
  lexeme_cache cache;
  std::mutex lock;
  std::vector<settled_unit> inbox;
};

// Begins a unit on a scanning thread: what numbering has settled since is
// learnt first.
void StartUnit(scan_thread *t) {
  std::vector<settled_unit> arrived;
  {
    std::lock_guard<std::mutex> hold(t->lock);
    arrived.swap(t->inbox);
  }
  for (const settled_unit &u : arrived) SettleNumbers(&t->cache, u.generation, u.locals, u.numbers, 0);
  StartUnitLexemes(&t->cache, settled_numbers_hold.load(std::memory_order_relaxed));
}

// A unit on its way: scanned on a worker, numbered on the numbering thread,
// written on the main thread.
struct unit_job {
  const list_line *line;
  std::string source;  // its path
  unit_scan scan;
  chunk_queue scanned;   // from the worker to numbering
  chunk_queue numbered;  // from numbering to the main thread
  unit_numbering numbering;
  scan_thread *scanner = nullptr;  // set by the worker that scans it
  std::vector<uint32_t> locals;    // the cache entries of the unit's own numbers
  uint64_t generation = 0;         // of that cache
  // Set by the worker, under scanned.lock.
  bool opened = false;  // it has tried to open the source
  int open_errno = 0;
  file_id source_id;
  bool has_source_id = false;
  // Set by numbering, under numbered.lock.
  bool taken_up = false;    // numbering has come to the unit
  bool main_scans = false;  // ... and leaves it to the main thread
  bool let_go = false;      // numbering is done with the job
  int failure_status = 0;   // numbering failed (no memory)
  // Set by the main thread, under numbered.lock.
  bool written = false;  // a unit left to the main thread is done
};

struct job_pool {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<unit_job *> to_scan;    // in list order
  std::deque<unit_job *> to_number;  // in list order
  bool stop = false;
};

void SetUpScan(unit_scan *u, const std::string &root) {
  std::string name = root + ".vhd";  // at most 254 characters
  u->name_len = name.size();
  memcpy(u->name, name.data(), name.size());
  u->subject = "../" + name;
  u->complete = true;
  u->filter = true;
  u->line = 0;
  u->line_end = kTextLineEnd;
}

unit_job *NextJob(job_pool *pool, std::deque<unit_job *> job_pool::*which) {
  std::unique_lock<std::mutex> hold(pool->lock);
  pool->changed.wait(hold, [pool, which] { return pool->stop || !(pool->*which).empty(); });
  if (pool->stop) return nullptr;
  unit_job *job = (pool->*which).front();
  (pool->*which).pop_front();
  return job;
}

void Scan(job_pool *pool, scan_thread *thread) {
  ThrowOutOfMemory();
  scan_thread &self = *thread;
  while (unit_job *job = NextJob(pool, &job_pool::to_scan)) {
    FILE *in = OpenText(job->source.c_str(), "rt");
    job->scanner = &self;
    {
      std::lock_guard<std::mutex> hold(job->scanned.lock);
      job->opened = true;
      job->open_errno = in ? 0 : errno;
      job->has_source_id = StreamIdentity(in, &job->source_id);
      job->scanned.changed.notify_all();
    }
    if (in) {
      StartUnit(&self);
      job->scan.in = in;
      job->scan.queue = &job->scanned;
      job->scan.cache = &self.cache;
      ScanUnit(&job->scan);
      fclose(in);
      job->locals.swap(self.cache.locals);
      job->generation = self.cache.generation;
    }
    FinishQueue(&job->scanned);
  }
}

// The numbering thread: one unit after the other, in list order.
void Number(job_pool *pool) {
  ThrowOutOfMemory();
  std::set<file_id> to_be_written;  // the tables, and the streams of the units before
  for (FILE *table : {idfile, consfile}) {
    file_id id;
    if (StreamIdentity(table, &id)) to_be_written.insert(id);
  }
  while (unit_job *job = NextJob(pool, &job_pool::to_number)) {
    {
      std::unique_lock<std::mutex> hold(job->scanned.lock);
      job->scanned.changed.wait(hold, [job] { return job->opened || job->scanned.cancelled; });
    }
    // A source that the run writes before the unit's turn is read again then,
    // as is one that could not be opened ahead.
    const bool main_scans =
        job->open_errno != 0 || !job->opened || (job->has_source_id && to_be_written.count(job->source_id));
    for (const char *ext : {".rdr", ".lex"}) {
      file_id id;
      if (PathIdentity(job->line->root + ext, &id)) to_be_written.insert(id);
    }
    if (main_scans) {
      CancelQueue(&job->scanned);
      std::unique_lock<std::mutex> hold(job->numbered.lock);
      job->taken_up = job->main_scans = true;
      job->numbered.changed.notify_all();
      job->numbered.changed.wait(hold, [job] { return job->written || job->numbered.cancelled; });
      job->let_go = true;
      job->numbered.changed.notify_all();
      continue;
    }
    {
      std::lock_guard<std::mutex> hold(job->numbered.lock);
      job->taken_up = true;
      job->numbered.changed.notify_all();
    }
    bool failed = false;
    for (chunk *c; (c = NextChunk(&job->scanned)) != nullptr;) {
      try {
        NumberChunk(&job->numbering, c, kTextLineEnd.size());
      } catch (const std::bad_alloc &) {
        FreeChunk(c);
        failed = true;
        break;
      }
      if (!QueueChunk(&job->numbered, c)) break;
    }
    CancelQueue(&job->scanned);  // the worker has let go of the job then
    if (!failed && job->scanner) {
      std::lock_guard<std::mutex> hold(job->scanner->lock);
      job->scanner->inbox.push_back({job->generation, std::move(job->locals), std::move(job->numbering.numbers)});
    }
    ClearUnitNumbers(&job->numbering.numbers);
    std::lock_guard<std::mutex> hold(job->numbered.lock);
    if (failed) job->failure_status = 2;
    job->numbered.finished = true;
    job->let_go = true;
    job->numbered.changed.notify_all();
    if (failed) return;  // the run ends at this unit: the lexeme list may be half changed
  }
}

// ---------------------------------------------------------------------------
// Writing, in list order.

struct run_state {
  int units = 0;              // in the design list
  uint64_t scanned = 0;       // bytes of text of the units written so far
  lexeme_cache cache;         // the main thread's, for the units it scans itself
  std::set<file_id> written;  // every file the run has opened for writing
  file_id ids, consts, list;  // the tables and the design list
  bool have_ids = false, have_consts = false, have_list = false;
};

// A unit's output must not overwrite an input or another output.
bool OverwritesNothing(const std::string &output, const std::string &other, const file_id *source,
                       const std::string &source_name, const run_state &run) {
  file_id id, other_id;
  if (!PathIdentity(output, &id) || !id.leaf.empty()) return true;  // a new file
  const char *what = nullptr, *name = nullptr;
  if (run.have_ids && id == run.ids) {
    what = "the identifier file", name = idfile_name;
  } else if (run.have_consts && id == run.consts) {
    what = "the constant file", name = consfile_name;
  } else if (run.have_list && id == run.list) {
    what = "the design list", name = "design.dgn";
  } else if (source && id == *source) {
    what = "its source", name = source_name.c_str();
  } else if (PathIdentity(other, &other_id) && id == other_id) {
    what = "the unit's other stream", name = other.c_str();
  }
  if (!what) return true;
  MakeWayForMessage();
  fprintf(stderr, "vhdlscan: %s would overwrite %s %s\n", output.c_str(), what, name);
  return false;
}

// Opens a unit's raw token stream, or prints the driver's message for it.
FILE *OpenRawStream(const std::string &name) {
  DeferInterrupts();
  FILE *f = OpenText(name.c_str(), "wt");
  const int error = errno;
  if (f) MarkUnfinished(0, name.c_str());
  AllowInterrupts();
  if (!f) {
    ClearStatusLine();
    printf("Can not open output file: %s\n", name.c_str());
    OutputOpenNotes(name, error);
  }
  return f;
}

void CloseUnitStream(FILE *f, const std::string &name, run_state *run) {
  file_id id;
  if (StreamIdentity(f, &id)) run->written.insert(id);
  DeferInterrupts();
  CloseChecked(f, name.c_str());
  AllowInterrupts();
}

// Writes one unit: its chunks as numbering hands them on, or, with
// `main_scans`, as the main thread scans and numbers them itself.
int WriteUnit(const list_line &l, unit_job *job, bool main_scans, run_state *run) {
  const std::string &root = l.root;
  std::string unit_file = root + ".vhd";
  memcpy(input_file_info.name, unit_file.c_str(), unit_file.size() + 1);
  input_file_info.line = 0;
  const std::string source = "../" + unit_file;

  FILE *in = nullptr;
  file_id source_id;
  bool have_source_id = false;
  if (main_scans) {
    int open_errno = ENAMETOOLONG;
    if (source.size() < kNameBuffer) {
      in = OpenText(source.c_str(), "rt");
      open_errno = in ? 0 : errno;
    }
    if (!in) {
      ClearStatusLine();
      printf("Can not open input file: %s\n", source.c_str());
      SourceOpenNotes(l, source, open_errno);
      return 1;
    }
    have_source_id = StreamIdentity(in, &source_id);
  } else {
    source_id = job->source_id;
    have_source_id = job->has_source_id;
  }

  unit_files files;
  files.rdr_name = root + ".rdr";
  files.lex_name = root + ".lex";
  files.fail_fast = true;
  const file_id *sid = have_source_id ? &source_id : nullptr;
  if (!OverwritesNothing(files.rdr_name, files.lex_name, sid, source, *run) ||
      !OverwritesNothing(files.lex_name, files.rdr_name, sid, source, *run) ||
      !(files.rdr = OpenRawStream(files.rdr_name))) {
    if (in) fclose(in);
    return 1;
  }
  unit_scan local;
  unit_numbering numbering;
  unit_scan *scan = &local;
  if (main_scans) {
    SetUpScan(&local, root);
    StartUnitLexemes(&run->cache, settled_numbers_hold.load(std::memory_order_relaxed));
    local.in = in;
    local.numbering = &numbering;
    local.files = &files;
    local.cache = &run->cache;
    ScanUnit(&local);
    fclose(in);
  } else {
    scan = &job->scan;
    for (chunk *c; (c = NextChunk(&job->numbered, true)) != nullptr;) {
      WriteChunk(&files, c);
      StatusScanned(c->scanned);
      StatusTick();
      FreeChunk(c);
    }
    if (job->failure_status) FatalError(job->failure_status, "out of memory");
  }
  input_file_info.line = scan->line;
  if (scan->failure_status) FatalError(scan->failure_status, "%s", scan->failure.c_str());
  CloseUnitStream(files.rdr, files.rdr_name, run);
  if (files.lex) CloseUnitStream(files.lex, files.lex_name, run);
  // A unit is finished once both its streams are: an interrupt before that
  // removes both, so that no unit is left with one stream only.
  DeferInterrupts();
  MarkFinished(0);
  MarkFinished(1);
  AllowInterrupts();
  PrintSourceNotes(source, scan->notes);
  run->scanned += scan->scanned;
  if (files.lex_errno) {
    ClearStatusLine();
    printf("Can not open output file: %s\n", files.lex_name.c_str());
    OutputOpenNotes(files.lex_name, files.lex_errno);
    return 1;
  }
  return 0;
}

// A design-list line that names no unit.
void SkippedLine(const list_line &l) {
  MakeWayForMessage();
  fprintf(stderr, "vhdlscan: warning: design.dgn line %d: too short to name a unit, skipped\n", l.number);
}

bool NoteTable(FILE *f, file_id *id, run_state *run) {
  if (!StreamIdentity(f, id)) return false;
  run->written.insert(*id);
  return true;
}

// Every unit of `lines` in order, all on the main thread.
int WriteAllUnits(const std::vector<list_line> &lines, run_state *run) {
  int done = 0;
  for (const list_line &l : lines) {
    if (!l.unit) {
      SkippedLine(l);
      continue;
    }
    StatusUnit(done++, run->units, l.root + ".vhd", run->scanned);
    if (WriteUnit(l, nullptr, true, run) != 0) return 1;
  }
  return 0;
}

}  // namespace

int RunUnits(const std::vector<list_line> &lines, int jobs) {
  run_state run;
  run.have_ids = NoteTable(idfile, &run.ids, &run);
  run.have_consts = NoteTable(consfile, &run.consts, &run);
  run.have_list = PathIdentity("design.dgn", &run.list) && run.list.leaf.empty();
  HoldTableLines();
  settled_numbers_hold = max_id_number > 0;
  for (const list_line &l : lines) run.units += l.unit;
  if (jobs <= 1) {
    int status = WriteAllUnits(lines, &run);
    ReleaseSpareChunks();
    return status;
  }

  job_pool pool;
  // They outlive the threads: numbering may settle numbers for them to the end.
  std::vector<std::unique_ptr<scan_thread>> scanners;
  std::vector<std::thread> threads;
  std::deque<std::unique_ptr<unit_job>> ahead;  // the jobs of the lines from the current one on
  size_t next_line = 0;                         // the first line without a job yet
  // Units in flight: a few for every thread that scans.
  const size_t window = 2 * static_cast<size_t>(jobs) + 2;
  // The other threads never see the interrupt signals: the main thread handles them.
  DeferInterrupts();
  for (int i = 0; i < jobs; ++i) {
    scanners.push_back(std::make_unique<scan_thread>());
    threads.emplace_back(Scan, &pool, scanners.back().get());
  }
  threads.emplace_back(Number, &pool);
  AllowInterrupts();

  int status = 0;
  int done = 0;
  for (size_t i = 0; i < lines.size() && status == 0; ++i) {
    while (next_line < lines.size() && ahead.size() < window) {
      const list_line &l = lines[next_line++];
      auto job = std::make_unique<unit_job>();
      job->line = &l;
      if (l.unit) {
        job->source = "../" + l.root + ".vhd";
        SetUpScan(&job->scan, l.root);
        std::lock_guard<std::mutex> hold(pool.lock);
        if (job->source.size() < kNameBuffer) {
          pool.to_scan.push_back(job.get());
        } else {  // never opened: the main thread reports it
          job->opened = true;
          job->open_errno = ENAMETOOLONG;
          job->scanned.finished = true;
        }
        pool.to_number.push_back(job.get());
        pool.changed.notify_all();
      }
      ahead.push_back(std::move(job));
    }
    std::unique_ptr<unit_job> job = std::move(ahead.front());
    ahead.pop_front();
    const list_line &l = lines[i];
    if (!l.unit) {
      SkippedLine(l);
      continue;
    }
    StatusUnit(done++, run.units, l.root + ".vhd", run.scanned);
    bool main_scans;
    {
      std::unique_lock<std::mutex> hold(job->numbered.lock);
      while (!job->numbered.changed.wait_for(hold, std::chrono::milliseconds(100), [&job] { return job->taken_up; }))
        StatusTick();
      main_scans = job->main_scans;
    }
    status = WriteUnit(l, job.get(), main_scans, &run);
    // Numbering lets go of the unit before it is freed.
    std::unique_lock<std::mutex> hold(job->numbered.lock);
    job->written = true;
    if (status != 0) job->numbered.cancelled = true;
    job->numbered.changed.notify_all();
    job->numbered.changed.wait(hold, [&job] { return job->let_go; });
    for (chunk *c : job->numbered.chunks) FreeChunk(c);  // those of a unit that failed
    job->numbered.chunks.clear();
  }

  // The threads stop wherever they are; what they leave is not written.
  {
    std::lock_guard<std::mutex> hold(pool.lock);
    pool.stop = true;
    pool.changed.notify_all();
  }
  for (auto &job : ahead) {
    for (chunk_queue *q : {&job->scanned, &job->numbered}) {
      std::lock_guard<std::mutex> hold(q->lock);
      q->cancelled = true;
      q->changed.notify_all();
    }
  }
  for (auto &t : threads) t.join();
  for (auto &job : ahead)
    for (chunk_queue *q : {&job->scanned, &job->numbered})
      for (chunk *c : q->chunks) FreeChunk(c);
  ReleaseSpareChunks();
  return status;
}
