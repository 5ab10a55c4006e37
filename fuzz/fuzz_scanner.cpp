// The scanner on arbitrary bytes: NUL, Ctrl-Z, CR, bytes above 0x7F, lexemes
// longer than the engine's buffer, inputs with or without a final LF (up to
// 4096 bytes; longer ones are completed with an LF).
//
// Each input is scanned as one source, from an in-memory stream, on a fresh
// registry (empty list, counter 0), with the identifier file and the constant
// file in memory.  Properties:
//  - the raw token stream has the shape of CheckStreamShape: whole lines of
//    the four kinds, one line mark per LF numbered 1..n with the source name,
//    class ranges of the numbers, and the lines rebuild the input;
//  - it equals, byte for byte, what the reference scanner (the token rules
//    applied by longest match and rule order) and the registry model give;
//  - the identifier file and the constant file equal the model's;
//  - the line count ends at the number of LF bytes;
//  - a second scan of the same input, as a further unit of the same run,
//    gives the same stream and registers nothing new (nothing of the scanner
//    but the registry carries over from one call to the next).
#include <cstdint>
#include <cstring>
#include <string>

#include "common/models.h"
#include "common/stream_check.h"
#include "common/support.h"
#include "passes/passes.h"
#include "registry/lexutils.h"

namespace {

constexpr char kName[] = "fuzz.vhd";

std::string ScanOnce(const std::string &input) {
  MemOut out;
  yyin = OpenMemInput(input);
  yyout = out.stream();
  strcpy(input_file_info.name, kName);
  input_file_info.line = 0;
  FUZZ_CHECK(VHDLscanner() == 0, "VHDLscanner did not return 0");
  fclose(yyin);
  yyin = nullptr;
  std::string text(out.View());
  yyout = nullptr;
  long long lfs = 0;
  for (char c : input) lfs += c == '\n';
  FUZZ_CHECK(input_file_info.line == lfs, "the line count is %d after %lld LF", input_file_info.line, lfs);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string input(reinterpret_cast<const char *>(data), size);
  // Without an LF after it, every "--" has the engine read ahead to the end
  // of the input before it gives the match up (the comment rules need the
  // LF), so such inputs cost time quadratic in their length.  The program
  // always appends an LF; long inputs get one here too, short ones are
  // scanned as they are.
  if (input.size() > 4096 && input.back() != '\n') input += '\n';
  ResetRegistry(0);
  MemOut ids, consts;
  idfile = ids.text();
  consfile = consts.text();
  RegistryModel model;

  std::string expected = ReferenceScan(input, kName, model);
  std::string first = ScanOnce(input);
  CheckStreamShape(input, kName, first, true);
  CheckSameText(first, expected, "the raw token stream");
  CheckSameText(ids.View(), model.idfile(), "the identifier file");
  CheckConstantFile(consts.View(), model.records(), "the constant file");

  const size_t ids_size = ids.View().size(), consts_size = consts.View().size();
  std::string again = ScanOnce(input);
  CheckSameText(again, first, "the second scan's raw token stream");
  FUZZ_CHECK(ids.View().size() == ids_size && consts.View().size() == consts_size,
             "the second scan of the same input registered new lexemes");

  idfile = consfile = nullptr;
  return 0;
}
