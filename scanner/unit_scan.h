// Scanning one unit: its text in, its token lines out, one chunk at a time.
//
// The scan needs nothing of the run but its own text, so units can be
// scanned on several threads at once: each lexeme whose number the scanning
// thread's lexeme cache has settled is written with it, any other with a
// hole that numbering fills.  A scan on the thread that owns the run's
// lexeme list may register lexemes where it meets them instead, and its
// chunks then have no holes.  The translate-off filter runs after the scan,
// over each chunk whose lines are final (scanner/source_notes.h's
// FilterUnitChunk).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "pipeline/chunk.h"
#include "registry/lexeme_cache.h"
#include "registry/lexeme_list.h"
#include "scanner/source_notes.h"

struct text_stream;

// A driver that scans several units at once keeps to one giant lexeme at a
// time in memory: it sets kGiantAskFirst, the scan stops before it reads on
// into one (ScanChunk returns null, the gate now kGiantAsked), and once the
// unit may hold one the driver opens the gate and calls ScanChunk again.
// The scan goes on where it stopped.
enum giant_gate { kGiantOpen, kGiantAskFirst, kGiantAsked };
// How much of one lexeme the scan holds before it asks to read on.
inline constexpr size_t kGiantWait = 4u << 20;

// The scan of one unit.
struct scan_task {
  text_stream *in = nullptr;  // the text
  bool complete = false;      // the text is given one more LF at its end
  bool tokens = false;        // keep where each line comes from (chunk.h's token_place)
  std::string subject;        // what a read error names
  char name[256] = {};        // the source name of the line marks
  size_t name_len = 0;
  int line = 0;  // line ends scanned so far
  std::string_view line_end = "\n";
  lexeme_cache *cache = nullptr;  // the scanning thread's, begun for the unit (StartUnitLexemes)
  // Set when lexemes are registered where they are met; with
  // `batch_table_lines`, each chunk's batch holds the table lines its
  // lexemes made, else each line is written to its table at once.
  lexeme_list *registers = nullptr;
  bool batch_table_lines = true;
  // Whether the scan tells the status line how far it has got: only a scan
  // on the main thread, which owns the status line, does.
  bool shows_progress = true;
  // Whether the scan may read on into a giant lexeme now (see below).
  giant_gate giant = kGiantOpen;

  // Filled in by the scan.
  source_notes notes;
  uint64_t scanned = 0;  // bytes of text
  bool failed = false;   // the scan failed: the run ends with status 2
  std::string failure;   // and this message
};

// The diagnostic id of a scan's failure (the list is driver/diagnostics.cpp's):
// the scan's four failures are told apart by their words.
inline const char *ScanFailureId(std::string_view failure) {
  if (failure.starts_with("cannot read ")) return "read-failed";
  if (failure == "out of memory") return "out-of-memory";
  if (failure.find(": a lexeme longer than ") != std::string_view::npos) return "lexeme-too-long";
  return "scanner-failed";
}

struct running_scan;

// Begins the scan of `u`; throws std::bad_alloc when no memory can be had.
running_scan *StartScan(scan_task *u);
// The scan's next chunk: each full one, then the last one (which may be
// empty); then null.  A failure (a read error, no memory) ends the chunks
// early and is noted in the unit, not reported.  Null also when the scan
// stopped before a giant lexeme (the unit's gate is kGiantAsked).
chunk *ScanChunk(running_scan *s);
// Ends the scan, filling in what it found.
void EndScan(running_scan *s);
