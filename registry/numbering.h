// Numbering: the holes of a unit's chunks filled from the run's lexeme list,
// in design-list order, and the tables' new lines collected with each chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pipeline/chunk.h"
#include "registry/lexeme_list.h"

// The lexem numbers of a unit's own lexemes as numbering found them.
struct found_numbers {
  std::vector<int> number;
  std::vector<uint8_t> known;
};

// The number numbering found for the unit's lexeme `id`, where it holds for
// a later occurrence too: not while the counter is 0, when a text is
// appended anew at every occurrence.
inline bool KnownUnitNumber(const lexeme_list *l, const found_numbers *numbers, uint32_t id, int *number) {
  if (id == kNoUnitLexeme || id >= numbers->known.size() || !numbers->known[id] || l->max_id_number == 0) return false;
  *number = numbers->number[id];
  return true;
}

// The lexem number of one occurrence of the unit's lexeme `id` with the
// zero-terminated `text`, registered as `registration` says.  The run's list
// is asked at a lexeme's first occurrence, and again while the counter is 0.
int UnitNumber(lexeme_list *l, found_numbers *numbers, uint32_t id, int registration, const char *text);

// What numbering keeps from one chunk of a unit to the next.
struct numbering_state {
  found_numbers numbers;
};

// Where numbering writes a chunk's lines: the block changes places with the
// chunk's own.  One for each thread that numbers.
struct numbering_space {
  char *bytes = nullptr;
  size_t cap = 0;
  numbering_space() = default;
  numbering_space(const numbering_space &) = delete;
  numbering_space &operator=(const numbering_space &) = delete;
  ~numbering_space();
};

// Fills in the lexem numbers of `c` from the lexeme list, whose new table
// lines go to the chunk's batch.  `line_end` is the length of a line end.
void NumberChunk(lexeme_list *l, numbering_state *n, numbering_space *space, chunk *c, size_t line_end);
