// The token positions of a unit, NAME.tokens.jsonl (--tokens): JSON Lines,
// made from the unit's numbered chunks and the places the scan kept for
// their lines (chunk.h's token_place).  The scan places a match's lines
// before it writes them, so a line's place may come in a chunk before the
// line's own: the places wait here, in order, until their lines come.
//
// The first record names the unit, its source and what the columns count;
// then one record for each token line, unknown-symbol line and pragma
// comment line of the raw token stream, in its order.  Whether a line is
// valid UTF-8 is known only at its line mark, which may come chunks later:
// a record whose char_col depends on it waits, its char_col left open.
//
// A unit's writer is used by one thread at a time: the one that writes the
// unit's chunks (pipeline/job.h's writer claim, or the main thread in turn).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/chunk.h"

struct token_writer {
  std::string unit, source;            // as the first record names them
  std::string_view line_end = "\r\n";  // of the streams, and of the records
  bool started = false;                // the first record is written
  uint64_t rdr_lines = 0;              // lines of the raw token stream so far
  uint64_t lex_lines = 0;              // and of the token stream
  std::vector<token_place> places;     // from `next_place` on, those of the lines still to come
  size_t next_place = 0;
  token_place mark{};           // the last line mark's: a pragma comment after it is placed there
  int ended_line = 0;           // the last source line whose mark has come
  bool ended_not_utf8 = false;  // and whether it was valid UTF-8
  // The records of the line whose mark has not come yet, from the first
  // whose char_col depends on whether the line is valid UTF-8 (one after
  // a continuation byte) on: each waits at `at` of `held` for its char_col.
  struct open_column {
    size_t at;
    uint64_t col, char_col;
  };
  std::string held;
  std::vector<open_column> open;
  std::string out;  // the records ready to be written
};

// The first record, in w->out.
void StartTokenRecords(token_writer *w);
// The records of a numbered chunk's lines, appended to w->out.
void AddTokenRecords(token_writer *w, const chunk *c);

// Appends `text` as a JSON string's content: valid UTF-8 copied, the bytes
// that JSON does not take as they stand escaped.  A text that is not valid
// UTF-8 has each byte above 127 written as the Latin-1 character of that
// byte; true then.
bool AppendJsonText(std::string *out, std::string_view text);
// Whether `text` is valid UTF-8.
bool ValidUtf8(std::string_view text);
