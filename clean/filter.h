// The translate-off regions: which pieces of a raw token stream reach the
// token stream.  The filter that reads a raw token stream back (passes/)
// tests one piece at a time with KeepPiece; a unit's run filters its lines
// once, a stretch at a time, after numbering has made them final
// (FilterLines), and the region report and the notes read what it found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Where a stream stands: outside a region, or inside one that a
// "vorum_t_off" or a "synopsys" "translate_off" pragma opened.
enum region_state { kOutsideRegion = 0, kVorumRegion = 1, kSynopsysRegion = 2 };

// A line is read, and tested, in pieces: a piece ends after its LF or when it
// holds this many bytes.  A piece after a full one is tested as a line of its own.
inline constexpr size_t kFilterPiece = 16382;

// Whether `piece` goes to the token stream.  Only a piece that begins with
// "#" can open or close a region; the pragma words are tested with exact case
// anywhere in it.  `*state` moves on accordingly.
bool KeepPiece(int *state, const char *piece, size_t n);

// What the line mark "#line 1<TAB>NAME" that begins a unit's raw token stream
// does in each region state: whether it is kept, and the state it leads to.
// Every line mark of a unit does the same: the pragma words can't take in
// its digits, so only the name counts.
struct line_mark_effect {
  bool keeps[3];
  int leads_to[3];
};
line_mark_effect LineMarkEffect(const char *name, size_t name_len);

// A byte range [begin, end) of a stream.
struct byte_range {
  uint64_t begin, end;
};

// Adds [begin, end) to `ranges`, joined to the last range when they touch.
inline void AddRange(std::vector<byte_range> *ranges, uint64_t begin, uint64_t end) {
  if (begin == end) return;
  if (!ranges->empty() && ranges->back().end == begin)
    ranges->back().end = end;
  else
    ranges->push_back({begin, end});
}

// Where a region opens or closes: the offset of the piece that opens it, or
// of the piece that closes it (both are left out with the region).
struct region_edge {
  uint64_t at;
  bool opens;
};

// What one "#" piece of a pragma comment line did: the line's offset, the
// region state before it, and the state it leads to from each state.
struct pragma_test {
  uint64_t line_at;
  int before;
  int leads_to[3];
};

// What the filter keeps of a unit from one stretch of its lines to the next.
// The state is the unit's, advanced by one thread at a time, in the order of
// the lines.
struct unit_filter {
  int region = kOutsideRegion;
  bool marks_met = false;  // a line mark has been met, and `mark` is what each does
  line_mark_effect mark{};
};

// A stretch of a unit's lines in the file's form: `size` bytes of whole lines
// at `bytes`, but for a last line whose text goes on in `giant` (`giant_len`
// bytes), followed by a line end of `giant_end` bytes.  Every line ends with
// a line end of `line_end` bytes, the stretch's last one perhaps without.
// Besides its line marks, only its pragma comment lines (`pragma_lines` of
// them, where the count is known) and lines long enough to be tested in
// pieces (`long_lines`: there may be some) can open or close a region: once
// the filter has met them all, a stretch whose line marks do nothing in the
// state reached is kept or left out whole from there on.
struct filter_lines {
  const char *bytes;
  size_t size;
  const char *giant;  // null: no such line
  size_t giant_len, giant_end;
  size_t line_end;
  size_t pragma_lines = SIZE_MAX;
  bool long_lines = true;
};

// What the filter finds in a stretch, in order, its offsets counted from
// the stretch's first byte: the byte ranges the token stream leaves out, the
// edges of the regions, and what the pragma comment lines did.
struct filter_found {
  std::vector<byte_range> *dropped;
  std::vector<region_edge> *edges;
  std::vector<pragma_test> *pragmas;
};

// Filters the next stretch of the unit's lines.
void FilterLines(unit_filter *f, const filter_lines &lines, const filter_found &found);
