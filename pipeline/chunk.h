// Chunks: the token lines of a unit on their way from its scan to its files.
//
// The scan writes a unit's lines in the file's form into chunks, leaving a
// hole wherever a lexem number of the run's lexeme list goes that the
// scanning thread does not know yet; numbering fills the holes in
// design-list order and collects the tables' new lines in the chunk's table
// batch; the translate-off filter then finds what the token stream leaves
// out of the final lines (FilterChunk); writing puts the batch into the
// tables and the lines into the unit's streams.  Blocks of chunks are kept
// for reuse: every unit needs a few.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "clean/filter.h"

// Where a lexem number goes in a chunk.
struct hole {
  uint32_t offset;       // the number is written before this byte of the chunk
  uint32_t lexeme;       // the unit's own number of the text, or kNoUnitLexeme
  uint16_t text_at;      // the text begins this many bytes after `offset`, or kGiantTextAt
  uint8_t registration;  // how it is registered (a literal kind or a registration)
};
// A unit's own number of a text that is not looked up in a lexeme cache.
inline constexpr uint32_t kNoUnitLexeme = UINT32_MAX;
// The hole of a chunk's giant line: its text is the chunk's giant text.
inline constexpr uint16_t kGiantTextAt = UINT16_MAX;

// A piece of a giant lexeme's table line: bytes of its own, or a part of a
// text that is not copied (the lexeme's text in the lexeme list), written as
// it is or, with `bits` set, each digit of the part expanded to that many
// binary digits (bit strings; underscores and other bytes give none).
struct table_piece {
  std::string bytes;
  const char *data = nullptr;  // null: the piece is `bytes`
  size_t len = 0;
  unsigned bits = 0;
};

// The new lines of the two tables that one chunk's lexemes made, in the
// file's form: [0] the identifier file's, [1] the constant file's.  A giant
// lexeme's lines are pieces instead, written after the lines.
struct table_batch {
  std::string lines[2];
  std::vector<table_piece> pieces[2];
  void clear();
};

// Where a line of a unit came from, kept only when the run writes token
// positions (--tokens): one for each token line and line mark, in order.
// Offsets and columns count the bytes of the source file as stored, CR
// bytes included.  A line mark's is that of the comment before its LF, if
// any: a pragma comment line after the mark takes it.
struct token_place {
  uint64_t offset;    // of the token's first byte
  uint64_t length;    // the bytes from its first to its last
  uint64_t col;       // of its first byte on its line (1 the first)
  uint64_t char_col;  // the same in code points, were its line valid UTF-8
  int line;           // its line (1 the first); a line mark's: the line it ends
  bool not_utf8;      // a line mark's: the line it ends is not valid UTF-8
};

// A lexeme too long to be copied into a chunk: a chunk may end with one line
// whose text lies in a block of its own.
inline constexpr size_t kGiantLexeme = 1 << 20;

// Where a comment stands in its source: its offset in the text as scanned,
// its line and its column (from 1).
struct source_place {
  uint64_t offset;
  int line, column;
};

struct chunk {
  char *bytes;  // whole lines in the file's form; a hole takes no room until numbered
  size_t used, cap;
  std::vector<hole> holes;                  // in order of their offsets; none once numbered
  std::vector<byte_range> dropped;          // ranges the token stream leaves out, in order, once filtered
  std::vector<region_edge> edges;           // where regions open and close, once filtered
  std::vector<pragma_test> pragmas;         // what its pragma comment lines did, once filtered
  std::vector<source_place> pragma_places;  // with source notes: where each of their comments stands
  // Its lines other than line marks that may open or close a region: its
  // pragma comment lines, and whether it has lines long enough to be tested
  // in pieces once numbered.
  size_t pragma_lines;
  bool long_lines;
  table_batch tables;               // the tables' new lines, once the lexemes are numbered
  std::vector<token_place> places;  // with token positions: the places of the lines placed while it was written
  uint64_t scanned;                 // bytes of the text scanned up to the chunk's end
  // The giant line's text, after `bytes`; then its line end.  `giant_block`
  // is set while the chunk owns the text's block (a block the lexeme list
  // has taken over belongs to the list, and outlives the chunk).
  const char *giant;
  size_t giant_len;
  char *giant_block;
  char giant_end[2];
  size_t giant_end_len;
  chunk *next_spare;  // in the list of chunks kept for reuse
};
inline constexpr uint64_t kNoOffset = UINT64_MAX;

// The length of a chunk's lines: its bytes, then its giant line's text and line end.
inline uint64_t ChunkSize(const chunk *c) { return c->used + (c->giant ? c->giant_len + c->giant_end_len : 0); }

// The translate-off filter over a chunk whose lines are final (numbered),
// the next of the unit that `f` filters: fills in its dropped ranges and
// region edges.  `line_end` is the length of a line end.
void FilterChunk(unit_filter *f, chunk *c, size_t line_end);

// The bytes of a chunk's lines from `from` to `to`, as up to three ranges of
// memory appended to `out`.
void ChunkRanges(const chunk *c, uint64_t from, uint64_t to, std::vector<iovec> *out);
// All of them, and those the token stream keeps (all but the dropped ranges).
void AllRanges(const chunk *c, std::vector<iovec> *out);
void KeptRanges(const chunk *c, std::vector<iovec> *out);

// A chunk is handed on once it holds this much.
inline constexpr size_t kChunkTarget = 256 * 1024;

// A new or reused chunk; throws std::bad_alloc when none can be had.
chunk *NewChunk(void);
// Gives a chunk back (null is ignored).
void FreeChunk(chunk *c);

// A chunk that its holder gives back when it leaves the scope, by a throw too.
struct chunk_in_hand {
  chunk *c = nullptr;
  ~chunk_in_hand() { FreeChunk(c); }
};
