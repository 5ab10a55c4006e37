#include "registry/lexeme_list.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "convert/konwert.h"
#include "convert/literals.h"
#include "platform/interrupt.h"
#include "platform/textio.h"

lexeme_list run_lexemes;
stack_id &idstack = run_lexemes.top;

text_stream *idfile;
text_stream *consfile;
const char *idfile_name = "identifier file";
const char *consfile_name = "constant file";

namespace {

// The run's list keeps its index from the start.
struct indexed_from_the_start {
  indexed_from_the_start() { IndexList(&run_lexemes.top, &run_lexemes.index); }
} run_list_indexed;

constexpr int kFirstListNumber = 201;

// The counter and the numbers wrap as 32-bit ints do, instead of
// overflowing, which in C++ would be undefined.
inline int WrapAdd(int a, int b) { return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b)); }

// A number in decimal, in a buffer of the caller's.
struct decimal_text {
  char digits[24];
  size_t length;
  std::string_view view() const { return {digits, length}; }
};

decimal_text Decimal(long long n) {
  decimal_text d;
  d.length = static_cast<size_t>(std::to_chars(d.digits, d.digits + sizeof d.digits, n).ptr - d.digits);
  return d;
}

text_stream *TableFile(int t) { return t == 0 ? idfile : consfile; }

// Writes one line of table `t` straight to its file with `write`.  A line
// that fails is cut off again where the file allows it, so that the table
// ends with its last whole line, and nothing more is written at once to
// either table: they stop where the failure happened.
template <typename Write>
void WriteAtOnce(lexeme_list *l, int t, text_stream *s, Write write) {
  if (TableWriteFailed(l)) return;
  const uint64_t before = WrittenSize(s);
  if (write() == 0) return;
  const int cause = StreamError(s);
  l->failed_table = t;
  l->failed_error = cause ? cause : EIO;
  DeferInterrupts();
  CutBack(s, before);
  AllowInterrupts();
}

// One whole line of table `t`: into the batch, or straight to its file, so
// that it survives whatever happens to the run later.
void TableLine(lexeme_list *l, int t, std::initializer_list<std::string_view> parts) {
  text_stream *f = TableFile(t);
  if (!f) return;
  if (l->batch) {
    AppendLine(&l->batch->lines[t], f, parts);
    return;
  }
  WriteAtOnce(l, t, f, [f, parts] { return WriteWhole(f, parts); });
}

table_piece Bytes(std::string_view s) {
  table_piece p;
  p.bytes.assign(s);
  return p;
}
table_piece Part(const char *data, size_t len, unsigned bits = 0) {
  table_piece p;
  p.data = data;
  p.len = len;
  p.bits = bits;
  return p;
}

int WritePieces(text_stream *f, const std::vector<table_piece> &pieces);

// A giant lexeme's line of table `t`, its text referred to, not copied.
void GiantTableLine(lexeme_list *l, int t, std::vector<table_piece> pieces) {
  text_stream *f = TableFile(t);
  if (!f) return;
  pieces.push_back(Bytes(StreamLineEnd(f)));
  if (l->batch) {
    for (auto &p : pieces) l->batch->pieces[t].push_back(std::move(p));
    return;
  }
  WriteAtOnce(l, t, f, [f, &pieces] { return WritePieces(f, pieces); });
}

// Writes the pieces of giant lines, expanding bit strings through a block of
// their own, in writes of whole blocks.
int WritePieces(text_stream *f, const std::vector<table_piece> &pieces) {
  constexpr size_t kBlock = 1 << 16;
  std::string staged;
  auto flush = [&] {
    if (staged.empty()) return 0;
    int rc = WriteFileBytes(f, staged.data(), staged.size());
    staged.clear();
    return rc;
  };
  for (const table_piece &p : pieces) {
    if (!p.data) {
      staged += p.bytes;
    } else if (!p.bits) {
      if (flush() != 0 || WriteFileBytes(f, p.data, p.len) != 0) return -1;
    } else {
      // At most 4 digits for each byte of the part.
      for (size_t at = 0; at < p.len;) {
        const size_t take = std::min(p.len - at, kBlock / 4);
        const size_t before = staged.size();
        staged.resize(before + 4 * take);
        char *end = ExpandInto(p.data + at, take, p.bits, staged.data() + before);
        staged.resize(static_cast<size_t>(end - staged.data()));
        at += take;
        if (staged.size() >= kBlock && flush() != 0) return -1;
      }
    }
    if (staged.size() >= kBlock && flush() != 0) return -1;
  }
  return flush();
}

int TypeNumber(int kind) {
  // -1 for kinds without a record (reals, and any code outside 1 to 10).
  static const int type_numbers[11] = {-1, 201, 201, 203, 203, 203, 205, 0, 206, 204, 204};
  return kind >= 0 && kind <= 10 ? type_numbers[kind] : -1;
}

// The fields of a constant record between its text and its value: the type,
// the 5 and 0, the value's length, 0 and the length less one, each after a TAB.
struct constant_fields {
  char text[64];
  size_t length;
  std::string_view view() const { return {text, length}; }
};
constant_fields ConstantFields(int typenumber, long long length) {
  constant_fields f;
  char *p = f.text, *const end = f.text + sizeof f.text;
  auto put = [&p](std::string_view s) { p = std::copy(s.begin(), s.end(), p); };
  put("\t");
  p = std::to_chars(p, end, typenumber).ptr;
  put("\t5\t0\t");
  p = std::to_chars(p, end, length).ptr;
  put("\t0\t");
  p = std::to_chars(p, end, length - 1).ptr;
  put("\t");
  f.length = static_cast<size_t>(p - f.text);
  return f;
}

void ConstantRecord(lexeme_list *l, int lexnumber, const char *id, int kind) {
  const int typenumber = TypeNumber(kind);
  if (typenumber < 0) return;
  std::unique_ptr<char, decltype(&free)> value(LiteralValue(id, kind), free);
  const auto length = static_cast<long long>(strlen(value.get()));
  TableLine(l, 1,
            {Decimal(lexnumber).view(), "\t", id, ConstantFields(typenumber, length).view(),
             std::string_view(value.get(), static_cast<size_t>(length)), "\n"});
}

void GiantConstantRecord(lexeme_list *l, int lexnumber, const char *id, size_t len, int kind) {
  const int typenumber = TypeNumber(kind);
  if (typenumber < 0) return;
  const value_parts v = LiteralValueParts(std::string_view(id, len), kind);
  const auto length = static_cast<long long>(v.length);
  std::vector<table_piece> pieces;
  std::string head(Decimal(lexnumber).view());
  head += '\t';
  pieces.push_back(Bytes(head));
  pieces.push_back(Part(id, len));
  pieces.push_back(Bytes(ConstantFields(typenumber, length).view()));
  if (v.part)
    pieces.push_back(Part(v.part, v.part_len, v.bits));
  else
    pieces.push_back(Bytes(v.text));
  GiantTableLine(l, 1, std::move(pieces));
}

// Registration shared by identifiers and literals.  While the counter is 0
// the list is not searched and the text is appended at once, even if it is
// already there (a base of 0 thus numbers texts from 201 again).
bool Known(lexeme_list *l, const char *id, int ignore, int *val) {
  return l->max_id_number != 0 && FindLexeme(l, id, ignore, val);
}

int Number(lexeme_list *l, const char *id, int ignore, bool *appended) {
  int val;
  if (Known(l, id, ignore, &val)) {
    *appended = false;
    return WrapAdd(val, kFirstListNumber);
  }
  *appended = true;
  return WrapAdd(AppendLexeme(l, id), kFirstListNumber);
}

}  // namespace

const char *TableName(int t) { return t == 0 ? idfile_name : consfile_name; }

void EndOnTableWriteFailure(void) {
  const lexeme_list &l = run_lexemes;
  if (TableWriteFailed(&l))
    FatalError(1, "write-failed", "cannot write %s: %s", TableName(l.failed_table), strerror(l.failed_error));
}

bool FindLexeme(lexeme_list *l, const char *id, int ignore, int *val) {
  return stack_find(&l->top, val, id, ignore) == 0;
}

int AppendLexeme(lexeme_list *l, const char *id) {
  const int val = l->max_id_number;
  // A record that can't be allocated ends the run: the text would keep its
  // number, and a later occurrence would be numbered anew.
  if (stack_push(&l->top, val, id) != 0) throw std::bad_alloc();
  l->max_id_number = WrapAdd(l->max_id_number, 1);
  TableLine(l, 0, {Decimal(l->max_id_number).view(), "\t", id, "\n"});
  return val;
}

int RegisterConstant(lexeme_list *l, const char *id, int typeofconstant) {
  bool appended;
  const int number = Number(l, id, kCaseIgnored, &appended);
  if (appended) ConstantRecord(l, number, id, typeofconstant);
  return number;
}

int Register(lexeme_list *l, int registration, const char *text) {
  bool appended;
  if (registration == kAsIdentifier || registration == kAsExtendedIdentifier)
    return Number(l, text, CompareMode(registration), &appended);
  return RegisterConstant(l, text, registration);
}

int RegisterGiant(lexeme_list *l, int registration, char *block, bool *adopted) {
  *adopted = false;
  int val;
  if (Known(l, block, CompareMode(registration), &val)) return WrapAdd(val, kFirstListNumber);
  val = l->max_id_number;
  if (stack_adopt(&l->top, val, block) != 0) throw std::bad_alloc();
  *adopted = true;
  l->max_id_number = WrapAdd(l->max_id_number, 1);
  const int number = WrapAdd(val, kFirstListNumber);
  const size_t len = strlen(block);
  std::vector<table_piece> pieces;
  std::string head(Decimal(l->max_id_number).view());
  head += '\t';
  pieces.push_back(Bytes(head));
  pieces.push_back(Part(block, len));
  GiantTableLine(l, 0, std::move(pieces));
  if (registration != kAsIdentifier && registration != kAsExtendedIdentifier)
    GiantConstantRecord(l, number, block, len, registration);
  return number;
}

int WriteTableBatch(const table_batch *b) {
  for (int t = 0; t < 2; ++t) {
    text_stream *f = TableFile(t);
    if (!f) continue;
    const std::string &lines = b->lines[t];
    if (!lines.empty() && WriteWholeLines(f, lines.data(), lines.size()) != 0) return t;
    if (!b->pieces[t].empty() && WritePieces(f, b->pieces[t]) != 0) return t;
  }
  return -1;
}

list_mark MarkLexemes(const lexeme_list *l) { return {l->top, l->max_id_number}; }

void RollBackLexemes(lexeme_list *l, list_mark mark) {
  stack_pop_to(&l->top, mark.top);
  l->max_id_number = mark.counter;
}

void ResetLexemeList(int counter) {
  stack_pop_to(&run_lexemes.top, nullptr);
  run_lexemes.max_id_number = counter;
  run_lexemes.failed_table = -1;
  run_lexemes.failed_error = 0;
}
