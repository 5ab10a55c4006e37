#include "platform/alloc.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/textio.h"

long alloc_fail_countdown = -1;

namespace {
bool FailNow() {
  if (alloc_fail_countdown < 0) return false;
  if (alloc_fail_countdown == 0) {
    alloc_fail_countdown = -1;  // one failure, then back to normal
    return true;
  }
  --alloc_fail_countdown;
  return false;
}
thread_local bool out_of_memory_throws = false;
[[noreturn]] void OutOfMemory() {
  if (out_of_memory_throws) throw std::bad_alloc();
  FatalError(2, "out of memory");
}
}  // namespace

void *mem_malloc(size_t size) { return FailNow() ? nullptr : malloc(size); }
void *mem_calloc(size_t count, size_t size) { return FailNow() ? nullptr : calloc(count, size); }
char *mem_strdup(const char *s) { return FailNow() ? nullptr : strdup(s); }

void *must_malloc(size_t size) {
  void *p = mem_malloc(size ? size : 1);
  if (!p) OutOfMemory();
  return p;
}
void *must_calloc(size_t count, size_t size) {
  void *p = mem_calloc(count ? count : 1, size ? size : 1);
  if (!p) OutOfMemory();
  return p;
}
char *must_strdup(const char *s) {
  char *p = mem_strdup(s);
  if (!p) OutOfMemory();
  return p;
}

void ThrowOutOfMemory(void) { out_of_memory_throws = true; }
