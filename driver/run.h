// The units of a run, in design-list order: each written in its turn on the
// main thread, or, in stretches of units that may be written ahead, by the
// run's threads (driver/threads.h).  Either way the numbers, the tables,
// every file and every failure are those of a run that handles one unit
// after the other: a stretch on threads that meets any trouble gives way at
// its first unfinished unit to the units one after the other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/design_list.h"
#include "driver/design_notes.h"
#include "driver/failure.h"
#include "driver/preflight.h"
#include "driver/regions.h"
#include "pipeline/unit_files.h"
#include "registry/lexeme_cache.h"
#include "scanner/unit_scan.h"

struct text_stream;

// The sizes of the two tables at some point of the run.
struct table_marks {
  uint64_t size[2] = {0, 0};
};

struct run_state {
  const std::vector<list_line> *lines = nullptr;
  run_plan plan;
  int jobs = 1;                                 // the threads that scan (1: the main thread alone)
  bool regions = false;                         // report the translate-off regions (--regions)
  bool threads_note = false;                    // a thread could not be started: said once
  text_stream *tables[2] = {nullptr, nullptr};  // the identifier file and the constant file
  // Where the main thread stands.
  size_t next_line = 0;  // the first design-list line not yet reached
  int done = 0;          // units finished
  uint64_t scanned = 0;  // bytes of text of the finished units
  lexeme_cache cache;    // the main thread's, for the units it scans itself
  // The design list's notes, told as the units are reached.
  design_notes list_notes;
  std::string base_file;  // the last-number file read, if any
};

// Whether table writes wait for the interrupt handler, and it for them: only
// for tables that are plain files.  A table that is a pipe or a terminal
// can't be cut back, and a write to it may wait for ever on its reader.
bool GuardTableWrites(const run_state *run);

// The tables' sizes now.
table_marks MarkTables(const run_state *run);
// Cuts the tables back to `marks` (whole lines by construction).
void CutTables(run_state *run, table_marks marks);
// What an interrupt cuts the tables back to.
void CutOnInterrupt(const run_state *run, table_marks marks);

// Reaches unit `i` of the plan: the design-list lines before it that name no
// unit are reported, and the status line names the unit.
void ReachUnit(run_state *run, size_t i);
// Sets the source position of the coded error log for unit `i`.
void SetSourcePosition(const file_plan &u, int line);

// Makes `scan` ready to scan unit `u`, whose source is open as `in`.
void SetUpScan(scan_task *scan, const file_plan &u, text_stream *in);

// Marks the streams of `u` in the interrupt handler's slots 0 and 1: an
// interrupt takes both away, so that the unit being written leaves neither.
void MarkUnit(const file_plan &u);
void UnmarkUnit();

// Makes the unit's token positions ready to be written, where the run
// writes them.
void PrepareTokenPositions(unit_outputs *files, const file_plan &u, bool ahead);

// Writes unit `i` in its turn on the main thread.
run_failure WriteUnitInTurn(run_state *run, size_t i);

// What a unit's scan found, told once its files are written: the notes on
// its source and, with --regions, the regions its token stream leaves out
// (null: not asked for).
void TellUnitNotes(const file_plan &u, const scan_task &scan, const unit_regions &filtered, region_tracker *regions);

// Every unit of the plan, then the lines after the last one.
run_failure RunUnits(run_state *run);
