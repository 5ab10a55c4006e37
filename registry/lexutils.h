// The lexeme registry: fixed tables of reserved words and symbols, the
// numbered lexeme list, the identifier file, the constant file and the
// last-number file.
#pragma once

#include <cstdio>

#include "registry/stack.h"

extern FILE *idfile;             // identifier file: one line per new list entry
extern FILE *consfile;           // constant file: one record per new literal
extern const char *idfile_name;  // the names of the two files, for messages
extern const char *consfile_name;
extern stack_id idstack;   // the lexeme list, newest on top
extern int max_id_number;  // the counter; an entry's lexem number is its val + 201

// Fixed-table lookups: 1..97, 101..165, 166..172, or -1 when not found.
int VHDL_ReservedWord(const char *keyword);
int VHDL_SpecialCharacters(const char *key);
int VHDL_DoubleCharSymbols(const char *symbol);

// Registration: the lexem number of the text, registering it when new.
int VHDL_Identifier(const char *id);
int VHDL_ExtendedIdentifier(const char *id);
int VHDL_Constant(const char *id, int typeofconstant);

int IsInList(const char *id, int *number, int ignore);
int AppendToList(const char *id);

// Loads the numbering base from "../last.no", else "../syslib/last.no".
void GetLastLexemNumber(void);

// Parts of literals taken out for their values (new blocks, caller frees).
char *ExcludeBitString(const char *id);
char *ExcludeString(const char *id);
char *ExcludeBasedInteger(const char *id);
char *bool2bit(const char *id);

// The predefined lexemes, registered first in every run.
void InsertPredefinedIds(void);
void InsertPredefinedAttributes(void);
void InsertPredefinedConstants(void);
void InsertPredefinedEdgeFuctions(void);
