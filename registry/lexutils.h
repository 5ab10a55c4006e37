// The lexeme registry: fixed tables of reserved words and symbols, the
// numbered lexeme list, the identifier file, the constant file and the
// last-number file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "convert/literals.h"
#include "registry/stack.h"

extern FILE *idfile;             // identifier file: one line per new list entry
extern FILE *consfile;           // constant file: one record per new literal
extern const char *idfile_name;  // the names of the two files, for messages
extern const char *consfile_name;
extern stack_id idstack;   // the lexeme list, newest on top
extern int max_id_number;  // the counter; an entry's lexem number is its val + 201
// Lexemes that kept their number but got no list record for want of memory.
extern unsigned long long unadded_list_records;

// The compare modes of the lexeme list, the `ignore` argument of IsInList and
// stack_find: 0 disregards ASCII letter case, any other value compares exactly.
enum compare_mode { kCaseIgnored = 0, kCaseMatters = 1 };

// How one occurrence of a list lexeme is registered: a literal_kind means
// VHDL_Constant with that kind code; or one of these.
enum registration { kAsIdentifier = 11, kAsExtendedIdentifier = 12 };
int RegisterOccurrence(int registration, const char *id);

// Fixed-table lookups: 1..97, 101..165, 166..172, or -1 when not found.
int VHDL_ReservedWord(const char *keyword);
int VHDL_SpecialCharacters(const char *key);
int VHDL_DoubleCharSymbols(const char *symbol);
// The same for a word of `n` bytes, and for one byte.
int ReservedWordNumber(const char *word, size_t n);
// The number of a word of `n` bytes known to be a reserved word (one that the
// scanner's keyword rules matched).
int KeywordNumber(const char *word, size_t n);
int SpecialCharacterNumber(unsigned char c);

// While held, the lines of both tables are kept in memory instead of being
// written one by one: TakeHeldTableLines hands them over (those of the
// identifier file, then those of the constant file), and WriteTableLines
// writes them, each table's in whole-line writes.  A failed write ends the run.
void HoldTableLines(void);
void TakeHeldTableLines(std::string lines[2]);
void WriteTableLines(std::string lines[2]);

// Registration: the lexem number of the text, registering it when new.
int VHDL_Identifier(const char *id);
int VHDL_ExtendedIdentifier(const char *id);
int VHDL_Constant(const char *id, int typeofconstant);

int IsInList(const char *id, int *number, int ignore);
int AppendToList(const char *id);

// Loads the numbering base from "../last.no", else "../syslib/last.no".
void GetLastLexemNumber(void);

// Starts the lexeme list over: every record released, the counter at `counter`.
void ResetLexemeList(int counter);

// The predefined lexemes, registered first in every run.
void InsertPredefinedIds(void);
void InsertPredefinedAttributes(void);
void InsertPredefinedConstants(void);
void InsertPredefinedEdgeFuctions(void);
