// What the rule file's actions call: writing the token lines of a match into
// the unit's chunk, reading the text for the engine, and keeping track of
// where the scan stands.  One engine_state per unit scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "convert/literals.h"
#include "scanner/unit_scan.h"

// Where the lines of a unit come from in its source, kept for the token
// positions (--tokens).  While it is kept, every match is placed before its
// action (PlaceMatch): `next_pending` stays 0.
struct place_tracker {
  std::vector<uint64_t> crs;  // where reading dropped CR bytes (textio's LogDroppedCr)
  size_t next_cr = 0;         // the first of them not yet passed
  uint64_t crs_passed = 0;    // CR bytes before the offset last mapped
  // The current line: where it begins in the file as stored, its UTF-8
  // continuation bytes before the current match, and whether it is valid
  // UTF-8 so far (`need` continuation bytes still to come, the next in
  // [lo, hi]).
  uint64_t line_at = 0;
  uint64_t cont = 0;
  unsigned need = 0;
  unsigned char lo = 0x80, hi = 0xbf;
  bool bad = false;
};

struct engine_state {
  scan_task *unit;
  source_notes *notes;
  notes_tracker tracker;  // what the notes keep (scanner/source_notes.h)

  // The text.
  text_stream *in;
  bool complete, completed;
  uint64_t bytes_read;                // of the text, the completing LF included
  std::vector<uint64_t> nul_offsets;  // of NUL bytes not yet matched
  size_t next_nul;
  std::string pushback;  // text read ahead of a giant lexeme, given to the engine again
  size_t pushback_at;

  // Where the scan stands.
  uint64_t match_at, pos;  // the current match's first byte, and the byte after it
  uint64_t line_start;     // the offset of the current line's first byte
  int line;                // line ends scanned so far
  uint64_t next_pending;   // the first note position not placed yet

  // The output.
  chunk *out;
  std::deque<chunk *> ready;  // full chunks the scan hands on next
  char line_end[2];
  size_t line_end_len;
  // The line mark last written, "#line ", the count, TAB, the name and the
  // line end; the next is made from it by counting its digits on.
  char mark_text[6 + 11 + 1 + 256 + 2];
  size_t mark_len;     // 0: none made yet
  size_t mark_digits;  // where the TAB after the count is
  int64_t mark_line;
  lexeme_cache *cache;
  // The reserved words met by the thread that runs the scan, which runs it
  // from StartEngine to its end (emit_lines.h).
  struct keyword_set *keywords;

  place_tracker *places;  // with token positions; else null
};

// The error that ends a unit's scan (with status 2): a read error, or the
// engine's own.
struct engine_failure {
  std::string message;
};
[[noreturn]] void EngineFailure(const char *message);
// What stops the engine before it reads on into a giant lexeme that the unit
// must ask for first (unit_scan.h): it asked for more text after the `held`
// bytes of the lexeme at its buffer's start.  When the scan goes on, the
// engine matches them again and asks once more.
struct stop_before_giant {
  size_t held;
};

// Makes ready to scan `u`, and hands on the last chunk at the end.
void StartEngine(engine_state *e, scan_task *u);
void FinishEngine(engine_state *e);
// The token positions' tracking ends with the scan.
void EndPlaces(engine_state *e);
// Where the list that `u` registers in puts the table lines of the lexemes
// it registers: `batch` (the chunk being written's), or straight to the
// tables (null).
void PointBatch(const scan_task *u, table_batch *batch);

// The longest lexeme the engine takes.  flex keeps the size of its buffer in
// an int that doubles as a lexeme grows (from 16384 bytes): the doubling
// past 2^30 overflows, and its own test of that is optimised away, so the
// buffer may not grow beyond 2^30 bytes.  Such a buffer holds 2^30 - 1 bytes
// of text: a lexeme, the byte after it that ends it, and one byte more, by
// which the scan tells a longer lexeme without growing the buffer.  The
// engine also reads this far to find where a string literal or an extended
// identifier left open ends.
inline constexpr size_t kLongestLexeme = (size_t{1} << 30) - 3;
// What the scans take: kLongestLexeme, unless a test front end lowers it
// before the run (a test seam, as in platform/faults.h).
extern size_t longest_lexeme;

// Reads up to `max` bytes of the text; 0 at its end.  `carried` is how many
// bytes of a lexeme not yet matched the engine holds before `buf`: a long
// lexeme is read on in blocks that grow with it, and one longer than
// longest_lexeme ends the scan.
int ReadEngineText(engine_state *e, char *buf, size_t max, size_t carried);
// Runs before every action that needs it: the match's NUL bytes are put
// back, its position is counted, and with token positions the lines its
// action writes are placed.
void PlaceMatch(engine_state *e, char *text);
inline void BeginMatch(engine_state *e, char *text, size_t len) {
  e->match_at = e->pos;
  e->pos += len;
#if VHDLSCAN_SOURCE_NOTES
  // next_pending is never past the first NUL byte not yet matched.
  if (e->pos > e->next_pending) PlaceMatch(e, text);
#else
  if (e->next_nul < e->nul_offsets.size() || e->places) PlaceMatch(e, text);
#endif
}

// The class field of a token line: the TAB before it, the class name, ":"
// and the TAB after.
enum token_class {
  kClassInteger,             // integer_constant
  kClassIntegerBased,        // integer_based_constant
  kClassFloatingPoint,       // floating_point_constant
  kClassFloatingPointBased,  // floating_point_based_constant
  kClassCharacter,           // character_constant
  kClassString,              // string_constant
  kClassBitStringBin,        // bit_string_constant_bin
  kClassBitStringOct,        // bit_string_constant_oct
  kClassBitStringHex,        // bit_string_constant_hex
  kClassIdentifier,          // identifier
  kClassKeyword,             // keyword
  kClassSpecialCharacter,    // special_character
  kClassDoubleCharSymbol,    // double_char_symbol
  kClassExtendedIdentifier,  // extended_identifier
};

// A token line whose number is fixed (keywords, symbols).
void EmitFixed(engine_state *e, int number, int cls, const char *text, size_t len);
// The lines of a reserved word the keyword rules matched, a special
// character (its one byte), a double-character symbol (its two bytes), and a
// token whose number comes from the run's lexeme list are written inline
// (scanner/emit_lines.h): EmitKeyword, EmitSpecial, EmitSymbol, EmitListed.
// The same for a giant lexeme, whose zero-terminated text is the block
// `block`, now the scan's (see TakeOverText in the rule file).
void EmitGiantListed(engine_state *e, int registration, int cls, char *block, size_t len);
// Unknown-symbol line for one byte.
void EmitUnknown(engine_state *e, char byte);
// EmitLineMark, which counts one line end and writes its line mark, is
// written inline too (scanner/emit_lines.h).
// Pragma comment line: "# " and the comment after its "--", line end included.
void EmitPragma(engine_state *e, const char *comment, size_t len);
// The same for a giant comment in the block `block`, now the scan's.
void EmitGiantPragma(engine_state *e, char *block, size_t len);
// Whether a chunk is ready to be handed on.
inline bool ChunkReady(const engine_state *e) { return !e->ready.empty(); }
