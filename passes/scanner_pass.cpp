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

int VHDLscanner(void) {
  unit_scan u;
  lexeme_cache cache;
  StartUnitLexemes(&cache, run_lexemes.max_id_number > 0);
  u.cache = &cache;
  u.in = yyin;
  u.subject = std::string("the input of ") + input_file_info.name;
  u.name_len = strnlen(input_file_info.name, sizeof input_file_info.name);
  memcpy(u.name, input_file_info.name, u.name_len);
  u.line = input_file_info.line;
  u.line_end = FileLineEnd(yyout);
  // Each lexeme's table lines are written where it is registered.
  u.registers = &run_lexemes;
  u.batch_table_lines = false;
  unit_scanner *s;
  try {
    s = StartScan(&u);
  } catch (const std::bad_alloc &) {
    FatalError(2, "out-of-memory", "out of memory");
  }
  std::vector<iovec> ranges;
  while (chunk *c = ScanChunk(s)) {
    ranges.clear();
    AllRanges(c, &ranges);
    WriteFileRanges(yyout, ranges.data(), ranges.size());
    FreeChunk(c);
  }
  EndScan(s);
  input_file_info.line = u.line;
  EndOnTableWriteFailure();
  if (u.failure_status) FatalError(u.failure_status, ScanFailureId(u.failure), "%s", u.failure.c_str());
  return 0;
}
