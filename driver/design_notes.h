// Notes on the design list beyond a source that can't be opened: a unit
// listed again, a unit name that the translate-off filter takes for a pragma
// (every line mark of the unit holds the name), and, for a source that does
// not exist, the file that was probably meant.  Each line names its
// design-list line as "design.dgn:N: ", the form in which editors find it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "driver/design_list.h"
#include "driver/preflight.h"

struct design_notes {
  std::vector<size_t> first;  // for each unit of the plan: the unit that first writes its streams
  std::vector<int> listing;   // how many units up to it, itself included, write them
  size_t next = 0;            // the first unit whose notes are not told yet
};

// Finds the units listed again, by their raw token streams: the checks
// before the run let two units share a stream only when they are one unit.
void PrepareDesignNotes(design_notes *d, const run_plan &plan);

// The notes of unit `i`, told once, when the run reaches the unit.
void UnitListNotes(design_notes *d, const run_plan &plan, size_t i);

// Before the first unit: a design list that names no unit, and, when more
// than one listed source does not exist, each of them, so that all can be
// mended at once (the run stops at the first, when its unit is reached).
void WholeListNotes(const std::vector<list_line> &lines, const run_plan &plan);

// After the notes on why the source of the line `l` does not exist:
// an absolute path, a source beside design.dgn, and, unless `meant_said`
// (a note has named the file meant already), a source of another letter
// case or of a near name.
void MissingSourceHints(const list_line &l, bool meant_said);
