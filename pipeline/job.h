// Units on their way through the threads of a run, and the hand-offs between
// them.  Who does what to a unit is stated by driver/threads.h; this file
// holds the unit jobs, their stages and every wait of a thread on another.
//
// A job goes through its stages in this order, each advanced by the one
// thread that owns the step:
//
//   queued -> scanning -> scanned -> numbered -> written -> committed
//   (scanning thread)      (numbering)   (scanning thread) (main thread)
//
// or ends as failed (any thread, at any stage before written) or cancelled
// (the main thread, when it stops the threads).  Chunks move on while a job
// is still scanning: the scanned queue from its scanning thread to
// numbering, the numbered queue back to the scanning thread, which writes
// them.  Every wait gives up when the job has failed or the run stops, so no
// thread waits on one that has stopped.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "pipeline/chunk.h"

enum unit_stage { kQueued, kScanning, kScanned, kNumbered, kWritten, kCommitted, kFailed, kCancelled };

struct unit_work;  // what the run keeps of the unit beside its job

struct unit_job {
  size_t index = 0;           // the unit's place in the run: jobs are numbered and committed in this order
  unit_work *work = nullptr;  // the rest of the unit
  // The fields below belong to the pipeline's lock.
  unit_stage stage = kQueued;
  std::deque<chunk *> scanned;   // from the scanning thread to numbering
  std::deque<chunk *> numbered;  // from numbering back to the scanning thread
  std::condition_variable changed;
};

// At most this many chunks wait in each queue of a job.
inline constexpr size_t kQueuedChunks = 6;

struct pipeline {
  std::mutex lock;
  std::condition_variable work_added;  // a job to scan or to number; the stop
  std::condition_variable turn;        // a unit was committed, or a job failed; the stop
  std::deque<unit_job *> to_scan;      // in list order
  std::deque<unit_job *> to_number;    // in list order
  bool stop = false;
  bool broken = false;  // a thread ended outside any job: the main thread gives up on the threads
  // Indexes of jobs: the next one to be added, numbered and committed.  They
  // start at the first unit the threads take on.
  size_t added = 0, next_to_number = 0, committed = 0;
};

// The main thread adds a job (in list order) for the scanning threads and
// numbering.
void AddJob(pipeline *p, unit_job *job);

// The next job for a scanning thread, now scanning; null once the run stops.
unit_job *TakeJobToScan(pipeline *p);
// The next job for numbering, in list order; null once the run stops.
unit_job *TakeJobToNumber(pipeline *p);

// Hands a scanned chunk on.  While the scanned queue is full, a numbered
// chunk that is waiting is handed back instead, for the caller to write,
// and `c` is kept.
enum hand_on { kHandedOn, kWriteFirst, kGiveUp };
hand_on HandOnScanned(pipeline *p, unit_job *job, chunk *c, chunk **to_write);
// The next scanned chunk for numbering; null when the scan has ended and the
// queue is empty, or the job has failed, or the run stops.
chunk *TakeScanned(pipeline *p, unit_job *job);
// Numbering hands a numbered chunk back; false (and the chunk is freed) when
// the job has failed or the run stops.
bool PutNumbered(pipeline *p, unit_job *job, chunk *c);
// The next numbered chunk for the scanning thread, after its scan; null once
// numbering is done with the job and the queue is empty, or the job has
// failed, or the run stops.
chunk *TakeNumbered(pipeline *p, unit_job *job);
// A numbered chunk that waits now, or null.
chunk *PollNumbered(pipeline *p, unit_job *job);

// Moves a job from one stage to the next; a change that the order above
// does not allow ends the run with an assertion.  False, with no change,
// when the job has failed or the run stops.
bool Advance(pipeline *p, unit_job *job, unit_stage from, unit_stage to);
// The job has failed; every wait on it ends.
void FailJob(pipeline *p, unit_job *job);

// Waits until the job is the next to be committed, as a scanning thread does
// before it reads a giant lexeme.  False when the job has failed or the run
// stops.
bool WaitForTurn(pipeline *p, unit_job *job);

// A thread ended by a failure outside any job.
void BreakPipeline(pipeline *p);

// The main thread waits up to about a tenth of a second for the job to be
// written or to fail, and returns its stage (failed, too, once a thread has
// broken the pipeline).
unit_stage WaitForJob(pipeline *p, unit_job *job);
// The main thread has committed the job.
void Commit(pipeline *p, unit_job *job);

// Stops every thread: each of `jobs` not yet committed is cancelled, and
// every wait ends.
void StopPipeline(pipeline *p, unit_job *const *jobs, size_t count);
