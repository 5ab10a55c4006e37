// The translate-off regions: which pieces of a raw token stream reach the
// token stream.  The filter that reads a raw token stream back and the scanner
// that writes the token stream as it goes use this one rule.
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

// Filters one line in the file's form: `content` bytes, then a line end of
// `line_end` bytes, at offset `at` of its stream.  The ranges of the line
// that are left out are added to `dropped`.
void FilterLine(int *state, const char *line, size_t content, size_t line_end, uint64_t at,
                std::vector<byte_range> *dropped);

// The same for a line whose content is `head` followed by `rest`: a giant
// lexeme's line, whose text lies in a block of its own.
void FilterSplitLine(int *state, const char *head, size_t head_len, const char *rest, size_t rest_len, size_t line_end,
                     uint64_t at, std::vector<byte_range> *dropped);
