// Independent models of what the program computes, written from its rules
// and not from its code: the integer number rule, the bit-string expansion,
// the constant records, the lexeme registry with its two table files, and the
// translate-off filter.  The fuzz targets compare the program against them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The number rule of the integer conversion (strtol with a 32-bit long) on
// `text` after its underscores are dropped, in `base` taken as given.
int32_t RefNumber(std::string_view text, unsigned base);
// The same for `text` followed by `zeros` '0' characters.
int32_t RefNumberPadded(std::string_view text, unsigned base, unsigned long long zeros);
// 32 binary digits of the value's two's-complement pattern.
std::string RefBinary32(int32_t value);
// Bit-string expansion: each digit of the base (2^width) becomes `width`
// binary digits; every other character adds nothing.
std::string RefExpand(std::string_view text, unsigned width);

// What a new lexeme of a kind writes into the constant file.
struct ConstantModel {
  bool record = false;       // kinds 1 to 10 write a record
  int typenumber = 0;        // field 3
  bool value_known = false;  // false where the rules leave the value open
  std::string value;         // field 9
};
// `id` is the text as the registry receives it (no NUL inside).
ConstantModel ModelConstant(std::string_view id, int kind);
// A record line without its LF.
std::string RecordLine(int32_t lexnumber, std::string_view id, int typenumber, std::string_view value);

// A record line (without LF) taken apart when its id text is not known: some
// TAB must begin "\tTYPE\t5\t0\tLEN\t0\tLEN-1\t" after which exactly LEN bytes
// follow.  Every such split is tried; true when one fits.
struct RecordFields {
  long long lexnumber, typenumber, length, length_minus_one;
  std::string_view id, value;
};
bool SplitRecord(std::string_view line, std::vector<RecordFields> *fits);

// One record the constant file is to hold.
struct ExpectedRecord {
  int32_t lexnumber;
  std::string id;
  int typenumber;
  bool value_known;
  std::string value;
};

// The lexeme registry: the list, its counter, and the identifier-file text
// and constant-file records that registrations write.
class RegistryModel {
 public:
  explicit RegistryModel(int32_t counter = 0) : counter_(counter) {}
  int32_t Identifier(std::string_view id) { return Register(id, false, nullptr); }
  int32_t Extended(std::string_view id) { return Register(id, true, nullptr); }
  int32_t Constant(std::string_view id, int kind);
  // The 36 predefined names, in their order.
  void Predefine();
  void SetCounter(int32_t counter) { counter_ = counter; }
  int32_t counter() const { return counter_; }
  const std::string &idfile() const { return idfile_; }
  const std::vector<ExpectedRecord> &records() const { return records_; }
  // Whether the last registration appended a new entry.
  bool last_appended() const { return last_appended_; }

 private:
  int32_t Register(std::string_view id, bool exact, bool *appended);
  int32_t counter_;
  std::unordered_map<std::string, int32_t> folded_;  // folded text -> val of its newest entry
  std::unordered_map<std::string, int32_t> exact_;   // text -> val of its newest entry
  std::string idfile_;
  std::vector<ExpectedRecord> records_;
  bool last_appended_ = false;
};

// Compares a constant file's text (LF line ends) with the records the model
// expects; where the rules leave a value open only the record's shape and its
// other fields are compared.  `what` names the file in failure messages.
void CheckConstantFile(std::string_view actual, const std::vector<ExpectedRecord> &records, const char *what);

// The translate-off filter over a raw token stream as read (no CR).
std::string FilterModel(std::string_view in);
// True when `out` is `in` with some of its pieces (16383-byte line reads)
// left out.
bool IsPieceSubsequence(std::string_view out, std::string_view in, size_t cap);

// Wrapping 32-bit addition, as the registry's counter and numbers do.
inline int32_t Wrap(int64_t a, int64_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a + b)); }

// A read of a decimal integer the way "%d" reads it: white space, one sign,
// digits; a value beyond the int range is held at the nearest limit.  False
// when no digit stands there.  `rest` (if given) receives what follows.
bool ScanDecimal(std::string_view s, int32_t *value, size_t *end = nullptr);
