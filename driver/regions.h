// The region report (--regions): the translate-off regions that a unit's
// token stream left out, as the filter found them.  The report reads each
// filtered chunk as it goes to the writer: its lines, the byte ranges of
// them that the token stream leaves out (chunk::dropped) and the pieces
// that open and close regions (chunk::edges); it counts the lines, and
// applies no rule of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/chunk.h"

// One end of a region: the raw token stream's line (from 1), and where in it
// the region begins or ends when that is not the line's start or end (the
// byte of the line, from 1, of a line handled in pieces); the source line
// that line belongs to; and the "#" line or piece that opened or closed it.
struct region_end {
  uint64_t rdr_line = 0;
  uint64_t rdr_byte = 0;  // 0: the whole line
  int source_line = 0;
  std::string text;  // at most kRegionText bytes of it
};
inline constexpr size_t kRegionText = 60;

struct region_found {
  region_end open, close;
  bool closed = false;  // false: it runs to the end of the unit
};

// What the report keeps of a unit while its chunks go by.
struct region_tracker {
  std::vector<region_found> found;
  // Where the walk stands.
  uint64_t rdr_line = 1;  // the line being read
  int source_line = 1;    // the source line it belongs to
  bool open = false;      // a region is open
  region_end opened;      // where it opened
  region_end last;        // its last dropped piece so far
};

// Reads one chunk of the unit, filtered, as the writer gets it.
void TrackRegions(region_tracker *t, const chunk *c);
// Ends the unit: a region still open runs to its end.
void EndRegions(region_tracker *t);

// Tells each region found, one record a region, for the unit whose source
// is `source` ("../NAME.vhd") and whose streams are `rdr` and `lex`.
void TellRegions(const region_tracker &t, const std::string &unit, const std::string &source, const std::string &rdr,
                 const std::string &lex);
