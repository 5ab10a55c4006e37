// The fixed tables of lexem numbers: reserved words (1 to 97), special
// characters (101 to 165) and double-character symbols (166 to 172).
#pragma once

#include <cstddef>

// The lookups of the lexeme operations: the number, or -1 when not found.
int VHDL_ReservedWord(const char *keyword);
int VHDL_SpecialCharacters(const char *key);
int VHDL_DoubleCharSymbols(const char *symbol);
// The same for a word of `n` bytes, and for one byte.
int ReservedWordNumber(const char *word, size_t n);
// The number of a word of `n` bytes known to be a reserved word (one that the
// scanner's keyword rules matched).
int KeywordNumber(const char *word, size_t n);
int SpecialCharacterNumber(unsigned char c);
