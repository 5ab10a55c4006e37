// Writing the raw token stream: lines are assembled in a block buffer and
// handed to `yyout` in large writes.
#pragma once

#include <cstddef>

// One class field: the TAB before it, the class name, ":" and the TAB after.
#define CLASS_FIELD(name) "\t" name ":\t", sizeof("\t" name ":\t") - 1

// Token line: number, class field, the text byte for byte, LF.
void EmitToken(int number, const char *cls, size_t cls_len, const char *text, size_t len);
// Unknown-symbol line for one byte.
void EmitUnknown(char byte);
// Counts one line end and writes its line mark.
void EmitLineMark(void);
// Pragma comment line: "# " and the comment after its "--", line end included.
void EmitPragma(const char *comment, size_t len);
// Makes ready to write to the current `yyout`.
void StartTokens(void);
// Hands everything buffered to `yyout`.
void FlushTokens(void);
// Gives the match its NUL bytes back (see emit.cpp); runs before every action.
void RestoreNuls(char *text, size_t len);
// Reads up to `max` bytes of scanner input from `yyin`; a read error ends the run.
int ReadScannerInput(char *buf, size_t max);
