// What a scanning thread knows of the lexemes it meets.  A unit is scanned
// without the run's lexeme list: a lexeme whose lexem number is settled is
// written with it; any other is written with a hole and the unit's own
// number of its text (0, 1, 2, ... in the order of first occurrence).  When
// the unit is numbered, in design-list order, the holes are filled from the
// run's list (UnitNumber), and the numbers found come back to the thread's
// cache (SettleNumbers), so that the next units meet them settled.
//
// A lexeme's number is settled once the run's list holds it: an entry is
// never removed, and a newer one with the same text is added only while the
// counter is 0 (no search is made then).  So settled numbers are used only
// while the counter is above 0: from a numbering base above 0 on, it could
// come back to 0 only after more than 2^31 new lexemes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/chunk.h"
#include "registry/fold.h"
#include "registry/numbering.h"

// Texts longer than this are not looked up: they go to the run's list at
// every occurrence (as kNoUnitLexeme).
inline constexpr size_t kLongestCachedText = 256;

// A cache that holds this many texts, or this many bytes of texts longer than
// a slot holds, starts afresh: it is there for the lexemes that recur, and a
// unit of many more, all new, gains nothing from keeping them.  So a thread's
// cache never takes more than about 13 MiB (8 MiB of slots, 4 MiB of texts,
// its entry index and the recent texts), however many lexemes the design has.
inline constexpr size_t kCacheEntries = size_t{1} << 16;
inline constexpr size_t kCacheTextBytes = size_t{4} << 20;

struct lexeme_cache {
  // One cache line a text: a lookup reads one slot, and the text itself only
  // when it is longer than the slot holds.
  static constexpr size_t kInlineText = 32;
  struct alignas(64) slot {
    uint64_t hash;
    uint32_t len;    // of the text, and its compare mode in the top bit
    uint32_t entry;  // the entry's number plus 1; 0 when the slot is free
    int32_t number;  // the run's lexem number, once settled
    uint32_t settled;
    uint32_t unit;   // the unit that last gave the text its own number
    uint32_t local;  // and that number
    union {
      uint64_t key[kInlineText / 8];  // a short text as its key words (TableKey)
      uint64_t at;                    // where a longer text begins in `texts`
    };
  };
  std::vector<slot> slots;        // a power of two of them, or none yet
  std::vector<uint32_t> slot_of;  // by entry: where its slot is
  // The settled texts met last, by their bytes as they were written: small
  // enough to stay near the processor, where most lookups end.  Only texts
  // of up to kRecentText bytes are kept there, two in each cache line, the
  // one used last first, each with its number in decimal, ready to be
  // written.  A spelling of the text in another case is another recent
  // text of the same number: no folding on the way to the number.
  static constexpr size_t kRecentText = 16;
  struct recent_text {
    uint64_t key[kRecentText / 8];  // the text's two words (ShortWords, not folded)
    uint32_t tag;                   // its length and compare mode, plus 1; 0 when empty
    int32_t number;
    uint64_t digits;  // the number's 1 to 8 digits (DigitWord)
  };
  struct alignas(64) recent_pair {
    recent_text way[2];
  };
  static constexpr size_t kRecentPairs = 4096;  // 256 KiB
  std::vector<recent_pair> recent;              // kRecentPairs of them while settled numbers are used
  std::string texts;
  uint64_t generation = 0;       // changes whenever the cache starts afresh
  uint32_t unit = 0;             // the current unit
  std::vector<uint32_t> locals;  // the entries of the current unit's own numbers
  bool use_settled = false;      // settled numbers may be written
};

// What is written for a text: its settled number, or the unit's own number.
struct lexeme_ref {
  bool settled;
  int number;
  uint32_t local;
  uint32_t entry;  // the text's cache entry (none for a text too long for the cache)
  // A settled number of up to 8 digits, in decimal: the first in the lowest
  // byte of `digits`; digit_count is 0 for any other number.
  uint32_t digit_count;
  uint64_t digits;
};

// The decimal digits of a number of 1 to 8 digits as one word, the first in
// the lowest byte; 0 for any other number.
uint64_t DigitWord(int number);
// How many digits such a word holds: each is a byte of 0x30 to 0x39.
inline uint32_t DigitCount(uint64_t digits) {
  return digits ? static_cast<uint32_t>(64 - __builtin_clzll(digits) + 2) / 8 : 0;
}

// The key of a text of up to kRecentText bytes among the recent texts.
struct recent_key {
  uint64_t word[2];
  uint32_t tag;
  size_t pair;  // the pair it is kept in
};

inline recent_key RecentKey(const char *text, size_t n, int mode) {
  recent_key k;
  ShortWords(text, n, false, k.word);
  k.tag = (static_cast<uint32_t>(n) | (mode == kCaseIgnored ? 0 : 1u << 31)) + 1;
  // The top bits of a product: the pair depends on every byte.
  const uint64_t h = (k.word[0] + k.tag) * 0x9e3779b97f4a7c15ull ^ k.word[1] * 0xff51afd7ed558ccdull;
  k.pair = static_cast<size_t>(h >> 52);
  static_assert(lexeme_cache::kRecentPairs == size_t{1} << 12);
  return k;
}

// The recent text of the `n` bytes at `text` in `mode`, if there is one: a
// settled number, found where a lookup first reads.
inline const lexeme_cache::recent_text *LookUpRecent(lexeme_cache *c, const char *text, size_t n, int mode) {
  if (n > lexeme_cache::kRecentText || !c->use_settled) return nullptr;
  const recent_key k = RecentKey(text, n, mode);
  lexeme_cache::recent_pair &r = c->recent[k.pair];
  const auto same = [&k](const lexeme_cache::recent_text &t) {
    return ((t.key[0] ^ k.word[0]) | (t.key[1] ^ k.word[1]) | (t.tag ^ k.tag)) == 0;
  };
  if (same(r.way[0])) return &r.way[0];
  if (!same(r.way[1])) return nullptr;
  std::swap(r.way[0], r.way[1]);
  return &r.way[0];
}

// The lookup past the recent texts: the cache's table, where a text new to
// it is added, and a settled text joins the recent ones.
lexeme_ref LookUpInTable(lexeme_cache *c, const char *text, size_t n, int mode);

// Looks up the `n` bytes at `text` (a text up to its first NUL) in `mode`,
// as the lexeme list compares: 0 with ASCII letter case disregarded,
// anything else exactly.
inline lexeme_ref LookUpLexeme(lexeme_cache *c, const char *text, size_t n, int mode) {
  if (const lexeme_cache::recent_text *t = LookUpRecent(c, text, n, mode))
    return {true, t->number, 0, kNoUnitLexeme, DigitCount(t->digits), t->digits};
  return LookUpInTable(c, text, n, mode);
}

// Settles the number of one entry (a lexeme just numbered where it was met).
void SettleLexeme(lexeme_cache *c, uint32_t entry, int number);

// Begins a unit; whether settled numbers may be written in it (only while
// the run's counter is above 0, see above).
void StartUnitLexemes(lexeme_cache *c, bool use_settled);

// Settles the numbers found for the own numbers `from` on of a unit whose
// cache entries are `locals`, in the cache's `generation`.
void SettleNumbers(lexeme_cache *c, uint64_t generation, const std::vector<uint32_t> &locals,
                   const found_numbers &numbers, size_t from);
