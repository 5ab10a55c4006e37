#include "pipeline/job.h"

#include <chrono>

#include "platform/textio.h"

namespace {

using hold_t = std::unique_lock<std::mutex>;

bool Over(const pipeline *p, const pipeline_job *job) {
  return p->stop || job->stage == kFailed || job->stage == kCancelled;
}

// The stage changes that the order of a job allows.
bool Allowed(unit_stage from, unit_stage to) {
  switch (to) {
    case kScanning: return from == kQueued;
    case kScanned: return from == kScanning;
    case kNumbered: return from == kScanned;
    case kWritten: return from == kNumbered;
    case kCommitted: return from == kWritten;
    case kFailed: return from < kWritten;
    case kCancelled: return from != kCommitted;
    default: return false;
  }
}

// Wakes a scanning thread that waits.
void Wake(pipeline *p, worker_slot *slot) {
  if (!slot || !slot->idle) return;
  slot->idle = false;
  std::erase(p->idle, slot);
  slot->wake.notify_one();
}
// Wakes one scanning thread that waits, to write.
void WakeOne(pipeline *p) {
  if (!p->idle.empty()) Wake(p, p->idle.back());
}
void WakeAll(pipeline *p) {
  while (!p->idle.empty()) Wake(p, p->idle.back());
}

bool Writable(const pipeline *p, const pipeline_job *job);

// Every change of a job's stage wakes whoever may wait on it: numbering
// waits on the job; a writer for its files to be closed once it is
// numbered; its scanning thread to give up; the main thread for it to be
// written.
void Change(pipeline *p, pipeline_job *job, unit_stage to) {
  VS_ASSERT(Allowed(job->stage, to));
  job->stage = to;
  job->changed.notify_all();
  if (to == kNumbered && Writable(p, job)) WakeOne(p);
  if (to == kFailed || to == kCancelled) Wake(p, job->scanner);
  if (to == kWritten || to == kFailed) p->turn.notify_all();
}

}  // namespace

namespace {

// A job whose chunks a writer may take now: numbered ones wait, or its
// numbering is done and its files are to be closed.
bool Writable(const pipeline *p, const pipeline_job *job) {
  return !job->writing && !Over(p, job) && (!job->numbered.empty() || job->stage == kNumbered);
}

bool AnyWritable(const pipeline *p) {
  for (const pipeline_job *job : p->live)
    if (Writable(p, job)) return true;
  return false;
}

}  // namespace

void AddJob(pipeline *p, pipeline_job *job) {
  std::lock_guard<std::mutex> hold(p->lock);
  VS_ASSERT(job->index == p->added);
  // Live first: a job that a throw leaves half added is still cancelled
  // when the threads stop.
  p->live.push_back(job);
  p->to_number.push_back(job);
  p->to_scan.push_back(job);
  ++p->added;
  p->work_added.notify_all();
  WakeOne(p);  // a scanning thread takes it
}

pipeline_job *TakeJobToScan(pipeline *p, worker_slot *self) {
  std::lock_guard<std::mutex> hold(p->lock);
  if (p->stop || p->to_scan.empty()) return nullptr;
  pipeline_job *job = p->to_scan.front();
  p->to_scan.pop_front();
  job->scanner = self;
  Change(p, job, kScanning);
  return job;
}

pipeline_job *TakeJobToNumber(pipeline *p) {
  hold_t hold(p->lock);
  p->work_added.wait(hold, [p] { return p->stop || !p->to_number.empty(); });
  if (p->stop) return nullptr;
  pipeline_job *job = p->to_number.front();
  p->to_number.pop_front();
  // Units are numbered in list order, none left out.
  VS_ASSERT(job->index == p->next_to_number);
  ++p->next_to_number;
  return job;
}

hand_on HandOnScanned(pipeline *p, pipeline_job *job, chunk *c) {
  hold_t hold(p->lock);
  if (Over(p, job)) {
    hold.unlock();
    FreeChunk(c);
    return kGiveUp;
  }
  if (job->scanned.size() >= kQueuedChunks) return kQueueFull;
  job->scanned.push_back(c);
  job->changed.notify_all();
  return kHandedOn;
}

chunk *TakeScanned(pipeline *p, pipeline_job *job) {
  hold_t hold(p->lock);
  job->changed.wait(hold, [p, job] { return Over(p, job) || !job->scanned.empty() || job->stage >= kScanned; });
  if (Over(p, job) || job->scanned.empty()) return nullptr;
  chunk *c = job->scanned.front();
  job->scanned.pop_front();
  // Room for the scanning thread, which may wait for it only when the queue was full.
  if (job->scanned.size() + 1 == kQueuedChunks) Wake(p, job->scanner);
  return c;
}

bool PutNumbered(pipeline *p, pipeline_job *job, chunk *c) {
  hold_t hold(p->lock);
  job->changed.wait(hold, [p, job] { return Over(p, job) || job->numbered.size() < kQueuedChunks; });
  if (Over(p, job)) return false;
  job->numbered.push_back(c);
  // Chunks for a writer: one is woken, unless a writer has the job already
  // (it looks again before it gives the job back).
  if (!job->writing) WakeOne(p);
  return true;
}

bool ClaimWriting(pipeline *p, write_claim *claim) {
  std::lock_guard<std::mutex> hold(p->lock);
  for (pipeline_job *job : p->live) {
    if (!Writable(p, job)) continue;
    // Taken before the job is claimed: no memory for the list leaves the
    // job unclaimed, for another writer, and the throw to this one's thread.
    claim->chunks.assign(job->numbered.begin(), job->numbered.end());
    job->writing = true;
    claim->job = job;
    job->numbered.clear();
    claim->last = job->stage == kNumbered;
    job->changed.notify_all();  // room for numbering
    return true;
  }
  return false;
}

void EndWriting(pipeline *p, write_claim *claim, bool written) {
  std::lock_guard<std::mutex> hold(p->lock);
  pipeline_job *job = claim->job;
  job->writing = false;
  if (!Over(p, job)) {
    if (!written)
      Change(p, job, kFailed);
    else if (claim->last)
      Change(p, job, kWritten);
  }
  // The job may have more chunks by now, for another writer.
  if (Writable(p, job)) WakeOne(p);
  claim->job = nullptr;
  claim->chunks.clear();
  claim->last = false;
}

bool WriteSomething(pipeline *p) {
  write_claim claim;
  if (!ClaimWriting(p, &claim)) return false;
  unit_outputs *files = claim.job->files;
  bool written = true;
  // Whatever happens, the claim is given back: a job left claimed would
  // never be written.
  try {
    for (chunk *c : claim.chunks)
      if (written && !(WriteRawChunk(files, c) && WriteKeptChunk(files, c) && WriteTokenChunk(files, c)))
        written = false;
    if (written && claim.last)
      written = CloseUnitStream(&files->rdr) == 0 && CloseUnitStream(&files->lex) == 0 &&
                CloseUnitStream(&files->tokens) == 0;
  } catch (...) {
    written = false;
  }
  for (chunk *c : claim.chunks) FreeChunk(c);
  claim.chunks.clear();
  EndWriting(p, &claim, written);
  return true;
}

bool WaitAsWorker(pipeline *p, worker_slot *self, worker_wait why, pipeline_job *job) {
  hold_t hold(p->lock);
  auto ready = [p, why, job] {
    if (p->stop || p->broken || (job && Over(p, job)) || AnyWritable(p)) return true;
    switch (why) {
      case kForRoom: return job->scanned.size() < kQueuedChunks;
      case kForJob: return !p->to_scan.empty();
      case kForNextToCommit: return p->committed == job->index;
    }
    return true;
  };
  while (!ready()) {
    self->idle = true;
    p->idle.push_back(self);
    self->wake.wait(hold);
    if (self->idle) {  // woken by no one
      self->idle = false;
      std::erase(p->idle, self);
    }
  }
  return !p->stop && !p->broken && !(job && Over(p, job));
}

bool WaitToBeNextCommitted(pipeline *p, worker_slot *self, pipeline_job *job) {
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(p->lock);
      if (Over(p, job)) return false;
      if (p->committed == job->index) return true;
    }
    if (!WriteSomething(p)) WaitAsWorker(p, self, kForNextToCommit, job);
  }
}

bool Advance(pipeline *p, pipeline_job *job, unit_stage from, unit_stage to) {
  std::lock_guard<std::mutex> hold(p->lock);
  if (Over(p, job)) return false;
  VS_ASSERT(job->stage == from);
  Change(p, job, to);
  return true;
}

void FailJob(pipeline *p, pipeline_job *job) {
  std::lock_guard<std::mutex> hold(p->lock);
  if (job->stage == kFailed || job->stage == kCancelled) return;
  Change(p, job, kFailed);
}

void BreakPipeline(pipeline *p) {
  std::lock_guard<std::mutex> hold(p->lock);
  p->broken = true;
  p->turn.notify_all();
  WakeAll(p);
}

unit_stage WaitForJob(pipeline *p, pipeline_job *job) {
  hold_t hold(p->lock);
  p->turn.wait_for(hold, std::chrono::milliseconds(100),
                   [p, job] { return p->broken || job->stage == kWritten || job->stage == kFailed; });
  return p->broken ? kFailed : job->stage;
}

void Commit(pipeline *p, pipeline_job *job) {
  std::lock_guard<std::mutex> hold(p->lock);
  // Units are committed in list order, none left out.
  VS_ASSERT(job->index == p->committed && !p->live.empty() && p->live.front() == job);
  Change(p, job, kCommitted);
  p->live.pop_front();
  ++p->committed;
  // The next unit's scanning thread may wait for its turn.
  if (!p->live.empty()) Wake(p, p->live.front()->scanner);
}

void StopPipeline(pipeline *p) {
  std::lock_guard<std::mutex> hold(p->lock);
  p->stop = true;
  for (pipeline_job *job : p->live) Change(p, job, kCancelled);
  p->work_added.notify_all();
  WakeAll(p);
  p->turn.notify_all();
}
