#include "scanner/emit.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/alloc.h"
#include "platform/status_line.h"
#include "platform/textio.h"
#include "registry/fixed.h"
#include "registry/fold.h"
#include "scanner/emit_lines.h"

// ---------------------------------------------------------------------------
// Token lines into chunks.

namespace {

// The chunk grows to hold `n` more bytes: seldom, so out of the way of the
// lines written.
[[gnu::noinline, gnu::cold]] void Grow(chunk *c, size_t n) {
  size_t cap = std::max(c->cap * 2, c->used + n);
  auto *grown = static_cast<char *>(realloc(c->bytes, cap));
  if (!grown) throw std::bad_alloc();
  c->bytes = grown;
  c->cap = cap;
}

// Room for `n` more bytes in the current chunk.
inline char *Room(engine_state *e, size_t n) {
  chunk *c = e->out;
  if (c->cap - c->used < n) [[unlikely]]
    Grow(c, n);
  return c->bytes + c->used;
}

inline char *Put(char *p, const char *s, size_t n) {
  memcpy(p, s, n);
  return p + n;
}

// The digits of the fixed numbers, -1 and 1 to 172.
struct fixed_digits {
  char text[173][4];
  unsigned char len[173];
};

constexpr fixed_digits MakeFixedDigits() {
  fixed_digits d{};
  for (int n = 0; n < 173; ++n) {
    int v = n == 0 ? 1 : n;  // slot 0 stands for -1
    char buf[4] = {};
    int k = 0;
    if (n == 0) buf[k++] = '-';
    if (v >= 100) buf[k++] = static_cast<char>('0' + v / 100);
    if (v >= 10) buf[k++] = static_cast<char>('0' + v / 10 % 10);
    buf[k++] = static_cast<char>('0' + v % 10);
    for (int i = 0; i < 4; ++i) d.text[n][i] = buf[i];
    d.len[n] = static_cast<unsigned char>(k);
  }
  return d;
}

constexpr fixed_digits kFixedDigits = MakeFixedDigits();

inline char *PutNumber(char *p, int number) {
  if (number >= -1 && number <= 172 && number != 0) {
    int slot = number < 0 ? 0 : number;
    memcpy(p, kFixedDigits.text[slot], 4);
    return p + kFixedDigits.len[slot];
  }
  return std::to_chars(p, p + 12, number).ptr;
}

// The head of every fixed line, its number and its class field, in a block
// of 32 bytes that is copied whole: the reserved words (1 to 97), the
// special characters (101 to 165) and the double-character symbols (166 to
// 172).  Each number has the class of its range.
struct fixed_heads {
  char text[173][32];
  unsigned char len[173];
  signed char cls[173];  // -1 for a number that is not given
};

constexpr fixed_heads MakeFixedHeads() {
  fixed_heads h{};
  for (int n = 0; n < 173; ++n) {
    h.cls[n] = -1;
    int cls = n >= 1 && n <= 97      ? kClassKeyword
              : n >= 101 && n <= 165 ? kClassSpecialCharacter
              : n >= 166             ? kClassDoubleCharSymbol
                                     : -1;
    if (cls < 0) continue;
    h.cls[n] = static_cast<signed char>(cls);
    size_t k = 0;
    for (size_t i = 0; i < kFixedDigits.len[n]; ++i) h.text[n][k++] = kFixedDigits.text[n][i];
    for (size_t i = 0; i < kClassFields[cls].len; ++i) h.text[n][k++] = kClassFields[cls].text[i];
    h.len[n] = static_cast<unsigned char>(k);
  }
  return h;
}

constexpr fixed_heads kFixedHeads = MakeFixedHeads();
static_assert(kFixedHeads.len[172] <= 32 && kFixedHeads.len[101] <= 32);
constexpr bool KeywordHeadsFit() {
  for (int n = 1; n <= 97; ++n)
    if (kFixedHeads.len[n] + 16 > 32) return false;
  return true;
}
static_assert(KeywordHeadsFit(), "a keyword's line of up to 16 bytes of text fits its block");

// The current chunk is handed on (ready) and the next begun.
// The chunk being written joins the ready ones; there is none until the
// next is made.
void PassOn(engine_state *e) {
  chunk *c = e->out;
  c->scanned = e->pos;
  e->ready.push_back(c);
  e->out = nullptr;
  PointBatch(e->unit, nullptr);
}

}  // namespace

[[gnu::noinline]] void HandOn(engine_state *e) {
  PassOn(e);
  e->out = NewChunk();
  PointBatch(e->unit, &e->out->tables);
}

namespace {

// A giant line: the line so far is in the chunk's bytes, its text is the
// block; the chunk is handed on with it.
void EndGiantLine(engine_state *e, char *block, size_t len) {
  chunk *c = e->out;
  c->giant = block;
  c->giant_len = len;
  c->giant_block = block;
  memcpy(c->giant_end, e->line_end, 2);
  c->giant_end_len = e->line_end_len;
  HandOn(e);
}

// A pragma comment line begins: where its comment stands, for the notes on
// the regions (NotePragma has just seen it).
inline void PlacePragma(engine_state *e) {
  ++e->out->pragma_lines;
#if VHDLSCAN_SOURCE_NOTES
  const text_position &at = e->tracker.pragma_at;
  e->out->pragma_places.push_back({at.offset, at.line, at.column});
#endif
}

// A giant line begins a chunk of its own.
void StartGiantLine(engine_state *e) {
  chunk *c = e->out;
  if (c->used > 0 || !c->holes.empty()) HandOn(e);
}

// Places the note positions that the scan has now reached.
void PlacePending(engine_state *e) {
  uint64_t next = kNoOffset;
  for (text_position *p : {&e->notes->first_nul, &e->notes->first_lone_cr, &e->notes->ctrl_z}) {
    if (p->offset == kNoOffset || p->line != 0) continue;
    if (p->offset < e->pos) {
      p->line = e->line + 1;
      p->column = static_cast<int>(std::min<uint64_t>(p->offset - std::min(p->offset, e->line_start) + 1, INT32_MAX));
    } else {
      next = std::min(next, p->offset);
    }
  }
  e->next_pending = e->places ? 0 : std::min(next, e->tracker.watch_at);
}

void Expect(engine_state *e, text_position *p, uint64_t offset) {
  if (p->offset != kNoOffset) return;
  p->offset = offset;
  e->next_pending = std::min(e->next_pending, offset);
}

// The engine takes a NUL byte in its buffer for the end of the buffer and,
// at each one, matches the lexeme again from its start: a lexeme full of NUL
// bytes would cost time quadratic in its length.  So the engine is given the
// byte 0x01 in their place, which every rule treats alike (a control byte,
// taken only by strings, comments and the any-byte rule), and each match has
// its NUL bytes put back before its action sees it.
constexpr char kNulStandIn = 0x01;

}  // namespace

// ---------------------------------------------------------------------------
// Token positions: where each line comes from in the file as stored.  Each
// match is placed before its action runs, by its shape alone, so that the
// actions do nothing for it: the places of a match's lines go to the chunk
// being written then, which may be one before that of the lines, and the
// writer takes them in order (pipeline/token_file.h).

namespace {

// The offset in the file as stored of the text's byte `at`: the CR bytes
// reading dropped before it are counted back.  Asked in order, never for an
// offset below one asked before.
uint64_t StoredAt(place_tracker *t, uint64_t at) {
  while (t->next_cr < t->crs.size() && t->crs[t->next_cr] <= at) {
    ++t->next_cr;
    ++t->crs_passed;
  }
  // The offsets passed go, as the NUL offsets do.
  if (t->next_cr >= 4096 && 2 * t->next_cr >= t->crs.size()) {
    t->crs.erase(t->crs.begin(), t->crs.begin() + static_cast<long>(t->next_cr));
    t->next_cr = 0;
  }
  return at + t->crs_passed;
}

// The place of the `len` bytes of the text from `at` on, a part of the
// current match.
token_place TokenPlace(engine_state *e, uint64_t at, uint64_t len) {
  place_tracker *t = e->places;
  const uint64_t from = StoredAt(t, at);
  const uint64_t to = StoredAt(t, at + len - 1) + 1;
  const uint64_t col = from - t->line_at + 1;
  return {from, to - from, col, col - t->cont, e->line + 1, false};
}

// The bytes of a match, for the line's UTF-8 test and its count of
// continuation bytes.
void TrackUtf8(place_tracker *t, const char *text, size_t len) {
  for (size_t i = 0; i < len && !t->bad; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80 && t->need == 0) continue;
    t->cont += (b & 0xc0) == 0x80;
    if (t->need > 0) {
      if (b < t->lo || b > t->hi) {
        t->bad = true;  // the line's columns count bytes from now on
        return;
      }
      --t->need;
      t->lo = 0x80;
      t->hi = 0xbf;
    } else if (b < 0xc2 || b > 0xf4) {
      t->bad = true;
    } else {
      // The second byte's range shuts out overlong forms, surrogates and
      // code points above U+10FFFF.
      t->need = b < 0xe0 ? 1 : b < 0xf0 ? 2 : 3;
      t->lo = b == 0xe0 ? 0xa0 : b == 0xf0 ? 0x90 : 0x80;
      t->hi = b == 0xed ? 0x9f : b == 0xf4 ? 0x8f : 0xbf;
    }
  }
}

bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// The lines that the match's action writes, placed.  A match writes, by its
// shape: nothing, for blanks; a line mark for the LF at its end, after a
// pragma comment line for the comment before it where the comment is one
// (the mark's place holds the comment's, which the writer takes for it);
// two lines, the tick and the designator, for a tick and a name (an
// attribute: a character literal ends with its tick); three, the name, the
// tick and "(", for a match that ends with a tick and "(" (the head of a
// qualified expression); and one line for anything else.
void PlaceLines(engine_state *e, const char *text, size_t len) {
  place_tracker *t = e->places;
  std::vector<token_place> &places = e->out->places;
  const char first = text[0];
  if (first == ' ' || first == '\t') return;
  if (text[len - 1] == '\n') {
    token_place mark{};
    if (len > 1) {
      mark = TokenPlace(e, e->match_at, len - 1);
      TrackUtf8(t, text, len - 1);
    }
    mark.line = e->line + 1;
    mark.not_utf8 = t->bad || t->need > 0;
    places.push_back(mark);
    t->line_at = StoredAt(t, e->pos - 1) + 1;
    t->cont = 0;
    t->need = 0;
    t->bad = false;
    return;
  }
  const uint64_t at = e->match_at;
  if (first == '\'' && len >= 2 && text[len - 1] != '\'') {
    places.push_back(TokenPlace(e, at, 1));
    places.push_back(TokenPlace(e, at, len));
  } else if (len >= 3 && IsNameStart(first) && text[len - 2] == '\'' && text[len - 1] == '(') {
    places.push_back(TokenPlace(e, at, len - 2));
    places.push_back(TokenPlace(e, at + len - 2, 1));
    places.push_back(TokenPlace(e, at + len - 1, 1));
  } else {
    places.push_back(TokenPlace(e, at, len));
  }
  TrackUtf8(t, text, len);
}

}  // namespace

void EngineFailure(const char *message) { throw engine_failure{std::string("scanner: ") + message}; }

namespace {

// The scan stops before it reads on into a giant lexeme, of which the engine
// holds `held` bytes.
[[noreturn]] void StopBeforeGiant(engine_state *e, size_t held) {
  e->unit->giant = kGiantAsked;
  throw stop_before_giant{held};
}

// The bytes read ahead of a giant lexeme come first.
size_t GiveBack(engine_state *e, char *buf, size_t max) {
  const size_t n = std::min(max, e->pushback.size() - e->pushback_at);
  e->pushback.copy(buf, n, e->pushback_at);
  e->pushback_at += n;
  if (e->pushback_at == e->pushback.size()) {
    std::string().swap(e->pushback);
    e->pushback_at = 0;
  }
  return n;
}

}  // namespace

size_t longest_lexeme = kLongestLexeme;

namespace {

// The engine holds more than longest_lexeme bytes of one match and asks for
// more: the match would be longer still.  Where it begins, and the limit.
[[noreturn]] void LexemeTooLong(const engine_state *e) {
  const uint64_t column = e->pos - std::min(e->pos, e->line_start) + 1;
  throw engine_failure{e->unit->subject + ":" + std::to_string(static_cast<int64_t>(e->line) + 1) + ":" +
                       std::to_string(column) + ": a lexeme longer than " + std::to_string(longest_lexeme) +
                       " bytes; the scanner takes lexemes of up to " + std::to_string(longest_lexeme) + " bytes"};
}

}  // namespace

int ReadEngineText(engine_state *e, char *buf, size_t max, size_t carried) {
  // Never more than one byte past the longest lexeme, which tells that the
  // match would be longer.
  if (carried > longest_lexeme) LexemeTooLong(e);
  max = std::min(max, longest_lexeme + 1 - carried);
  if (e->pushback_at < e->pushback.size()) return static_cast<int>(GiveBack(e, buf, max));
  // A lexeme longer than the buffer is read on in blocks half its length:
  // matching it again after each costs time linear in its length, and the
  // text read past its end stays below half of it.
  max = std::min(max, std::max<size_t>(size_t{64} * 1024, carried / 2));
  if (carried >= kGiantWait && e->unit->giant == kGiantAskFirst) StopBeforeGiant(e, carried);
  const long got = ReadTextBlock(e->in, buf, max);
  if (got < 0) throw engine_failure{"cannot read " + e->unit->subject + ": " + StreamReason(e->in)};
  size_t n = static_cast<size_t>(got);
#if VHDLSCAN_SOURCE_NOTES
  text_read_stats stats;
  ReadStats(e->in, &stats);
  if (stats.lone_cr > 0) {
    e->notes->lone_cr = stats.lone_cr;
    Expect(e, &e->notes->first_lone_cr, stats.first_lone_cr);
  }
  if (n == 0 && stats.ctrl_z && stats.file_size > stats.ctrl_z_at + 1) {
    e->notes->after_ctrl_z = stats.file_size - stats.ctrl_z_at - 1;
    Expect(e, &e->notes->ctrl_z, e->bytes_read);
  }
  if (n > 0 && e->bytes_read == 0) NoteTextStart(e, buf, n);
#endif
  if (n == 0) {
    if (!e->complete || e->completed) return 0;
    e->completed = true;
    buf[0] = '\n';
    n = 1;
  }
  for (char *p = buf, *end = buf + n; (p = static_cast<char *>(memchr(p, '\0', end - p))) != nullptr; ++p) {
    const uint64_t at = e->bytes_read + static_cast<uint64_t>(p - buf);
    if (e->notes->nuls++ == 0) Expect(e, &e->notes->first_nul, at);
    e->nul_offsets.push_back(at);
    e->next_pending = std::min(e->next_pending, at);  // its match is placed (PlaceMatch)
    *p = kNulStandIn;
  }
  e->bytes_read += n;
  if (e->unit->shows_progress) {
    StatusScanned(e->bytes_read);
    StatusTick();
  }
  return static_cast<int>(n);
}

void PlaceMatch(engine_state *e, char *text) {
  if (e->places) PlaceLines(e, text, static_cast<size_t>(e->pos - e->match_at));
  if (e->next_nul < e->nul_offsets.size()) {
    for (; e->next_nul < e->nul_offsets.size() && e->nul_offsets[e->next_nul] < e->pos; ++e->next_nul)
      text[e->nul_offsets[e->next_nul] - e->match_at] = '\0';
    // The offsets matched so far go: the engine reads ahead of the matches,
    // so the list would otherwise hold every NUL byte of the unit.
    if (e->next_nul == e->nul_offsets.size()) {
      e->nul_offsets.clear();
      e->next_nul = 0;
    } else if (e->next_nul >= 4096 && 2 * e->next_nul >= e->nul_offsets.size()) {
      e->nul_offsets.erase(e->nul_offsets.begin(), e->nul_offsets.begin() + static_cast<long>(e->next_nul));
      e->next_nul = 0;
    }
  }
#if VHDLSCAN_SOURCE_NOTES
  if (e->match_at == e->tracker.watch_at) NoteSuccessor(e, text, e->pos - e->match_at);
#endif
  if (e->pos > e->next_pending) PlacePending(e);
  // The next match that holds a NUL byte is placed too.
  if (e->next_nul < e->nul_offsets.size()) e->next_pending = std::min(e->next_pending, e->nul_offsets[e->next_nul]);
}

namespace {

[[gnu::always_inline]] inline void FixedLine(engine_state *e, int number, int cls, const char *text, size_t len) {
  char *p = Room(e, 12 + 32 + len + 2);
  p = PutNumber(p, number);
  p = PutClass(p, cls);
  p = PutText(p, text, len);
  EndLine(e, p);
}

}  // namespace

void EmitFixed(engine_state *e, int number, int cls, const char *text, size_t len) {
  // The head of a keyword or a symbol is one block; its text is at most 13 bytes.
  if (number > 0 && number < 173 && kFixedHeads.cls[number] == cls && len <= 16) {
    char *p = Room(e, 32 + 16 + 2);
    memcpy(p, kFixedHeads.text[number], 32);
    p = PutText(p + kFixedHeads.len[number], text, len);
    EndLine(e, p);
    return;
  }
  FixedLine(e, number, cls, text, len);
}

namespace {

// The whole line of a fixed number and its text but the line end, in a
// block of 32 bytes.  Its length.
size_t FixedHead(char *line, int number, const char *text, size_t n) {
  memcpy(line, kFixedHeads.text[number], 32);
  memcpy(line + kFixedHeads.len[number], text, n);
  return kFixedHeads.len[number] + n;
}

symbol_lines MakeSymbolLines() {
  symbol_lines l{};
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    const int number = SpecialCharacterNumber(static_cast<unsigned char>(b));
    if (number > 0 && number < 173 && kFixedHeads.cls[number] == kClassSpecialCharacter)
      l.special_len[b] = static_cast<unsigned char>(FixedHead(l.special[b], number, &byte, 1));
  }
  // The seven symbols fall in seven slots of their own.
  for (const char *text : {"=>", "**", ":=", "/=", ">=", "<=", "<>"}) {
    const size_t slot = SymbolSlot(text);
    const int number = VHDL_DoubleCharSymbols(text);
    if (l.symbol_len[slot] != 0 || number <= 0 || number >= 173) continue;  // EmitSymbol then takes EmitFixed
    l.symbol_len[slot] = static_cast<unsigned char>(FixedHead(l.symbol[slot], number, text, 2));
    memcpy(l.symbol_text[slot], text, 2);
  }
  return l;
}

thread_local keyword_set keywords_met[kKeywordSets];

}  // namespace

const symbol_lines kSymbolLines = MakeSymbolLines();

[[gnu::noinline, gnu::cold]] void GrowForBlockLine(engine_state *e, const char *block, size_t len) {
  Grow(e->out, 32 + 2);
  BlockLine(e, block, len);
}

// A reserved word not among those met: looked up, and kept as the first of
// its set.
[[gnu::noinline]] void NewKeyword(engine_state *e, const char *text, size_t len) {
  const int number = KeywordNumber(text, len);
  // A keyword's head is at most 12 bytes: with up to 16 of text its line fits the block.
  if (len > 16 || number <= 0 || number >= 173 || kFixedHeads.cls[number] != kClassKeyword) {
    EmitFixed(e, number, kClassKeyword, text, len);
    return;
  }
  const short_words w = ShortWordsOf(text, len);
  keyword_set &set = KeywordSet(e->keywords, w.first, w.second, len);
  set.way[1] = set.way[0];
  keyword_line &k = set.way[0];
  k.word[0] = w.first;
  k.word[1] = w.second;
  k.len = static_cast<uint32_t>(len);
  k.line_len = static_cast<uint32_t>(FixedHead(k.line, number, text, len));
  BlockLine(e, k.line, k.line_len);
}

[[gnu::noinline]] void OtherSpecial(engine_state *e, char byte) {
  EmitFixed(e, SpecialCharacterNumber(static_cast<unsigned char>(byte)), kClassSpecialCharacter, &byte, 1);
}

[[gnu::noinline]] void OtherSymbol(engine_state *e, const char *text) {
  EmitFixed(e, VHDL_DoubleCharSymbols(text), kClassDoubleCharSymbol, text, 2);
}

namespace {

// The line of a text whose number is settled: its digits as one word where
// it has up to 8 of them.
[[gnu::always_inline]] inline void SettledLine(engine_state *e, int number, uint64_t digits, int cls, const char *text,
                                               size_t len) {
  chunk *c = e->out;
  const uint64_t begin = c->used;
  if (c->cap - begin < 12 + 32 + len + 2) [[unlikely]] {
    GrowForSettledLine(e, number, digits, cls, text, len);
    return;
  }
  char *p = c->bytes + begin;
  if (digits) {
    memcpy(p, &digits, 8);  // room for 12 is reserved
    p += DigitCount(digits);
  } else {
    p = PutNumber(p, number);
  }
  p = PutClass(p, cls);
  p = PutText(p, text, len);
  EndLine(e, p);
}

}  // namespace

[[gnu::noinline, gnu::cold]] void GrowForSettledLine(engine_state *e, int number, uint64_t digits, int cls,
                                                     const char *text, size_t len) {
  Grow(e->out, 12 + 32 + len + 2);
  SettledLine(e, number, digits, cls, text, len);
}

// A listed text that is not among the recent ones: the cache's table, then
// the run's list where the lexeme is registered here, else a hole.
[[gnu::noinline]] void ListedLine(engine_state *e, int registration, int cls, const char *text, size_t len,
                                  size_t key) {
  const lexeme_ref ref = LookUpInTable(e->cache, text, key, CompareMode(registration));
  if (ref.settled) {
    SettledLine(e, ref.number, ref.digits, cls, text, len);
    return;
  }
  if (lexeme_list *l = e->unit->registers) {
    // Lexemes are registered where they are met: no registration comes
    // between.
    char *end = const_cast<char *>(text) + len;
    const char saved = *end;
    *end = '\0';
    const int number = Register(l, registration, text);
    *end = saved;
    if (ref.entry != kNoUnitLexeme && l->max_id_number > 0) SettleLexeme(e->cache, ref.entry, number);
    if (l->max_id_number <= 0) e->cache->use_settled = false;
    EmitFixed(e, number, cls, text, len);
    return;
  }
  char *p = Room(e, 32 + len + 2);
  chunk *c = e->out;
  const auto field = static_cast<uint16_t>(kClassFields[cls].len);
  c->holes.push_back({static_cast<uint32_t>(c->used), ref.local, field, static_cast<uint8_t>(registration)});
  p = PutClass(p, cls);
  p = PutText(p, text, len);
  EndLine(e, p);
}

[[gnu::noinline]] void StringListed(engine_state *e, int cls, const char *text, size_t len) {
  const size_t key = strnlen(text, len);
  if (len + 64 > kFilterPiece) e->out->long_lines = true;
  if (const lexeme_cache::recent_text *t = LookUpRecent(e->cache, text, key, CompareMode(kStringLiteral))) {
    SettledLine(e, t->number, t->digits, cls, text, len);
    return;
  }
  ListedLine(e, kStringLiteral, cls, text, len, key);
}

void EmitGiantListed(engine_state *e, int registration, int cls, char *block, size_t len) {
  StartGiantLine(e);
  chunk *c = e->out;
  c->long_lines = true;
  char *p = Room(e, 12 + 32);
  bool adopted = false;
  if (lexeme_list *l = e->unit->registers) {
    p = PutNumber(p, RegisterGiant(l, registration, block, &adopted));
  } else {
    c->holes.push_back(
        {static_cast<uint32_t>(c->used), kNoUnitLexeme, kGiantTextAt, static_cast<uint8_t>(registration)});
  }
  p = PutClass(p, cls);
  c->used = static_cast<uint64_t>(p - c->bytes);
  EndGiantLine(e, block, len);
  // A block the list adopted is the list's; the line refers to it.
  if (adopted) c->giant_block = nullptr;
}

void EmitUnknown(engine_state *e, char byte) {
#if VHDLSCAN_SOURCE_NOTES
  NoteUnknown(e, byte);
#endif
  static const char kUnknown[] = "-1\tUnknown symbol!:\t";
  char *p = Room(e, sizeof kUnknown + 3);
  p = Put(p, kUnknown, sizeof kUnknown - 1);
  *p++ = byte;
  EndLine(e, p);
}

namespace {

// The line mark of line `line`, made afresh.
[[gnu::noinline]] void MakeLineMark(engine_state *e, int line) {
  char *p = Put(e->mark_text, "#line ", 6);
  p = std::to_chars(p, p + 11, line).ptr;
  e->mark_digits = static_cast<size_t>(p - e->mark_text);
  *p++ = '\t';
  p = Put(p, e->unit->name, e->unit->name_len);
  p = Put(p, e->line_end, e->line_end_len);
  e->mark_len = static_cast<size_t>(p - e->mark_text);
  e->mark_line = line;
}

// The line mark of the next line, from the last one: its count's digits
// counted on by one, unless that would lengthen it.
inline void NextLineMark(engine_state *e, int line) {
  if (e->mark_len != 0 && e->mark_line + 1 == line && line > 0) {
    for (char *d = e->mark_text + e->mark_digits - 1; d >= e->mark_text + 6; --d) {
      if (*d != '9') {
        ++*d;
        e->mark_line = line;
        return;
      }
      *d = '0';
    }
  }
  MakeLineMark(e, line);
}

}  // namespace

[[gnu::noinline]] void OtherLineMark(engine_state *e) {
  NextLineMark(e, e->line);
  char *p = Room(e, sizeof e->mark_text);
  chunk *c = e->out;
  p = PutText(p, e->mark_text, e->mark_len);
  c->used = static_cast<uint64_t>(p - c->bytes);
  if (c->used >= kChunkTarget) HandOn(e);
}

void EmitPragma(engine_state *e, const char *comment, size_t len) {
  PlacePragma(e);
  char *p = Room(e, len + 2);
  p = Put(p, "# ", 2);
  p = Put(p, comment + 2, len - 3);  // the comment's own LF is its line end
  EndLine(e, p);
}

void EmitGiantPragma(engine_state *e, char *block, size_t len) {
  StartGiantLine(e);
  PlacePragma(e);
  e->out->long_lines = true;
  // The block holds the comment with its "--" and its LF: the line is the
  // comment with "# " in the place of "--", and its line end follows.
  block[0] = '#';
  block[1] = ' ';
  EndGiantLine(e, block, len - 1);
}

// ---------------------------------------------------------------------------
// The start and the end of a unit's scan (the engine itself is in the rule file).

void StartEngine(engine_state *e, scan_task *u) {
  e->unit = u;
  e->notes = &u->notes;
  e->in = u->in;
  e->complete = u->complete;
  e->completed = false;
  e->bytes_read = 0;
  e->next_nul = 0;
  e->pushback_at = 0;
  e->match_at = e->pos = e->line_start = 0;
  e->line = u->line;
  e->next_pending = kNoOffset;
  e->out = nullptr;
  e->line_end_len = std::min<size_t>(u->line_end.size(), 2);
  memcpy(e->line_end, u->line_end.data(), e->line_end_len);
  e->mark_len = 0;
  e->mark_digits = 1;  // read, not used, before the first mark (EmitLineMark)
  e->cache = u->cache;
  e->keywords = keywords_met;
  e->places = nullptr;
#if VHDLSCAN_SOURCE_NOTES
  StartSourceNotes(e);
#endif
  if (u->tokens) {
    e->places = new place_tracker;
    e->next_pending = 0;  // every match is placed
    LogDroppedCr(e->in, &e->places->crs);
  }
  e->out = NewChunk();
  PointBatch(u, &e->out->tables);
}

void FinishEngine(engine_state *e) {
  PassOn(e);  // the last chunk, even an empty one
}

void EndPlaces(engine_state *e) {
  if (!e->places) return;
  LogDroppedCr(e->in, nullptr);
  delete e->places;
  e->places = nullptr;
}

void PointBatch(const scan_task *u, table_batch *batch) {
  if (lexeme_list *l = u->registers; l && u->batch_table_lines) l->batch = batch;
}
