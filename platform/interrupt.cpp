#include "platform/interrupt.h"

#include <pthread.h>
#include <unistd.h>

#include <cstring>

volatile sig_atomic_t status_line_shown = 0;

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Names as the handler reads them: fixed storage, no allocation.
struct unfinished_file {
  char name[512];
  volatile sig_atomic_t marked;
};
unfinished_file unfinished[2];

sigset_t Signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kSignals) sigaddset(&set, s);
  return set;
}

// Only what may run in a signal handler: unlink, write and _exit.
void Append(char *buf, size_t *len, size_t cap, const char *s) {
  for (; *s && *len < cap; ++s) buf[(*len)++] = *s;
}

void OnInterrupt(int signal) {
  char line[1200];
  size_t len = 0;
  if (status_line_shown) Append(line, &len, sizeof line, "\r\033[K");
  Append(line, &len, sizeof line, "vhdlscan: interrupted");
  bool removed = false;
  for (auto &f : unfinished) {
    if (!f.marked || unlink(f.name) != 0) continue;
    Append(line, &len, sizeof line, removed ? " " : "; removed ");
    Append(line, &len, sizeof line, f.name);
    removed = true;
  }
  Append(line, &len, sizeof line, "\n");
  ssize_t ignored = write(STDERR_FILENO, line, len);
  (void)ignored;
  _exit(128 + signal);
}

}  // namespace

void InstallInterruptCleanup(void) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  action.sa_mask = Signals();  // one handler at a time
  for (int s : kSignals) {
    struct sigaction old;
    // A signal that the caller made us ignore (nohup) stays ignored.
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
}

void DeferInterrupts(void) {
  sigset_t set = Signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void AllowInterrupts(void) {
  sigset_t set = Signals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void MarkUnfinished(int slot, const char *name) {
  unfinished_file &f = unfinished[slot];
  f.marked = 0;
  size_t n = strnlen(name, sizeof f.name - 1);
  memcpy(f.name, name, n);
  f.name[n] = '\0';
  f.marked = 1;
}

void MarkFinished(int slot) { unfinished[slot].marked = 0; }
