// Test seams: failures that a test front end injects into a run, so that the
// failure paths can be tried without a full disk, a broken device or a
// process limit.  Every seam is off unless a test sets it before the run
// starts; the program itself never does, and with all of them off each
// costs one test of a flag.
//
// Each failure is tied to what it hits (a file by name, a lexeme by its
// text, a thread start by its count), not to the moment it happens, so that
// a run fails alike with any number of threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

struct fault_plan {
  // Writes to the file `write_file` (as the run names it: a unit stream
  // written under a temporary name counts as its own name) fail with
  // `write_errno` once `write_after` bytes of it are written; the bytes
  // before the limit are written.
  std::string write_file;
  uint64_t write_after = 0;
  int write_errno = 0;
  // A disk of `disk_bytes` bytes: the bytes of all the files the run
  // writes may not pass it; a write that would is cut short there and then
  // fails with ENOSPC.  Bytes the run cuts back or removes come free again.
  bool disk = false;
  uint64_t disk_bytes = 0;
  // Reads of the file `read_file` fail with EIO once `read_after` bytes of
  // it are read.
  std::string read_file;
  uint64_t read_after = 0;
  // The thread start numbered `thread_fails_from` (from 1) and every later
  // one fail.
  int thread_fails_from = 0;
  // The lexeme list cannot allocate the record of the text `record_text`.
  std::string record_text;
  bool record_fails = false;
};

// Set by a test front end before the run; read-only while the run lasts.
extern fault_plan faults;
extern bool faults_on;

// What the writing and reading code asks.  `file` is the stream's name.
// Returns how many of `n` bytes may be written (all of them when no fault
// applies) and, when fewer, the errno of the failure.
size_t FaultedWrite(const std::string &file, uint64_t written, size_t n, int *error);
// The disk bytes of a file the run cut back or removed come free again.
void FaultDiskRelease(uint64_t bytes);
// Whether a read of `n` bytes at `read` bytes into the file fails.
bool FaultedRead(const std::string &file, uint64_t read);
// Whether the next thread start fails.
bool FaultedThreadStart(void);
// Whether the record of `text` can't be allocated.
bool FaultedRecord(const char *text);
