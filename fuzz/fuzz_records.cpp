// VHDL_Constant for every kind code on texts shaped like the scanner's
// literals, on arbitrary texts, and on earlier texts again in another letter
// case, with the identifier file and the constant file in memory.
//
// Each input is a run of registrations on a fresh list, or on one that holds
// the predefined lexemes, whose counter starts at 0 or at one of a few bases.  Properties of every call:
//  - the lexem number equals the registry model's;
//  - a new lexeme writes exactly one identifier-file line, "N\tTEXT\n" with
//    the raised counter; a lexeme already in the list (letter case
//    disregarded) writes nothing to either file;
//  - a new lexeme of kinds 1 to 10 writes exactly one constant record: nine
//    TAB-separated fields, field 1 its number, field 2 its text, field 3 its
//    kind's type number, fields 4, 5, 7 the digits 5, 0, 0, field 6 the
//    length of field 9 and field 8 that length minus 1.  Texts may hold TABs
//    (and, arbitrary ones, LFs), so the fields are found by trying every TAB
//    after field 1 as the end of field 2.  Where the rules fix the value,
//    the record equals the model's byte for byte;
//  - kind 0 and codes outside 1 to 10 write no record.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "common/models.h"
#include "common/support.h"
#include "registry/lexutils.h"

namespace {

std::string Run(FuzzedDataProvider &fdp, std::string_view alphabet, size_t min, size_t max) {
  size_t n = fdp.ConsumeIntegralInRange<size_t>(min, max);
  std::string s;
  for (size_t i = 0; i < n; ++i) s += alphabet[fdp.ConsumeIntegral<uint8_t>() % alphabet.size()];
  return s;
}

constexpr std::string_view kDec = "0123456789_";
constexpr std::string_view kHex = "0123456789abcdefABCDEF_";
constexpr std::string_view kName = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";

std::string Exponent(FuzzedDataProvider &fdp, bool minus) {
  if (!fdp.ConsumeBool()) return "";
  std::string e = fdp.ConsumeBool() ? "e" : "E";
  int sign = fdp.ConsumeIntegralInRange(0, 2);
  if (sign == 1) e += '+';
  if (sign == 2 && minus) e += '-';
  return e + Run(fdp, kDec, 1, fdp.ConsumeBool() ? 3 : 14);
}

std::string Base(FuzzedDataProvider &fdp) {
  static const char *const bases[] = {"2", "8", "10", "16", "1_6", "0", "1", "36", "37", "_", "99999999999", "016"};
  if (fdp.ConsumeBool()) return bases[fdp.ConsumeIntegral<uint8_t>() % 12];
  return Run(fdp, kDec, 1, 4);
}

std::string RandomCase(FuzzedDataProvider &fdp, std::string s) {
  for (char &c : s)
    if (IsLetter(c) && fdp.ConsumeBool()) c ^= 0x20;
  return s;
}

// A text of the form the scanner hands over with the kind code.
std::string Shaped(FuzzedDataProvider &fdp, int kind) {
  switch (kind) {
    case 0: {
      if (fdp.ConsumeBool()) return Run(fdp, kDec, 1, 8) + "." + Run(fdp, kDec, 0, 8) + Exponent(fdp, true);
      return Base(fdp) + "#" + Run(fdp, kHex, 1, 8) + "." + Run(fdp, kHex, 0, 8) + "#" + Exponent(fdp, false);
    }
    case 1: return Run(fdp, kDec, 1, fdp.ConsumeBool() ? 4 : 24) + Exponent(fdp, false);
    case 2: return Base(fdp) + "#" + Run(fdp, kHex, 1, fdp.ConsumeBool() ? 4 : 20) + "#" + Exponent(fdp, false);
    case 3: return std::string(fdp.ConsumeBool() ? "b" : "B") + "\"" + Run(fdp, "01_", 1, 40) + "\"";
    case 4: return std::string(fdp.ConsumeBool() ? "o" : "O") + "\"" + Run(fdp, "01234567_", 1, 30) + "\"";
    case 5: return std::string(fdp.ConsumeBool() ? "x" : "X") + "\"" + Run(fdp, kHex, 1, 30) + "\"";
    case 6: {
      uint8_t g = fdp.ConsumeIntegral<uint8_t>();
      if (g < 0x20 || g == 0x7f) g = static_cast<uint8_t>(g + 0x40);
      return std::string("'") + static_cast<char>(g) + "'";
    }
    case 7: return "'" + Run(fdp, kName, 1, 12);
    case 8: {
      // Any byte but LF, NUL and the quotation mark, or a doubled quote.
      std::string s = "\"";
      size_t n = fdp.ConsumeIntegralInRange<size_t>(0, 40);
      for (size_t i = 0; i < n; ++i) {
        uint8_t b = fdp.ConsumeIntegral<uint8_t>();
        if (b == '"')
          s += "\"\"";
        else if (b != '\n' && b != 0)
          s += static_cast<char>(b);
      }
      return s + "\"";
    }
    case 9: {
      std::string w = fdp.ConsumeBool() ? "true" : "false";
      return RandomCase(fdp, w);
    }
    default: return Run(fdp, kName, 1, 16);
  }
}

int PickKind(uint8_t code) {
  static const int odd[] = {-1, 11, 42, 1000, INT_MIN};
  int k = code % 16;
  return k <= 10 ? k : odd[k - 11];
}

void CheckCall(RegistryModel &model, const std::string &text, int kind, MemOut &ids, MemOut &consts) {
  const size_t ids_before = ids.View().size(), consts_before = consts.View().size();
  const int32_t want = model.Constant(text, kind);
  const bool appended = model.last_appended();
  const int got = VHDL_Constant(text.c_str(), kind);
  FUZZ_CHECK(got == want, "VHDL_Constant(%s, %d) = %d, expected %d", Show(text).c_str(), kind, got, want);

  std::string_view id_lines = ids.View().substr(ids_before);
  std::string_view records = consts.View().substr(consts_before);
  if (!appended) {
    FUZZ_CHECK(id_lines.empty() && records.empty(), "VHDL_Constant(%s, %d) found its lexeme but wrote %s and %s",
               Show(text).c_str(), kind, Show(id_lines).c_str(), Show(records).c_str());
    return;
  }
  std::string id_line = Decimal(model.counter()) + "\t" + text + "\n";
  FUZZ_CHECK(id_lines == id_line, "VHDL_Constant(%s, %d) wrote the identifier-file text %s, expected %s",
             Show(text).c_str(), kind, Show(id_lines).c_str(), Show(id_line).c_str());

  ConstantModel m = ModelConstant(text, kind);
  if (!m.record) {
    FUZZ_CHECK(records.empty(), "VHDL_Constant(%s, %d) wrote a record: %s", Show(text).c_str(), kind,
               Show(records).c_str());
    return;
  }
  FUZZ_CHECK(!records.empty() && records.back() == '\n', "VHDL_Constant(%s, %d) wrote %s, not one record",
             Show(text).c_str(), kind, Show(records).c_str());
  std::string_view line = records.substr(0, records.size() - 1);
  std::vector<RecordFields> fits;
  FUZZ_CHECK(SplitRecord(line, &fits), "the record %s is not 9 fields of the record shape", Show(line).c_str());
  bool matches = false;
  for (const RecordFields &f : fits) matches |= f.lexnumber == want && f.id == text && f.typenumber == m.typenumber;
  FUZZ_CHECK(matches, "the record %s does not hold number %d, text %s and type %d", Show(line).c_str(), want,
             Show(text).c_str(), m.typenumber);
  if (m.value_known) {
    std::string expected = RecordLine(want, text, m.typenumber, m.value);
    FUZZ_CHECK(line == expected, "the record of %s (kind %d) is %s, expected %s", Show(text).c_str(), kind,
               Show(line).c_str(), Show(expected).c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  static const int32_t counters[] = {0, 0, 0, 30, 0, 36, 1000, INT32_MAX - 2};
  const uint8_t start = fdp.ConsumeIntegral<uint8_t>();
  const int32_t counter = counters[start % 8];
  MemOut ids, consts;
  idfile = ids.text();
  consfile = consts.text();
  RegistryModel model(0);
  ResetRegistry(0);
  if (start & 8) {
    // The predefined lexemes first, then a base as the last-number file
    // gives it: 0 appends the next text without a search, 30 reuses
    // numbers of predefined entries.
    InsertPredefinedIds();
    InsertPredefinedAttributes();
    InsertPredefinedConstants();
    InsertPredefinedEdgeFuctions();
    model.Predefine();
    CheckSameText(ids.View(), model.idfile(), "the predefined identifier-file lines");
    CheckConstantFile(consts.View(), model.records(), "the predefined constant records");
  }
  run_lexemes.max_id_number = counter;
  model.SetCounter(counter);

  std::vector<std::string> texts;
  for (int calls = 0; calls < 48 && fdp.remaining_bytes() > 0; ++calls) {
    const uint8_t op = fdp.ConsumeIntegral<uint8_t>();
    const int kind = PickKind(op);
    const int how = op >> 4;
    std::string text;
    if (how >= 13 && !texts.empty()) {  // an earlier text, in some letter case
      text = RandomCase(fdp, texts[fdp.ConsumeIntegralInRange<size_t>(0, texts.size() - 1)]);
    } else if (how >= 10) {  // arbitrary bytes
      text = std::string(CText(fdp.ConsumeRandomLengthString(48)));
    } else {
      text = Shaped(fdp, kind >= 0 && kind <= 10 ? kind : op % 11);
    }
    texts.push_back(text);
    CheckCall(model, text, kind, ids, consts);
  }
  idfile = consfile = nullptr;
  return 0;
}
