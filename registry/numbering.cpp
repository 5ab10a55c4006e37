#include "registry/numbering.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/alloc.h"

int UnitNumber(lexeme_list *l, found_numbers *numbers, uint32_t id, int registration, const char *text) {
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

// The lexem number of a hole.
int HoleNumber(lexeme_list *l, numbering_state *n, chunk *c, const hole &h, size_t line_end) {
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

// Copies the chunk's bytes to `out` with every hole filled.  The numbered size.
size_t FillHoles(lexeme_list *l, numbering_state *n, chunk *c, size_t line_end, char *out) {
  char *w = out;
  size_t from = 0;
  for (const hole &h : c->holes) {
    memcpy(w, c->bytes + from, h.offset - from);
    w += h.offset - from;
    from = h.offset;
    w = std::to_chars(w, w + 12, HoleNumber(l, n, c, h, line_end)).ptr;
  }
  memcpy(w, c->bytes + from, c->used - from);
  w += c->used - from;
  return static_cast<size_t>(w - out);
}

}  // namespace

void NumberChunk(lexeme_list *l, numbering_state *n, numbering_space *space, chunk *c, size_t line_end) {
  // The chunk's lexemes make their table lines in the chunk's batch.
  table_batch *const outer = l->batch;
  l->batch = &c->tables;
  struct restore {
    lexeme_list *l;
    table_batch *b;
    ~restore() { l->batch = b; }
  } restore_batch{l, outer};
  if (c->holes.empty()) return;

  MakeRoom(space, c->used + 11 * c->holes.size() + 1, c->cap);
  const size_t size = FillHoles(l, n, c, line_end, space->bytes);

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
}
