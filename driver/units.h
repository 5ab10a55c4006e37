// The units of a run, from the design list to their committed streams.
//
// The design list is read first; each line names a unit, or is a line that
// names none.  Units are scanned ahead of their turn on the worker threads,
// at most a few at a time, and committed one by one in the list's order on
// the main thread, which alone writes files and alone ends the run: the
// numbers, the tables and every failure are those of a run that handles one
// unit after the other.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// One design-list line: a unit, or a line that names none.
struct list_line {
  int number;        // of the physical line the piece belongs to
  std::string text;  // the piece as read, line end included
  std::string root;  // the unit name: the piece less its last five characters
  bool unit;         // false: too short to name a unit
  bool cut;          // the line was longer than a piece: the rest follows as a line of its own
};

// The design list "design.dgn", read to its end.  False when it can't be
// opened; a read error ends the list early and is noted in `read_error`.
bool ReadDesignList(std::vector<list_line> *lines, std::string *read_error);

// Handles every line in order with `jobs` threads scanning ahead.  Returns 0
// when all units are done, 1 right after a failure message.
int RunUnits(const std::vector<list_line> &lines, int jobs);
