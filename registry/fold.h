// Letter case as the lexeme list disregards it, and the hash that both the
// list's index and a unit's own lexeme table use: texts equal in a compare
// mode hash alike in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Only the ASCII letters A to Z fold onto a to z; every other byte, 128 to
// 255 included, stands for itself.
inline unsigned char FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Folds the ASCII capitals of eight bytes at once: a byte gains 0x20 when,
// its top bit clear, it lies between 'A' and 'Z'.
inline uint64_t FoldWord(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kTops = 0x8080808080808080ull;
  uint64_t low7 = w & ~kTops;
  uint64_t from_a = low7 + (0x80 - 'A') * kOnes;      // top bit set where byte >= 'A'
  uint64_t past_z = low7 + (0x80 - 'Z' - 1) * kOnes;  // top bit set where byte > 'Z'
  uint64_t capital = (from_a ^ past_z) & ~w & kTops;
  return w | (capital >> 2);
}

inline uint64_t MixWord(uint64_t h, uint64_t w) {
  h = (h ^ w) * 0x9e3779b97f4a7c15ull;
  return h ^ (h >> 32);
}

// The last 1 to 7 bytes of a text as one word, without reading past them:
// overlapping loads where the text allows.  Texts equal after folding give
// words equal after folding.
inline uint64_t TailWord(const char *s, size_t n) {
  if (n >= 4) {
    uint32_t a, b;
    memcpy(&a, s, 4);
    memcpy(&b, s + n - 4, 4);
    return a | static_cast<uint64_t>(b) << 32;
  }
  const auto *u = reinterpret_cast<const unsigned char *>(s);
  return u[0] | static_cast<uint64_t>(u[n / 2]) << 8 | static_cast<uint64_t>(u[n - 1]) << 16;
}

// A text of up to 16 bytes as two words, as it is: texts of one length are
// equal exactly when their words are.  The loads overlap rather than read
// past the text.  Two fields, not an array: an array would draw the stack
// protector's check where the words are kept.
struct short_words {
  uint64_t first, second;
};
inline short_words ShortWordsOf(const char *s, size_t n) {
  uint64_t a = 0, b = 0;
  if (n >= 8) {
    memcpy(&a, s, 8);
    memcpy(&b, s + n - 8, 8);
  } else if (n > 0) {
    a = TailWord(s, n);
  }
  return {a, b};
}

// The same words, folded when `fold` is set: texts of one length are equal
// after folding exactly when their folded words are.
inline void ShortWords(const char *s, size_t n, bool fold, uint64_t w[2]) {
  short_words t = ShortWordsOf(s, n);
  if (fold) {
    t.first = FoldWord(t.first);
    t.second = FoldWord(t.second);
  }
  w[0] = t.first;
  w[1] = t.second;
}

// The hash of the two words of a short text and its length field.
inline uint64_t ShortHash(const uint64_t w[2], uint64_t len) {
  const uint64_t h = MixWord(MixWord(len * 0xff51afd7ed558ccdull, w[0]), w[1]);
  return h ^ (h >> 29);
}

// Hashes `n` bytes eight a step, folded when `fold` is set.
inline uint64_t HashText(const char *s, size_t n, bool fold) {
  uint64_t h = n * 0xff51afd7ed558ccdull;
  size_t left = n;
  for (; left >= 8; left -= 8, s += 8) {
    uint64_t w;
    memcpy(&w, s, 8);
    h = MixWord(h, fold ? FoldWord(w) : w);
  }
  if (left > 0) {
    uint64_t w = TailWord(s, left);
    h = MixWord(h, fold ? FoldWord(w) : w);
  }
  return h ^ (h >> 29);
}

// Whether `n` bytes of a and b are equal, with ASCII letter case disregarded.
inline bool EqualFolded(const char *a, const char *b, size_t n) {
  for (; n >= 8; n -= 8, a += 8, b += 8) {
    uint64_t x, y;
    memcpy(&x, a, 8);
    memcpy(&y, b, 8);
    if (x != y && FoldWord(x) != FoldWord(y)) return false;
  }
  if (n == 0) return true;
  if (n >= 4) {
    uint64_t x = TailWord(a, n), y = TailWord(b, n);
    return x == y || FoldWord(x) == FoldWord(y);
  }
  for (; n > 0; --n, ++a, ++b)
    if (FoldAscii(static_cast<unsigned char>(*a)) != FoldAscii(static_cast<unsigned char>(*b))) return false;
  return true;
}
