#include "registry/numbering.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/alloc.h"

int UnitNumber(lexeme_list *l, unit_numbers *numbers, uint32_t id, int registration, const char *text) {
  int known;
  if (KnownUnitNumber(l, numbers, id, &known)) return known;
  const int number = Register(l, registration, text);
  if (id != kNoUnitLexeme) {
    if (id >= numbers->known.size()) {
      numbers->known.resize(id + 1 + id / 2);
      numbers->number.resize(numbers->known.size());
    }
    numbers->number[id] = number;
    numbers->known[id] = 1;
  }
  return number;
}

numbering_space::~numbering_space() { free(bytes); }

namespace {

// Where the bytes of the chunk stand once numbered: the holes before them
// have been filled with `grown` bytes of digits.
struct boundary_map {
  const std::vector<byte_range> *ranges;
  std::vector<byte_range> *out;
  size_t next = 0;  // the range whose begin, or end, is mapped next
  bool at_end = false;
};

void MapUpTo(boundary_map *m, uint64_t offset, uint64_t grown) {
  const auto &r = *m->ranges;
  while (m->next < r.size()) {
    uint64_t b = m->at_end ? r[m->next].end : r[m->next].begin;
    if (b > offset) return;
    if (!m->at_end) {
      m->out->push_back({b + grown, 0});
    } else {
      m->out->back().end = b + grown;
      ++m->next;
    }
    m->at_end = !m->at_end;
  }
}

// The lexem number of a hole.
int HoleNumber(lexeme_list *l, unit_numbering *n, chunk *c, const hole &h, size_t line_end) {
  int number;
  if (KnownUnitNumber(l, &n->numbers, h.lexeme, &number)) return number;
  if (h.text_at == kGiantTextAt) {
    // The list takes the giant text's block over if the text is new; the
    // chunk's line then refers to the list's copy, which outlives it.
    bool adopted = false;
    number = RegisterGiant(l, h.registration, c->giant_block, &adopted);
    if (adopted) c->giant_block = nullptr;
    return number;
  }
  // The text runs to the line end; the lexeme list takes it zero-terminated.
  char *text = c->bytes + h.offset + h.text_at;
  char *end = static_cast<char *>(memchr(text, '\n', c->used - (text - c->bytes))) - (line_end - 1);
  const char saved = *end;
  *end = '\0';
  number = UnitNumber(l, &n->numbers, h.lexeme, h.registration, text);
  *end = saved;
  return number;
}

}  // namespace

namespace {

// Room for `need` bytes in the numbering space.
void MakeRoom(numbering_space *space, size_t need, size_t at_least) {
  if (space->cap >= need) return;
  free(space->bytes);
  space->cap = std::max(need, at_least);
  space->bytes = static_cast<char *>(mem_malloc(space->cap));
  if (!space->bytes) {
    space->cap = 0;
    throw std::bad_alloc();
  }
}

// Copies the chunk's bytes to `out` with every hole filled, and maps its
// dropped ranges and the offset where numbering takes over the filter onto
// the numbered bytes.  The numbered size.
size_t FillHoles(lexeme_list *l, unit_numbering *n, chunk *c, size_t line_end, char *out,
                 std::vector<byte_range> *dropped, uint64_t *filter_at) {
  char *w = out;
  size_t from = 0;
  boundary_map map{&c->dropped, dropped};
  for (const hole &h : c->holes) {
    const uint64_t grown = static_cast<uint64_t>(w - out) - from;
    MapUpTo(&map, h.offset, grown);
    if (c->filter_from <= h.offset && *filter_at == kNoOffset) *filter_at = c->filter_from + grown;
    memcpy(w, c->bytes + from, h.offset - from);
    w += h.offset - from;
    from = h.offset;
    w = std::to_chars(w, w + 12, HoleNumber(l, n, c, h, line_end)).ptr;
  }
  const uint64_t grown = static_cast<uint64_t>(w - out) - from;
  MapUpTo(&map, kNoOffset, grown);
  if (c->filter_from != kNoOffset && *filter_at == kNoOffset) *filter_at = c->filter_from + grown;
  memcpy(w, c->bytes + from, c->used - from);
  w += c->used - from;
  return static_cast<size_t>(w - out);
}

// The translate-off filter over the numbered lines from `at` on, the
// chunk's giant line last.
void FilterNumbered(unit_numbering *n, const chunk *c, const char *out, size_t size, size_t at, size_t line_end,
                    std::vector<byte_range> *dropped) {
  while (at < size) {
    const char *lf = static_cast<const char *>(memchr(out + at, '\n', size - at));
    if (!lf) break;  // the start of the giant line
    const size_t stop = static_cast<size_t>(lf - out) + 1;
    FilterLine(&n->region, out + at, stop - at - line_end, line_end, at, dropped);
    at = stop;
  }
  if (c->giant) {
    FilterSplitLine(&n->region, out + at, size - at, c->giant, c->giant_len, c->giant_end_len, at, dropped);
  } else if (at < size) {
    FilterLine(&n->region, out + at, size - at, 0, at, dropped);
  }
}

}  // namespace

void NumberChunk(lexeme_list *l, unit_numbering *n, numbering_space *space, chunk *c, size_t line_end) {
  // The chunk's lexemes make their table lines in the chunk's batch.
  table_batch *const outer = l->batch;
  l->batch = &c->tables;
  struct restore {
    lexeme_list *l;
    table_batch *b;
    ~restore() { l->batch = b; }
  } restore_batch{l, outer};
  if (c->holes.empty() && c->filter_from == kNoOffset && !n->filtering) return;

  MakeRoom(space, c->used + 11 * c->holes.size() + 1, c->cap);
  std::vector<byte_range> dropped;
  uint64_t filter_at = kNoOffset;  // where filter_from lands
  const size_t size = FillHoles(l, n, c, line_end, space->bytes, &dropped, &filter_at);
  // From a line that the scan could not test on, numbering filters itself.
  if (filter_at != kNoOffset && !n->filtering) {
    n->filtering = true;
    n->region = c->region_at_filter_from;
  }
  if (n->filtering)
    FilterNumbered(n, c, space->bytes, size, filter_at == kNoOffset ? 0 : filter_at, line_end, &dropped);

  // The numbered bytes take the place of the chunk's own.
  std::swap(c->bytes, space->bytes);
  std::swap(c->cap, space->cap);
  if (space->cap > 4 * kChunkTarget) {  // a long line's block goes again
    free(space->bytes);
    space->bytes = nullptr;
    space->cap = 0;
  }
  c->used = size;
  c->holes.clear();
  c->dropped.swap(dropped);
  c->filter_from = kNoOffset;
}
