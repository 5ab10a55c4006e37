#include "driver/regions.h"

#include <sys/uio.h>

#include <algorithm>
#include <cstring>

#include "clean/filter.h"
#include "driver/diagnostics.h"
#include "driver/notes.h"
#include "platform/textio.h"

namespace {

char ByteAt(const chunk *c, uint64_t at) {
  if (at < c->used) return c->bytes[at];
  at -= c->used;
  if (at >= c->giant_len) return c->giant_end[at - c->giant_len];
  VS_ASSERT(c->giant);  // a giant line of some length has its text
  return c->giant[at];
}

std::string Bytes(const chunk *c, uint64_t from, uint64_t to) {
  std::vector<iovec> ranges;
  ChunkRanges(c, from, to, &ranges);
  std::string s;
  for (const iovec &r : ranges) s.append(static_cast<const char *>(r.iov_base), r.iov_len);
  return s;
}

// The number of the line mark "#line N<TAB>NAME" that the line at `at` is,
// or -1 for any other line.
int MarkNumber(const chunk *c, uint64_t at, uint64_t content) {
  static const char kMark[] = "#line ";
  if (content < sizeof kMark) return -1;
  for (size_t i = 0; i + 1 < sizeof kMark; ++i)
    if (ByteAt(c, at + i) != kMark[i]) return -1;
  long long n = 0;
  uint64_t i = sizeof kMark - 1;
  for (; i < content && ByteAt(c, at + i) >= '0' && ByteAt(c, at + i) <= '9' && n < INT32_MAX; ++i)
    n = n * 10 + (ByteAt(c, at + i) - '0');
  return i > sizeof kMark - 1 ? static_cast<int>(n) : -1;
}

// Whether the byte at `at` lies in a dropped range, the ranges from `*next`
// on (ranges before `at` are passed by).
bool Dropped(const chunk *c, uint64_t at, size_t *next) {
  const std::vector<byte_range> &d = c->dropped;
  while (*next < d.size() && d[*next].end <= at) ++*next;
  return *next < d.size() && d[*next].begin <= at;
}

// Whether the piece at `at` opens or closes a region, the edges from `*next`
// on (edges before `at` are passed by).
const region_edge *EdgeAt(const chunk *c, uint64_t at, size_t *next) {
  const std::vector<region_edge> &e = c->edges;
  while (*next < e.size() && e[*next].at < at) ++*next;
  return *next < e.size() && e[*next].at == at ? &e[*next] : nullptr;
}

// One dropped piece of a line: `n` bytes at `at`, the `start`th byte of its
// line on.  A region runs from the piece that opens it to the one that
// closes it; every piece between is dropped.
void Piece(region_tracker *t, const chunk *c, uint64_t at, uint64_t n, uint64_t start, bool last_piece,
           const region_edge *edge, int source_line) {
  region_end here;
  here.rdr_line = t->rdr_line;
  here.source_line = source_line;
  here.text = Bytes(c, at, at + std::min<uint64_t>(n, kRegionText + 1));
  if (!t->open) {
    t->open = true;
    t->opened = here;
    t->opened.rdr_byte = start == 0 ? 0 : start + 1;
  }
  t->last = here;
  t->last.rdr_byte = last_piece ? 0 : start + n;
  if (edge && !edge->opens) {
    t->found.push_back({t->opened, t->last, true});
    t->open = false;
  }
}

}  // namespace

void TrackRegions(region_tracker *t, const chunk *c) {
  const uint64_t size = ChunkSize(c);
  size_t next = 0, next_edge = 0;
  for (uint64_t at = 0; at < size;) {
    // A chunk holds whole lines; only its last may have its text in a block
    // of its own.
    uint64_t end = size;
    if (at < c->used)
      if (const void *lf = memchr(c->bytes + at, '\n', c->used - at))
        end = static_cast<uint64_t>(static_cast<const char *>(lf) - c->bytes) + 1;
    uint64_t line_end = 0;
    if (ByteAt(c, end - 1) == '\n') line_end = end - at >= 2 && ByteAt(c, end - 2) == '\r' ? 2 : 1;
    const uint64_t content = end - at - line_end;
    // A line mark stands for its line's end; a pragma comment line follows
    // the mark of its own line end, and any other line comes before it.
    const int mark = MarkNumber(c, at, content);
    const bool pragma = content >= 2 && ByteAt(c, at) == '#' && ByteAt(c, at + 1) == ' ';
    const int source_line = mark >= 0 ? mark : pragma ? std::max(t->source_line - 1, 1) : t->source_line;
    // The pieces the filter tests (clean/filter.h).
    for (uint64_t start = 0;; start += kFilterPiece) {
      const bool last = start + kFilterPiece > content;
      const uint64_t n = last ? content - start : kFilterPiece;
      const region_edge *edge = EdgeAt(c, at + start, &next_edge);
      if (Dropped(c, at + start, &next)) Piece(t, c, at + start, n, start, last, edge, source_line);
      if (last) break;
    }
    if (mark >= 0) t->source_line = mark + 1;
    ++t->rdr_line;
    at = end;
  }
}

void EndRegions(region_tracker *t) {
  if (!t->open) return;
  t->found.push_back({t->opened, t->last, false});
  t->open = false;
}

namespace {

std::string Quoted(const std::string &text) {
  std::string out(1, '\'');
  out += Shown(std::string_view(text).substr(0, kRegionText));
  out += text.size() > kRegionText ? "...'" : "'";
  return out;
}

// "lines 3 to 7 of s.rdr", with the bytes where a region begins or ends
// inside a line.
std::string Span(const region_found &r, const std::string &rdr) {
  const uint64_t first = r.open.rdr_line, last = r.close.rdr_line;
  const uint64_t from = r.open.rdr_byte, to = r.close.rdr_byte;
  std::string text = first == last ? "line " : "lines ";
  text += std::to_string(first);
  if (first == last && (from || to)) {
    text += " (";
    if (from) text += "from its byte " + std::to_string(from);
    if (from && to) text += " ";
    if (to) text += "up to its byte " + std::to_string(to);
    text += ")";
  } else if (first != last) {
    if (from) text += " (from its byte " + std::to_string(from) + ")";
    text += " to ";
    text += std::to_string(last);
    if (to) text += " (up to its byte " + std::to_string(to) + ")";
  }
  text += " of ";
  text += rdr;
  return text;
}

}  // namespace

void TellRegions(const region_tracker &t, const std::string &unit, const std::string &source, const std::string &rdr,
                 const std::string &lex) {
  for (const region_found &r : t.found) {
    diagnostic d;
    d.id = "translate-off-region";
    d.file = source;
    d.line = r.open.source_line;
    if (r.close.source_line > d.line) d.end_line = r.close.source_line;
    d.unit = unit;
    d.count = r.close.rdr_line - r.open.rdr_line + 1;
    d.message = "translate-off region from line " + std::to_string(r.open.source_line);
    if (r.closed)
      d.message += " to line " + std::to_string(r.close.source_line);
    else
      d.message += " to the end of the unit";
    d.message += ", opened by " + Quoted(r.open.text);
    if (r.closed) d.message += " and closed by " + Quoted(r.close.text);
    d.message += ": " + lex + " leaves out " + Span(r, rdr);
    if (r.closed) d.related.push_back({source, r.close.source_line, 0, 0, "the region closes here", false});
    std::string left_out = "the lines of ";
    left_out.append(rdr).append(" that ").append(lex).append(" leaves out");
    d.related.push_back({rdr, static_cast<int>(std::min<uint64_t>(r.open.rdr_line, INT32_MAX)), 0,
                         static_cast<int>(std::min<uint64_t>(r.close.rdr_line, INT32_MAX)), std::move(left_out),
                         false});
    Tell(std::move(d));
  }
}
