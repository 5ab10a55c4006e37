// The token lines that most matches write, inline in the rule file's
// actions: a reserved word met before, a special character, a
// double-character symbol, and a listed text among the recent ones.  A call
// for each would cost the saving and restoring of registers, in each token,
// more than the line itself; every rarer case calls out of line
// (scanner/emit.cpp), as its last step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "clean/filter.h"
#include "registry/fold.h"
#include "registry/lexeme_cache.h"
#include "registry/lexeme_list.h"
#include "scanner/emit.h"

// Copies a text of up to 16 bytes without a call.
inline char *PutShortText(char *d, const char *s, size_t n) {
  if (n >= 8) {
    uint64_t a, b;
    memcpy(&a, s, 8);
    memcpy(&b, s + n - 8, 8);
    memcpy(d, &a, 8);
    memcpy(d + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    memcpy(&a, s, 4);
    memcpy(&b, s + n - 4, 4);
    memcpy(d, &a, 4);
    memcpy(d + n - 4, &b, 4);
  } else if (n > 0) {
    d[0] = s[0];
    d[n / 2] = s[n / 2];
    d[n - 1] = s[n - 1];
  }
  return d + n;
}

// Copies a short text without a call: the texts of most tokens are a few bytes.
inline char *PutText(char *d, const char *s, size_t n) {
  if (n <= 16) return PutShortText(d, s, n);
  if (n <= 32) {
    // Words, not an array: an array would draw the stack protector's check.
    uint64_t a, b, y, z;
    memcpy(&a, s, 8);
    memcpy(&b, s + 8, 8);
    memcpy(&y, s + n - 16, 8);
    memcpy(&z, s + n - 8, 8);
    memcpy(d, &a, 8);
    memcpy(d + 8, &b, 8);
    memcpy(d + n - 16, &y, 8);
    memcpy(d + n - 8, &z, 8);
  } else {
    memcpy(d, s, n);
  }
  return d + n;
}

// The class fields, each in a block of 32 bytes that is copied whole: the
// room a line needs is reserved first, and the bytes after the field are
// overwritten next.
struct class_field {
  char text[32];
  size_t len;
};
constexpr class_field Field(std::string_view name) {
  class_field f{};
  size_t k = 0;
  f.text[k++] = '\t';
  for (char ch : name) f.text[k++] = ch;
  f.text[k++] = ':';
  f.text[k++] = '\t';
  f.len = k;
  return f;
}
inline constexpr class_field kClassFields[] = {
    Field("integer_constant"),
    Field("integer_based_constant"),
    Field("floating_point_constant"),
    Field("floating_point_based_constant"),
    Field("character_constant"),
    Field("string_constant"),
    Field("bit_string_constant_bin"),
    Field("bit_string_constant_oct"),
    Field("bit_string_constant_hex"),
    Field("identifier"),
    Field("keyword"),
    Field("special_character"),
    Field("double_char_symbol"),
    Field("extended_identifier"),
};
static_assert(kClassFields[kClassFloatingPointBased].len == 32);

inline char *PutClass(char *p, int cls) {
  memcpy(p, kClassFields[cls].text, 32);
  return p + kClassFields[cls].len;
}

// The current chunk is handed on and the next begun.
void HandOn(engine_state *e);

// Ends a line: its line end follows.
inline void EndLine(engine_state *e, char *p) {
  chunk *c = e->out;
  memcpy(p, e->line_end, 2);  // room for two is always reserved
  p += e->line_end_len;
  c->used = static_cast<uint64_t>(p - c->bytes);
  if (c->used >= kChunkTarget) HandOn(e);
}

// The whole line of every special character and double-character symbol
// but its line end, in a block of 32 bytes copied whole: the special
// characters by their byte, the symbols by SymbolSlot of their two bytes.
struct symbol_lines {
  char special[256][32];
  unsigned char special_len[256];  // 0 for a byte that is no special character
  char symbol[16][32];
  unsigned char symbol_len[16];
  char symbol_text[16][2];
};
extern const symbol_lines kSymbolLines;

constexpr size_t SymbolSlot(const char *text) {
  return (static_cast<unsigned char>(text[0]) * 2u + static_cast<unsigned char>(text[1])) & 15u;
}

void GrowForBlockLine(engine_state *e, const char *block, size_t len);

// A line of a block of up to 32 bytes.  The calls it may need (more room,
// the next chunk) are its last step, so the common path saves
// no registers for them; what it reads is read before its bytes are
// written, which could otherwise be any of it.
[[gnu::always_inline]] inline void BlockLine(engine_state *e, const char *block, size_t len) {
  chunk *c = e->out;
  const uint64_t begin = c->used;
  if (c->cap - begin < 32 + 2) [[unlikely]] {
    GrowForBlockLine(e, block, len);
    return;
  }
  char *const p = c->bytes + begin;
  uint16_t line_end;
  memcpy(&line_end, e->line_end, 2);  // as EndLine writes it
  const uint64_t end = begin + len + e->line_end_len;
  memcpy(p, block, 32);
  memcpy(p + len, &line_end, 2);
  c->used = end;
  if (end >= kChunkTarget) HandOn(e);
}

// The reserved words a scanning thread has met, by their bytes as written
// (a word in another case is another entry of the same number), each with
// its whole line but the line end, one to a cache line, two ways to a set,
// the one met first last.  Each thread has its own (engine_state's
// `keywords`): no other thread reads or writes it.
struct alignas(64) keyword_line {
  uint64_t word[2];  // ShortWordsOf
  uint32_t len;      // 0 when empty
  uint32_t line_len;
  char line[32];
};
struct keyword_set {
  keyword_line way[2];
};
inline constexpr size_t kKeywordSets = 128;

// The set a reserved word of up to 16 bytes is kept in, given its words.
inline keyword_set &KeywordSet(keyword_set *sets, uint64_t w0, uint64_t w1, size_t len) {
  static_assert(kKeywordSets == 1 << 7);
  return sets[((w0 + len) * 0x9e3779b97f4a7c15ull ^ w1 * 0xff51afd7ed558ccdull) >> 57];
}

// A reserved word not among those met, a special character without a line
// of its own, and a listed text that is not among the recent ones.
void NewKeyword(engine_state *e, const char *text, size_t len);
void OtherSpecial(engine_state *e, char byte);
void OtherSymbol(engine_state *e, const char *text);
void ListedLine(engine_state *e, int registration, int cls, const char *text, size_t len, size_t key);
void StringListed(engine_state *e, int cls, const char *text, size_t len);
void GrowForSettledLine(engine_state *e, int number, uint64_t digits, int cls, const char *text, size_t len);
// The line mark of the line just counted, where it is not the last one's
// with its last digit counted on, in the chunk's room, or longer than 32 bytes.
void OtherLineMark(engine_state *e);

inline void EmitKeyword(engine_state *e, const char *text, size_t len) {
  // The longest reserved word has 13 letters: its line fits the block.
  if (len <= 16) {
    const short_words w = ShortWordsOf(text, len);
    const uint64_t w0 = w.first, w1 = w.second;
    keyword_set &set = KeywordSet(e->keywords, w0, w1, len);
    const auto same = [&](const keyword_line &k) { return ((k.word[0] ^ w0) | (k.word[1] ^ w1) | (k.len ^ len)) == 0; };
    for (const keyword_line &k : set.way)
      if (same(k)) {
        BlockLine(e, k.line, k.line_len);
        return;
      }
  }
  NewKeyword(e, text, len);
}

inline void EmitSpecial(engine_state *e, char byte) {
  const auto b = static_cast<unsigned char>(byte);
  if (const size_t len = kSymbolLines.special_len[b]) {
    BlockLine(e, kSymbolLines.special[b], len);
    return;
  }
  OtherSpecial(e, byte);
}

inline void EmitSymbol(engine_state *e, const char *text) {
  const size_t slot = SymbolSlot(text);
  if (const size_t len = kSymbolLines.symbol_len[slot]; len && memcmp(kSymbolLines.symbol_text[slot], text, 2) == 0) {
    BlockLine(e, kSymbolLines.symbol[slot], len);
    return;
  }
  OtherSymbol(e, text);
}

// The line of a recent text, of up to 16 bytes: its number's digits as one
// word.
[[gnu::always_inline]] inline void RecentLine(engine_state *e, const lexeme_cache::recent_text *t, int cls,
                                              const char *text, size_t len) {
  chunk *c = e->out;
  const uint64_t begin = c->used;
  if (c->cap - begin < 12 + 32 + 16 + 2) [[unlikely]] {
    GrowForSettledLine(e, t->number, t->digits, cls, text, len);
    return;
  }
  char *p = c->bytes + begin;
  memcpy(p, &t->digits, 8);  // room for 12 is reserved
  p += DigitCount(t->digits);
  p = PutClass(p, cls);
  p = PutShortText(p, text, len);
  EndLine(e, p);
}

[[gnu::always_inline]] inline void EmitListed(engine_state *e, int registration, int cls, const char *text,
                                              size_t len) {
  // The lexeme list takes a text up to its first NUL byte, which only a
  // string literal can hold: its key may be shorter than its text.
  if (registration == kStringLiteral) {
    StringListed(e, cls, text, len);
    return;
  }
  // Its line, with the lexem number's digits and the class field, may be
  // long enough to be tested in pieces.
  if (len + 64 > kFilterPiece) e->out->long_lines = true;
  // A recent text has up to 16 bytes.
  if (const lexeme_cache::recent_text *t = LookUpRecent(e->cache, text, len, CompareMode(registration))) {
    RecentLine(e, t, cls, text, len);
    return;
  }
  ListedLine(e, registration, cls, text, len, len);
}

// Counts one line end and writes its line mark: mostly the last one with its
// last digit counted on, copied as one block of 32 bytes.
inline void EmitLineMark(engine_state *e) {
  const int line = ++e->line;
  e->line_start = e->pos;
  chunk *c = e->out;
  const uint64_t begin = c->used;
  const size_t n = e->mark_len;
  char &last = e->mark_text[e->mark_digits - 1];
  if (n - 1 >= 32 || e->mark_line + 1 != line || line <= 0 || last == '9' || c->cap - begin < 32) [[unlikely]] {
    OtherLineMark(e);
    return;
  }
  ++last;
  e->mark_line = line;
  static_assert(sizeof e->mark_text >= 32);
  memcpy(c->bytes + begin, e->mark_text, 32);
  c->used = begin + n;
  if (c->used >= kChunkTarget) HandOn(e);
}
