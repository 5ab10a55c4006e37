#include "driver/failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/design_list.h"
#include "driver/notes.h"
#include "platform/status_line.h"

run_failure Failure(failure_kind kind, std::string name, int error) {
  run_failure f;
  // Whatever failed for want of memory (a stream's buffers, say), the run
  // is out of memory.
  if (error == ENOMEM) {
    f.kind = kOutOfMemory;
    return f;
  }
  f.kind = kind;
  f.name = std::move(name);
  f.error = error;
  return f;
}

run_failure FailureWithReason(failure_kind kind, std::string name, std::string reason) {
  run_failure f = Failure(kind, std::move(name));
  f.reason = std::move(reason);
  return f;
}

int FailureStatus(const run_failure &f) {
  switch (f.kind) {
    case kNoFailure: return 0;
    case kDesignListRead:
    case kRead:
    case kOutOfMemory:
    case kScanner: return 2;
    case kCorruptLastNumber: return 255;
    default: return 1;
  }
}

namespace {

const char *Reason(const run_failure &f) {
  return !f.reason.empty() ? f.reason.c_str() : strerror(f.error ? f.error : EIO);
}

// A line of the run's own on the error stream.
void Say(const char *fmt, const char *a, const char *b = "") {
  MakeWayForMessage();
  fputs("vhdlscan: ", stderr);
  fprintf(stderr, fmt, a, b);
  fputc('\n', stderr);
}

// One of the messages that name a file the run cannot open ("Can not open
// input file: x"): a line of its own on standard output, where the status
// line is cleared for it.
void Console(const char *fmt, const char *name) {
  ClearStatusLine();
  printf(fmt, name);
}

}  // namespace

int ReportFailure(const run_failure &f) {
  const char *name = f.name.c_str();
  switch (f.kind) {
    case kNoFailure: break;
    case kTableOpen:
      Console("Can not open file: %s\n", name);
      CannotOpen(f.name, f.error);
      break;
    case kDesignListOpen:
      Console("Can not open input file: %s\n", "design.dgn");
      CannotOpen("design.dgn", f.error);
      if (f.error == ENOENT) {
        MakeWayForMessage();
        fprintf(stderr,
                "vhdlscan: note: vhdlscan runs in a design's work directory, which holds design.dgn;"
                " the sources lie in its parent\n");
      }
      break;
    case kClash: Say("%s", f.reason.c_str()); break;
    case kSourceOpen:
      Console("Can not open input file: %s\n", name);
      SourceOpenNotes(*f.line, f.name, f.error);
      break;
    case kOutputOpen:
      Console("Can not open output file: %s\n", name);
      OutputOpenNotes(f.name, f.error);
      break;
    case kDesignListRead:
    case kRead: Say("cannot read %s: %s", name, Reason(f)); break;
    case kWrite: Say("cannot write %s: %s", name, Reason(f)); break;
    case kOutOfMemory: Say("%s", "out of memory"); break;
    case kScanner: Say("%s", f.reason.c_str()); break;
    case kCorruptLastNumber:
      MakeWayForMessage();
      fputs("Corrupt syslib/last.no file.\n", stderr);
      if (!f.reason.empty()) fprintf(stderr, "vhdlscan: %s\n", f.reason.c_str());
      break;
  }
  fflush(stderr);
  return FailureStatus(f);
}
