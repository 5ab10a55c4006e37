#include "platform/interrupt.h"

#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/message_form.h"

volatile sig_atomic_t status_line_shown = 0;

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Names as the handler reads them: fixed storage, no allocation.
constexpr size_t kPathRoom = 1024;
struct unfinished_file {
  char name[kPathRoom];
  volatile sig_atomic_t how;
  std::atomic<bool> marked{false};
};
unfinished_file unfinished[3];

constexpr int kTemporarySlots = 512;
struct temporary_file {
  char path[kPathRoom];
  std::atomic<int> state{0};  // 0 free, 1 being taken, 2 taken: the handler removes it
};
temporary_file temporaries[kTemporarySlots];

struct table_cut {
  std::atomic<int> fd{-1};
  std::atomic<uint64_t> size{0};
};
table_cut table_cuts[2];

std::atomic<int> guarded_writes{0};
std::atomic<bool> stopping{false};

sigset_t Signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kSignals) sigaddset(&set, s);
  return set;
}

// Only what may run in a signal handler: unlink, open, ftruncate, close,
// nanosleep, write and _exit (the line is put together as WriteLastError does).
void Append(char *buf, size_t *len, size_t cap, const char *s) {
  for (; *s && *len < cap; ++s) buf[(*len)++] = *s;
}

// The main thread's deferral: a signal that comes while it is deferred waits
// in `pending` until AllowInterrupts.
volatile sig_atomic_t deferred = 0;
volatile sig_atomic_t pending = 0;
thread_local bool main_thread = false;

void CleanUpAndExit(int signal);

void OnInterrupt(int signal) {
  if (deferred > 0) {
    pending = signal;
    return;
  }
  CleanUpAndExit(signal);
}

void CleanUpAndExit(int signal) {
  // A second signal while the first is handled (Ctrl-C pressed twice, or one
  // that came while a deferral ended) waits for the exit.
  sigset_t set = Signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  stopping.store(true);
  while (guarded_writes.load() != 0) {
    const timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
  for (auto &t : temporaries)
    if (t.state.load() == 2) unlink(t.path);
  char said[3 * kPathRoom + 100];
  size_t len = 0;
  Append(said, &len, sizeof said - 1, "interrupted");
  bool removed = false;
  for (auto &f : unfinished) {
    if (!f.marked.load()) continue;
    if (f.how == kRemoveName) {
      if (unlink(f.name) != 0) continue;
    } else if (f.how == kEmptyTarget) {
      int fd = open(f.name, O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd < 0) continue;
      close(fd);
    } else {
      continue;
    }
    Append(said, &len, sizeof said - 1, removed ? " " : "; removed ");
    Append(said, &len, sizeof said - 1, f.name);
    removed = true;
  }
  for (auto &t : table_cuts) {
    int fd = t.fd.load();
    if (fd >= 0) {
      int ignored = ftruncate(fd, static_cast<off_t>(t.size.load()));
      (void)ignored;
    }
  }
  said[len] = '\0';
  if (status_line_shown) {
    ssize_t ignored = write(STDERR_FILENO, "\r\033[K", 4);
    (void)ignored;
  }
  WriteLastError("interrupted", said, 128 + signal);
  _exit(128 + signal);
}

void Copy(char *to, const char *from) {
  size_t n = strnlen(from, kPathRoom - 1);
  memcpy(to, from, n);
  to[n] = '\0';
}

}  // namespace

void InstallInterruptCleanup(void) {
  main_thread = true;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  action.sa_mask = Signals();  // one handler at a time
  // A signal that waits for a deferral to end must not make the call it
  // interrupted fail.
  action.sa_flags = SA_RESTART;
  for (int s : kSignals) {
    struct sigaction old;
    // A signal that the caller made us ignore (nohup) stays ignored.
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
  signal(SIGXFSZ, SIG_IGN);
  // A reader that leaves a pipe makes a write to it fail (EPIPE), which is
  // reported and cleaned up like any failed write.
  signal(SIGPIPE, SIG_IGN);
}

// Only the main thread takes the signals, so only its deferrals count; they
// nest, and cost no system call.
void DeferInterrupts(void) {
  if (main_thread) deferred = deferred + 1;
}

void AllowInterrupts(void) {
  if (!main_thread) return;
  deferred = deferred - 1;
  if (deferred > 0) return;
  if (const int signal = pending) CleanUpAndExit(signal);
}

sigset_t KeepInterruptsFromNewThreads(void) {
  sigset_t set = Signals(), before;
  pthread_sigmask(SIG_BLOCK, &set, &before);
  return before;
}

void RestoreInterruptMask(sigset_t mask) { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }

void MarkUnfinished(int slot, const char *name, removal how) {
  unfinished_file &f = unfinished[slot];
  f.marked.store(false);
  Copy(f.name, name);
  f.how = how;
  f.marked.store(true);
}

void MarkFinished(int slot) { unfinished[slot].marked.store(false); }

int TakeTemporarySlot(const char *path) {
  // A path that the handler could hold only cut short would name another file.
  if (strnlen(path, kPathRoom) >= kPathRoom) return -1;
  for (int i = 0; i < kTemporarySlots; ++i) {
    int free_slot = 0;
    if (!temporaries[i].state.compare_exchange_strong(free_slot, 1)) continue;
    // The handler reads the path only once the slot reads as taken.
    Copy(temporaries[i].path, path);
    temporaries[i].state.store(2);
    return i;
  }
  return -1;
}

void GiveBackTemporarySlot(int slot) {
  if (slot >= 0) temporaries[slot].state.store(0);
}

void SetTableCutPoints(int id_fd, uint64_t id_size, int cons_fd, uint64_t cons_size) {
  table_cuts[0].fd.store(-1);
  table_cuts[1].fd.store(-1);
  table_cuts[0].size.store(id_size);
  table_cuts[1].size.store(cons_size);
  table_cuts[0].fd.store(id_fd);
  table_cuts[1].fd.store(cons_fd);
}

void BeginGuardedWrite(void) {
  guarded_writes.fetch_add(1);
  if (stopping.load()) {
    guarded_writes.fetch_sub(1);
    for (;;) pause();  // the handler ends the run
  }
}

void EndGuardedWrite(void) { guarded_writes.fetch_sub(1); }
