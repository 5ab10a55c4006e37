// vhdlscan with its test seams set from options before the program's own:
//
//   fault_front [SEAM...] [--] VHDLSCAN-ARGUMENTS
//
//   --write FILE:BYTES:ERRNO  writes to FILE fail with ERRNO after BYTES bytes
//   --disk BYTES              the files of the run may hold BYTES bytes in all
//   --read FILE:BYTES         reads of FILE fail after BYTES bytes
//   --threads-fail-from N     the N-th thread start and every later one fail
//   --record TEXT             the lexeme list can't allocate the record of TEXT
//   --file-size BYTES         the file-size limit (setrlimit)
//   --one-core                the run is pinned to one core, so that its
//                             threads take turns far more often
//   --timeout SECONDS         the run is ended by SIGALRM after so long
//   --allocation N            the N-th allocation from now on fails (from 0;
//                             operator new counts, as the program's own do)
//   --allocations-from N      every allocation from the N-th on fails
//   --memory BYTES            the address-space limit (setrlimit)
//   --longest-lexeme BYTES    the scanner takes lexemes of up to BYTES bytes
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/alloc.h"
#include "platform/faults.h"
#include "scanner/emit.h"

namespace {

[[noreturn]] void Usage(const char *what) {
  fprintf(stderr, "fault_front: %s\n", what);
  exit(120);
}

uint64_t Number(const std::string &s) {
  char *end;
  unsigned long long v = strtoull(s.c_str(), &end, 10);
  if (s.empty() || *end) Usage(("not a number: " + s).c_str());
  return v;
}

}  // namespace

// Every allocation of the C++ library counts against the countdown.
void *operator new(size_t size) {
  if (AllocationFails()) throw std::bad_alloc();
  if (void *p = malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void *operator new[](size_t size) { return operator new(size); }
// The library's nothrow forms (std::stable_sort's buffer) are freed by the
// plain delete below, so they come from here as well.
void *operator new(size_t size, const std::nothrow_t &) noexcept {
  if (AllocationFails()) return nullptr;
  return malloc(size ? size : 1);
}
void *operator new[](size_t size, const std::nothrow_t &tag) noexcept { return operator new(size, tag); }
void operator delete(void *p, const std::nothrow_t &) noexcept { free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { free(p); }
void operator delete(void *p) noexcept { free(p); }
void operator delete[](void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }
void operator delete[](void *p, size_t) noexcept { free(p); }

int main(int argc, char **argv) {
  long countdown = -1;  // set as the program starts
  bool for_good = false;
  int i = 1;
  for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
    const std::string option = argv[i];
    if (option == "--") {
      ++i;
      break;
    }
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(("no value for " + option).c_str());
      return argv[++i];
    };
    if (option == "--write") {
      const std::string v = value();
      const size_t a = v.rfind(':'), b = v.rfind(':', a - 1);
      if (a == std::string::npos || b == std::string::npos) Usage("--write FILE:BYTES:ERRNO");
      faults.write_file = v.substr(0, b);
      faults.write_after = Number(v.substr(b + 1, a - b - 1));
      faults.write_errno = static_cast<int>(Number(v.substr(a + 1)));
    } else if (option == "--disk") {
      faults.disk = true;
      faults.disk_bytes = Number(value());
    } else if (option == "--read") {
      const std::string v = value();
      const size_t a = v.rfind(':');
      if (a == std::string::npos) Usage("--read FILE:BYTES");
      faults.read_file = v.substr(0, a);
      faults.read_after = Number(v.substr(a + 1));
    } else if (option == "--threads-fail-from") {
      faults.thread_fails_from = static_cast<int>(Number(value()));
    } else if (option == "--record") {
      faults.record_fails = true;
      faults.record_text = value();
    } else if (option == "--file-size") {
      const rlim_t limit = Number(value());
      rlimit r{limit, limit};
      if (setrlimit(RLIMIT_FSIZE, &r) != 0) Usage("setrlimit");
    } else if (option == "--one-core") {
      cpu_set_t set;
      if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int first = 0;
        while (first < CPU_SETSIZE && !CPU_ISSET(first, &set)) ++first;
        CPU_ZERO(&set);
        CPU_SET(first, &set);
        sched_setaffinity(0, sizeof set, &set);
      }
    } else if (option == "--timeout") {
      alarm(static_cast<unsigned>(Number(value())));
    } else if (option == "--allocation" || option == "--allocations-from") {
      for_good = option == "--allocations-from";
      countdown = static_cast<long>(Number(value()));
    } else if (option == "--memory") {
      const rlim_t limit = Number(value());
      rlimit r{limit, limit};
      if (setrlimit(RLIMIT_AS, &r) != 0) Usage("setrlimit");
    } else if (option == "--longest-lexeme") {
      longest_lexeme = Number(value());
    } else {
      break;  // the program's own option
    }
  }
  faults_on = true;
  std::vector<char *> args = {argv[0]};
  for (; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  alloc_fail_for_good = for_good;
  alloc_fail_countdown = countdown;
  return VhdlscanMain(static_cast<int>(args.size()) - 1, args.data());
}
