#include "driver/run.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "driver/notes.h"
#include "driver/threads.h"
#include "passes/passes.h"
#include "pipeline/unit_files.h"
#include "platform/interrupt.h"
#include "platform/status_line.h"
#include "platform/textio.h"
#include "registry/lexeme_list.h"
#include "scanner/unit_scan.h"

bool GuardTableWrites(const run_state *run) {
  for (text_stream *t : run->tables)
    if (t && !IsPlainOutput(t)) return false;
  return true;
}

table_marks MarkTables(const run_state *run) {
  table_marks m;
  for (int t = 0; t < 2; ++t) m.size[t] = run->tables[t] ? WrittenSize(run->tables[t]) : 0;
  return m;
}

void CutTables(run_state *run, table_marks marks) {
  DeferInterrupts();
  for (int t = 0; t < 2; ++t)
    if (run->tables[t]) CutBack(run->tables[t], marks.size[t]);
  AllowInterrupts();
}

void CutOnInterrupt(const run_state *run, table_marks marks) {
  auto fd = [run](int t) { return run->tables[t] ? StreamFd(run->tables[t]) : -1; };
  SetTableCutPoints(fd(0), marks.size[0], fd(1), marks.size[1]);
}

namespace {

// A design-list line that names no unit.
void SkippedLine(const list_line &l) { ListNote("list-line-too-short", l, "too short to name a unit, skipped"); }

void ReachLine(run_state *run, size_t line) {
  const std::vector<list_line> &lines = *run->lines;
  for (; run->next_line < line; ++run->next_line)
    if (!lines[run->next_line].unit) SkippedLine(lines[run->next_line]);
}

}  // namespace

void ReachUnit(run_state *run, size_t i) {
  const file_plan &u = run->plan.units[i];
  // Past the unit's own line; a unit reached again, when the threads give
  // way to the run in turn, passes no line twice.
  ReachLine(run, static_cast<size_t>(u.line - run->lines->data()) + 1);
  UnitListNotes(&run->list_notes, run->plan, i);
  StatusUnit(run->done, static_cast<int>(run->plan.units.size()), u.line->root + ".vhd", run->scanned);
}

void SetSourcePosition(const file_plan &u, int line) {
  // NAME.vhd, cut to the field; made in place, since it is also set after a
  // unit is committed, where nothing may fail for want of memory.
  const std::string &root = u.line->root;
  constexpr size_t kField = sizeof input_file_info.name - 1;
  const size_t n = std::min(root.size(), kField);
  memcpy(input_file_info.name, root.data(), n);
  const size_t ext = std::min<size_t>(4, kField - n);
  memcpy(input_file_info.name + n, ".vhd", ext);
  input_file_info.name[n + ext] = '\0';
  input_file_info.line = line;
}

void MarkUnit(const file_plan &u) {
  DeferInterrupts();
  MarkUnfinished(0, u.rdr.c_str(), u.streams[0].how);
  MarkUnfinished(1, u.lex.c_str(), u.streams[1].how);
  if (!u.tokens.empty()) MarkUnfinished(2, u.tokens.c_str(), u.streams[2].how);
  AllowInterrupts();
}

void UnmarkUnit() {
  MarkFinished(0);
  MarkFinished(1);
  MarkFinished(2);
}

void PrepareTokenPositions(unit_outputs *files, const file_plan &u, bool ahead) {
  if (u.tokens.empty()) return;
  PrepareStream(&files->tokens, u, 2, ahead);
  files->token_lines.unit = u.line->root;
  files->token_lines.source = u.source;
  files->token_lines.line_end = kTextLineEnd;
}

namespace {

run_failure OpenFailure(failure_kind kind, const std::string &name, int error) {
  // No memory for a stream's buffers is the run's memory, whatever opened it.
  if (error == ENOMEM) return Failure(kOutOfMemory);
  return Failure(kind, name, error);
}

// A stream that can't be opened: -1 for a file the run reads, put under the
// stream's name since the run began.
run_failure StreamOpenFailure(const file_plan &u, const output_stream &f, int error) {
  if (error != -1) return OpenFailure(kOutputOpen, f.name, error);
  const char *what = f.name == u.rdr   ? "'s raw token stream "
                     : f.name == u.lex ? "'s token stream "
                                       : "'s token positions ";
  return FailureWithReason(kClash, f.name, "unit " + u.line->root + what + f.name + " is also " + f.clash);
}

// One numbered chunk in its turn: the tables' lines first, so that no line of
// the streams names a lexeme its table does not hold yet; then the raw token
// stream, and the token stream, opened with the first chunk.
run_failure WriteInTurn(run_state *run, const file_plan &u, unit_outputs *files, chunk *c, unit_regions *filtered,
                        int *lex_error, region_tracker *regions) {
  FilterUnitChunk(filtered, c, kTextLineEnd.size());
  if (regions) TrackRegions(regions, c);
  const bool guard = GuardTableWrites(run);
  if (guard) DeferInterrupts();
  const int table = WriteTableBatch(&c->tables);
  if (guard) AllowInterrupts();
  if (table >= 0) return Failure(kWrite, TableName(table), StreamError(run->tables[table]));
  if (!WriteRawChunk(files, c)) return Failure(kWrite, files->rdr.name, StreamFailure(&files->rdr));
  // A unit whose scan fails before it has any chunk leaves no token stream.
  if (!files->lex.opened && !*lex_error) {
    *lex_error = OpenStream(&files->lex);
    if (*lex_error == -1 || *lex_error == ENOMEM) return StreamOpenFailure(u, files->lex, *lex_error);
  }
  if (!WriteKeptChunk(files, c)) return Failure(kWrite, files->lex.name, StreamFailure(&files->lex));
  if (!WriteTokenChunk(files, c)) return Failure(kWrite, files->tokens.name, StreamFailure(&files->tokens));
  return {};
}

}  // namespace

void SetUpScan(scan_task *scan, const file_plan &u, text_stream *in) {
  const std::string name = u.line->root + ".vhd";
  scan->name_len = std::min(name.size(), sizeof scan->name - 1);
  memcpy(scan->name, name.data(), scan->name_len);
  scan->subject = u.source;
  scan->in = in;
  scan->complete = true;
  scan->tokens = !u.tokens.empty();
  scan->line = 0;
  scan->line_end = kTextLineEnd;
}

namespace {

run_failure SourceCannotBeOpened(const file_plan &u, int error) {
  run_failure f = Failure(kSourceOpen, u.source, error);
  f.line = u.line;
  return f;
}

// Scans the unit and writes its chunks as they come.  `*lex_error` tells
// that its token stream could not be made.
run_failure ScanInTurn(run_state *run, const file_plan &u, scan_task *scan, unit_outputs *files, unit_regions *filtered,
                       int *lex_error, region_tracker *regions) {
  run_failure failure;
  running_scan *scanner = nullptr;
  try {
    StartUnitLexemes(&run->cache, run_lexemes.max_id_number > 0);
    scanner = StartScan(scan);
    chunk_in_hand held;  // freed if writing it throws
    while ((held.c = ScanChunk(scanner)) != nullptr) {
      failure = WriteInTurn(run, u, files, held.c, filtered, lex_error, regions);
      FreeChunk(held.c);
      held.c = nullptr;
      if (failure) break;
    }
  } catch (const std::bad_alloc &) {
    failure = Failure(kOutOfMemory);
  }
  if (scanner) EndScan(scanner);
  if (!failure && scan->failed) failure = FailureWithReason(kScanner, u.source, scan->failure);
  if (!failure)
    if (int error = CloseUnitStream(&files->rdr)) failure = Failure(kWrite, u.rdr, error);
  if (!failure)
    if (int error = CloseUnitStream(&files->lex)) failure = Failure(kWrite, u.lex, error);
  if (!failure)
    if (int error = CloseUnitStream(&files->tokens)) failure = Failure(kWrite, u.tokens, error);
  return failure;
}

}  // namespace

run_failure WriteUnitInTurn(run_state *run, size_t i) {
  const file_plan &u = run->plan.units[i];
  SetSourcePosition(u, 0);
  if (u.source.size() >= kNameBuffer) return SourceCannotBeOpened(u, ENAMETOOLONG);
  text_stream *in = OpenTextStream(u.source.c_str(), "rt");
  if (!in) {
    if (errno == ENOMEM) return Failure(kOutOfMemory);
    const int error = errno;
    // The unit leaves no stream, as any unit that fails: those of an
    // earlier run under its names go.
    unit_outputs earlier;
    PrepareStream(&earlier.rdr, u, 0, false);
    PrepareStream(&earlier.lex, u, 1, false);
    TakeAway(&earlier.rdr);
    TakeAway(&earlier.lex);
    return SourceCannotBeOpened(u, error);
  }
  const table_marks start = MarkTables(run);
  CutOnInterrupt(run, start);
  unit_outputs files;
  PrepareStream(&files.rdr, u, 0, false);
  PrepareStream(&files.lex, u, 1, false);
  PrepareTokenPositions(&files, u, false);
  // An interrupt from here on takes the streams away.
  MarkUnit(u);
  run_failure failure;
  int lex_error = 0;
  scan_task scan;
  unit_regions filtered;
  region_tracker regions;
  // No memory from here on fails the unit, whose streams go below.
  try {
    if (int error = OpenStream(&files.rdr)) {
      failure = StreamOpenFailure(u, files.rdr, error);
    } else if (int tokens_error = u.tokens.empty() ? 0 : OpenStream(&files.tokens)) {
      failure = StreamOpenFailure(u, files.tokens, tokens_error);
    } else {
      SetUpScan(&scan, u, in);
      scan.cache = &run->cache;
      scan.registers = &run_lexemes;
      failure = ScanInTurn(run, u, &scan, &files, &filtered, &lex_error, run->regions ? &regions : nullptr);
    }
  } catch (const std::bad_alloc &) {
    failure = Failure(kOutOfMemory);
  }
  CloseTextStream(in);
  if (!failure) {
    // The streams take their names; the unit is finished once both have.
    DeferInterrupts();
    if (int error = CommitStream(&files.rdr)) failure = OpenFailure(kOutputOpen, u.rdr, error);
    if (!failure)
      if (int error = CommitStream(&files.tokens)) failure = OpenFailure(kOutputOpen, u.tokens, error);
    if (!failure && files.lex.opened)
      if (int error = CommitStream(&files.lex)) {
        lex_error = error;
        DiscardStream(&files.lex);
      }
    if (!failure) UnmarkUnit();
    AllowInterrupts();
  }
  if (failure) {
    // Nothing of a unit that failed stays: its streams and its table lines go.
    TakeAway(&files.rdr);
    TakeAway(&files.lex);
    if (!u.tokens.empty()) TakeAway(&files.tokens);
    CutTables(run, start);
    UnmarkUnit();
    return failure;
  }
  // Done from its commit on: a failure while its notes are printed (no
  // memory for them) ends the run after it.
  run->scanned += scan.scanned;
  ++run->done;
  CutOnInterrupt(run, MarkTables(run));
  SetSourcePosition(u, scan.line);
  TellUnitNotes(u, scan, filtered, run->regions ? &regions : nullptr);
  // The raw token stream is complete, and so are the tables' lines.
  if (lex_error) return OpenFailure(kOutputOpen, u.lex, lex_error);
  return {};
}

void TellUnitNotes(const file_plan &u, const scan_task &scan, const unit_regions &filtered, region_tracker *regions) {
  source_notes notes = scan.notes;
  EndRegionNotes(filtered, &notes.regions);
  PrintSourceNotes(u.source, notes);
  if (!regions) return;
  EndRegions(regions);
  TellRegions(*regions, u.line->root, u.source, u.rdr, u.lex);
}

run_failure RunUnits(run_state *run) {
  const size_t units = run->plan.units.size();
  for (size_t i = 0; i < units;) {
    // A stretch of units that may be written ahead goes to the threads.
    size_t end = i;
    while (run->jobs > 1 && end < units && run->plan.units[end].ahead) ++end;
    if (end - i >= 2) {
      const size_t stopped = RunOnThreads(run, i, end);
      if (stopped < end) run->jobs = 1;  // trouble: the rest one after the other
      i = stopped;
      continue;
    }
    ReachUnit(run, i);
    if (run_failure f = WriteUnitInTurn(run, i)) {
      f.unit = static_cast<int>(i);
      return f;
    }
    ++i;
  }
  ReachLine(run, run->lines->size());
  return {};
}
