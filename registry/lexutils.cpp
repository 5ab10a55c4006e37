#include "registry/lexutils.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "convert/decimal.h"
#include "convert/konwert.h"
#include "convert/literals.h"
#include "platform/alloc.h"
#include "platform/textio.h"
#include "registry/fold.h"

FILE *idfile;
FILE *consfile;
const char *idfile_name = "identifier file";
const char *consfile_name = "constant file";
stack_id idstack;
int max_id_number;
unsigned long long unadded_list_records;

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

constexpr int kFirstListNumber = 201;

// The counter and the numbers wrap as 32-bit ints do, instead of
// overflowing, which in C++ would be undefined.
inline int WrapAdd(int a, int b) { return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b)); }

// A number in decimal, in a buffer of the caller's.
struct decimal {
  char digits[24];
  size_t length;
};

decimal Decimal(long long n) {
  decimal d;
  d.length = static_cast<size_t>(std::to_chars(d.digits, d.digits + sizeof d.digits, n).ptr - d.digits);
  return d;
}

std::string_view View(const decimal &d) { return {d.digits, d.length}; }

// Table lines held for one write per table (HoldTableLines).
bool holding_table_lines = false;
std::string held_lines[2];  // of the identifier file and of the constant file

// Writes one whole line to a table file at once, so that it survives
// whatever happens to the run later: a table is always a whole number of
// lines.  While lines are held it goes to the table's held lines instead.
void WriteTableLine(FILE *f, const char *name, std::initializer_list<std::string_view> parts) {
  if (!f) return;
  if (holding_table_lines) {
    AppendLine(&held_lines[f == idfile ? 0 : 1], f, parts);
    return;
  }
  if (WriteWhole(f, parts) != 0) FatalError(1, "cannot write %s: %s", name, StreamReason(f));
}

// Number registration shared by identifiers and literals.  While the counter
// is 0 the list is not searched and the text is appended at once, even if it
// is already there (a base of 0 thus numbers texts from 201 again).
int Register(const char *id, int ignore, bool *appended) {
  int number;
  if (max_id_number != 0 && IsInList(id, &number, ignore)) {
    *appended = false;
    return WrapAdd(number, kFirstListNumber);
  }
  *appended = true;
  return WrapAdd(AppendToList(id), kFirstListNumber);
}

void WriteConstantRecord(int lexnumber, const char *id, int typenumber, const char *value) {
  long long length = static_cast<long long>(strlen(value));
  decimal number = Decimal(lexnumber), type = Decimal(typenumber), size = Decimal(length), last = Decimal(length - 1);
  WriteTableLine(consfile, consfile_name,
                 {View(number), "\t", id, "\t", View(type), "\t5\t0\t", View(size), "\t0\t", View(last), "\t",
                  std::string_view(value, static_cast<size_t>(length)), "\n"});
}

// The type number written into each kind's record; -1 for kinds without one
// (reals, and any code outside 1 to 10).
int TypeNumber(int typeofconstant) {
  static const int type_numbers[11] = {-1, 201, 201, 203, 203, 203, 205, 0, 206, 204, 204};
  return typeofconstant >= 0 && typeofconstant <= 10 ? type_numbers[typeofconstant] : -1;
}

void WriteRecordFor(const char *id, int typeofconstant, int lexnumber) {
  int typenumber = TypeNumber(typeofconstant);
  if (typenumber < 0) return;
  char *value = LiteralValue(id, typeofconstant);
  WriteConstantRecord(lexnumber, id, typenumber, value);
  free(value);
}

const char *const predefined_ids[20] = {"integer",
                                        "bit",
                                        "bit_vector",
                                        "boolean",
                                        "character",
                                        "string",
                                        "natural",
                                        "positive",
                                        "std_ulogic",
                                        "std_logic",
                                        "std_ulogic_vector",
                                        "std_logic_vector",
                                        "signed",
                                        "unsigned",
                                        "small_int",
                                        "UX01",
                                        "UX01Z",
                                        "X01Z",
                                        "X01",
                                        nullptr};

const char *const predefined_attributes[14] = {"'base",     "'left",          "'right",      "'high",   "'low",
                                               "'range",    "'reverse_range", "'length",     "'stable", "'event",
                                               "'unstable", "'ascending",     "'descending", nullptr};

}  // namespace

namespace {
// The words of each initial letter and length: at most four share both.
struct word_candidates {
  unsigned char index[26][14][5];  // position + 1 in the table; 0 ends the list
};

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
  const unsigned char(&list)[5] =
      kCandidates.index[FoldAscii(static_cast<unsigned char>(word[0])) - 'a'][n < 14 ? n : 0];
  if (list[0] != 0 && list[1] == 0) return list[0];  // the one reserved word of its initial and length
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

int IsInList(const char *id, int *number, int ignore) { return stack_find(&idstack, number, id, ignore) == 0; }

int AppendToList(const char *id) {
  max_id_number = WrapAdd(max_id_number, 1);
  WriteTableLine(idfile, idfile_name, {View(Decimal(max_id_number)), "\t", id, "\n"});
  int val = WrapAdd(max_id_number, -1);
  // A record that can't be allocated is not added: the text keeps its number
  // and its line, and a later occurrence is registered anew.
  if (stack_push(&idstack, val, id) != 0) ++unadded_list_records;
  return val;
}

int VHDL_Identifier(const char *id) {
  bool appended;
  return Register(id, kCaseIgnored, &appended);
}

// Extended identifiers are compared exactly: \Bus\ and \bus\ differ.
int VHDL_ExtendedIdentifier(const char *id) {
  bool appended;
  return Register(id, kCaseMatters, &appended);
}

int VHDL_Constant(const char *id, int typeofconstant) {
  bool appended;
  int lexnumber = Register(id, kCaseIgnored, &appended);
  if (appended) WriteRecordFor(id, typeofconstant, lexnumber);
  return lexnumber;
}

int RegisterOccurrence(int registration, const char *id) {
  if (registration == kAsIdentifier) return VHDL_Identifier(id);
  if (registration == kAsExtendedIdentifier) return VHDL_ExtendedIdentifier(id);
  return VHDL_Constant(id, registration);
}

void HoldTableLines(void) { holding_table_lines = true; }

void TakeHeldTableLines(std::string lines[2]) {
  for (int t = 0; t < 2; ++t) {
    lines[t].clear();
    lines[t].swap(held_lines[t]);
  }
}

void WriteTableLines(std::string lines[2]) {
  FILE *const tables[2] = {idfile, consfile};
  const char *const names[2] = {idfile_name, consfile_name};
  for (int t = 0; t < 2; ++t) {
    std::string &held = lines[t];
    if (held.empty() || !tables[t]) continue;
    if (WriteWholeLines(tables[t], held.data(), held.size()) != 0)
      FatalError(1, "cannot write %s: %s", names[t], StreamReason(tables[t]));
    if (held.capacity() > (1u << 22)) std::string().swap(held);  // a giant lexeme's lines go again
    held.clear();
  }
}

void ResetLexemeList(int counter) {
  for (stack_id e = idstack; e;) {
    stack_id prev = e->prev;
    free(e->str);
    free(e);
    e = prev;
  }
  // The list's index notices the new head when it is next used.
  idstack = nullptr;
  max_id_number = counter;
  unadded_list_records = 0;
}

void GetLastLexemNumber(void) {
  FILE *f = OpenText("../last.no", "rt");
  if (!f) f = OpenText("../syslib/last.no", "rt");
  if (!f) return;
  auto next = [f] { return getc_unlocked(f); };
  int c = next();
  while (c != EOF && IsDecimalBlank(c)) c = next();
  int base;
  bool number = c == EOF || ScanDecimal(c, next, &base);
  bool empty = c == EOF;
  fclose(f);
  if (empty) return;  // nothing but white space: the counter stays
  if (!number) {
    fflush(stdout);
    fputs("Corrupt syslib/last.no file.\n", stderr);
    exit(-1);
  }
  max_id_number = base;
}

void InsertPredefinedIds(void) {
  for (int i = 0; predefined_ids[i]; ++i) VHDL_Identifier(predefined_ids[i]);
}

void InsertPredefinedAttributes(void) {
  for (int i = 0; predefined_attributes[i]; ++i) VHDL_Constant(predefined_attributes[i], kAttributeName);
}

void InsertPredefinedConstants(void) {
  static const char *const predefined_constants[3] = {"false", "true", nullptr};
  for (int i = 0; predefined_constants[i]; ++i) VHDL_Constant(predefined_constants[i], kBooleanLiteral);
}

void InsertPredefinedEdgeFuctions(void) {
  static const char *const predefined_constants[3] = {"rising_edge", "falling_edge", nullptr};
  for (int i = 0; predefined_constants[i]; ++i) VHDL_Constant(predefined_constants[i], kEdgeFunction);
}
