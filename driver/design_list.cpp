#include "driver/design_list.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/textio.h"

namespace {

// True when a design-list piece holds nothing but blanks and its line end.
bool IsBlank(std::string_view s) { return s.find_first_not_of(" \t\n") == std::string_view::npos; }

// The design list stays open until the program ends (or the list is read
// again).
text_stream *designf;

}  // namespace

int ReadDesignList(std::vector<list_line> *lines, bool *read_failed) {
  *read_failed = false;
  if (designf) CloseTextStream(designf);
  designf = OpenTextStream("design.dgn", "rt");
  if (!designf) return errno ? errno : EIO;
  char bufor[kNameBuffer];
  int line_number = 0;     // of the physical design-list line the piece belongs to
  bool line_start = true;  // the piece begins a physical line
  size_t read;
  while ((read = ReadPiece(designf, bufor, kNameBuffer)) > 0) {
    if (line_start) ++line_number;
    line_start = bufor[read - 1] == '\n';
    list_line l;
    l.number = line_number;
    l.text.assign(bufor, read);
    l.cut = !line_start && read == kNameBuffer - 1;
    // The unit name is the line without its last five characters, the line
    // end counting as one: "cpu.vhd" names cpu, and so does "cpu.ent".  A NUL
    // byte ends the name like any C text.
    size_t piece = strlen(bufor);
    l.unit = piece >= 5;
    if (l.unit) l.root.assign(bufor, piece - 5);
    // A blank line is skipped without a word.
    if (l.unit || !IsBlank(l.text)) lines->push_back(std::move(l));
  }
  if (int error = StreamError(designf)) {
    *read_failed = true;
    CloseTextStream(designf);
    designf = nullptr;
    return error;
  }
  return 0;
}
