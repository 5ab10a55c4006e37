#include "registry/lexeme_cache.h"

#include <algorithm>
#include <cstring>

#include "registry/fold.h"

namespace {

constexpr uint32_t kGone = UINT32_MAX;  // an own number whose entry is gone

void StartAfresh(lexeme_cache *c) {
  c->slots.clear();
  c->slot_of.clear();
  c->texts.clear();
  c->recent.clear();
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

// A short text as words of 8 bytes, folded where case is disregarded: two
// texts of one length and mode are equal exactly when their words are.  The
// last word overlaps the one before it rather than reading past the text;
// the words after it stay as they are, 0.
constexpr size_t kKeyWords = lexeme_cache::kInlineText / 8;
size_t KeyWords(const char *text, size_t n, bool fold, uint64_t key[kKeyWords]) {
  size_t k = 0;
  if (n == 0) {
    key[k++] = 0;
  } else if (n < 8) {
    key[k++] = TailWord(text, n);
  } else {
    for (; 8 * (k + 1) <= n; ++k) memcpy(&key[k], text + 8 * k, 8);
    if (n % 8) memcpy(&key[k++], text + n - 8, 8);
  }
  if (fold)
    for (size_t i = 0; i < k; ++i) key[i] = FoldWord(key[i]);
  return k;
}

uint64_t KeyHash(const uint64_t key[kKeyWords], size_t words, size_t n) {
  uint64_t h = n * 0xff51afd7ed558ccdull;
  for (size_t i = 0; i < words; ++i) h = MixWord(h, key[i]);
  return h ^ (h >> 29);
}

bool SameKey(const uint64_t a[kKeyWords], const uint64_t b[kKeyWords]) {
  return ((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2]) | (a[3] ^ b[3])) == 0;
}

// The key of a text of up to kRecentText bytes has no more than two words.
bool SameRecentKey(const uint64_t a[2], const uint64_t b[kKeyWords]) { return ((a[0] ^ b[0]) | (a[1] ^ b[1])) == 0; }

}  // namespace

lexeme_ref LookUpLexeme(lexeme_cache *c, const char *text, size_t n, int mode) {
  if (n > kLongestCachedText) return {false, 0, kNoUnitLexeme, kNoUnitLexeme};
  mode = mode == kCaseIgnored ? kCaseIgnored : kCaseMatters;
  const bool fold = mode == kCaseIgnored;
  const bool short_text = n <= lexeme_cache::kInlineText;
  uint64_t key[kKeyWords] = {};
  const uint64_t h = short_text ? KeyHash(key, KeyWords(text, n, fold, key), n) : HashText(text, n, fold);
  const uint32_t len = KeyLength(n, mode);
  lexeme_cache::recent_pair *r = nullptr;
  if (n <= lexeme_cache::kRecentText && c->use_settled) {
    if (c->recent.empty()) c->recent.resize(lexeme_cache::kRecentPairs);
    r = &c->recent[h & (lexeme_cache::kRecentPairs - 1)];
    const auto same = [&](const lexeme_cache::recent_text &t) {
      return t.hash == h && t.len == len && SameRecentKey(t.key, key);
    };
    if (same(r->way[0])) return {true, r->way[0].number, 0, kNoUnitLexeme};
    if (same(r->way[1])) {
      std::swap(r->way[0], r->way[1]);
      return {true, r->way[0].number, 0, kNoUnitLexeme};
    }
  }
  if (c->slot_of.size() >= kCacheEntries || (!short_text && c->texts.size() + n > kCacheTextBytes)) StartAfresh(c);
  if ((c->slot_of.size() + 1) * 2 > c->slots.size()) Grow(c);
  const size_t mask = c->slots.size() - 1;
  size_t i = h & mask;
  for (;; i = (i + 1) & mask) {
    const auto &s = c->slots[i];
    if (!s.entry) break;
    if (s.hash == h && s.len == len) {
      if (short_text) {
        if (SameKey(s.key, key)) break;
      } else {
        const char *stored = c->texts.data() + s.at;
        if (fold ? EqualFolded(stored, text, n) : memcmp(stored, text, n) == 0) break;
      }
    }
  }
  lexeme_cache::slot &s = c->slots[i];
  if (!s.entry) {
    s.hash = h;
    s.len = len;
    s.entry = static_cast<uint32_t>(c->slot_of.size() + 1);
    s.settled = 0;
    s.unit = 0;
    if (short_text) {
      memcpy(s.key, key, sizeof key);
    } else {
      s.at = c->texts.size();
      c->texts.append(text, n);
    }
    c->slot_of.push_back(static_cast<uint32_t>(i));
  }
  if (s.settled && c->use_settled) {
    if (r) {
      r->way[1] = r->way[0];
      lexeme_cache::recent_text &t = r->way[0];
      t.hash = h;
      t.len = len;
      t.number = s.number;
      memcpy(t.key, key, sizeof t.key);
    }
    return {true, s.number, 0, s.entry - 1};
  }
  if (s.unit != c->unit) {
    s.unit = c->unit;
    s.local = static_cast<uint32_t>(c->locals.size());
    c->locals.push_back(s.entry - 1);
  }
  return {false, 0, s.local, s.entry - 1};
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
}

void SettleNumbers(lexeme_cache *c, uint64_t generation, const std::vector<uint32_t> &locals,
                   const unit_numbers &numbers, size_t from) {
  if (generation != c->generation) return;  // the entries are gone
  const size_t end = std::min(locals.size(), numbers.known.size());
  for (size_t id = from; id < end; ++id) {
    if (numbers.known[id] && locals[id] != kGone) SettleLexeme(c, locals[id], numbers.number[id]);
  }
}
