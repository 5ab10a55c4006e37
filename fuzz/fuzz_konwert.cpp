// The literal conversions against an independent computation of the number
// rule (128-bit accumulation with the 32-bit clamp) and of the bit-string
// expansion.
//
// Input: a base selector, a count of zeros, then the text (up to a NUL).
// Properties:
//  - anytoint returns 0 and stores the value of the number rule;
//  - anytobin gives exactly 32 binary digits, the value's two's-complement
//    pattern;
//  - anytobin_padded(text, base, z) equals anytobin of the text followed by z
//    '0' characters, for small z built out; for huge z (1000, 2^40, the
//    largest count) it equals the clamp of the exact value;
//  - bithextobin, bitocttobin and bitbintobin give 4, 3 and 1 digits for each
//    digit of their base in the text, each digit's pattern in order, and
//    nothing for any other character;
//  - no call changes the text handed in.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/models.h"
#include "common/support.h"
#include "convert/konwert.h"

namespace {

unsigned PickBase(uint8_t selector) {
  static const unsigned odd_bases[] = {36, 37, 99, 255, 1000, 65536, UINT_MAX / 2, UINT_MAX};
  if (selector < 176) return selector % 38;  // 0 to 37: text-chosen, 1, the usual ones
  if (selector < 216) return (selector % 4 == 0) ? 2 : (selector % 4 == 1) ? 8 : (selector % 4 == 2) ? 10 : 16;
  return odd_bases[selector % 8];
}

// Takes the result block, checks its length, and releases it.
std::string Take(char *block, const char *what) {
  FUZZ_CHECK(block, "%s returned null", what);
  std::string s(block);
  free(block);
  return s;
}

void CheckExpansion(const std::string &text, char *(*expand)(const char *), unsigned width, const char *what) {
  std::string got = Take(expand(text.c_str()), what);
  std::string want = RefExpand(text, width);
  size_t digits = 0;
  for (char c : text) {
    unsigned v = (c >= '0' && c <= '9')   ? static_cast<unsigned>(c - '0')
                 : (c >= 'a' && c <= 'f') ? static_cast<unsigned>(c - 'a' + 10)
                 : (c >= 'A' && c <= 'F') ? static_cast<unsigned>(c - 'A' + 10)
                                          : 99;
    digits += v < (1u << width);
  }
  FUZZ_CHECK(got.size() == width * digits, "%s(%s) gave %zu digits for %zu digits of the base", what,
             Show(text).c_str(), got.size(), digits);
  FUZZ_CHECK(got == want, "%s(%s) = %s, expected %s", what, Show(text).c_str(), got.c_str(), want.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  const unsigned base = PickBase(fdp.ConsumeIntegral<uint8_t>());
  const unsigned zeros = fdp.ConsumeIntegralInRange<unsigned>(0, 40);
  std::string text = fdp.ConsumeRemainingBytesAsString();
  text = std::string(CText(text));
  const std::string copy = text;

  const int32_t want = RefNumber(text, base);
  int32_t value = 0x5a5a5a5a;
  FUZZ_CHECK(anytoint(text.c_str(), base, &value) == 0, "anytoint did not return 0");
  FUZZ_CHECK(value == want, "anytoint(%s, %u) = %d, expected %d", Show(text).c_str(), base, value, want);

  std::string bin = Take(anytobin(text.c_str(), base), "anytobin");
  FUZZ_CHECK(bin == RefBinary32(want), "anytobin(%s, %u) = %s, expected %s", Show(text).c_str(), base, bin.c_str(),
             RefBinary32(want).c_str());

  std::string built = text + std::string(zeros, '0');
  std::string padded = Take(anytobin_padded(text.c_str(), base, zeros), "anytobin_padded");
  std::string plain = Take(anytobin(built.c_str(), base), "anytobin");
  FUZZ_CHECK(padded == plain, "anytobin_padded(%s, %u, %u) = %s, but anytobin of the built text = %s",
             Show(text).c_str(), base, zeros, padded.c_str(), plain.c_str());
  FUZZ_CHECK(padded == RefBinary32(RefNumberPadded(text, base, zeros)), "anytobin_padded(%s, %u, %u) = %s",
             Show(text).c_str(), base, zeros, padded.c_str());
  for (unsigned long long huge : {1000ULL, 1ULL << 40, ULLONG_MAX}) {
    std::string got = Take(anytobin_padded(text.c_str(), base, huge), "anytobin_padded");
    std::string exact = RefBinary32(RefNumberPadded(text, base, huge));
    FUZZ_CHECK(got == exact, "anytobin_padded(%s, %u, %llu) = %s, expected %s", Show(text).c_str(), base, huge,
               got.c_str(), exact.c_str());
  }

  CheckExpansion(text, bithextobin, 4, "bithextobin");
  CheckExpansion(text, bitocttobin, 3, "bitocttobin");
  CheckExpansion(text, bitbintobin, 1, "bitbintobin");
  FUZZ_CHECK(text == copy, "a conversion changed the text handed in");
  return 0;
}
