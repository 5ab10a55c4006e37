// The design list "design.dgn": one unit a line, in the order in which the
// units are handled.
#pragma once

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

// A line is read in pieces of at most this many bytes less one.
inline constexpr size_t kNameBuffer = 256;

// Reads the whole design list.  0 when done; else the errno of an open that
// failed (`*read_failed` false) or of a read (`*read_failed` true).
int ReadDesignList(std::vector<list_line> *lines, bool *read_failed);
