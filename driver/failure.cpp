#include "driver/failure.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "driver/design_list.h"
#include "driver/diagnostics.h"
#include "driver/notes.h"
#include "platform/message_form.h"
#include "platform/status_line.h"
#include "registry/lexutils.h"
#include "scanner/unit_scan.h"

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
  // The errno stays 0 here, since Reason prefers the text.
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
    // The remaining kinds are the open failures, a clash and a failed write; a new kind gets
    // status 1 unless it is listed above.
    default: return 1;
  }
}

namespace {

const char *Reason(const run_failure &f) {
  // With neither text nor errno the reason falls back to EIO, because strerror(0) would describe a
  // success.
  return !f.reason.empty() ? f.reason.c_str() : strerror(f.error ? f.error : EIO);
}

// One of the messages that name a file the run cannot open ("Can not open
// input file: x"): a line of its own on standard output, where the status
// line is cleared for it.
void Console(const char *fmt, const char *name) {
  ClearStatusLine();
  printf(fmt, name);
}

// A scan's failure; one that names a place in its source ("../top.vhd:3:7:
// ...") is a record of that place.
void TellScanFailure(const run_failure &f) {
  if (f.reason == "out of memory") return TellOutOfMemory();
  diagnostic d;
  d.id = ScanFailureId(f.reason);
  d.file = f.name;
  d.message = f.reason;
  const std::string_view rest = std::string_view(f.reason).substr(std::min(f.reason.size(), f.name.size()));
  int line = 0, col = 0;
  size_t used = 0;
  if (f.reason.starts_with(f.name + ":") && sscanf(std::string(rest).c_str(), ":%d:%d: %zn", &line, &col, &used) == 2 &&
      used > 0 && line > 0) {
    d.line = line;
    d.col = col;
    d.message = std::string(rest.substr(used));
  }
  Tell(std::move(d));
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
      if (f.error == ENOENT)
        Tell("not-in-work-dir",
             "vhdlscan runs in a design's work directory, which holds design.dgn; the sources lie in its parent");
      break;
    case kClash: {
      diagnostic d;
      d.id = f.id ? f.id : "output-is-input";
      d.file = f.name;
      d.message = f.reason;
      Tell(std::move(d));
      break;
    }
    case kSourceOpen:
      Console("Can not open input file: %s\n", name);
      SourceOpenNotes(*f.line, f.name, f.error);
      break;
    case kOutputOpen:
      Console("Can not open output file: %s\n", name);
      OutputOpenNotes(f.name, f.error);
      break;
    case kDesignListRead:
    case kRead: TellAbout("read-failed", f.name, std::string("cannot read ") + name + ": " + Reason(f)); break;
    case kWrite: TellAbout("write-failed", f.name, std::string("cannot write ") + name + ": " + Reason(f)); break;
    case kOutOfMemory: TellOutOfMemory(); break;
    case kScanner: TellScanFailure(f); break;
    case kCorruptLastNumber:
      // The corrupt-base line of the last-number file, which the JSON form
      // replaces by the record.
      MakeWayForMessage();
      if (!json_on_error_stream) fputs(kCorruptBaseMessage, stderr);
      if (!f.reason.empty()) {
        diagnostic d;
        d.id = "last-number-corrupt";
        d.file = f.name;
        d.line = f.at_line;
        d.col = f.at_col;
        d.message = f.reason;
        Tell(std::move(d));
      } else {
        Tell("last-number-corrupt", "Corrupt syslib/last.no file.");
      }
      break;
  }
  fflush(stderr);
  return FailureStatus(f);
}
