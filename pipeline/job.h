// Units on their way through the threads of a run, and the hand-offs between
// them.  Who does what to a unit is stated by driver/threads.h; this file
// holds the unit jobs, their stages and every wait of a thread on another.
//
// A job goes through its stages in this order, each advanced by the one
// thread that owns the step:
//
//   queued -> scanning -> scanned -> numbered -> written -> committed
//       (scanning thread)    (numbering)   (a writer)   (main thread)
//
// or ends as failed (any thread, at any stage before written) or cancelled
// (the main thread, when it stops the threads).  Chunks move on while a job
// is still scanning: the scanned queue from its scanning thread to
// numbering, the numbered queue on to whichever scanning thread writes them.
// A job's numbered chunks are written by one scanning thread at a time, the
// writer, which claims them; the writer that finds numbering done and every
// chunk written closes the job's files.  A scanning thread writes before it
// scans, and while it waits for anything: so numbering never waits for long
// on a full numbered queue.  Every wait gives up when its job has failed or
// the run stops, so no thread waits on one that has stopped.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "pipeline/chunk.h"
#include "pipeline/unit_files.h"

enum unit_stage { kQueued, kScanning, kScanned, kNumbered, kWritten, kCommitted, kFailed, kCancelled };

struct threaded_unit;  // what the run keeps of the unit beside its job

// A scanning thread's place to wait.  It waits only on its own, so that each
// change wakes the one thread it concerns, not all of them.
struct worker_slot {
  std::condition_variable wake;
  bool idle = false;  // among the pipeline's idle threads (the lock's)
};

struct pipeline_job {
  size_t index = 0;               // the unit's place in the run: jobs are numbered and committed in this order
  threaded_unit *work = nullptr;  // the rest of the unit
  unit_outputs *files = nullptr;  // its streams: opened by its scanning thread, written by its writers
  // The fields below belong to the pipeline's lock.
  unit_stage stage = kQueued;
  std::deque<chunk *> scanned;      // from the scanning thread to numbering
  std::deque<chunk *> numbered;     // from numbering to the writer
  bool writing = false;             // a writer has claimed the job
  worker_slot *scanner = nullptr;   // the thread that scans it
  std::condition_variable changed;  // numbering waits on it
};

// At most this many chunks wait in each queue of a job.
inline constexpr size_t kQueuedChunks = 6;

struct pipeline {
  std::mutex lock;
  std::condition_variable work_added;    // numbering waits on it: a job to number; the stop
  std::condition_variable turn;          // the main thread waits on it: a job written or failed; the stop
  std::vector<worker_slot *> idle;       // the scanning threads that wait, and may write
  std::deque<pipeline_job *> to_scan;    // in list order
  std::deque<pipeline_job *> to_number;  // in list order
  std::deque<pipeline_job *> live;       // every job added and not yet committed, in list order
  bool stop = false;
  bool broken = false;  // a thread ended outside any job: the main thread gives up on the threads
  // Indexes of jobs: the next one to be added, numbered and committed.  They
  // start at the first unit the threads take on.
  size_t added = 0, next_to_number = 0, committed = 0;
};

// The main thread adds a job (in list order) for the scanning threads and
// numbering.
void AddJob(pipeline *p, pipeline_job *job);

// The next job to scan, now scanning by `self`; null when none waits.
pipeline_job *TakeJobToScan(pipeline *p, worker_slot *self);
// The next job for numbering, in list order; null once the run stops.
pipeline_job *TakeJobToNumber(pipeline *p);

// Hands a scanned chunk on, unless the scanned queue is full (`c` is kept
// then) or the job has ended (`c` is freed).
enum hand_on { kHandedOn, kQueueFull, kGiveUp };
hand_on HandOnScanned(pipeline *p, pipeline_job *job, chunk *c);
// The next scanned chunk for numbering; null when the scan has ended and the
// queue is empty, or the job has failed, or the run stops.
chunk *TakeScanned(pipeline *p, pipeline_job *job);
// Numbering hands a numbered chunk on; false (and the chunk is still the
// caller's) when the job has failed or the run stops.
bool PutNumbered(pipeline *p, pipeline_job *job, chunk *c);

// A writer's claim: the chunks it takes, in order, and whether they are the
// job's last (numbering is done): the writer closes the files after them.
struct write_claim {
  pipeline_job *job = nullptr;
  std::vector<chunk *> chunks;
  bool last = false;
};
// Claims the earliest job that has numbered chunks waiting, or files to
// close.  False when no job has.
bool ClaimWriting(pipeline *p, write_claim *claim);
// Gives the claim back: the job is written when its last chunks are (and
// `written` says they are); a failed write fails it.
void EndWriting(pipeline *p, write_claim *claim, bool written);
// Claims the earliest job with something to write, writes it to the job's
// files (and closes them after its last chunks), and gives the claim back.
// False when there was nothing to write.
bool WriteSomething(pipeline *p);

// What a scanning thread waits for: while it waits, it writes.
enum worker_wait {
  kForRoom,          // room in the job's scanned queue
  kForJob,           // a job to scan
  kForNextToCommit,  // the job to be the next one committed
};
// Waits until what `why` names may be there, or a job has chunks to write
// (then true, to write them), or the job has failed, or the run stops
// (then false).  `job` is the scanning thread's job (none for kForJob).
bool WaitAsWorker(pipeline *p, worker_slot *self, worker_wait why, pipeline_job *job);
// One giant lexeme at a time: a scan that stopped before one goes on once
// its job is the next one committed, the only one that may hold one.  Until
// then its thread writes what other jobs have to write, and waits.  True
// when the job is the next; false when it has failed or the run stops.
bool WaitToBeNextCommitted(pipeline *p, worker_slot *self, pipeline_job *job);

// Moves a job from one stage to the next; a change that the order above
// does not allow ends the run with an assertion.  False, with no change,
// when the job has failed or the run stops.
bool Advance(pipeline *p, pipeline_job *job, unit_stage from, unit_stage to);
// The job has failed; every wait on it ends.
void FailJob(pipeline *p, pipeline_job *job);
// A thread ended by a failure outside any job.
void BreakPipeline(pipeline *p);

// The main thread waits up to about a tenth of a second for the job to be
// written or to fail, and returns its stage (failed, too, once a thread has
// broken the pipeline).
unit_stage WaitForJob(pipeline *p, pipeline_job *job);
// The main thread has committed the job.
void Commit(pipeline *p, pipeline_job *job);

// Stops every thread: each job not yet committed is cancelled, and every
// wait ends.
void StopPipeline(pipeline *p);
