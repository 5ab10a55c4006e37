/*
 * Keeps the progress of the run in one unlocked state and draws it on the error stream when due.
 * StatusUnit and StatusScanned only store numbers; StatusTick does the drawing and raises
 * `status_line_shown`, which ClearStatusLine and the interrupt handler go by. Without a terminal
 * nothing is drawn, so nothing is erased either.
 */
#include "platform/status_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "platform/interrupt.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct status_state {
  bool terminal = false;
  clock_type::time_point start, drawn;
  int done = 0, total = 0;
  std::string unit;
  uint64_t before = 0, scanned = 0;
};
status_state status;

constexpr auto kFirstAfter = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

}  // namespace

void StartStatusLine(void) {
  status.terminal = isatty(STDERR_FILENO) == 1;
  status.start = clock_type::now();
  status.drawn = status.start - kRedrawEvery;
}

void StatusUnit(int done, int total, const std::string &unit, uint64_t bytes) {
  status.done = done;
  status.total = total;
  status.unit = unit;
  status.before = bytes;
  // `before` now covers the earlier units; a stale count would be added twice.
  status.scanned = 0;
}

// Replaces the count, so callers pass the unit's total so far, not an increment.
void StatusScanned(uint64_t bytes) { status.scanned = bytes; }

void StatusTick(void) {
  if (!status.terminal) return;
  const auto now = clock_type::now();
  if (now - status.start < kFirstAfter || now - status.drawn < kRedrawEvery) return;
  status.drawn = now;
  char line[512];
  int n = snprintf(line, sizeof line, "vhdlscan: %d of %d units, %s, %.1f MB scanned", status.done, status.total,
                   status.unit.c_str(), static_cast<double>(status.before + status.scanned) / 1e6);
  // A line longer than the terminal would wrap, and could not be redrawn in place.
  winsize ws;
  int width = ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
  // snprintf returns the untruncated length, which may exceed the buffer; the precision is only an
  // upper limit, so printing still ends at the terminating null. At 80 columns at most 79
  // characters are shown.
  if (n > width - 1) n = width - 1;
  if (n < 0) n = 0;
  fprintf(stderr, "\r\033[K%.*s", n, line);
  fflush(stderr);
  status_line_shown = 1;
}

void ClearStatusLine(void) {
  if (!status_line_shown) return;
  fputs("\r\033[K", stderr);
  fflush(stderr);
  status_line_shown = 0;
}

void MakeWayForMessage(void) {
  ClearStatusLine();
  fflush(stdout);
}
