#include "registry/lexutils.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "convert/decimal.h"
#include "platform/status_line.h"
#include "platform/textio.h"

namespace {

// A lexeme operation on the run's list, which ends the program there when
// a table line it wrote failed.
int Registered(int number) {
  EndOnTableWriteFailure();
  return number;
}

}  // namespace

int VHDL_Identifier(const char *id) { return Registered(Register(&run_lexemes, kAsIdentifier, id)); }

// Extended identifiers are compared exactly: \Bus\ and \bus\ differ.
int VHDL_ExtendedIdentifier(const char *id) { return Registered(Register(&run_lexemes, kAsExtendedIdentifier, id)); }

int VHDL_Constant(const char *id, int typeofconstant) {
  return Registered(RegisterConstant(&run_lexemes, id, typeofconstant));
}

// Searches even while the counter is 0, unlike registration. `*number` receives the entry's val,
// which is 201 below its lexem number.
int IsInList(const char *id, int *number, int ignore) { return FindLexeme(&run_lexemes, id, ignore, number); }

int AppendToList(const char *id) { return Registered(AppendLexeme(&run_lexemes, id)); }

namespace {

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

const char *const predefined_constants[3] = {"false", "true", nullptr};
const char *const predefined_edge_functions[3] = {"rising_edge", "falling_edge", nullptr};

// "../last.no" is absent when it, or a folder on its way, does not exist.
bool Absent(int error) { return error == ENOENT || error == ENOTDIR; }

// Registers `names` as `registration` (an identifier or a kind code) up to
// the first table line that fails.
void RegisterAll(lexeme_list *l, const char *const *names, int registration) {
  for (int i = 0; names[i] && !TableWriteFailed(l); ++i) Register(l, registration, names[i]);
}

}  // namespace

void InsertPredefinedIds(void) {
  RegisterAll(&run_lexemes, predefined_ids, kAsIdentifier);
  EndOnTableWriteFailure();
}

void InsertPredefinedAttributes(void) {
  RegisterAll(&run_lexemes, predefined_attributes, kAttributeName);
  EndOnTableWriteFailure();
}

void InsertPredefinedConstants(void) {
  RegisterAll(&run_lexemes, predefined_constants, kBooleanLiteral);
  EndOnTableWriteFailure();
}

void InsertPredefinedEdgeFuctions(void) {
  RegisterAll(&run_lexemes, predefined_edge_functions, kEdgeFunction);
  EndOnTableWriteFailure();
}

void PredefineLexemes(lexeme_list *l) {
  RegisterAll(l, predefined_ids, kAsIdentifier);
  RegisterAll(l, predefined_attributes, kAttributeName);
  RegisterAll(l, predefined_constants, kBooleanLiteral);
  RegisterAll(l, predefined_edge_functions, kEdgeFunction);
}

last_number ReadLastNumber(void) {
  last_number r;
  r.file = "../last.no";
  text_stream *f = OpenTextStream(r.file.c_str(), "rt");
  if (!f && Absent(errno)) {
    r.file = "../syslib/last.no";
    f = OpenTextStream(r.file.c_str(), "rt");
    if (!f && Absent(errno)) {
      r.file.clear();
      return r;
    }
  }
  if (!f) {
    r.what = last_number::kUnreadable;
    r.error = errno;
    r.reason = strerror(errno);
    return r;
  }
  auto next = [f] { return ReadByte(f); };
  int c = next();
  r.line = r.column = 1;
  for (; c != EOF && IsDecimalBlank(c); c = next()) {
    if (c == '\n') {
      ++r.line;
      r.column = 1;
    } else {
      ++r.column;
    }
  }
  const bool empty = c == EOF;
  // The bytes read from the number's first on, for a text that is none.
  constexpr size_t kShownText = 40;
  auto kept = [&r, &next] {
    const int b = next();
    if (b != EOF && r.text.size() <= kShownText) r.text += static_cast<char>(b);
    return b;
  };
  if (!empty) r.text += static_cast<char>(c);
  const bool number = !empty && ScanDecimal(c, kept, &r.base);
  if (!empty && !number) {
    // The text runs on to white space.
    if (!r.text.empty() && IsDecimalBlank(static_cast<unsigned char>(r.text.back())))
      r.text.pop_back();
    else
      for (int b; r.text.size() <= kShownText && (b = next()) != EOF && !IsDecimalBlank(b);)
        r.text += static_cast<char>(b);
  }
  if (r.text.size() > kShownText + 1) r.text.resize(kShownText + 1);
  if (StreamError(f)) {
    r.what = last_number::kUnreadable;
    r.reason = StreamReason(f);
  } else {
    r.what = empty ? last_number::kEmpty : number ? last_number::kBase : last_number::kCorrupt;
  }
  CloseTextStream(f);
  return r;
}

last_number LoadLastNumber(void) {
  last_number r = ReadLastNumber();
  // No file, or nothing but white space: the counter stays.
  if (r.what == last_number::kBase) run_lexemes.max_id_number = r.base;
  return r;
}

void GetLastLexemNumber(void) {
  const last_number r = LoadLastNumber();
  if (r.what == last_number::kCorrupt) {
    MakeWayForMessage();
    fputs(kCorruptBaseMessage, stderr);
    exit(-1);
  }
  if (r.what == last_number::kUnreadable)
    FatalError(2, "read-failed", "cannot read %s: %s", r.file.c_str(), r.reason.c_str());
}
