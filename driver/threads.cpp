#include "driver/threads.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "driver/diagnostics.h"
#include "driver/notes.h"
#include "pipeline/job.h"
#include "pipeline/unit_files.h"
#include "platform/faults.h"
#include "platform/interrupt.h"
#include "platform/status_line.h"
#include "platform/textio.h"
#include "registry/lexeme_cache.h"
#include "registry/lexeme_list.h"
#include "registry/numbering.h"
#include "scanner/unit_scan.h"

namespace {

// The numbers that numbering found for a unit, on their way back to the
// cache of the thread that scanned it.
struct settled_unit {
  uint64_t generation;
  std::vector<uint32_t> locals;
  found_numbers numbers;
};

// A scanning thread's own state: its lexeme cache, and the numbers that
// numbering settles for its units (under `lock`).
struct scanning_thread {
  lexeme_cache cache;
  worker_slot slot;  // where it waits
  std::mutex lock;
  std::vector<settled_unit> inbox;
};

// What the threads of one stretch of units share.
struct thread_run {
  pipeline p;
  run_state *run = nullptr;
  // Whether settled numbers may be written: cleared for good once the
  // counter is 0 or below after a unit's numbering.
  std::atomic<bool> settled_hold{false};
  bool guard_tables = true;  // GuardTableWrites, read-only while the threads run
};

struct scanning_args {
  thread_run *shared;
  scanning_thread *self;
};

}  // namespace

struct threaded_unit {
  pipeline_job job;
  const file_plan *plan = nullptr;
  // The scanning thread's until the job is written (the main thread's after).
  scan_task scan;
  unit_outputs files;
  scanning_thread *scanner = nullptr;
  std::vector<uint32_t> locals;  // the cache entries of the unit's own numbers
  uint64_t generation = 0;       // of that cache
  std::atomic<uint64_t> scanned_bytes{0};
  // Numbering's until the job is numbered.
  bool numbering_began = false;
  list_mark list_start{};
  table_marks tables_start, tables_end;
  unit_regions filtered;   // the translate-off filter over its numbered chunks, and its notes
  region_tracker regions;  // with --regions: what the unit's numbered chunks leave out
};

namespace {

// Begins a unit on a scanning thread: what numbering has settled since is
// learnt first.
void StartUnit(thread_run *shared, scanning_thread *t) {
  std::vector<settled_unit> arrived;
  {
    std::lock_guard<std::mutex> hold(t->lock);
    arrived.swap(t->inbox);
  }
  for (const settled_unit &u : arrived) SettleNumbers(&t->cache, u.generation, u.locals, u.numbers, 0);
  StartUnitLexemes(&t->cache, shared->settled_hold.load(std::memory_order_relaxed));
}

// Closes the source whatever way the scan ends.
struct source_file {
  text_stream *s;
  ~source_file() {
    if (s) CloseTextStream(s);
  }
};

// A scanning thread's work on one job: open its streams, scan it and hand
// its chunks on; while numbering has chunks to write, they come first.  Any
// failure fails the job.
void ScanAndHandOn(thread_run *shared, scanning_thread *self, threaded_unit *w) {
  pipeline *p = &shared->p;
  pipeline_job *job = &w->job;
  const file_plan &u = *w->plan;
  w->scanner = self;
  source_file in{OpenTextStream(u.source.c_str(), "rt")};
  PrepareStream(&w->files.rdr, u, 0, true);
  PrepareStream(&w->files.lex, u, 1, true);
  PrepareTokenPositions(&w->files, u, true);
  if (!in.s || OpenStream(&w->files.rdr) != 0 || OpenStream(&w->files.lex) != 0 ||
      (!u.tokens.empty() && OpenStream(&w->files.tokens) != 0)) {
    FailJob(p, job);
    return;
  }
  StartUnit(shared, self);
  SetUpScan(&w->scan, u, in.s);
  w->scan.cache = &self->cache;
  w->scan.shows_progress = false;
  w->scan.giant = kGiantAskFirst;
  // The scan and the chunk in hand are given up however this ends, a throw
  // from the writing in between included.
  struct scan_in_hand {
    running_scan *scanner;
    chunk *c = nullptr;
    ~scan_in_hand() {
      FreeChunk(c);
      if (scanner) EndScan(scanner);
    }
  } held{StartScan(&w->scan)};
  bool going_on = true;
  for (;;) {
    if ((held.c = ScanChunk(held.scanner)) == nullptr) {
      if (w->scan.giant != kGiantAsked) break;
      if (!WaitToBeNextCommitted(p, &self->slot, job)) {
        going_on = false;
        break;
      }
      w->scan.giant = kGiantOpen;  // the job keeps its place until it is committed
      continue;
    }
    w->scanned_bytes.store(held.c->scanned, std::memory_order_relaxed);
    hand_on r;
    while ((r = HandOnScanned(p, job, held.c)) == kQueueFull)
      if (!WriteSomething(p)) WaitAsWorker(p, &self->slot, kForRoom, job);
    held.c = nullptr;  // the job's now, or freed
    if (r == kGiveUp) {
      going_on = false;
      break;
    }
    while (WriteSomething(p)) {
    }
  }
  EndScan(held.scanner);
  held.scanner = nullptr;
  if (!going_on || w->scan.failed) {
    FailJob(p, job);
    return;
  }
  w->locals.swap(self->cache.locals);
  w->generation = self->cache.generation;
  Advance(p, job, kScanning, kScanned);
}

// Whatever a thread's work throws fails the job it works on, or, between
// jobs, the pipeline; the run goes on from there without the threads.  A
// scanning thread whose job failed goes on writing and scanning.
void FailWhereThrown(pipeline *p, pipeline_job *job) {
  if (job)
    FailJob(p, job);
  else
    BreakPipeline(p);
}

void *ScanningThread(void *arg) {
  auto *a = static_cast<scanning_args *>(arg);
  // Every unit waits for numbering and for the main thread: where the
  // threads outnumber the cores, scanning gives way to them.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())) + 3);
  pipeline *p = &a->shared->p;
  for (;;) {
    pipeline_job *job = nullptr;
    try {
      if (WriteSomething(p)) continue;
      if ((job = TakeJobToScan(p, &a->self->slot)) != nullptr) {
        ScanAndHandOn(a->shared, a->self, job->work);
        continue;
      }
      if (!WaitAsWorker(p, &a->self->slot, kForJob, nullptr)) break;
    } catch (...) {
      // A failed job's thread stays: the jobs before it, numbered, may
      // have no other thread to write them.
      FailWhereThrown(p, job);
      if (!job) break;
    }
  }
  return nullptr;
}

// Numbering's work on one job.  False when the job failed, or the run
// stops: no later unit may be numbered then.
bool NumberUnit(thread_run *shared, threaded_unit *w, numbering_space *space) {
  pipeline *p = &shared->p;
  pipeline_job *job = &w->job;
  w->list_start = MarkLexemes(&run_lexemes);
  w->tables_start = MarkTables(shared->run);
  w->numbering_began = true;
  numbering_state n;
  // The chunk in hand is freed if numbering it throws.
  chunk_in_hand held;
  while ((held.c = TakeScanned(p, job)) != nullptr) {
    chunk *c = held.c;
    NumberChunk(&run_lexemes, &n, space, c, kTextLineEnd.size());
    FilterUnitChunk(&w->filtered, c, kTextLineEnd.size());
    if (shared->run->regions) TrackRegions(&w->regions, c);
    int table;
    if (shared->guard_tables) {
      guarded_write writing;
      table = WriteTableBatch(&c->tables);
    } else {
      table = WriteTableBatch(&c->tables);
    }
    c->tables.clear();
    if (table >= 0) {
      FailJob(p, job);
      return false;
    }
    if (!PutNumbered(p, job, c)) return false;  // the chunk in hand is freed
    held.c = nullptr;                           // the job's now
  }
  w->tables_end = MarkTables(shared->run);
  {
    std::lock_guard<std::mutex> hold(p->lock);
    if (job->stage != kScanned) return false;  // the job failed, or the run stops
  }
  if (scanning_thread *t = w->scanner) {
    std::lock_guard<std::mutex> hold(t->lock);
    t->inbox.push_back({w->generation, std::move(w->locals), std::move(n.numbers)});
  }
  if (run_lexemes.max_id_number <= 0) shared->settled_hold.store(false, std::memory_order_relaxed);
  return Advance(p, job, kScanned, kNumbered);
}

void *NumberingThread(void *arg) {
  auto *shared = static_cast<thread_run *>(arg);
  pipeline *p = &shared->p;
  numbering_space space;
  pipeline_job *job = nullptr;
  try {
    while ((job = TakeJobToNumber(p)) != nullptr) {
      if (!NumberUnit(shared, job->work, &space)) return nullptr;
      job = nullptr;
    }
  } catch (...) {
    FailWhereThrown(p, job);
  }
  return nullptr;
}

// Starts a thread with a stack of its own size.  0, or the errno of the failure.
int StartThread(pthread_t *thread, void *(*body)(void *), void *arg) {
  if (FaultedThreadStart()) return EAGAIN;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return EAGAIN;
  pthread_attr_setstacksize(&attr, 4u << 20);
  const int rc = pthread_create(thread, &attr, body, arg);
  pthread_attr_destroy(&attr);
  return rc;
}

void ThreadsNote(run_state *run, int started, int wanted, int error) {
  if (run->threads_note) return;
  run->threads_note = true;
  if (started == 0)
    Tell("threads-not-started", std::string("the run's threads could not be started (") + strerror(error) +
                                    "): the units are scanned one after the other");
  else
    Tell("threads-not-started", std::to_string(started) + " of " + std::to_string(wanted) +
                                    " threads could be started (" + strerror(error) + "): the run goes on with them");
}

// Takes away what the threads left of the units not committed: their
// temporaries.  Their names are left as they are (the units after a failing
// one are not touched; the failing one is written again in its turn).
void TakeAwayUnfinished(std::deque<std::unique_ptr<threaded_unit>> *live) {
  for (auto &w : *live) {
    DiscardStream(&w->files.rdr);
    DiscardStream(&w->files.lex);
    DiscardStream(&w->files.tokens);
    for (chunk *c : w->job.scanned) FreeChunk(c);
    for (chunk *c : w->job.numbered) FreeChunk(c);
    w->job.scanned.clear();
    w->job.numbered.clear();
  }
}

// The threads of one stretch: the numbering thread and the scanning ones
// that could be started.
struct thread_set {
  pthread_t numbering;
  bool numbering_started = false;
  std::vector<std::unique_ptr<scanning_thread>> scanners;
  std::vector<scanning_args> args;
  std::vector<pthread_t> scanning;
};

// Starts the numbering thread and up to run->jobs scanning threads; one that
// can't be started is noted once a run.  The scanning threads started.
int StartThreads(run_state *run, thread_run *shared, thread_set *t) {
  const auto wanted = static_cast<size_t>(run->jobs);
  // All that the threads need is made before the first of them starts:
  // nothing that may throw comes between a start and the join.
  t->args.resize(wanted);
  t->scanning.reserve(wanted);
  t->scanners.reserve(wanted);
  for (size_t i = 0; i < wanted; ++i) {
    t->scanners.push_back(std::make_unique<scanning_thread>());
    t->args[i] = {shared, t->scanners[i].get()};
  }
  // The other threads never see the interrupt signals: the main thread
  // handles them.
  const sigset_t mask = KeepInterruptsFromNewThreads();
  int error = StartThread(&t->numbering, NumberingThread, shared);
  t->numbering_started = error == 0;
  size_t started = 0;
  for (; t->numbering_started && started < wanted; ++started) {
    pthread_t id;
    if ((error = StartThread(&id, ScanningThread, &t->args[started])) != 0) break;
    t->scanning.push_back(id);
  }
  RestoreInterruptMask(mask);
  const int n = static_cast<int>(started);
  if (error != 0) ThreadsNote(run, n == 0 ? 0 : n + 1, run->jobs + 1, error);
  return n;
}

void StopThreads(thread_run *shared, thread_set *t) {
  StopPipeline(&shared->p);
  for (pthread_t id : t->scanning) pthread_join(id, nullptr);
  if (t->numbering_started) pthread_join(t->numbering, nullptr);
}

// Makes the jobs of the units from `*next` on, while fewer than `window`
// are on their way.
void AddJobs(run_state *run, thread_run *shared, std::deque<std::unique_ptr<threaded_unit>> *live, size_t *next,
             size_t to, size_t window) {
  while (*next < to && live->size() < window) {
    // Kept before the threads see it, so that it outlives them whatever
    // is thrown next.
    live->push_back(std::make_unique<threaded_unit>());
    threaded_unit *w = live->back().get();
    w->plan = &run->plan.units[*next];
    w->job.index = (*next)++;
    w->job.work = w;
    w->job.files = &w->files;
    AddJob(&shared->p, &w->job);
  }
}

// Waits for the unit to be written and commits it: its temporary streams
// take their names.  False when the unit failed, or could not take its
// names: the run goes on from it one unit after the other.
bool CommitUnit(run_state *run, thread_run *shared, threaded_unit *w) {
  unit_stage stage;
  while ((stage = WaitForJob(&shared->p, &w->job)) != kWritten && stage != kFailed) {
    StatusScanned(w->scanned_bytes.load(std::memory_order_relaxed));
    StatusTick();
  }
  if (stage == kFailed) return false;
  DeferInterrupts();
  int error;
  try {
    error = CommitStream(&w->files.rdr);
  } catch (const std::bad_alloc &) {
    error = ENOMEM;
  }
  if (error) {
    AllowInterrupts();
    return false;
  }
  try {
    error = CommitStream(&w->files.lex);
    if (!error) error = CommitStream(&w->files.tokens);
  } catch (const std::bad_alloc &) {
    error = ENOMEM;
  }
  if (error) {
    // No stream stays: the raw one took its name already, and so may have
    // the others before the one that failed.
    TakeAway(&w->files.rdr);
    TakeAway(&w->files.lex);
    TakeAway(&w->files.tokens);
    AllowInterrupts();
    return false;
  }
  Commit(&shared->p, &w->job);
  CutOnInterrupt(run, w->tables_end);
  UnmarkUnit();
  AllowInterrupts();
  run->scanned += w->scan.scanned;
  ++run->done;
  return true;
}

}  // namespace

size_t RunOnThreads(run_state *run, size_t from, size_t to) {
  thread_run shared;
  shared.run = run;
  shared.p.added = shared.p.next_to_number = shared.p.committed = from;
  shared.settled_hold = run_lexemes.max_id_number > 0;
  shared.guard_tables = GuardTableWrites(run);
  // Until the first unit is committed, an interrupt cuts the tables back to
  // where the stretch begins: numbering writes ahead of the commits.
  CutOnInterrupt(run, MarkTables(run));
  std::deque<std::unique_ptr<threaded_unit>> live;  // the units from the one being committed on
  thread_set threads;
  const int started = StartThreads(run, &shared, &threads);
  if (started == 0) {
    StopThreads(&shared, &threads);
    return from;
  }

  // From here on, nothing leaves this function before the threads are
  // joined: whatever is thrown is trouble at unit k.
  size_t next = from;  // the first unit without a job
  size_t k = from;
  bool trouble = false;
  bool out_of_memory = false;  // after unit k - 1 was committed
  try {
    while (k < to) {
      AddJobs(run, &shared, &live, &next, to, 2 * static_cast<size_t>(started) + 2);
      ReachUnit(run, k);
      MarkUnit(run->plan.units[k]);
      if (!CommitUnit(run, &shared, live.front().get())) {
        trouble = true;
        break;
      }
      // What its scan noted is reported once it is no longer the unit at k.
      // No memory for the notes ends the run after it, as in turn.
      const std::unique_ptr<threaded_unit> committed = std::move(live.front());
      live.pop_front();
      ++k;
      SetSourcePosition(*committed->plan, committed->scan.line);
      try {
        TellUnitNotes(*committed->plan, committed->scan, committed->filtered,
                      run->regions ? &committed->regions : nullptr);
      } catch (const std::bad_alloc &) {
        out_of_memory = trouble = true;
        break;
      }
    }
  } catch (...) {
    trouble = true;
  }

  StopThreads(&shared, &threads);
  UnmarkUnit();
  // The lexeme list and the tables are the main thread's again.
  if (trouble && !live.empty() && live.front()->numbering_began) {
    RollBackLexemes(&run_lexemes, live.front()->list_start);
    CutTables(run, live.front()->tables_start);
  }
  TakeAwayUnfinished(&live);
  CutOnInterrupt(run, MarkTables(run));
  if (out_of_memory) throw std::bad_alloc();
  return trouble ? k : to;
}
