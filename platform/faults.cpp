/*
 * Decides, from the plan and two atomic counters, whether an operation is to fail and how much of
 * a write gets through. The disk counter is shared by all files: FaultedWrite takes bytes from it
 * and FaultDiskRelease returns them.
 */
#include "platform/faults.h"

#include <cerrno>
#include <cstring>

fault_plan faults;
bool faults_on = false;

namespace {

std::atomic<uint64_t> disk_used{0};
std::atomic<int> thread_starts{0};

}  // namespace

// With `write_after` 100, 90 bytes written and `n` 20, the room is 10: 10 is returned and `*error`
// set. When nothing is cut, `*error` is left untouched.
size_t FaultedWrite(const std::string &file, uint64_t written, size_t n, int *error) {
  if (!faults_on) return n;
  size_t allowed = n;
  if (!faults.write_file.empty() && file == faults.write_file) {
    const uint64_t room = written >= faults.write_after ? 0 : faults.write_after - written;
    if (room < allowed) {
      allowed = static_cast<size_t>(room);
      *error = faults.write_errno ? faults.write_errno : EIO;
    }
  }
  if (faults.disk) {
    // Take the bytes from the disk, or what is left of it.
    uint64_t used = disk_used.load();
    for (;;) {
      const uint64_t room = used >= faults.disk_bytes ? 0 : faults.disk_bytes - used;
      const uint64_t take = room < allowed ? room : allowed;
      // The bytes are claimed before they are written, so two threads can't both take the last
      // room.
      if (disk_used.compare_exchange_weak(used, used + take)) {
        if (take < allowed) {
          allowed = static_cast<size_t>(take);
          *error = ENOSPC;
        }
        break;
      }
    }
  }
  return allowed;
}

void FaultDiskRelease(uint64_t bytes) {
  if (!faults_on || !faults.disk) return;
  uint64_t used = disk_used.load();
  // Stops at zero, since an unsigned count would wrap to a huge one and fill the disk.
  while (!disk_used.compare_exchange_weak(used, used >= bytes ? used - bytes : 0)) {
  }
}

bool FaultedRead(const std::string &file, uint64_t read) {
  return faults_on && !faults.read_file.empty() && file == faults.read_file && read >= faults.read_after;
}

bool FaultedThreadStart(void) {
  if (!faults_on || faults.thread_fails_from <= 0) return false;
  // fetch_add returns the old count, hence the + 1: with 3, starts one and two pass and later ones
  // fail.
  return thread_starts.fetch_add(1) + 1 >= faults.thread_fails_from;
}

bool FaultedRecord(const char *text) {
  return faults_on && faults.record_fails && strcmp(text, faults.record_text.c_str()) == 0;
}
