/*
 * Runs one whole scan from `yyin` to `yyout`: a task is filled from `input_file_info`, and each
 * chunk the scan yields is written and freed before the next is asked for. The line count goes in
 * and comes back through the task, so a caller sets it to 0 for a new source.
 */
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "passes/passes.h"
#include "platform/textio.h"
#include "registry/lexeme_cache.h"
#include "registry/lexeme_list.h"
#include "scanner/unit_scan.h"

FILE *yyin;
FILE *yyout;

namespace {

// The passes' streams lent to the scan for one call.
struct lent_streams {
  text_stream *in = StdioStream(yyin);
  text_stream *out = StdioStream(yyout);
  // Closes the wrappers only: the FILEs stay open, and closing them is left to the caller.
  ~lent_streams() {
    if (in) CloseTextStream(in);
    if (out) CloseTextStream(out);
  }
};

}  // namespace

int VHDLscanner(void) {
  lent_streams lent;
  if (!lent.in || !lent.out) FatalError(2, "out-of-memory", "out of memory");
  scan_task u;
  lexeme_cache cache;
  StartUnitLexemes(&cache, run_lexemes.max_id_number > 0);
  u.cache = &cache;
  u.in = lent.in;
  u.subject = std::string("the input of ") + input_file_info.name;
  u.name_len = strnlen(input_file_info.name, sizeof input_file_info.name);
  memcpy(u.name, input_file_info.name, u.name_len);
  u.line = input_file_info.line;
  u.line_end = StreamLineEnd(lent.out);
  // Each lexeme's table lines are written where it is registered.
  u.registers = &run_lexemes;
  u.batch_table_lines = false;
  running_scan *s;
  try {
    s = StartScan(&u);
  } catch (const std::bad_alloc &) {
    FatalError(2, "out-of-memory", "out of memory");
  }
  std::vector<iovec> ranges;
  while (chunk *c = ScanChunk(s)) {
    ranges.clear();
    AllRanges(c, &ranges);
    WriteFileRanges(lent.out, ranges.data(), ranges.size());
    FreeChunk(c);
  }
  EndScan(s);
  input_file_info.line = u.line;
  // Comes before the scan's own failure, so if both happened the run ends with status 1, not 2.
  EndOnTableWriteFailure();
  if (u.failed) FatalError(2, ScanFailureId(u.failure), "%s", u.failure.c_str());
  return 0;
}
