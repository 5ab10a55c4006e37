/*
 * Decides piece by piece which parts of a token stream survive the translate-off regions.
 * FilterLine hands its line to FilterSplitLine, which cuts it into pieces, asks KeepPiece about
 * each and collects the dropped byte ranges. The region state lives with the caller and carries
 * over from line to line, so lines must be passed in stream order.
 */
#include "clean/filter.h"

#include <cstring>
#include <string>

namespace {

bool Holds(const char *piece, size_t n, const char *word) { return memmem(piece, n, word, strlen(word)) != nullptr; }

}  // namespace

// The pieces that open and close a region are dropped with it. Regions do not nest: inside one,
// only its own closing words count.
bool KeepPiece(int *state, const char *piece, size_t n) {
  if (n == 0 || piece[0] != '#') return *state == kOutsideRegion;
  if (*state == kVorumRegion) {
    if (Holds(piece, n, "vorum_t_on")) *state = kOutsideRegion;
    return false;
  }
  if (*state == kSynopsysRegion) {
    if (Holds(piece, n, "synopsys") && Holds(piece, n, "translate_on")) *state = kOutsideRegion;
    return false;
  }
  // Both opening words end in "_off": a piece without an 'f' opens nothing,
  // which spares most line marks the searches.
  if (memchr(piece, 'f', n) != nullptr) {
    if (Holds(piece, n, "vorum_t_off"))
      *state = kVorumRegion;
    else if (Holds(piece, n, "synopsys") && Holds(piece, n, "translate_off"))
      *state = kSynopsysRegion;
  }
  return *state == kOutsideRegion;
}

// The effect is tabulated by trying the mark from each state, so the result can be applied before
// the incoming state is known.
line_mark_effect LineMarkEffect(const char *name, size_t name_len) {
  const std::string mark = "#line 1\t" + std::string(name, name_len);
  line_mark_effect m{};
  for (int from = 0; from < 3; ++from) {
    int state = from;
    m.keeps[from] = KeepPiece(&state, mark.data(), mark.size());
    m.leads_to[from] = state;
  }
  return m;
}

void FilterSplitLine(int *state, const char *head, size_t head_len, const char *rest, size_t rest_len, size_t line_end,
                     uint64_t at, std::vector<byte_range> *dropped) {
  const size_t content = head_len + rest_len;
  std::string joined;  // a piece that begins with "#" in the head and runs on into the rest
  // The bound is inclusive: content of exactly 16382 bytes gives a full piece, then an empty one
  // that carries just the line end.
  for (size_t start = 0; start <= content; start += kFilterPiece) {
    size_t stop = start + kFilterPiece;
    bool last = stop > content;
    size_t n = last ? content - start : kFilterPiece;
    const char *piece;
    if (start >= head_len) {
      piece = rest + (start - head_len);
    } else if (start + n <= head_len) {
      piece = head + start;
    } else if (head[start] != '#') {
      piece = head + start;  // only its first byte is looked at
      n = 1;
    } else {
      joined.assign(head + start, head_len - start);
      joined.append(rest, n - (head_len - start));
      piece = joined.data();
    }
    // With content 20000, line end 1 and offset 100 inside a region, [100, 16482) and [16482,
    // 20101) join into one range.
    if (!KeepPiece(state, piece, n)) AddRange(dropped, at + start, at + (last ? content + line_end : stop));
    if (last) break;
  }
}

void FilterLine(int *state, const char *line, size_t content, size_t line_end, uint64_t at,
                std::vector<byte_range> *dropped) {
  FilterSplitLine(state, line, content, line + content, 0, line_end, at, dropped);
}
