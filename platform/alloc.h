// Heap allocation with a seam for tests: every block comes from the C
// allocator (callers release it with free), and a test can make the n-th
// allocation from now fail.
#pragma once

#include <atomic>
#include <cstddef>

// Number of allocations that still succeed before one fails (once; the count
// then goes back to -1); negative means never fail.  Only tests set it; it
// counts the allocations of every thread.
extern std::atomic<long> alloc_fail_countdown;
// With it set, every allocation fails once the countdown has run out, not
// only one: memory that is gone for good.
extern std::atomic<bool> alloc_fail_for_good;

// Counts one allocation against the countdown: whether it fails.  A test
// front end that replaces operator new counts those too.
bool AllocationFails(void);

void *mem_malloc(size_t size);
void *mem_calloc(size_t count, size_t size);
void *mem_realloc(void *block, size_t size);
char *mem_strdup(const char *s);

// The same, but a failure throws std::bad_alloc, which the run turns into
// "vhdlscan: out of memory" and exit status 2.
void *must_malloc(size_t size);
void *must_calloc(size_t count, size_t size);
char *must_strdup(const char *s);
