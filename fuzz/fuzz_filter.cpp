// The translate-off filter over arbitrary text in the place of a raw token
// stream (long lines, NUL bytes, "#" lines with and without the pragma words).
//
// Properties, for the input read as the filter reads it (in pieces: lines,
// and a line longer than one 16383-byte read in several pieces):
//  - the call returns 0, flushes its output and reads its input to the end;
//  - the output is the input with some of its pieces left out, kept whole and
//    in order (a line-subsequence of the input when every line fits one read);
//  - when no piece that begins with "#" holds "vorum_t_off", or both
//    "synopsys" and "translate_off", the output equals the input;
//  - the output equals the model of the region rules;
//  - a second call on the same streams reads from the start again and
//    writes the same output once more (no region reaches from one call into
//    the next).
// Once, at start-up: without an input stream the call returns -1 and writes
// nothing.
#include <cstdint>
#include <string>

#include "common/models.h"
#include "common/support.h"
#include "passes/passes.h"

namespace {

constexpr size_t kRead = 16383;

bool OpensRegion(std::string_view piece) {
  auto holds = [piece](const char *w) { return piece.find(w) != std::string_view::npos; };
  return piece[0] == '#' && (holds("vorum_t_off") || (holds("synopsys") && holds("translate_off")));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  MemOut out;
  yyin = nullptr;
  yyout = out.stream();
  FUZZ_CHECK(RemoveVorumComments() == -1, "without an input stream the filter did not return -1");
  FUZZ_CHECK(out.View().empty(), "without an input stream the filter wrote %s", Show(out.View()).c_str());
  yyout = nullptr;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  MemOut out;
  yyin = OpenMemInput(input);
  yyout = out.stream();
  FUZZ_CHECK(RemoveVorumComments() == 0, "the filter did not return 0");
  FUZZ_CHECK(fgetc(yyin) == EOF, "the filter did not read its input to the end");
  const std::string got(out.View());

  FUZZ_CHECK(IsPieceSubsequence(got, input, kRead), "the output %s is not a sequence of the input's pieces",
             Show(got).c_str());
  bool opens = false;
  for (std::string_view piece : Pieces(input, kRead)) opens |= OpensRegion(piece);
  if (!opens) FUZZ_CHECK(got == input, "without an opening pragma the output %s differs", Show(got).c_str());
  CheckSameText(got, FilterModel(input), "the filter's output");

  FUZZ_CHECK(RemoveVorumComments() == 0, "the second call did not return 0");
  FUZZ_CHECK(out.View() == got + got, "the second call on the same input wrote something else");

  fclose(yyin);
  yyin = nullptr;
  yyout = nullptr;
  return 0;
}
