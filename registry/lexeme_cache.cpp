#include "registry/lexeme_cache.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "registry/fold.h"

namespace {

constexpr uint32_t kGone = UINT32_MAX;  // an own number whose entry is gone

void StartAfresh(lexeme_cache *c) {
  c->slots.clear();
  c->slot_of.clear();
  c->texts.clear();
  c->recent.assign(c->recent.size(), {});
  ++c->generation;
  for (uint32_t &entry : c->locals) entry = kGone;
}

// A slot's length field also tells its compare mode.
uint32_t KeyLength(size_t n, int mode) { return static_cast<uint32_t>(n) | (mode == kCaseIgnored ? 0 : 1u << 31); }

void Grow(lexeme_cache *c) {
  std::vector<lexeme_cache::slot> old(c->slots.empty() ? 1024 : c->slots.size() * 2);
  old.swap(c->slots);
  const size_t mask = c->slots.size() - 1;
  for (const auto &s : old) {
    if (!s.entry) continue;
    size_t i = s.hash & mask;
    while (c->slots[i].entry) i = (i + 1) & mask;
    c->slots[i] = s;
    c->slot_of[s.entry - 1] = static_cast<uint32_t>(i);
  }
}

// A text of up to kInlineText bytes as words of 8 bytes, folded where case
// is disregarded: two texts of one length and mode are equal exactly when
// their words are.  Up to 16 bytes, the words are those of ShortWords; a
// longer text's last word overlaps the one before it rather than reading
// past the text.  The words after the last stay as they are, 0.
constexpr size_t kKeyWords = lexeme_cache::kInlineText / 8;

// A text's key in the table: its words (a text of up to kInlineText bytes),
// its hash and its length field.
struct table_key {
  uint64_t word[kKeyWords] = {};
  uint64_t hash;
  uint32_t len;
  bool short_text;  // the words are the text
};

table_key TableKey(const char *text, size_t n, int mode) {
  table_key t;
  const bool fold = mode == kCaseIgnored;
  t.len = KeyLength(n, mode);
  t.short_text = n <= lexeme_cache::kInlineText;
  if (n <= lexeme_cache::kRecentText) {
    ShortWords(text, n, fold, t.word);
    t.hash = ShortHash(t.word, t.len);
  } else if (t.short_text) {
    size_t w = 0;
    for (; 8 * (w + 1) <= n; ++w) memcpy(&t.word[w], text + 8 * w, 8);
    if (n % 8) memcpy(&t.word[w++], text + n - 8, 8);
    uint64_t h = n * 0xff51afd7ed558ccdull;
    for (size_t i = 0; i < w; ++i) {
      if (fold) t.word[i] = FoldWord(t.word[i]);
      h = MixWord(h, t.word[i]);
    }
    t.hash = h ^ (h >> 29);
  } else {
    t.hash = HashText(text, n, fold);
  }
  return t;
}

bool SameKey(const uint64_t a[kKeyWords], const uint64_t b[kKeyWords]) {
  return ((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2]) | (a[3] ^ b[3])) == 0;
}

// The slot of the text, or the free slot where it goes.
lexeme_cache::slot &Probe(lexeme_cache *c, const table_key &t, const char *text, size_t n, int mode) {
  const size_t mask = c->slots.size() - 1;
  for (size_t i = t.hash & mask;; i = (i + 1) & mask) {
    lexeme_cache::slot &s = c->slots[i];
    if (!s.entry) return s;
    if (s.hash != t.hash || s.len != t.len) continue;
    if (t.short_text) {
      if (SameKey(s.key, t.word)) return s;
    } else {
      const char *stored = c->texts.data() + s.at;
      if (mode == kCaseIgnored ? EqualFolded(stored, text, n) : memcmp(stored, text, n) == 0) return s;
    }
  }
}

// The text becomes the entry of the free slot `s`.
void Insert(lexeme_cache *c, lexeme_cache::slot &s, const table_key &t, const char *text, size_t n) {
  s.hash = t.hash;
  s.len = t.len;
  s.entry = static_cast<uint32_t>(c->slot_of.size() + 1);
  s.settled = 0;
  s.unit = 0;
  if (t.short_text) {
    memcpy(s.key, t.word, sizeof s.key);
  } else {
    s.at = c->texts.size();
    c->texts.append(text, n);
  }
  c->slot_of.push_back(static_cast<uint32_t>(&s - c->slots.data()));
}

// A settled text becomes the first of its recent pair, with the digits of
// its number; the one that was first moves on, the second goes.
lexeme_ref Remember(lexeme_cache *c, const lexeme_cache::slot &s, const char *text, size_t n, int mode) {
  lexeme_ref ref{true, s.number, 0, s.entry - 1, 0, DigitWord(s.number)};
  ref.digit_count = DigitCount(ref.digits);
  if (n > lexeme_cache::kRecentText || ref.digit_count == 0) return ref;
  const recent_key k = RecentKey(text, n, mode);
  lexeme_cache::recent_pair &r = c->recent[k.pair];
  r.way[1] = r.way[0];
  lexeme_cache::recent_text &t = r.way[0];
  t.key[0] = k.word[0];
  t.key[1] = k.word[1];
  t.tag = k.tag;
  t.number = s.number;
  t.digits = ref.digits;
  return ref;
}

// The unit's own number of the text: the next one, the first time the unit
// meets it.
lexeme_ref OwnNumber(lexeme_cache *c, lexeme_cache::slot &s) {
  if (s.unit != c->unit) {
    s.unit = c->unit;
    s.local = static_cast<uint32_t>(c->locals.size());
    c->locals.push_back(s.entry - 1);
  }
  return {false, 0, s.local, s.entry - 1, 0, 0};
}

}  // namespace

lexeme_ref LookUpInTable(lexeme_cache *c, const char *text, size_t n, int mode) {
  if (n > kLongestCachedText) return {false, 0, kNoUnitLexeme, kNoUnitLexeme, 0, 0};
  mode = mode == kCaseIgnored ? kCaseIgnored : kCaseMatters;
  const table_key t = TableKey(text, n, mode);
  if (c->slot_of.size() >= kCacheEntries || (!t.short_text && c->texts.size() + n > kCacheTextBytes)) StartAfresh(c);
  if ((c->slot_of.size() + 1) * 2 > c->slots.size()) Grow(c);
  lexeme_cache::slot &s = Probe(c, t, text, n, mode);
  if (!s.entry) Insert(c, s, t, text, n);
  if (s.settled && c->use_settled) return Remember(c, s, text, n, mode);
  return OwnNumber(c, s);
}

namespace {

// The two digits of 0 to 99, the first in the lower byte.
struct digit_pairs {
  uint16_t pair[100];
};
constexpr digit_pairs MakeDigitPairs() {
  digit_pairs d{};
  for (int n = 0; n < 100; ++n) d.pair[n] = static_cast<uint16_t>(('0' + n / 10) | ('0' + n % 10) << 8);
  return d;
}
constexpr digit_pairs kDigitPairs = MakeDigitPairs();

}  // namespace

uint64_t DigitWord(int number) {
  if (number <= 0 || number > 99999999) return 0;
  // From the last digits on, each pair put before those made so far.
  auto n = static_cast<uint32_t>(number);
  uint64_t w = 0;
  while (n >= 100) {
    w = w << 16 | kDigitPairs.pair[n % 100];
    n /= 100;
  }
  return n >= 10 ? w << 16 | kDigitPairs.pair[n] : w << 8 | ('0' + n);
}

void SettleLexeme(lexeme_cache *c, uint32_t entry, int number) {
  lexeme_cache::slot &s = c->slots[c->slot_of[entry]];
  s.number = number;
  s.settled = 1;
}

void StartUnitLexemes(lexeme_cache *c, bool use_settled) {
  ++c->unit;
  c->locals.clear();
  c->use_settled = use_settled;
  if (use_settled && c->recent.empty()) c->recent.resize(lexeme_cache::kRecentPairs);
}

void SettleNumbers(lexeme_cache *c, uint64_t generation, const std::vector<uint32_t> &locals,
                   const found_numbers &numbers, size_t from) {
  if (generation != c->generation) return;  // the entries are gone
  const size_t end = std::min(locals.size(), numbers.known.size());
  for (size_t id = from; id < end; ++id) {
    if (numbers.known[id] && locals[id] != kGone) SettleLexeme(c, locals[id], numbers.number[id]);
  }
}
