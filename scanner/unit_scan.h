// Scanning one unit, numbering what the scan wrote, and writing it.
//
// The scan of a unit needs nothing of the run but its own text, so units can
// be scanned on several threads at once.  It writes the unit's token lines in
// the file's form into chunks, leaving a hole wherever a lexem number of the
// run's lexeme list goes; it applies the translate-off filter as it goes,
// noting which byte ranges the token stream leaves out.  Numbering, one chunk
// after the other in design-list order, fills the holes from the run's list
// and takes the tables' new lines along.  Writing, on the main thread and in
// the same order, puts the tables' lines and then the chunk into the files.
//
//   source text --scan--> chunks with holes --number--> whole lines --write--> tables,
//                                                                             NAME.rdr, NAME.lex
#pragma once

#include <sys/uio.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "clean/filter.h"
#include "registry/unit_lexemes.h"

// Where a lexem number goes in a chunk.
struct hole {
  uint32_t offset;       // the number is written before this byte of the chunk
  uint32_t lexeme;       // the unit's number of the text, or kNoUnitLexeme
  uint16_t text_at;      // the text begins this many bytes after `offset`
  uint8_t registration;  // how it is registered (RegisterOccurrence)
};

struct chunk {
  char *bytes;  // whole lines in the file's form; a hole takes no room until numbered
  size_t used, cap;
  std::vector<hole> holes;          // in order of their offsets; none once numbered
  std::vector<byte_range> dropped;  // ranges the token stream leaves out, in order
  uint64_t filter_from;             // from here on numbering filters (kNoOffset: it need not)
  int region_at_filter_from;        // the region state there
  std::string table_lines[2];       // once numbered: the new lines of the two tables
  uint64_t scanned;                 // bytes of the text scanned up to the chunk's end
};
inline constexpr uint64_t kNoOffset = UINT64_MAX;

// A chunk is handed on once it holds this much.
inline constexpr size_t kChunkTarget = 256 * 1024;

chunk *NewChunk(void);
void FreeChunk(chunk *c);
// Frees the chunks kept for reuse.
void ReleaseSpareChunks(void);

// Source notes: what a user may want to know about the text of a source.
// Positions are 1-based, in bytes of the text as scanned.
struct text_position {
  uint64_t offset = kNoOffset;  // in the text as scanned
  int line = 0, column = 0;     // 0 until the scan has passed it
};

struct source_notes {
  uint64_t unknown = 0;  // unknown-symbol lines
  text_position first_unknown;
  unsigned char unknown_byte = 0;  // the first one's byte
  bool question_mark = false;      // a '?' among them (VHDL-2008 operators)
  bool byte_order_mark = false;    // the text begins with EF BB BF
  uint64_t nuls = 0;
  text_position first_nul;
  uint64_t lone_cr = 0;  // CR bytes without LF, dropped
  text_position first_lone_cr;
  uint64_t after_ctrl_z = 0;  // bytes of the file after the Ctrl-Z that ended its text
  text_position ctrl_z;
};

// Chunks on their way from one stage to the next.  The giver waits while
// `kQueuedChunks` of them are waiting; the taker waits for the next one.
inline constexpr size_t kQueuedChunks = 8;
struct chunk_queue {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<chunk *> chunks;
  bool finished = false;   // the giver has handed on its last chunk, or failed
  bool cancelled = false;  // the taker no longer wants the chunks
};

// What numbering keeps from one chunk of a unit to the next.
struct unit_numbering {
  unit_numbers numbers;
  bool filtering = false;  // numbering filters (from a chunk's filter_from on)
  int region = kOutsideRegion;
};

// The streams a unit is written to.
struct unit_files {
  FILE *rdr = nullptr;
  FILE *lex = nullptr;
  std::string rdr_name;
  std::string lex_name;    // opened with the first chunk, unless empty
  int lex_errno = 0;       // the .lex could not be opened
  bool fail_fast = false;  // a failed write ends the run at once
  std::vector<iovec> kept;
};

// The scan of one unit.
struct unit_scan {
  FILE *in = nullptr;
  bool complete = false;  // the text is given one more LF at its end
  bool filter = false;    // apply the translate-off filter
  std::string subject;    // what a read error names
  char name[256] = {};    // the source name of the line marks
  size_t name_len = 0;
  int line = 0;  // line ends scanned so far
  std::string_view line_end = "\n";
  // Where chunks go: to a queue, unnumbered; else they are numbered and
  // written at once.
  chunk_queue *queue = nullptr;
  unit_numbering *numbering = nullptr;
  unit_files *files = nullptr;
  lexeme_cache *cache = nullptr;  // the scanning thread's, begun for the unit (StartUnitLexemes)

  // Filled in by the scan.
  source_notes notes;
  uint64_t scanned = 0;    // bytes of text
  int failure_status = 0;  // the scan failed: the run ends with this status
  std::string failure;     // and this message
};

// Scans the text of `u->in` to its end.  A failure (a read error, no memory)
// is noted in `u`, not reported.  Returns false when a queue was cancelled.
bool ScanUnit(unit_scan *u);

// Hands a chunk to the queue, waiting while it is full.  False when the
// queue was cancelled (the chunk is freed then).
bool QueueChunk(chunk_queue *q, chunk *c);
// The next chunk of the queue, waiting for it; null when the giver has finished.
// The main thread waits `ticking`, redrawing the status line now and then.
chunk *NextChunk(chunk_queue *q, bool ticking = false);
// The giver's end: no more chunks come.
void FinishQueue(chunk_queue *q);
// Cancels the queue, waits for the giver to finish and frees what it left.
void CancelQueue(chunk_queue *q);

// Fills in the lexem numbers of `c` from the run's lexeme list, whose new
// lines go with the chunk; `line_end` is the length of a line end.
void NumberChunk(unit_numbering *n, chunk *c, size_t line_end);
// Writes a numbered chunk: the tables' lines, then the unit's streams.
void WriteChunk(unit_files *f, chunk *c);
