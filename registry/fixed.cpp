#include "registry/fixed.h"

#include <cstring>
#include <string_view>

#include "registry/fold.h"

namespace {

// The reserved words of VHDL-93, numbered from 1 in this order.  The order is
// alphabetical but for signal (76) before shared (77).
constexpr const char *reserved_words[97] = {
    "abs",          "access",     "after",      "alias",     "all",       "and",
    "architecture", "array",      "assert",     "attribute", "begin",     "block",
    "body",         "buffer",     "bus",        "case",      "component", "configuration",
    "constant",     "disconnect", "downto",     "else",      "elsif",     "end",
    "entity",       "exit",       "file",       "for",       "function",  "generate",
    "generic",      "group",      "guarded",    "if",        "impure",    "in",
    "inertial",     "inout",      "is",         "label",     "library",   "linkage",
    "literal",      "loop",       "map",        "mod",       "nand",      "new",
    "next",         "nor",        "not",        "null",      "of",        "on",
    "open",         "or",         "others",     "out",       "package",   "port",
    "postponed",    "procedure",  "process",    "pure",      "range",     "record",
    "register",     "reject",     "rem",        "report",    "return",    "rol",
    "ror",          "select",     "severity",   "signal",    "shared",    "sla",
    "sll",          "sra",        "srl",        "subtype",   "then",      "to",
    "transport",    "type",       "unaffected", "units",     "until",     "use",
    "variable",     "wait",       "when",       "while",     "with",      "xnor",
    "xor"};

// 32 characters, then 33 slots holding the byte 0 (an empty key finds the
// first of them).
constexpr char special_characters[65] = {'"', '#', '&', '\'', '(', ')', '*', '+', ',', '-', '.',
                                         '/', ':', ';', '<',  '=', '>', '_', '|', '!', '$', '%',
                                         '?', '@', '[', '\\', ']', '^', '`', '{', '}', '~'};

const char *const double_char_symbols[7] = {"=>", "**", ":=", "/=", ">=", "<=", "<>"};

}  // namespace

namespace {
// The words of each initial letter and length: at most four share both.
struct word_candidates {
  unsigned char index[26][14][5];  // position + 1 in the table; 0 ends the list
  // Where the words of an initial and a length all differ, if anywhere but
  // the initial: a reserved word among them is told by that one letter.
  unsigned char telling[26][14];
};

constexpr unsigned char TellingLetter(const unsigned char *list, size_t n) {
  for (size_t at = 1; at < n; ++at) {
    bool differ = true;
    for (int a = 0; list[a] && differ; ++a)
      for (int b = a + 1; list[b] && differ; ++b)
        differ = reserved_words[list[a] - 1][at] != reserved_words[list[b] - 1][at];
    if (differ) return static_cast<unsigned char>(at);
  }
  return 0;
}

constexpr word_candidates MakeCandidates() {
  word_candidates c{};
  for (int i = 0; i < 97; ++i) {
    const std::string_view w = reserved_words[i];
    unsigned char *list = c.index[w[0] - 'a'][w.size()];
    int k = 0;
    while (list[k]) ++k;
    if (k >= 4) throw "more than four reserved words share an initial and a length";
    list[k] = static_cast<unsigned char>(i + 1);
  }
  for (int first = 0; first < 26; ++first)
    for (size_t n = 1; n < 14; ++n) c.telling[first][n] = TellingLetter(c.index[first][n], n);
  return c;
}

constexpr word_candidates kCandidates = MakeCandidates();
}  // namespace

int ReservedWordNumber(const char *word, size_t n) {
  unsigned char first = FoldAscii(static_cast<unsigned char>(word[0]));
  if (n == 0 || n >= 14 || first < 'a' || first > 'z') return -1;
  for (unsigned char i : kCandidates.index[first - 'a'][n]) {
    if (i == 0) break;
    if (EqualFolded(reserved_words[i - 1], word, n)) return i;
  }
  return -1;
}

int VHDL_ReservedWord(const char *keyword) { return ReservedWordNumber(keyword, strlen(keyword)); }

int KeywordNumber(const char *word, size_t n) {
  const int first = FoldAscii(static_cast<unsigned char>(word[0])) - 'a';
  if (first < 0 || first >= 26 || n == 0 || n >= 14) return ReservedWordNumber(word, n);
  const unsigned char(&list)[5] = kCandidates.index[first][n];
  if (list[0] != 0 && list[1] == 0) return list[0];  // the one reserved word of its initial and length
  if (const unsigned char at = kCandidates.telling[first][n]) {
    const char letter = static_cast<char>(FoldAscii(static_cast<unsigned char>(word[at])));
    for (int k = 0; list[k]; ++k)
      if (reserved_words[list[k] - 1][at] == letter) return list[k];
  }
  return ReservedWordNumber(word, n);
}

namespace {
// The number of every byte: the first slot that holds it.
struct special_numbers {
  short of[256];
};

constexpr special_numbers MakeSpecialNumbers() {
  special_numbers t{};
  for (short &n : t.of) n = -1;
  for (int k = 64; k >= 0; --k) t.of[static_cast<unsigned char>(special_characters[k])] = static_cast<short>(101 + k);
  return t;
}

constexpr special_numbers kSpecialNumbers = MakeSpecialNumbers();
}  // namespace

int SpecialCharacterNumber(unsigned char c) { return kSpecialNumbers.of[c]; }

int VHDL_SpecialCharacters(const char *key) { return SpecialCharacterNumber(static_cast<unsigned char>(key[0])); }

int VHDL_DoubleCharSymbols(const char *symbol) {
  for (int i = 0; i < 7; ++i)
    if (strcmp(double_char_symbols[i], symbol) == 0) return 166 + i;
  return -1;
}
