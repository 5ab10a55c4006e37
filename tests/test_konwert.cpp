/*
 * Checks the converters that turn number texts into binary digits: integers in a given base, the
 * same with zeros appended by count, and bit strings expanded digit by digit. Tables hold results
 * worked out by hand. Randomly drawn texts are compared either with an independent reading through
 * strtoll or with the converter's own result for the text that has its zeros written out. Result
 * blocks belong to the caller and are released with free, so they go straight into an owning
 * pointer. The test of memory exhaustion sets a global failure countdown and puts it back at its
 * end.
 */
#include "convert/konwert.h"

#include <gtest/gtest.h>

#include <new>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/alloc.h"

namespace {

using Block = std::unique_ptr<char, decltype(&free)>;
// Takes over a block that has to be released with free, so that it is also released when a failed
// ASSERT leaves the test early.
Block Own(char *p) { return Block(p, &free); }

// The 32-digit text written the way it is usually described: leading digits
// of one kind, then a tail.
std::string Run(int count, char digit, const std::string &tail = "") { return std::string(count, digit) + tail; }

// In a row, bits is value written as 32 digits in two's complement, so the two fields must agree.
// For -5 that is 29 ones followed by 011.
struct IntCase {
  std::string text;
  unsigned base;
  int32_t value;
  std::string bits;
};

const std::vector<IntCase> &IntCases() {
  // Reading stops at the first character that is no digit of the base: "102" in base 2 gives 2. A
  // value out of range is held at the nearer limit, so "80000000" in base 16 gives INT32_MAX and
  // not a negative number. Base 0 goes by the prefix ("017" is 15), and base 1 gives 0. Bases
  // above 36 still count with their own weight: "FF" in base 99 is 15 * 99 + 15 = 1500.
  static const std::vector<IntCase> cases = {
      {"10", 10, 10, Run(28, '0', "1010")},
      {"1_000", 10, 1000, Run(22, '0', "1111101000")},
      {"0", 10, 0, Run(32, '0')},
      {"", 10, 0, Run(32, '0')},
      {"_", 10, 0, Run(32, '0')},
      {"1E3", 10, 1, Run(31, '0', "1")},
      {"4294967296", 10, INT32_MAX, Run(1, '0', Run(31, '1'))},
      {"2147483648", 10, INT32_MAX, Run(1, '0', Run(31, '1'))},
      {" 12", 10, 12, Run(28, '0', "1100")},
      {"-5", 10, -5, Run(29, '1', "011")},
      {"-2147483649", 10, INT32_MIN, Run(1, '1', Run(31, '0'))},
      {"A", 10, 0, Run(32, '0')},
      {"FF", 16, 255, Run(24, '0', Run(8, '1'))},
      {"ff", 16, 255, Run(24, '0', Run(8, '1'))},
      {"ff_ff", 16, 65535, Run(16, '0', Run(16, '1'))},
      {"7FFFFFFF", 16, INT32_MAX, Run(1, '0', Run(31, '1'))},
      {"80000000", 16, INT32_MAX, Run(1, '0', Run(31, '1'))},
      {"FFFFFFFF", 16, INT32_MAX, Run(1, '0', Run(31, '1'))},
      {"0x1F", 16, 31, Run(27, '0', "11111")},
      {"1010", 2, 10, Run(28, '0', "1010")},
      {"102", 2, 2, Run(30, '0', "10")},
      {"777", 8, 511, Run(23, '0', Run(9, '1'))},
      {"99", 8, 0, Run(32, '0')},
      {"17", 0, 17, Run(27, '0', "10001")},
      {"017", 0, 15, Run(28, '0', "1111")},
      {"0F", 0, 0, Run(32, '0')},
      {"0", 1, 0, Run(32, '0')},
      {"1", 1, 0, Run(32, '0')},
      {"9", 99, 9, Run(28, '0', "1001")},
      {"FF", 99, 1500, Run(21, '0', "10111011100")},
      // Underscores go before any rule looks at the text, the prefix included.
      {"0_x1F", 16, 31, Run(27, '0', "11111")},
      {"_0X1f_", 0, 31, Run(27, '0', "11111")},
      {"0x", 16, 0, Run(32, '0')},
      {"\t\n\v\f\r -7", 10, -7, Run(29, '1', "001")},
      {"+5", 10, 5, Run(29, '0', "101")},
      {"- 5", 10, 0, Run(32, '0')},
      {"-2147483648", 10, INT32_MIN, Run(1, '1', Run(31, '0'))},
      {"-0", 10, 0, Run(32, '0')},
      {"\xA0"
       "5",
       10, 0, Run(32, '0')},
      {"5\xB5", 36, 5, Run(29, '0', "101")},
      {"z", 36, 35, Run(26, '0', "100011")},
      {"z", 35, 0, Run(32, '0')},
      {"zz", 4294967295u, INT32_MAX, Run(1, '0', Run(31, '1'))},
  };
  return cases;
}

TEST(Konwert, IntegerTextsGiveTheirValueAndThirtyTwoDigits) {
  for (const IntCase &c : IntCases()) {
    SCOPED_TRACE("text \"" + c.text + "\" base " + std::to_string(c.base));
    const std::string input = c.text;
    // No row expects 12345, so a call that returned 0 without storing a result would fail the
    // comparison.
    int32_t value = 12345;
    EXPECT_EQ(anytoint(input.c_str(), c.base, &value), 0);
    EXPECT_EQ(value, c.value);
    Block first = Own(anytobin(input.c_str(), c.base));
    Block second = Own(anytobin(input.c_str(), c.base));
    ASSERT_EQ(std::strlen(first.get()), 32u);
    EXPECT_EQ(first.get(), c.bits);
    EXPECT_EQ(input, c.text);
    // Two calls, two blocks: releasing one leaves the other as it was.
    EXPECT_NE(first.get(), second.get());
    first.reset();
    EXPECT_EQ(second.get(), c.bits);
  }
}

// Reads any text the way the C library does, held to 32 bits: an
// independent account of the number rule for the bases it supports.
int32_t LibraryValue(const std::string &text, int base) {
  std::string clean;
  for (char ch : text)
    if (ch != '_') clean += ch;
  // Reading at 64 bits shows how far a value lies out of range: "4294967296" arrives whole and is
  // then held at INT32_MAX. A text beyond 64 bits comes back as LLONG_MAX or LLONG_MIN and ends at
  // the same limits.
  const long long v = std::strtoll(clean.c_str(), nullptr, base);
  return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}

std::string RandomText(std::mt19937 &rng, size_t max_len) {
  // Characters that stand here several times, such as 0, 1 and the underscore, are drawn more
  // often.
  static const char alphabet[] = "0000111789aAfFgxXzZ__ \t-+\xC8";
  // Both bounds are inclusive and sizeof counts the closing zero byte, so the last real character
  // is at sizeof alphabet - 2. One more would put zero bytes into the text, and c_str() would then
  // end early.
  std::uniform_int_distribution<size_t> len(0, max_len), pick(0, sizeof alphabet - 2);
  std::string s(len(rng), ' ');
  for (char &ch : s) ch = alphabet[pick(rng)];
  return s;
}

TEST(Konwert, IntegerTextsAgreeWithTheLibraryWhereItApplies) {
  std::mt19937 rng(20240611);
  // strtoll accepts base 0 and 2 to 36, so base 1 and bases above 36 have no library result to
  // compare with.
  const int bases[] = {0, 2, 8, 10, 16, 36};
  for (int round = 0; round < 20000; ++round) {
    const std::string text = RandomText(rng, 14);
    for (int base : bases) {
      int32_t value = 0;
      anytoint(text.c_str(), static_cast<unsigned>(base), &value);
      ASSERT_EQ(value, LibraryValue(text, base)) << "text \"" << text << "\" base " << base;
    }
  }
}

// Appended zeros must read exactly like zeros that were really written.
TEST(Konwert, PaddedTextsEqualTheBuiltText) {
  std::mt19937 rng(7);
  const unsigned bases[] = {0, 1, 2, 3, 8, 10, 16, 36, 37, 99, 4294967295u};
  std::uniform_int_distribution<unsigned> zero_count(0, 40);
  // An ASSERT that fails in here leaves just the lambda; the loops that call it go on with the
  // next combination.
  auto check = [](const std::string &text, unsigned base, unsigned zeros) {
    Block padded = Own(anytobin_padded(text.c_str(), base, zeros));
    Block built = Own(anytobin((text + std::string(zeros, '0')).c_str(), base));
    ASSERT_STREQ(padded.get(), built.get()) << "text \"" << text << "\" base " << base << " zeros " << zeros;
  };
  // The appended zeros act differently on these texts. After "7" in base 8 two zeros make 448,
  // after "-" they are the first digits, and after "1E" in base 10 they are not reached because
  // reading has stopped at the E.
  const char *const fixed[] = {"",    "_", "__", " ",  "-",  "+", " -_", "0",   "0_",   "_0x", "0x",
                               "0X_", "x", "1",  "-1", "01", "7", "1E",  "102", "\xC8", "ff",  "-_8"};
  for (const char *text : fixed)
    for (unsigned base : bases)
      for (unsigned zeros = 0; zeros <= 40; ++zeros) check(text, base, zeros);
  for (int round = 0; round < 20000; ++round) {
    const std::string text = RandomText(rng, 10);
    for (unsigned base : bases) check(text, base, zero_count(rng));
  }
}

TEST(Konwert, HugeZeroCountsAreHeldAtTheLimit) {
  struct Case {
    const char *text;
    unsigned base;
    unsigned long long zeros;
    int32_t value;
  };
  // These counts are too large to write the zeros out, so the expected value is given directly.
  // The rows with 30 and 31 zeros in base 2 lie at the edge: 1 << 30 still fits, and -1 with 31
  // zeros is exactly INT32_MIN.
  const Case cases[] = {
      {"1", 10, 2000000000ull, INT32_MAX},
      {"-1", 10, 2000000000ull, INT32_MIN},
      {"1_", 2, ULLONG_MAX, INT32_MAX},
      {"1", 2, 30, 1 << 30},
      {"-1", 2, 31, INT32_MIN},
      {"0", 10, ULLONG_MAX, 0},
      {"_", 10, ULLONG_MAX, 0},
      {"", 0, ULLONG_MAX, 0},
      {"102", 2, ULLONG_MAX, 2},
      {"1E", 10, ULLONG_MAX, 1},
      {"0", 1, ULLONG_MAX, 0},
      {"1", 1, ULLONG_MAX, 0},
      {"0x1", 0, ULLONG_MAX, INT32_MAX},
      {"1", 4294967295u, ULLONG_MAX, INT32_MAX},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\" base " + std::to_string(c.base) + " zeros " +
                 std::to_string(c.zeros));
    Block padded = Own(anytobin_padded(c.text, c.base, c.zeros));
    // The string copies the digits before the temporary block is released at the end of this
    // statement.
    const std::string expected = Own(anytobin(std::to_string(c.value).c_str(), 10)).get();
    EXPECT_EQ(padded.get(), expected);
  }
}

// The block size follows the text without its underscores, before other characters that are no
// digits drop out. "1g2" in hex gives 8 digits, but its block has 3 * 4 + 1 = 13 bytes.
struct BitCase {
  char *(*convert)(const char *);
  std::string text;
  std::string bits;
  size_t block;  // bytes the result block must have, all past the text zero
};

TEST(Konwert, BitStringsExpandDigitByDigit) {
  const BitCase cases[] = {
      {bithextobin, "A5", "10100101", 9},
      {bithextobin, "F_F", "11111111", 9},
      {bithextobin, "AB", "10101011", 9},
      {bithextobin, "ab", "10101011", 9},
      {bithextobin, "00FF", "0000000011111111", 17},
      {bithextobin, "1g2", "00010010", 13},
      {bithextobin, "XZ", "", 9},
      {bithextobin, "9aF\xC1", "100110101111", 17},
      {bitocttobin, "17", "001111", 7},
      {bitocttobin, "7_7", "111111", 7},
      {bitocttobin, "8", "", 4},
      {bitocttobin, "a7", "111", 7},
      {bitbintobin, "1010_1010", "10101010", 9},
      {bitbintobin, "1__0", "10", 3},
      {bitbintobin, "_1", "1", 2},
      {bitbintobin, "1_", "1", 2},
      {bitbintobin, "1X0Z", "10", 5},
      {bithextobin, "", "", 1},
      {bithextobin, "_", "", 1},
      {bitocttobin, "", "", 1},
      {bitocttobin, "_", "", 1},
      {bitbintobin, "", "", 1},
      {bitbintobin, "_", "", 1},
  };
  for (const BitCase &c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    const std::string input = c.text;
    Block first = Own(c.convert(input.c_str()));
    Block second = Own(c.convert(input.c_str()));
    EXPECT_EQ(first.get(), c.bits);
    EXPECT_EQ(input, c.text);
    // Under the address sanitizer this also proves the block is that long.
    for (size_t i = c.bits.size(); i < c.block; ++i) ASSERT_EQ(first.get()[i], '\0') << "byte " << i;
    EXPECT_NE(first.get(), second.get());
    first.reset();
    EXPECT_EQ(second.get(), c.bits);
  }
}

TEST(Konwert, LongBitStringsKeepEveryDigit) {
  std::string text, hex, oct, bin;
  for (int i = 0; i < 100000; ++i) {
    // Each repeat adds a digit valid in all three bases, an underscore, and an f that counts in
    // hex alone. So it adds eight digits to the hex result, three to the octal and one to the
    // binary.
    text += "1_f";
    hex += "00011111";
    oct += "001";
    bin += "1";
  }
  EXPECT_EQ(Own(bithextobin(text.c_str())).get(), hex);
  EXPECT_EQ(Own(bitocttobin(text.c_str())).get(), oct);
  EXPECT_EQ(Own(bitbintobin(text.c_str())).get(), bin);
}

// No caller can use a missing result: running out of memory throws, and
// the run reports it.
TEST(Konwert, RunningOutOfMemoryThrows) {
  char *(*const bit_ops[])(const char *) = {bithextobin, bitocttobin, bitbintobin};
  alloc_fail_countdown = 0;
  // The free around the call releases the block should the call return one instead of throwing.
  EXPECT_THROW(free(anytobin("1", 10)), std::bad_alloc);
  alloc_fail_countdown = 0;
  EXPECT_THROW(free(anytobin_padded("1", 10, 3)), std::bad_alloc);
  for (auto op : bit_ops) {
    alloc_fail_countdown = 0;
    EXPECT_THROW(free(op("1")), std::bad_alloc);
  }
  // The countdown is global and outlives this test, so leaving it at 0 could make an allocation of
  // a later test fail.
  alloc_fail_countdown = -1;
}

}  // namespace
