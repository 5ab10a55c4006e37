// A unit's two streams, NAME.rdr and NAME.lex: opened under their own names
// when the unit is written in its turn, or under temporary names beside them
// when it is written ahead and given its names in list order; written chunk
// by chunk; and, when the unit fails, taken away again, so that no partial
// stream looks complete.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/chunk.h"
#include "platform/interrupt.h"

struct text_stream;

struct unit_stream {
  std::string name;           // as the run names it
  text_stream *s = nullptr;   // open
  std::string temporary;      // the temporary name it is written under, if any
  int slot = -1;              // the interrupt handler's slot of the temporary name
  int mark = -1;              // the interrupt handler's mark of the stream under its own name
  removal how = kLeaveAlone;  // how a failed stream under its own name goes
  uint64_t size = 0;          // the bytes written, once closed
};

struct unit_files {
  unit_stream rdr, lex;
  std::vector<iovec> ranges;  // scratch
};

// Opens the stream under its own name, emptied, marked in the interrupt
// handler's slot `slot`; a failure of its unit takes it away as `how` says.
// 0, or the errno of the failure.
int OpenInTurn(unit_stream *f, int slot, removal how);
// Opens the stream under a new temporary name in its folder, with the
// permission bits `mode` when not 0.  0, or the errno of the failure.
int OpenAhead(unit_stream *f, mode_t mode);
// Writes a numbered chunk to the raw token stream; false when the write
// failed.
bool WriteRawChunk(unit_files *files, const chunk *c);
// Then writes the same chunk, less its dropped ranges, to the token stream
// (when open; it reuses the raw stream's ranges when none is dropped); false
// when the write failed.
bool WriteKeptChunk(unit_files *files, const chunk *c);
// Closes the stream.  0, or the errno of its first failed write or its close.
int CloseUnitStream(unit_stream *f);
// Gives a temporary stream its own name.  0, or the errno of the failure.
int GiveName(unit_stream *f);
// Takes away a stream of a unit that failed: a temporary one is removed; one
// under its own name is removed (a name that is a link: the file it leads
// to is emptied).  Closes it first if open.
void TakeAway(unit_stream *f);
