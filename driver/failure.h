// How a run fails: one value, made wherever the failure happens, that the
// main thread alone reports before it ends the run.
#pragma once

#include <string>

struct list_line;

enum failure_kind {
  kNoFailure,
  kTableOpen,         // a table can't be created: "Can not open file: NAME", status 1
  kDesignListOpen,    // "Can not open input file: design.dgn", status 1
  kDesignListRead,    // the design list can't be read, status 2
  kClash,             // an output would overwrite an input or another output, status 1
  kSourceOpen,        // "Can not open input file: ../NAME.vhd", status 1
  kOutputOpen,        // "Can not open output file: NAME", status 1
  kRead,              // a file can't be read, status 2
  kWrite,             // a file can't be written, status 1
  kOutOfMemory,       // status 2
  kScanner,           // the scanner engine failed, status 2
  kCorruptLastNumber  // "Corrupt syslib/last.no file.", status 255
};

struct run_failure {
  failure_kind kind = kNoFailure;
  std::string name;                 // the file
  int error = 0;                    // the errno of the failure
  std::string reason;               // the system's words for it, where no errno says it
  const list_line *line = nullptr;  // the design-list line of a source that can't be opened
  int unit = -1;                    // the unit of the plan that failed, if one did
  const char *id = nullptr;         // the diagnostic id, where the kind alone does not tell it
  int at_line = 0, at_col = 0;      // where in the file `reason` speaks of, when it does
  explicit operator bool() const { return kind != kNoFailure; }
};

run_failure Failure(failure_kind kind, std::string name = std::string(), int error = 0);
run_failure FailureWithReason(failure_kind kind, std::string name, std::string reason);

// The exit status of a failure.
int FailureStatus(const run_failure &f);
// Tells the failure's messages (on standard output as the console's are,
// the others as diagnostics) and returns its exit status.
int ReportFailure(const run_failure &f);
