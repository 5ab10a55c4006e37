/*
 * Puts a countdown before the C allocator: a mem_ call that AllocationFails picks returns null
 * without allocating, and the must_ calls throw on any null.
 */
#include "platform/alloc.h"

#include <cstdlib>
#include <cstring>
#include <new>

std::atomic<long> alloc_fail_countdown{-1};
std::atomic<bool> alloc_fail_for_good{false};

// Set to 2, the countdown lets two calls pass (2 to 1, 1 to 0), and the third fails, leaving -1; a
// lost exchange reloads `left` and tries again.
bool AllocationFails(void) {
  long left = alloc_fail_countdown.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (left == 0 && alloc_fail_for_good.load(std::memory_order_relaxed)) return true;
    // One failure, then back to normal.
    if (alloc_fail_countdown.compare_exchange_weak(left, left == 0 ? -1 : left - 1)) return left == 0;
  }
  return false;
}

namespace {
bool FailNow() { return AllocationFails(); }
}  // namespace

void *mem_malloc(size_t size) { return FailNow() ? nullptr : malloc(size); }
void *mem_calloc(size_t count, size_t size) { return FailNow() ? nullptr : calloc(count, size); }
void *mem_realloc(void *block, size_t size) { return FailNow() ? nullptr : realloc(block, size); }
char *mem_strdup(const char *s) { return FailNow() ? nullptr : strdup(s); }

void *must_malloc(size_t size) {
  // malloc(0) may return null, which would pass for a failure, so zero asks for one byte.
  void *p = mem_malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void *must_calloc(size_t count, size_t size) {
  void *p = mem_calloc(count ? count : 1, size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
char *must_strdup(const char *s) {
  char *p = mem_strdup(s);
  if (!p) throw std::bad_alloc();
  return p;
}
