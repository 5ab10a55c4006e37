#include "driver/notes.h"

void SourceOpenNotes(const list_line &, const std::string &, int) {}

void PrintSourceNotes(const std::string &, const source_notes &) {}
