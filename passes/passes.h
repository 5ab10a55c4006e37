// The passes over a unit as separate operations on the process-global
// streams `yyin` and `yyout`: completing the source with a final line end,
// scanning it into a raw token stream, and filtering a raw token stream into
// a token stream.  The program's run does all three in one pass per unit on
// streams of its own (driver/); these serve whoever drives the passes one by
// one, and the tests.  Each ends the program itself where it fails, with
// one line on the error stream; the run's own failures are values that it
// reports at its end.
#pragma once

#include <cstdio>

// The current source position: line ends scanned so far, and the source's
// file name (the unit name followed by ".vhd", without directory).
struct infile_t {
  int line;
  char name[256];
};

// Set by the run for each unit, and defined where the run is (driver/);
// the passes and the coded error log read it.
extern infile_t input_file_info;

// The current input and output streams of the passes.
extern FILE *yyin;
extern FILE *yyout;

// Puts a completed copy of the source (its text and one more line end) in
// the place of `yyin`, closing the source.  Returns 0.
int AppendNewLine(void);

// Scans `yyin` from its current position to its end and writes the raw token
// stream to `yyout`, registering the lexemes in the run's lexeme list.
// Returns 0.  A failed read or exhausted memory ends the run with status 2;
// a table line that can't be written ends it, once the input is scanned,
// with status 1.
int VHDLscanner(void);

// Copies `yyin` from its start to `yyout`, leaving out translate-off regions.
// Returns 0, or -1 when there is no input stream.
int RemoveVorumComments(void);
