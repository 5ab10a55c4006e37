#include "pipeline/job.h"

#include <chrono>

#include "platform/textio.h"

namespace {

using hold_t = std::unique_lock<std::mutex>;

bool Ended(const pipeline *p, const unit_job *job) {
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

void Change(pipeline *p, unit_job *job, unit_stage to) {
  VS_ASSERT(Allowed(job->stage, to));
  job->stage = to;
  job->changed.notify_all();
  // The main thread waits for a job to be written or to fail.
  if (to == kWritten || to == kFailed) p->turn.notify_all();
}

}  // namespace

void AddJob(pipeline *p, unit_job *job) {
  std::lock_guard<std::mutex> hold(p->lock);
  VS_ASSERT(job->index == p->added);
  ++p->added;
  p->to_scan.push_back(job);
  p->to_number.push_back(job);
  p->work_added.notify_all();
}

unit_job *TakeJobToScan(pipeline *p) {
  hold_t hold(p->lock);
  p->work_added.wait(hold, [p] { return p->stop || !p->to_scan.empty(); });
  if (p->stop) return nullptr;
  unit_job *job = p->to_scan.front();
  p->to_scan.pop_front();
  Change(p, job, kScanning);
  return job;
}

unit_job *TakeJobToNumber(pipeline *p) {
  hold_t hold(p->lock);
  p->work_added.wait(hold, [p] { return p->stop || !p->to_number.empty(); });
  if (p->stop) return nullptr;
  unit_job *job = p->to_number.front();
  p->to_number.pop_front();
  // Units are numbered in list order, none left out.
  VS_ASSERT(job->index == p->next_to_number);
  ++p->next_to_number;
  return job;
}

hand_on HandOnScanned(pipeline *p, unit_job *job, chunk *c, chunk **to_write) {
  hold_t hold(p->lock);
  job->changed.wait(
      hold, [p, job] { return Ended(p, job) || job->scanned.size() < kQueuedChunks || !job->numbered.empty(); });
  if (Ended(p, job)) {
    hold.unlock();
    FreeChunk(c);
    return kGiveUp;
  }
  if (job->scanned.size() < kQueuedChunks) {
    job->scanned.push_back(c);
    job->changed.notify_all();
    return kHandedOn;
  }
  *to_write = job->numbered.front();
  job->numbered.pop_front();
  job->changed.notify_all();
  return kWriteFirst;
}

chunk *TakeScanned(pipeline *p, unit_job *job) {
  hold_t hold(p->lock);
  job->changed.wait(hold, [p, job] { return Ended(p, job) || !job->scanned.empty() || job->stage >= kScanned; });
  if (Ended(p, job) || job->scanned.empty()) return nullptr;
  chunk *c = job->scanned.front();
  job->scanned.pop_front();
  job->changed.notify_all();
  return c;
}

bool PutNumbered(pipeline *p, unit_job *job, chunk *c) {
  hold_t hold(p->lock);
  job->changed.wait(hold, [p, job] { return Ended(p, job) || job->numbered.size() < kQueuedChunks; });
  if (Ended(p, job)) {
    hold.unlock();
    FreeChunk(c);
    return false;
  }
  job->numbered.push_back(c);
  job->changed.notify_all();
  return true;
}

chunk *TakeNumbered(pipeline *p, unit_job *job) {
  hold_t hold(p->lock);
  job->changed.wait(hold, [p, job] { return Ended(p, job) || !job->numbered.empty() || job->stage >= kNumbered; });
  if (Ended(p, job) || job->numbered.empty()) return nullptr;
  chunk *c = job->numbered.front();
  job->numbered.pop_front();
  job->changed.notify_all();
  return c;
}

chunk *PollNumbered(pipeline *p, unit_job *job) {
  std::lock_guard<std::mutex> hold(p->lock);
  if (Ended(p, job) || job->numbered.empty()) return nullptr;
  chunk *c = job->numbered.front();
  job->numbered.pop_front();
  job->changed.notify_all();
  return c;
}

bool Advance(pipeline *p, unit_job *job, unit_stage from, unit_stage to) {
  std::lock_guard<std::mutex> hold(p->lock);
  if (Ended(p, job)) return false;
  VS_ASSERT(job->stage == from);
  Change(p, job, to);
  return true;
}

void FailJob(pipeline *p, unit_job *job) {
  std::lock_guard<std::mutex> hold(p->lock);
  if (job->stage == kFailed || job->stage == kCancelled) return;
  Change(p, job, kFailed);
  p->turn.notify_all();
}

bool WaitForTurn(pipeline *p, unit_job *job) {
  hold_t hold(p->lock);
  p->turn.wait(hold, [p, job] { return Ended(p, job) || p->committed == job->index; });
  return !Ended(p, job);
}

void BreakPipeline(pipeline *p) {
  std::lock_guard<std::mutex> hold(p->lock);
  p->broken = true;
  p->turn.notify_all();
}

unit_stage WaitForJob(pipeline *p, unit_job *job) {
  hold_t hold(p->lock);
  // The main thread waits on the job and on the turn, which a broken pipeline
  // wakes too.
  p->turn.wait_for(hold, std::chrono::milliseconds(100),
                   [p, job] { return p->broken || job->stage == kWritten || job->stage == kFailed; });
  return p->broken ? kFailed : job->stage;
}

void Commit(pipeline *p, unit_job *job) {
  std::lock_guard<std::mutex> hold(p->lock);
  // Units are committed in list order, none left out.
  VS_ASSERT(job->index == p->committed);
  Change(p, job, kCommitted);
  ++p->committed;
  p->turn.notify_all();  // a scanning thread may wait for the next unit's turn
}

void StopPipeline(pipeline *p, unit_job *const *jobs, size_t count) {
  std::lock_guard<std::mutex> hold(p->lock);
  p->stop = true;
  for (size_t i = 0; i < count; ++i)
    if (jobs[i]->stage != kCommitted) Change(p, jobs[i], kCancelled);
  p->work_added.notify_all();
  p->turn.notify_all();
}
