// A unit's two streams, NAME.rdr and NAME.lex, and with --tokens its token
// positions NAME.tokens.jsonl (pipeline/token_file.h), each written one of the ways
// of platform/outputs.h: created under its own name, written in place, or
// (a unit written ahead of its turn) staged in a temporary that takes the
// name at commit.  A unit that fails takes its streams away again, so
// that no partial stream looks complete.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/chunk.h"
#include "pipeline/token_file.h"
#include "platform/interrupt.h"
#include "platform/outputs.h"

struct text_stream;

enum stream_way {
  kCreate,   // the name holds no file: it is created (with O_EXCL) and written
  kRewrite,  // a plain file of ours, written in place, moved aside while its bytes differ
  kInPlace,  // another file (a link, a second hard link, a device, ...), written in place through its name
  kStage,    // ahead of its turn: a temporary of its folder that takes the name at commit
};

struct output_stream {
  std::string name;           // as the run names it
  stream_way way = kCreate;   // as planned; a stream that can't be made so is written in place
  bool follow = false;        // in place: the name was a link when the run began, and is followed
  mode_t mode = 0;            // staged: the permission bits of the file it replaces (0: a new file's)
  removal how = kRemoveName;  // how the stream goes when its unit fails
  bool ahead = false;         // written ahead of its unit's turn: staged, or not at all
  // Staged: another unit of the run writes the same file, and may still
  // compare with the file that this one's commit replaces, which therefore
  // is not written over as a spare.
  bool repeated = false;
  text_stream *s = nullptr;  // open: where the bytes go
  staged_file temp;          // staged: the temporary
  // Staged: the file under the name, and whether the bytes so far are its
  // own (no temporary is taken until they differ).
  int old_fd = -1;
  uint64_t old_size = 0;
  bool same = false;
  bool opened = false;       // opened in this run (what a failure takes away)
  bool moved_aside = false;  // in place: moved aside when its unit failed
  uint64_t size = 0;         // the bytes written, once closed
  int error = 0;             // the errno of a failure of the stream's own (see StreamFailure)
  std::string clash;         // the run's input that the name turned out to be (see OpenStream)
};

struct unit_outputs {
  output_stream rdr, lex;
  output_stream tokens;       // opened only with token positions
  token_writer token_lines;   // what their records need from one chunk to the next
  std::vector<iovec> ranges;  // scratch
};

// Opens the stream the way it is planned.  0; or the errno of the failure;
// or -1 when the file at the name is one the run reads (a link put there
// since the run began), whose description is then in `clash`: nothing is
// written to it.
int OpenStream(output_stream *f);
// Writes a numbered chunk to the raw token stream; false when the write
// failed.
bool WriteRawChunk(unit_outputs *files, const chunk *c);
// Then writes the same chunk, less its dropped ranges, to the token stream
// (when open; it reuses the raw stream's ranges when none is dropped); false
// when the write failed.
bool WriteKeptChunk(unit_outputs *files, const chunk *c);
// Then, where it is open, writes the token positions of the chunk's lines
// (the first record before the first chunk's); false when the write failed.
bool WriteTokenChunk(unit_outputs *files, const chunk *c);
// Why a write of the stream failed: an errno.
int StreamFailure(const output_stream *f);
// Closes the stream (a staged one keeps its temporary for the commit).  0,
// or the errno of its first failed write or its close.
int CloseUnitStream(output_stream *f);
// Gives a staged stream its name, or leaves an unchanged one as it is.  0,
// or the errno of the failure.
int CommitStream(output_stream *f);
// A unit that does not go on: the stream's temporary goes, and a file it
// created or wrote in place goes as `how` says; the name's file from before
// the run is left as it is.
void DiscardStream(output_stream *f);
// A unit that failed: the stream goes as DiscardStream has it, and so does
// a file of an earlier run under its name, so that the unit leaves neither
// stream.
void TakeAway(output_stream *f);
