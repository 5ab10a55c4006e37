// The scanner: VHDL source text in, raw token stream out.
#pragma once

#include <cstdio>

// The current source position: line ends scanned so far, and the source's
// file name (the unit name followed by ".vhd", without directory).
struct infile_t {
  int line;
  char name[256];
};

extern infile_t input_file_info;

// The current input and output streams of the passes.
extern FILE *yyin;
extern FILE *yyout;

// Scans `yyin` from its current position to its end and writes the raw token
// stream to `yyout`.  Returns 0.  A failed read or exhausted memory ends the
// run with status 2.
int VHDLscanner(void);
