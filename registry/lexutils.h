// The lexeme operations: fixed-table lookups, registration of identifiers
// and literals in the run's lexeme list, the predefined lexemes and the
// numbering base.
#pragma once

#include <cstdio>
#include <string>

#include "convert/literals.h"
#include "registry/fixed.h"
#include "registry/lexeme_list.h"
#include "registry/stack.h"

// Registration: the lexem number of the text, registering it when new.  A
// table line that can't be written ends the program with status 1 and
// "vhdlscan: cannot write TABLE: REASON" (AppendToList too).
int VHDL_Identifier(const char *id);
int VHDL_ExtendedIdentifier(const char *id);
int VHDL_Constant(const char *id, int typeofconstant);

int IsInList(const char *id, int *number, int ignore);
int AppendToList(const char *id);

// The predefined lexemes, registered first in every run.  Each operation
// ends the program as registration does.
void InsertPredefinedIds(void);
void InsertPredefinedAttributes(void);
void InsertPredefinedConstants(void);
void InsertPredefinedEdgeFuctions(void);
// All four into `l`, in that order, up to the first table line that can't
// be written: the run's form, which reads the failure from `l` (see
// TableWriteFailed) and so goes on to its end.
void PredefineLexemes(lexeme_list *l);

// The numbering base, from "../last.no", else "../syslib/last.no".
struct last_number {
  enum outcome { kNone, kBase, kEmpty, kCorrupt, kUnreadable } what = kNone;
  int base = 0;
  std::string file;    // the file read
  std::string reason;  // why it could not be read
  int error = 0;       // and its errno
  // Where the number, or the text in its place, begins (1-based, in bytes
  // of the text as read), and that text up to white space (at most 40 bytes,
  // and one more where it goes on).
  int line = 0, column = 0;
  std::string text;
};
// Reads the base without acting on it: no file at all, a base, a file of
// white space only, a file whose text is no number, or one that exists but
// can't be read.
last_number ReadLastNumber(void);
// Reads the base and loads it into the counter where there is one; what
// was found is returned, the failures too: the run's form.
last_number LoadLastNumber(void);
// The line a corrupt file is reported with.
inline constexpr const char *kCorruptBaseMessage = "Corrupt syslib/last.no file.\n";
// LoadLastNumber, which ends the program on a failure: a corrupt file with
// kCorruptBaseMessage and status 255, one that can't be read with
// "vhdlscan: cannot read FILE: REASON" and status 2.
void GetLastLexemNumber(void);
