// The lexeme registry: fixed symbol tables, the lexeme list and its index,
// numbering with the identifier file, constant records, the predefined
// lexemes and the last-number file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <new>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/alloc.h"
#include "platform/textio.h"
#include "registry/lexeme_cache.h"
#include "registry/lexutils.h"
#include "registry/numbering.h"
#include "registry/stack.h"
#include "tests/test_support.h"

namespace {

using Block = std::unique_ptr<char, decltype(&free)>;
// Also takes a null pointer, which some operations below return for "no result": unique_ptr calls
// free just for a pointer that is not null.
Block Own(char *p) { return Block(p, &free); }

// Integer binary digit texts are written in the tables the way one reads
// them: a run of one digit, then a tail.
std::string Digits(size_t count, char digit, const std::string &tail = "") { return std::string(count, digit) + tail; }

// Lists are never released by the program; the tests release theirs so that
// leak checking stays quiet.
void FreeChain(stack_id top) {
  while (top) {
    // The link has to be read before the record that holds it is released. The text is a block of
    // its own and is released separately.
    stack_id prev = top->prev;
    free(top->str);
    free(top);
    top = prev;
  }
}

// ---------------------------------------------------------------------------
// Fixed tables

TEST(LexemeTables, ReservedWordsByPositionInAnyCase) {
  for (int i = 0; i < 97; ++i) {
    // The three spellings of a word must all give its position plus 1. In mixed, the letters at
    // even positions are capitals, as in "EnTiTy".
    std::string lower = kReservedWords[i], upper = lower, mixed = lower;
    for (size_t k = 0; k < lower.size(); ++k) {
      upper[k] = static_cast<char>(toupper(lower[k]));
      if (k % 2 == 0) mixed[k] = upper[k];
    }
    EXPECT_EQ(VHDL_ReservedWord(lower.c_str()), i + 1) << lower;
    EXPECT_EQ(VHDL_ReservedWord(upper.c_str()), i + 1) << upper;
    EXPECT_EQ(VHDL_ReservedWord(mixed.c_str()), i + 1) << mixed;
    // The scanner's shortcut for words its keyword rules matched.
    for (const std::string &w : {lower, upper, mixed}) EXPECT_EQ(KeywordNumber(w.data(), w.size()), i + 1) << w;
  }

  // The loop above takes its words from the table itself, so it would still pass if two words
  // changed places. These fixed numbers pin the order, including "signal" before "shared", which
  // is not alphabetical.
  struct {
    const char *text;
    int number;
  } cases[] = {
      {"signal", 76},
      {"shared", 77},
      {"ENTITY", 25},
      {"Entity", 25},
      {"of", 53},
      {"Xor", 97},
      // Only the whole text counts.
      {"entit", -1},
      {"entityx", -1},
      {"entity ", -1},
      {" entity", -1},
      {"", -1},
      {"a", -1},
      {"xo", -1},
      {"integer", -1},
      {"\xC9NTITY", -1},
  };
  for (const auto &c : cases) EXPECT_EQ(VHDL_ReservedWord(c.text), c.number) << c.text;
}

TEST(LexemeTables, SpecialCharactersByFirstByte) {
  // The position in this string gives the number: the first symbol is 101 and the last, "~", is
  // 101 + 31 = 132.
  const char symbols[] = "\"#&'()*+,-./:;<=>_|!$%?@[\\]^`{}~";
  // The loop below indexes 32 symbols, so the length is settled before it reads them.
  ASSERT_EQ(strlen(symbols), 32u);
  for (int k = 0; k < 32; ++k) {
    char key[2] = {symbols[k], 0};
    EXPECT_EQ(VHDL_SpecialCharacters(key), 101 + k) << key;
  }

  // Just the first byte counts, so "(x" gives the number of "(" and "=>" that of "=". The empty
  // text has a zero as its first byte and gets 133, the number after "~".
  struct {
    const char *key;
    int number;
  } cases[] = {
      {"&", 103},  {"|", 119},  {"'", 104}, {"~", 132}, {"", 133},  // the first of the zero slots
      {"(x", 105}, {"=>", 116}, {"a", -1},  {"0", -1},  {" ", -1}, {"\t", -1}, {"\x7f", -1}, {"\x80", -1}, {"\xff", -1},
  };
  for (const auto &c : cases) EXPECT_EQ(VHDL_SpecialCharacters(c.key), c.number) << c.key;
}

TEST(LexemeTables, DoubleCharSymbolsExactly) {
  // Unlike the single symbols, these must match as a whole: "=>x" and "=" both give -1, and so
  // does "><", with the characters of "<>" turned round.
  struct {
    const char *symbol;
    int number;
  } cases[] = {
      {"=>", 166}, {"**", 167}, {":=", 168}, {"/=", 169}, {">=", 170}, {"<=", 171}, {"<>", 172},
      {"=", -1},   {"=>x", -1}, {"", -1},    {"><", -1},  {"=<", -1},  {"*", -1},   {"--", -1},
  };
  for (const auto &c : cases) EXPECT_EQ(VHDL_DoubleCharSymbols(c.symbol), c.number) << c.symbol;
}

// ---------------------------------------------------------------------------
// The lexeme list

// The plain search the list must agree with: newest first, ASCII letters
// folded in mode 0 only.
bool SameText(const std::string &a, const std::string &b, int ignore) {
  // Whatever its name suggests, a nonzero ignore asks for an exact comparison; 0 is the mode that
  // disregards case.
  if (ignore != 0) return a == b;
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Taking the byte as unsigned keeps values from 128 on out of the range A to Z, so they
    // compare as they are. 'B' (66) becomes 98, the code of 'b'.
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

struct Entry {
  int val;
  std::string str;
};

// `model` holds the list oldest first, as the walk along prev sees it backwards.
int WalkFind(const std::vector<Entry> &model, int *val, const std::string &str, int ignore) {
  // Two kinds of miss must be told apart: an empty list returns 3 and leaves *val as it was, while
  // a miss on a list with entries returns 3 and sets *val to 0.
  if (model.empty()) return 3;
  *val = 0;
  // Going from the back visits the newest entry first, so of several equal texts the one pushed
  // last wins.
  for (auto it = model.rbegin(); it != model.rend(); ++it)
    if (SameText(it->str, str, ignore)) {
      *val = it->val;
      return 0;
    }
  return 3;
}

TEST(LexemeList, EmptyListFindsNothingAndLeavesTheResultAlone) {
  stack_id list = nullptr;
  for (int ignore : {0, 1}) {
    // A value no search would give, set once for both searches, shows that neither the ordinary
    // text nor the empty one writes a result while the list is empty.
    int val = 4711;
    EXPECT_EQ(stack_find(&list, &val, "x", ignore), 3);
    EXPECT_EQ(val, 4711);
    EXPECT_EQ(stack_find(&list, &val, "", ignore), 3);
    EXPECT_EQ(val, 4711);
  }
}

TEST(LexemeList, PushKeepsItsOwnCopyOnTop) {
  stack_id list = nullptr;
  char text[] = "alpha";
  ASSERT_EQ(stack_push(&list, 7, text), 0);
  stack_id first = list;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->val, 7);
  EXPECT_EQ(first->prev, nullptr);
  EXPECT_NE(first->str, text);
  text[0] = 'X';  // the caller's buffer is reused, as the scanner's is
  EXPECT_STREQ(first->str, "alpha");
  int val = -1;
  EXPECT_EQ(stack_find(&list, &val, "alpha", 1), 0);
  EXPECT_EQ(val, 7);
  // A search for the changed buffer's text must fail too: neither the record nor what the search
  // uses may still refer to the caller's buffer.
  EXPECT_EQ(stack_find(&list, &val, "Xlpha", 0), 3);

  ASSERT_EQ(stack_push(&list, -3, "beta"), 0);
  EXPECT_EQ(list->prev, first);
  EXPECT_EQ(list->val, -3);
  FreeChain(list);
}

TEST(LexemeList, FindsTheNewestEqualEntry) {
  stack_id list = nullptr;
  // The values do not rise in push order. "alpha" with 5 comes after "ALPHA" with 30, so a search
  // that chose the largest value instead of the newest entry would give 30 and fail.
  const Entry pushed[] = {{10, "Alpha"}, {20, "beta"}, {30, "ALPHA"},   {40, "\xC4x"},  {50, "Beta"},
                          {60, ""},      {5, "alpha"}, {70, "\\Bus\\"}, {80, "\\bus\\"}};
  for (const auto &e : pushed) ASSERT_EQ(stack_push(&list, e.val, e.str.c_str()), 0);

  // Mode 0 folds case, and the rows with 1, 2 and -1 show that other values compare exactly. So
  // "bEta" in mode 2 misses, although "beta" and "Beta" are both in the list.
  struct {
    const char *text;
    int ignore;
    int rc, val;
  } cases[] = {
      {"alpha", 0, 0, 5},
      {"ALPHA", 0, 0, 5},
      {"Alpha", 1, 0, 10},
      {"ALPHA", 1, 0, 30},
      {"alpha", 1, 0, 5},
      {"aLPHA", 1, 3, 0},
      {"BETA", 0, 0, 50},
      {"beta", 1, 0, 20},
      {"bEta", 2, 3, 0},
      {"beta", -1, 0, 20},
      {"", 0, 0, 60},
      {"", 1, 0, 60},
      {"\\BUS\\", 0, 0, 80},
      {"\\Bus\\", 1, 0, 70},
      {"\\BUS\\", 1, 3, 0},
      // Bytes from 128 on are never folded, only the ASCII letters around them.
      {"\xC4X", 0, 0, 40},
      {"\xE4x", 0, 3, 0},
      {"\xE4X", 0, 3, 0},
      {"\xC4x", 1, 0, 40},
      {"alph", 0, 3, 0},
      {"alphaa", 0, 3, 0},
      {"gamma", 0, 3, 0},
      {" alpha", 0, 3, 0},
  };
  for (const auto &c : cases) {
    int val = 999;  // a miss on a list that is not empty leaves 0
    EXPECT_EQ(stack_find(&list, &val, c.text, c.ignore), c.rc) << c.text << " mode " << c.ignore;
    EXPECT_EQ(val, c.val) << c.text << " mode " << c.ignore;
  }
  FreeChain(list);
}

TEST(LexemeList, FailedRecordAllocationChangesNothing) {
  stack_id list = nullptr;
  ASSERT_EQ(stack_push(&list, 1, "kept"), 0);
  stack_id top = list;
  int val = 0;
  ASSERT_EQ(stack_find(&list, &val, "kept", 0), 0);  // the search structures exist now

  // The failure is set just before the push, so it meets the first allocation that the push makes.
  alloc_fail_countdown = 0;
  EXPECT_EQ(stack_push(&list, 2, "lost"), 1);
  alloc_fail_countdown = -1;
  // The head must still be the old record, and the search must not know the lost text. A push that
  // entered the text in its search structures before it had the record would fail the second
  // check.
  EXPECT_EQ(list, top);
  EXPECT_EQ(stack_find(&list, &val, "lost", 0), 3);
  EXPECT_EQ(stack_find(&list, &val, "KEPT", 0), 0);
  EXPECT_EQ(val, 1);

  // Pushing the same text again has to work as if the failed attempt had not happened, and a
  // search then finds the new value.
  ASSERT_EQ(stack_push(&list, 3, "lost"), 0);
  EXPECT_EQ(stack_find(&list, &val, "lost", 1), 0);
  EXPECT_EQ(val, 3);
  FreeChain(list);
}

TEST(LexemeList, HeadMovedByTheCallerIsFollowed) {
  stack_id list = nullptr;
  ASSERT_EQ(stack_push(&list, 0, "x"), 0);
  ASSERT_EQ(stack_push(&list, 1, "y"), 0);
  ASSERT_EQ(stack_push(&list, 2, "X"), 0);
  // Keeps hold of the first chain, since the head variable is about to be moved and these records
  // still have to be released at the end.
  stack_id newest = list;
  int val = -1;
  // Searching in both modes before the head moves makes the list answer from its full state first.
  // A search that kept that state afterwards would go on finding "X" with value 2.
  ASSERT_EQ(stack_find(&list, &val, "x", 0), 0);
  ASSERT_EQ(val, 2);
  ASSERT_EQ(stack_find(&list, &val, "X", 1), 0);
  ASSERT_EQ(val, 2);

  // With the head on "y" the chain is "y", "x". The folded search must go back to the older "x"
  // with value 0, and the exact search for "X" must miss.
  list = newest->prev;  // back to "y": "X" is no longer part of the list
  EXPECT_EQ(stack_find(&list, &val, "x", 0), 0);
  EXPECT_EQ(val, 0);
  EXPECT_EQ(stack_find(&list, &val, "X", 1), 3);
  EXPECT_EQ(val, 0);

  ASSERT_EQ(stack_push(&list, 9, "x"), 0);
  EXPECT_EQ(list->prev, newest->prev);
  EXPECT_EQ(stack_find(&list, &val, "X", 0), 0);
  EXPECT_EQ(val, 9);
  EXPECT_EQ(stack_find(&list, &val, "X", 1), 3);

  // Remembers the record with value 9, which the head no longer reaches once it is set to null.
  stack_id second = list;
  list = nullptr;  // a fresh start on the same head variable
  EXPECT_EQ(stack_find(&list, &val, "y", 0), 3);
  ASSERT_EQ(stack_push(&list, 4, "Y"), 0);
  EXPECT_EQ(list->prev, nullptr);
  EXPECT_EQ(stack_find(&list, &val, "y", 0), 0);
  EXPECT_EQ(val, 4);
  EXPECT_EQ(stack_find(&list, &val, "x", 0), 3);

  FreeChain(list);
  // This record is released alone. Its prev leads to "y", which the chain from newest also
  // contains, so following it here would release "y" and "x" twice.
  free(second->str);
  free(second);
  FreeChain(newest);
}

// Random pushes and searches on several lists at once must give exactly what
// the plain walk gives, while the lists grow, restart, are cut back and are
// pointed at records of other lists.
TEST(LexemeList, AgreesWithThePlainWalk) {
  constexpr int kLists = 4;
  for (unsigned seed : {1u, 2u, 3u, 20240611u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    // Gives a number from 0 to n - 1. n must be above 0, since it is the divisor of the remainder;
    // this is why the callers below check for an empty list or vector first.
    auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const std::vector<std::string> odd_texts = {"",    "\xC4",    "\xE4",    "\xC4ra", "\xE4ra", "\xC4RA",
                                                "a_B", "\\Bus\\", "\\bus\\", "count",  "z\xFF"};
    // Makes texts that often meet again. About one in six comes from the odd ones; the rest are
    // "n" with a number, mostly below 120 and at times up to 399, a third of them with "ab" added.
    auto text = [&] {
      std::string s = below(6) == 0 ? odd_texts[below(static_cast<int>(odd_texts.size()))]
                                    : "n" + std::to_string(below(below(4) == 0 ? 400 : 120)) + (below(3) ? "" : "ab");
      // Flips the case of about half the ASCII letters by changing bit 0x20, as between 'a' (97)
      // and 'A' (65). The test for 0x80 leaves higher bytes alone even if isalpha accepts them.
      for (char &c : s)
        if (isalpha(static_cast<unsigned char>(c)) && !(c & 0x80) && below(2)) c = static_cast<char>(c ^ 0x20);
      return s;
    };

    // The heads and models run side by side: each step does the same to heads[l] and models[l], so
    // that both describe one list.
    stack_id heads[kLists] = {};
    std::vector<Entry> models[kLists];
    std::vector<stack_id> all;  // every record ever pushed, for the release at the end
    int finds = 0, hits = 0;
    for (int step = 0; step < 6000; ++step) {
      int l = below(kLists);
      // Of 1000 values, 450 push, 543 search, 2 cut the list back, 3 point the head elsewhere and
      // 2 empty the list. The head is moved rarely, so that lists can grow long in between.
      int op = below(1000);
      if (op < 450) {
        std::string s = text();
        int val = below(3000) - 500;
        // Kept to check that the new record links to the head as it was, also right after the head
        // was moved or emptied.
        stack_id old = heads[l];
        ASSERT_EQ(stack_push(&heads[l], val, s.c_str()), 0);
        ASSERT_EQ(heads[l]->prev, old);
        ASSERT_EQ(heads[l]->val, val);
        ASSERT_EQ(heads[l]->str, s);
        all.push_back(heads[l]);
        models[l].push_back({val, s});
      } else if (op < 993) {
        std::string s = text();
        // Three quarters of the searches fold case; the others use 1, 2 or 3, which must all
        // behave as the exact mode.
        int ignore = below(4) == 0 ? 1 + below(3) : 0;
        // Both results start with the same value. On an empty list neither search writes one, and
        // the comparison below must still hold.
        int got = 12345, want = 12345;
        int rc = stack_find(&heads[l], &got, s.c_str(), ignore);
        int expected_rc = WalkFind(models[l], &want, s, ignore);
        ASSERT_EQ(rc, expected_rc) << "step " << step << " list " << l << " text " << s << " mode " << ignore;
        ASSERT_EQ(got, want) << "step " << step << " list " << l << " text " << s << " mode " << ignore;
        ++finds;
        hits += rc == 0;
      } else if (op < 995) {
        // The caller cuts the list back to an older entry.
        if (models[l].empty()) continue;
        // depth is at most the size minus 1, so the walk along prev ends on a record and the list
        // keeps at least one entry.
        int depth = below(static_cast<int>(models[l].size()));
        stack_id e = heads[l];
        for (int d = 0; d < depth; ++d) e = e->prev;
        heads[l] = e;
        // The model is oldest first, so the newest entries, which the cut removes, are at its end.
        // With 10 entries and depth 3, the first 7 stay.
        models[l].resize(models[l].size() - static_cast<size_t>(depth));
      } else if (op < 998) {
        // The caller points the head at any record pushed so far, on this
        // list or another: the list is then that record's chain.
        if (all.empty()) continue;
        heads[l] = all[static_cast<size_t>(below(static_cast<int>(all.size())))];
        models[l].clear();
        // The walk gives the newest record first; the reversal afterwards restores the
        // oldest-first order that the model needs.
        for (stack_id e = heads[l]; e; e = e->prev) models[l].push_back({e->val, e->str});
        std::reverse(models[l].begin(), models[l].end());
      } else {
        heads[l] = nullptr;
        models[l].clear();
      }
    }
    // The searches must have hit and missed often enough to mean something.
    EXPECT_GT(hits, finds / 5);
    EXPECT_LT(hits, finds * 4 / 5);
    for (int l = 0; l < kLists; ++l) {
      // Compares chain and model from the newest entry down. The check for n above 0 stops a chain
      // longer than the model before n would wrap below zero, and the final check for 0 finds a
      // chain that is too short.
      size_t n = models[l].size();
      for (stack_id e = heads[l]; e; e = e->prev) {
        ASSERT_GT(n, 0u);
        --n;
        EXPECT_EQ(e->val, models[l][n].val);
        EXPECT_EQ(e->str, models[l][n].str);
      }
      EXPECT_EQ(n, 0u);
    }
    // Lists may share records after a head was pointed at another chain, and some records are on
    // no list any more. Releasing through all frees each record once; going through the heads
    // would free shared ones twice and miss others.
    for (stack_id e : all) {
      free(e->str);
      free(e);
    }
  }
}

// ---------------------------------------------------------------------------
// Numbering, the identifier file and the constant file

// Each test starts with an empty list, the counter at 0 and both tables in
// memory (plain LF line ends).
class Registry : public testing::Test {
 protected:
  void SetUp() override { Open(); }
  void TearDown() override { Close(); }

  void Open() {
    id_mem_ = open_memstream(&id_buf_, &id_size_);
    cons_mem_ = open_memstream(&cons_buf_, &cons_size_);
    ASSERT_TRUE(id_mem_ && cons_mem_);
    idfile = StdioStream(id_mem_);
    consfile = StdioStream(cons_mem_);
    ASSERT_TRUE(idfile && consfile);
    ResetLexemeList(0);
  }
  void Close() {
    alloc_fail_countdown = -1;
    if (idfile) CloseTextStream(idfile);
    if (consfile) CloseTextStream(consfile);
    if (id_mem_) fclose(id_mem_);
    if (cons_mem_) fclose(cons_mem_);
    id_mem_ = cons_mem_ = nullptr;
    free(id_buf_);
    free(cons_buf_);
    id_buf_ = cons_buf_ = nullptr;
    idfile = consfile = nullptr;
    ResetLexemeList(0);
  }
  void Restart() {
    Close();
    Open();
  }

  std::string Ids() {
    fflush(id_mem_);
    return std::string(id_buf_, id_size_);
  }
  std::string Records() {
    fflush(cons_mem_);
    return std::string(cons_buf_, cons_size_);
  }
  static void Predefine() {
    InsertPredefinedIds();
    InsertPredefinedAttributes();
    InsertPredefinedConstants();
    InsertPredefinedEdgeFuctions();
  }

 private:
  FILE *id_mem_ = nullptr;  // the tables' memory, lent to idfile and consfile
  FILE *cons_mem_ = nullptr;
  char *id_buf_ = nullptr;
  char *cons_buf_ = nullptr;
  size_t id_size_ = 0;
  size_t cons_size_ = 0;
};

// One registration call: I identifier, E extended identifier, C literal.
struct Reg {
  // kind matters for C alone; number is what the call must return, which is 200 more than the
  // number written to the identifier file.
  char op;
  const char *text;
  int kind;
  int number;
};

int Register(const Reg &r) {
  switch (r.op) {
    case 'I': return VHDL_Identifier(r.text);
    case 'E': return VHDL_ExtendedIdentifier(r.text);
    default: return VHDL_Constant(r.text, r.kind);
  }
}

TEST_F(Registry, FirstRegistrationAppends) {
  EXPECT_EQ(VHDL_Identifier("integer"), 201);
  EXPECT_EQ(Ids(), "1\tinteger\n");
  EXPECT_EQ(run_lexemes.max_id_number, 1);
  ASSERT_NE(idstack, nullptr);
  EXPECT_EQ(idstack->val, 0);
  EXPECT_STREQ(idstack->str, "integer");
  EXPECT_EQ(Records(), "");
}

TEST_F(Registry, EachTextIsNumberedOnce) {
  struct {
    const char *name;
    std::vector<Reg> steps;
    const char *ids;
    const char *records;
  } cases[] = {
      {"same word twice", {{'I', "count", 0, 201}, {'I', "count", 0, 201}}, "1\tcount\n", ""},
      {"identifiers ignore case, the first spelling stays",
       {{'I', "Count", 0, 201}, {'I', "COUNT", 0, 201}, {'I', "count", 0, 201}, {'I', "counter", 0, 202}},
       "1\tCount\n2\tcounter\n",
       ""},
      {"extended identifiers keep case",
       {{'E', "\\Bus\\", 0, 201}, {'E', "\\bus\\", 0, 202}, {'E', "\\Bus\\", 0, 201}, {'E', "\\bus\\", 0, 202}},
       "1\t\\Bus\\\n2\t\\bus\\\n",
       ""},
      {"an extended identifier is not the plain name",
       {{'E', "\\bus\\", 0, 201}, {'I', "bus", 0, 202}, {'I', "BUS", 0, 202}, {'E', "\\bus\\", 0, 201}},
       "1\t\\bus\\\n2\tbus\n",
       ""},
      {"letters above ASCII are not folded",
       {{'I', "\xC4x", 0, 201}, {'I', "\xE4x", 0, 202}, {'I', "\xC4X", 0, 201}},
       "1\t\xC4x\n2\t\xE4x\n",
       ""},
      {"character literals ignore case",
       {{'C', "'a'", 6, 201}, {'C', "'A'", 6, 201}},
       "1\t'a'\n",
       "201\t'a'\t205\t5\t0\t3\t0\t2\t'a'\n"},
      {"string literals ignore case",
       {{'C', "\"Ab\"", 8, 201}, {'C', "\"aB\"", 8, 201}},
       "1\t\"Ab\"\n",
       "201\t\"Ab\"\t206\t5\t0\t2\t0\t1\tAb\n"},
      {"bit strings ignore case",
       {{'C', "X\"0f\"", 5, 201}, {'C', "x\"0F\"", 5, 201}},
       "1\tX\"0f\"\n",
       "201\tX\"0f\"\t203\t5\t0\t8\t0\t7\t00001111\n"},
      {"a literal found later writes nothing",
       {{'C', "7", 1, 201}, {'I', "x", 0, 202}, {'C', "7", 1, 201}, {'C', "1.5", 0, 203}, {'C', "1.5", 0, 203}},
       "1\t7\n2\tx\n3\t1.5\n",
       "201\t7\t201\t5\t0\t32\t0\t31\t00000000000000000000000000000111\n"},
      {"one search over whatever made the entries",
       {{'C', "rising_edge", 10, 201},
        {'I', "Rising_Edge", 0, 201},
        {'I', "abc", 0, 202},
        {'E', "abc", 0, 202},
        {'E', "ABC", 0, 203},
        {'C', "ABC", 1, 203}},
       "1\trising_edge\n2\tabc\n3\tABC\n",
       "201\trising_edge\t204\t5\t0\t0\t0\t-1\t\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Numbers start at 201 again in each row, so a row can be read and changed without regard to
    // the ones before it.
    Restart();
    for (const auto &r : c.steps) EXPECT_EQ(Register(r), r.number) << r.op << " " << r.text;
    EXPECT_EQ(Ids(), c.ids);
    EXPECT_EQ(Records(), c.records);
  }
}

TEST_F(Registry, NoSearchWhileTheCounterIsZero) {
  // An entry left in the list while the counter reads 0 must not be found
  // by the first registration, whichever operation makes it.
  const Reg cases[] = {{'I', "sig", 0, 201}, {'E', "\\sig\\", 0, 201}, {'C', "'q'", 6, 201}};
  for (const auto &r : cases) {
    SCOPED_TRACE(r.text);
    Restart();
    ASSERT_EQ(stack_push(&idstack, 40, r.text), 0);
    EXPECT_EQ(Register(r), 201);
    EXPECT_EQ(Ids(), std::string("1\t") + r.text + "\n");
    EXPECT_EQ(run_lexemes.max_id_number, 1);
    // From now on the search runs and finds the new entry, not the old one.
    EXPECT_EQ(Register(r), 201);
    EXPECT_EQ(Ids(), std::string("1\t") + r.text + "\n");
  }
}

TEST_F(Registry, NumberingGoesOnFromTheBase) {
  struct {
    const char *name;
    bool predefined;
    std::vector<const char *> before;  // identifiers registered before the base is set
    int base;
    std::vector<Reg> after;
    const char *new_lines;  // identifier-file lines after the base was set
  } cases[] = {
      {"base 1000",
       false,
       {},
       1000,
       {{'I', "foo", 0, 1201}, {'I', "FOO", 0, 1201}, {'C', "3", 1, 1202}},
       "1001\tfoo\n1002\t3\n"},
      {"base 1000 after the predefined names",
       true,
       {},
       1000,
       {{'I', "foo", 0, 1201}, {'I', "Integer", 0, 201}},
       "1001\tfoo\n"},
      {"base 30 reuses numbers",
       true,
       {},
       30,
       {{'I', "zz", 0, 231}, {'I', "zz", 0, 231}, {'I', "'ascending", 0, 231}, {'I', "'high", 0, 223}},
       "31\tzz\n"},
      {"base 0 after entries appends a duplicate",
       false,
       {"alpha", "beta"},
       0,
       {{'I', "beta", 0, 201}, {'I', "BETA", 0, 201}, {'I', "alpha", 0, 201}, {'I', "gamma", 0, 202}},
       "1\tbeta\n2\tgamma\n"},
      {"negative base", false, {}, -5, {{'I', "neg", 0, 196}, {'I', "NEG", 0, 196}}, "-4\tneg\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    if (c.predefined) Predefine();
    for (const char *t : c.before) VHDL_Identifier(t);
    size_t lines_before = Ids().size();
    run_lexemes.max_id_number = c.base;
    for (const auto &r : c.after) EXPECT_EQ(Register(r), r.number) << r.text;
    EXPECT_EQ(Ids().substr(lines_before), c.new_lines);
  }
}

// A record that can't be allocated would leave the text numbered but not
// found again, so a later occurrence got a second number: the registration
// throws instead, and the run ends with "out of memory".  Nothing of the
// failed registration is left behind.
TEST_F(Registry, ListRecordThatCannotBeAllocated) {
  const Reg cases[] = {{'I', "lost", 0, 202}, {'E', "\\lost\\", 0, 202}, {'C', "42", 1, 202}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    Restart();
    ASSERT_EQ(VHDL_Identifier("first"), 201);
    stack_id top = idstack;
    alloc_fail_countdown = 0;
    EXPECT_THROW(Register(c), std::bad_alloc);
    alloc_fail_countdown = -1;
    EXPECT_EQ(idstack, top);
    EXPECT_EQ(run_lexemes.max_id_number, 1);
    EXPECT_EQ(Ids(), "1\tfirst\n");
    EXPECT_EQ(Records(), "");
    // The next occurrence is registered as the text's first.
    EXPECT_EQ(Register(c), 202);
    EXPECT_EQ(Register(c), 202);
  }
}

TEST_F(Registry, AppendAndLookUp) {
  EXPECT_EQ(AppendToList("a"), 0);
  EXPECT_EQ(AppendToList("a"), 1);  // appending never searches
  run_lexemes.max_id_number = 10;
  EXPECT_EQ(AppendToList("B"), 10);
  EXPECT_EQ(Ids(), "1\ta\n2\ta\n11\tB\n");
  struct {
    const char *text;
    int ignore;
    int found, number;
  } cases[] = {{"A", 0, 1, 1}, {"a", 1, 1, 1}, {"A", 1, 0, 0}, {"b", 0, 1, 10}, {"b", 1, 0, 0}, {"c", 0, 0, 0}};
  for (const auto &c : cases) {
    int number = -7;
    EXPECT_EQ(IsInList(c.text, &number, c.ignore), c.found) << c.text << " " << c.ignore;
    EXPECT_EQ(number, c.number) << c.text << " " << c.ignore;
  }
}

// ---------------------------------------------------------------------------
// Constant records

TEST_F(Registry, ConstantRecordOfEachKind) {
  // The two limits of the integer rows: 31 ones after a zero is the largest 32-bit value, at which
  // numbers too large are held, and 32 zeros is the value 0, which stays 0 whatever the exponent.
  const std::string max = Digits(1, '0', Digits(31, '1'));
  const std::string zero = Digits(32, '0');
  const std::string thousand = Digits(22, '0', "1111101000");
  // With 300 leading zeros these texts are far longer than their values need. They must still be
  // read to the last digit, giving 1 and 7.
  const std::string long_based = "2#" + std::string(300, '0') + "1#";
  const std::string long_decimal = std::string(300, '0') + "7";
  // In a record the sixth field is the length of the value and the eighth is that length minus 1,
  // so an empty value has 0 and -1. An exponent appends zeros in the literal's own base: "16#F#E2"
  // is F00 in hex, 1111 followed by eight zeros. The base is read up to its first underscore, so
  // "1_6#F#" has base 1 and the value 0.
  struct {
    std::string text;
    int kind;
    std::string record;  // empty: no record
  } cases[] = {
      {"10", 1, "201\t10\t201\t5\t0\t32\t0\t31\t" + Digits(28, '0', "1010")},
      {"1_000", 1, "201\t1_000\t201\t5\t0\t32\t0\t31\t" + thousand},
      {"1E3", 1, "201\t1E3\t201\t5\t0\t32\t0\t31\t" + thousand},
      {"1e+3", 1, "201\t1e+3\t201\t5\t0\t32\t0\t31\t" + thousand},
      {"1_0E2", 1, "201\t1_0E2\t201\t5\t0\t32\t0\t31\t" + thousand},
      // The exponent's digits end at its first underscore.
      {"1E1_0", 1, "201\t1E1_0\t201\t5\t0\t32\t0\t31\t" + Digits(28, '0', "1010")},
      {"1E_2", 1, "201\t1E_2\t201\t5\t0\t32\t0\t31\t" + Digits(25, '0', "1100100")},
      {"1E_", 1, "201\t1E_\t201\t5\t0\t32\t0\t31\t" + Digits(31, '0', "1")},
      {"1E2000000000", 1, "201\t1E2000000000\t201\t5\t0\t32\t0\t31\t" + max},
      {"1E18446744073709551616", 1, "201\t1E18446744073709551616\t201\t5\t0\t32\t0\t31\t" + max},
      {"0E99999999", 1, "201\t0E99999999\t201\t5\t0\t32\t0\t31\t" + zero},
      {long_decimal, 1, "201\t" + long_decimal + "\t201\t5\t0\t32\t0\t31\t" + Digits(29, '0', "111")},
      // Decimal is decimal: a leading zero chooses no other base.
      {"010", 1, "201\t010\t201\t5\t0\t32\t0\t31\t" + Digits(28, '0', "1010")},
      {"09", 1, "201\t09\t201\t5\t0\t32\t0\t31\t" + Digits(28, '0', "1001")},
      {"02E9", 1, "201\t02E9\t201\t5\t0\t32\t0\t31\t" + Digits(1, '0', "1110111001101011001010000000000")},
      {"16#FF#", 2, "201\t16#FF#\t201\t5\t0\t32\t0\t31\t" + Digits(24, '0', Digits(8, '1'))},
      {"16#F#E2", 2, "201\t16#F#E2\t201\t5\t0\t32\t0\t31\t" + Digits(20, '0', "1111" + Digits(8, '0'))},
      {"16#f#e+1", 2, "201\t16#f#e+1\t201\t5\t0\t32\t0\t31\t" + Digits(24, '0', "11110000")},
      {"2#1010_1010#", 2, "201\t2#1010_1010#\t201\t5\t0\t32\t0\t31\t" + Digits(24, '0', "10101010")},
      {"8#17#", 2, "201\t8#17#\t201\t5\t0\t32\t0\t31\t" + Digits(28, '0', "1111")},
      {"1_6#F#", 2, "201\t1_6#F#\t201\t5\t0\t32\t0\t31\t" + zero},  // base 1
      {"16#1#E99999", 2, "201\t16#1#E99999\t201\t5\t0\t32\t0\t31\t" + max},
      {"16#0#E99999", 2, "201\t16#0#E99999\t201\t5\t0\t32\t0\t31\t" + zero},
      {"16#1#E_", 2, "201\t16#1#E_\t201\t5\t0\t32\t0\t31\t" + Digits(31, '0', "1")},
      {long_based, 2, "201\t" + long_based + "\t201\t5\t0\t32\t0\t31\t" + Digits(31, '0', "1")},
      {"x\"0F\"", 5, "201\tx\"0F\"\t203\t5\t0\t8\t0\t7\t00001111"},
      {"X\"0F_F\"", 5, "201\tX\"0F_F\"\t203\t5\t0\t12\t0\t11\t000011111111"},
      {"B\"1010_1010\"", 3, "201\tB\"1010_1010\"\t203\t5\t0\t8\t0\t7\t10101010"},
      {"o\"17\"", 4, "201\to\"17\"\t203\t5\t0\t6\t0\t5\t001111"},
      {"'a'", 6, "201\t'a'\t205\t5\t0\t3\t0\t2\t'a'"},
      {"'\"'", 6, "201\t'\"'\t205\t5\t0\t3\t0\t2\t'\"'"},
      {"\"abc\"", 8, "201\t\"abc\"\t206\t5\t0\t3\t0\t2\tabc"},
      {"\"\"", 8, "201\t\"\"\t206\t5\t0\t0\t0\t-1\t"},
      {"\"a\tb\"", 8, "201\t\"a\tb\"\t206\t5\t0\t3\t0\t2\ta\tb"},
      {"\"say \"\"hi\"\"\"", 8, "201\t\"say \"\"hi\"\"\"\t206\t5\t0\t10\t0\t9\tsay \"\"hi\"\""},
      {"\"--\"", 8, "201\t\"--\"\t206\t5\t0\t2\t0\t1\t--"},
      {"true", 9, "201\ttrue\t204\t5\t0\t1\t0\t0\t1"},
      {"false", 9, "201\tfalse\t204\t5\t0\t1\t0\t0\t0"},
      {"FALSE", 9, "201\tFALSE\t204\t5\t0\t1\t0\t0\t0"},
      {"'base", 7, "201\t'base\t0\t5\t0\t0\t0\t-1\t"},
      {"rising_edge", 10, "201\trising_edge\t204\t5\t0\t0\t0\t-1\t"},
      {"1.5", 0, ""},
      {"16#F.8#", 0, ""},
      {"x", 11, ""},
      {"y", -1, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40) + " kind " + std::to_string(c.kind));
    Restart();
    // Also for kinds that write no record, such as 0, 11 and -1, the text is numbered and gets its
    // identifier line.
    EXPECT_EQ(VHDL_Constant(c.text.c_str(), c.kind), 201);
    EXPECT_EQ(Ids(), "1\t" + c.text + "\n");
    EXPECT_EQ(Records(), c.record.empty() ? "" : c.record + "\n");
  }
}

TEST_F(Registry, RecordFollowsTheIdentifierLine) {
  // Written through one stream, the two files' lines keep their order.
  CloseTextStream(consfile);
  consfile = idfile;
  EXPECT_EQ(VHDL_Identifier("x"), 201);
  EXPECT_EQ(VHDL_Constant("'c'", 6), 202);
  EXPECT_EQ(VHDL_Constant("2.0", 0), 203);
  EXPECT_EQ(VHDL_Constant("'C'", 6), 202);
  EXPECT_EQ(VHDL_Constant("\"s\"", 8), 204);
  consfile = nullptr;
  EXPECT_EQ(Ids(),
            "1\tx\n"
            "2\t'c'\n"
            "202\t'c'\t205\t5\t0\t3\t0\t2\t'c'\n"
            "3\t2.0\n"
            "4\t\"s\"\n"
            "204\t\"s\"\t206\t5\t0\t1\t0\t0\ts\n");
}

// The part of a literal that its value comes from, or its value, for each
// of the four operations: a new block, or none.
TEST(LiteralParts, TakenOutOfTheText) {
  // The operations treat quotes differently. ExcludeBitString ends at the second quote, so
  // X"ab"cd" gives ab, while ExcludeString takes off the outer quotes and leaves doubled ones
  // inside as they are. ExcludeBasedInteger returns 32 binary digits, not a piece of the text, and
  // bool2bit returns no block for a text other than true or false in some spelling.
  struct Case {
    const char *operation;
    char *(*take)(const char *);
    std::string id;
    std::optional<std::string> part;  // none: no block
  } cases[] = {
      {"ExcludeBitString", ExcludeBitString, "X\"0F_F\"", "0F_F"},
      {"ExcludeBitString", ExcludeBitString, "b\"1010\"", "1010"},
      {"ExcludeBitString", ExcludeBitString, "O\"17\"", "17"},
      {"ExcludeBitString", ExcludeBitString, "x\"\"", ""},
      {"ExcludeBitString", ExcludeBitString, "X\"ab\"cd\"", "ab"},
      {"ExcludeString", ExcludeString, "\"abc\"", "abc"},
      {"ExcludeString", ExcludeString, "\"\"", ""},
      {"ExcludeString", ExcludeString, "\"a\"\"b\"", "a\"\"b"},
      {"ExcludeString", ExcludeString, "\"a\tb\"", "a\tb"},
      {"ExcludeString", ExcludeString, "\"\"\"\"", "\"\""},
      {"ExcludeString", ExcludeString, "\" x \"", " x "},
      {"ExcludeBasedInteger", ExcludeBasedInteger, "16#F#E2", Digits(20, '0', "1111" + Digits(8, '0'))},
      {"ExcludeBasedInteger", ExcludeBasedInteger, "16#ff#", Digits(24, '0', Digits(8, '1'))},
      {"ExcludeBasedInteger", ExcludeBasedInteger, "2#1010_1010#", Digits(24, '0', "10101010")},
      {"ExcludeBasedInteger", ExcludeBasedInteger, "8#17#", Digits(28, '0', "1111")},
      {"ExcludeBasedInteger", ExcludeBasedInteger, "10#1_2#", Digits(28, '0', "1100")},
      {"ExcludeBasedInteger", ExcludeBasedInteger, "1_6#F#", Digits(32, '0')},
      {"ExcludeBasedInteger", ExcludeBasedInteger, "16#F#e+1", Digits(24, '0', "11110000")},
      {"ExcludeBasedInteger", ExcludeBasedInteger, "2#1#E3", Digits(28, '0', "1000")},
      {"ExcludeBasedInteger", ExcludeBasedInteger, "16#1#E99999", Digits(1, '0', Digits(31, '1'))},
      {"ExcludeBasedInteger", ExcludeBasedInteger, "16#1#E18446744073709551616", Digits(1, '0', Digits(31, '1'))},
      {"ExcludeBasedInteger", ExcludeBasedInteger, "16#0#E99999", Digits(32, '0')},
      {"ExcludeBasedInteger", ExcludeBasedInteger, "16#7#E_", Digits(29, '0', "111")},
      {"ExcludeBasedInteger", ExcludeBasedInteger, "2#" + std::string(300, '0') + "1#", Digits(31, '0', "1")},
      {"ExcludeBasedInteger", ExcludeBasedInteger, "16#" + std::string(280, '_') + "A#", Digits(28, '0', "1010")},
      {"ExcludeBasedInteger", ExcludeBasedInteger, "2#1#E" + std::string(290, '_') + "2", Digits(29, '0', "100")},
      {"bool2bit", bool2bit, "TRUE", "1"},
      {"bool2bit", bool2bit, "False", "0"},
      {"bool2bit", bool2bit, "true", "1"},
      {"bool2bit", bool2bit, "false", "0"},
      {"bool2bit", bool2bit, "tRuE", "1"},
      {"bool2bit", bool2bit, "truex", std::nullopt},
      {"bool2bit", bool2bit, "fals", std::nullopt},
      {"bool2bit", bool2bit, "", std::nullopt},
      {"bool2bit", bool2bit, "1", std::nullopt},
      {"bool2bit", bool2bit, " true", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + c.id.substr(0, 40));
    auto got = Own(c.take(c.id.c_str()));
    // An empty part and no block are different results: x"" must give an empty text that can be
    // released, "truex" a null pointer.
    if (!c.part) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(std::string(got.get()), *c.part);
    }
  }
}

// ---------------------------------------------------------------------------
// Predefined lexemes

TEST_F(Registry, PredefinedLexemesComeFirst) {
  Predefine();
  EXPECT_EQ(run_lexemes.max_id_number, 36);
  EXPECT_EQ(Ids(),
            "1\tinteger\n"
            "2\tbit\n"
            "3\tbit_vector\n"
            "4\tboolean\n"
            "5\tcharacter\n"
            "6\tstring\n"
            "7\tnatural\n"
            "8\tpositive\n"
            "9\tstd_ulogic\n"
            "10\tstd_logic\n"
            "11\tstd_ulogic_vector\n"
            "12\tstd_logic_vector\n"
            "13\tsigned\n"
            "14\tunsigned\n"
            "15\tsmall_int\n"
            "16\tUX01\n"
            "17\tUX01Z\n"
            "18\tX01Z\n"
            "19\tX01\n"
            "20\t'base\n"
            "21\t'left\n"
            "22\t'right\n"
            "23\t'high\n"
            "24\t'low\n"
            "25\t'range\n"
            "26\t'reverse_range\n"
            "27\t'length\n"
            "28\t'stable\n"
            "29\t'event\n"
            "30\t'unstable\n"
            "31\t'ascending\n"
            "32\t'descending\n"
            "33\tfalse\n"
            "34\ttrue\n"
            "35\trising_edge\n"
            "36\tfalling_edge\n");
  EXPECT_EQ(Records(),
            "220\t'base\t0\t5\t0\t0\t0\t-1\t\n"
            "221\t'left\t0\t5\t0\t0\t0\t-1\t\n"
            "222\t'right\t0\t5\t0\t0\t0\t-1\t\n"
            "223\t'high\t0\t5\t0\t0\t0\t-1\t\n"
            "224\t'low\t0\t5\t0\t0\t0\t-1\t\n"
            "225\t'range\t0\t5\t0\t0\t0\t-1\t\n"
            "226\t'reverse_range\t0\t5\t0\t0\t0\t-1\t\n"
            "227\t'length\t0\t5\t0\t0\t0\t-1\t\n"
            "228\t'stable\t0\t5\t0\t0\t0\t-1\t\n"
            "229\t'event\t0\t5\t0\t0\t0\t-1\t\n"
            "230\t'unstable\t0\t5\t0\t0\t0\t-1\t\n"
            "231\t'ascending\t0\t5\t0\t0\t0\t-1\t\n"
            "232\t'descending\t0\t5\t0\t0\t0\t-1\t\n"
            "233\tfalse\t204\t5\t0\t1\t0\t0\t0\n"
            "234\ttrue\t204\t5\t0\t1\t0\t0\t1\n"
            "235\trising_edge\t204\t5\t0\t0\t0\t-1\t\n"
            "236\tfalling_edge\t204\t5\t0\t0\t0\t-1\t\n");
}

TEST_F(Registry, PredefinedLexemesAreFoundInAnySpelling) {
  Predefine();
  // Copies of both tables, to show that finding a predefined name in another spelling writes
  // nothing.
  const std::string ids = Ids(), records = Records();
  // How a name was entered does not matter for finding it: "true" as an identifier gives 234, the
  // number that the boolean constant got.
  const Reg found[] = {
      {'I', "Integer", 0, 201},     {'I', "STD_LOGIC", 0, 210},    {'I', "ux01", 0, 216}, {'I', "x01z", 0, 218},
      {'I', "'RANGE", 0, 225},      {'I', "'Length", 0, 227},      {'C', "TRUE", 9, 234}, {'C', "False", 9, 233},
      {'I', "rising_edge", 0, 235}, {'I', "FALLING_EDGE", 0, 236}, {'I', "true", 0, 234}, {'C', "'high", 7, 223},
  };
  for (const auto &r : found) EXPECT_EQ(Register(r), r.number) << r.text;
  EXPECT_EQ(Ids(), ids);
  EXPECT_EQ(Records(), records);

  // An attribute outside the predefined ones is numbered like an ordinary name: it gets 37 in the
  // file at its first use, no record, and the same number in capitals.
  EXPECT_EQ(VHDL_Identifier("'image"), 237);
  EXPECT_EQ(VHDL_Identifier("'IMAGE"), 237);
  EXPECT_EQ(Ids(), ids + "37\t'image\n");
  EXPECT_EQ(Records(), records);
}

// A table line that can't be written.  The run's form of the predefined
// lexemes stops at it and leaves the failure in the list, for the run to
// report; every lexeme operation ends the program there, with status 1.
TEST_F(Registry, TableLineThatCannotBeWritten) {
  FILE *probe = OpenText("/dev/full", "wt");
  if (!probe) GTEST_SKIP() << "no /dev/full here";
  fclose(probe);
  // The identifier-file lines up to 'base, the first whose record fails.
  Predefine();
  const std::string all_ids = Ids(), first_20 = all_ids.substr(0, all_ids.find("21\t"));
  struct {
    int table;        // the one on a full device
    int registered;   // the counter once the predefined lexemes stop
    std::string ids;  // what the identifier file holds then
    std::vector<std::pair<const char *, std::function<void()>>> operations;  // each writes to that table
  } cases[] = {
      {0,
       1,
       "",
       {{"InsertPredefinedIds", InsertPredefinedIds},
        {"VHDL_Identifier", [] { VHDL_Identifier("x"); }},
        {"VHDL_ExtendedIdentifier", [] { VHDL_ExtendedIdentifier("\\x\\"); }},
        {"VHDL_Constant", [] { VHDL_Constant("1", kDecimalInteger); }},
        {"AppendToList", [] { AppendToList("x"); }}}},
      {1,
       20,
       first_20,
       {{"InsertPredefinedAttributes", InsertPredefinedAttributes},
        {"InsertPredefinedConstants", InsertPredefinedConstants},
        {"InsertPredefinedEdgeFuctions", InsertPredefinedEdgeFuctions},
        {"VHDL_Constant", [] { VHDL_Constant("1", kDecimalInteger); }}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.table == 0 ? "identifier file" : "constant file");
    text_stream *&table = c.table == 0 ? idfile : consfile;
    Restart();
    text_stream *in_memory = table;
    table = OpenTextStream("/dev/full", "wt");
    PredefineLexemes(&run_lexemes);
    EXPECT_TRUE(TableWriteFailed(&run_lexemes));
    EXPECT_EQ(run_lexemes.failed_table, c.table);
    EXPECT_EQ(run_lexemes.failed_error, ENOSPC);
    EXPECT_EQ(run_lexemes.max_id_number, c.registered);
    // Nothing is written after the line that failed, to either table.
    RegisterConstant(&run_lexemes, "2", kDecimalInteger);
    CloseTextStream(table);
    table = in_memory;
    EXPECT_EQ(Ids(), c.ids);
    EXPECT_EQ(Records(), "");
    const std::string said = std::string("^vhdlscan: cannot write ") + TableName(c.table) + ": " + strerror(ENOSPC) +
                             " \\[write-failed\\]\n$";
    for (const auto &[name, operation] : c.operations) {
      SCOPED_TRACE(name);
      Restart();
      EXPECT_EXIT(
          {
            if (c.table == 1) InsertPredefinedIds();
            table = OpenTextStream("/dev/full", "wt");
            operation();
          },
          testing::ExitedWithCode(1), said);
    }
    // A list started over writes again.
    Restart();
    EXPECT_FALSE(TableWriteFailed(&run_lexemes));
    EXPECT_EQ(VHDL_Identifier("x"), 201);
    EXPECT_EQ(Ids(), "1\tx\n");
  }
}

// ---------------------------------------------------------------------------
// The last-number file

// A working directory with a parent and a syslib beside it.
class LastNumberFile : public testing::Test {
 protected:
  LastNumberFile() {
    mkdir((root_ / "work").c_str(), 0700);
    mkdir((root_ / "syslib").c_str(), 0700);
    cwd_.emplace(root_ / "work");
  }
  ~LastNumberFile() override {
    cwd_.reset();
    run_lexemes.max_id_number = 0;
  }
  void Lay(const std::optional<std::string> &parent, const std::optional<std::string> &syslib) {
    if (parent) WriteFile(root_ / "last.no", *parent);
    if (syslib) WriteFile(root_ / "syslib/last.no", *syslib);
  }

  TempDir root_;
  // Optional so that it can be filled in the constructor's body: a plain member would be built
  // before the body has made the work directory.
  std::optional<ChangeDir> cwd_;
};

TEST_F(LastNumberFile, LoadsTheBase) {
  const std::string ctrl_z = "\x1A";
  struct {
    const char *name;
    std::optional<std::string> parent, syslib;
    int expected;  // the counter starts at 36
  } cases[] = {
      {"plain", "1000", std::nullopt, 1000},
      {"line end after it", "1000\n", std::nullopt, 1000},
      {"white space and sign", "  -5\n", std::nullopt, -5},
      {"plus sign", "+7", std::nullopt, 7},
      {"zero is stored", "0", std::nullopt, 0},
      {"empty", "", std::nullopt, 36},
      {"white space only", " \t\n\n \n", std::nullopt, 36},
      {"trailing text", "12abc", std::nullopt, 12},
      {"second number ignored", "7 8\n9\n", std::nullopt, 7},
      {"largest int", "2147483647", std::nullopt, INT_MAX},
      {"beyond the int range", "99999999999", std::nullopt, INT_MAX},
      {"beyond the int range, negative", "-99999999999", std::nullopt, INT_MIN},
      {"far beyond the int range", "99999999999999999999999", std::nullopt, INT_MAX},
      {"far beyond the int range, negative", "-99999999999999999999999", std::nullopt, INT_MIN},
      // 2^64 + 5: a reading that wraps would see 5.
      {"wrapping past 64 bits", "18446744073709551621", std::nullopt, INT_MAX},
      {"wrapping past 64 bits, negative", "-18446744073709551621", std::nullopt, INT_MIN},
      {"CR LF line ends", "\r\n\r\n42\r\n", std::nullopt, 42},
      {"CR between the digits", "4\r2", std::nullopt, 42},
      {"Ctrl-Z ends the text", ctrl_z + "42", std::nullopt, 36},
      {"Ctrl-Z after white space", " \r\n" + ctrl_z + "42", std::nullopt, 36},
      {"Ctrl-Z after the number", "42" + ctrl_z + "3", std::nullopt, 42},
      {"syslib fallback", std::nullopt, "55\n", 55},
      {"parent preferred", "1", "2", 1},
      {"empty parent still preferred", "", "2", 36},
      {"none present", std::nullopt, std::nullopt, 36},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    remove((root_ / "last.no").c_str());
    remove((root_ / "syslib/last.no").c_str());
    Lay(c.parent, c.syslib);
    run_lexemes.max_id_number = 36;
    GetLastLexemNumber();
    EXPECT_EQ(run_lexemes.max_id_number, c.expected);
  }
}

// A file that exists but can't be read is no missing file: the run is told,
// and numbering does not start from the wrong base.
TEST_F(LastNumberFile, OneThatCannotBeReadIsReported) {
  for (const char *where : {"last.no", "syslib/last.no"}) {
    SCOPED_TRACE(where);
    remove((root_ / "last.no").c_str());
    remove((root_ / "syslib/last.no").c_str());
    rmdir((root_ / "last.no").c_str());
    rmdir((root_ / "syslib/last.no").c_str());
    ASSERT_EQ(mkdir((root_ / where).c_str(), 0755), 0);
    last_number r = ReadLastNumber();
    EXPECT_EQ(r.what, last_number::kUnreadable);
    std::string file = "../";
    file += where;
    EXPECT_EQ(r.file, file);
    EXPECT_EQ(r.reason, strerror(EISDIR));
    std::string said = "^vhdlscan: cannot read \\.\\./";
    said += where;
    said += ": Is a directory \\[read-failed\\]\n$";
    EXPECT_EXIT(GetLastLexemNumber(), testing::ExitedWithCode(2), said);
    rmdir((root_ / where).c_str());
  }
}

TEST_F(LastNumberFile, CorruptFileEndsTheRun) {
  // A file whose first thing after white space is no number ends the run with 255. A corrupt
  // parent is not passed over for a good syslib file, and the message is the same for both places.
  struct {
    const char *name;
    std::optional<std::string> parent, syslib;
  } cases[] = {
      {"letters", "abc", std::nullopt},
      {"sign alone", "-", std::nullopt},
      {"sign then blank", "- 5", std::nullopt},
      {"letters after white space", "\r\n  x12\n", std::nullopt},
      {"corrupt parent, good syslib", "abc", "5"},
      {"corrupt syslib", std::nullopt, "abc"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    remove((root_ / "last.no").c_str());
    remove((root_ / "syslib/last.no").c_str());
    Lay(c.parent, c.syslib);
    EXPECT_EXIT(GetLastLexemNumber(), testing::ExitedWithCode(255), "^Corrupt syslib/last\\.no file\\.\n$");
  }
}

// ---------------------------------------------------------------------------
// A scanning thread's lexeme cache, driven directly.

// Texts of one unit get the unit's own numbers 0, 1, 2, ... at their first
// occurrence; numbers settled by numbering are written directly from then on,
// and only while settled numbers may be used.
TEST(LexemeCache, OwnNumbersThenSettledOnes) {
  lexeme_cache cache;
  StartUnitLexemes(&cache, true);
  lexeme_ref a = LookUpLexeme(&cache, "alpha", 5, kCaseIgnored);
  lexeme_ref b = LookUpLexeme(&cache, "Beta", 4, kCaseIgnored);
  EXPECT_FALSE(a.settled);
  EXPECT_EQ(a.local, 0u);
  EXPECT_EQ(b.local, 1u);
  EXPECT_EQ(LookUpLexeme(&cache, "ALPHA", 5, kCaseIgnored).local, 0u) << "case is disregarded";
  EXPECT_EQ(LookUpLexeme(&cache, "ALPHA", 5, kCaseMatters).local, 2u) << "an extended identifier is its own text";
  found_numbers numbers;
  numbers.number = {240, 241, 242};
  numbers.known = {1, 1, 0};
  SettleNumbers(&cache, cache.generation, cache.locals, numbers, 0);
  StartUnitLexemes(&cache, true);
  lexeme_ref again = LookUpLexeme(&cache, "alpha", 5, kCaseIgnored);
  EXPECT_TRUE(again.settled);
  EXPECT_EQ(again.number, 240);
  EXPECT_FALSE(LookUpLexeme(&cache, "ALPHA", 5, kCaseMatters).settled) << "not known: not settled";
  StartUnitLexemes(&cache, false);
  EXPECT_FALSE(LookUpLexeme(&cache, "alpha", 5, kCaseIgnored).settled) << "settled numbers are not to be used";
}

// Texts too long for a slot are kept beside the slots up to kCacheTextBytes:
// the one that would pass it starts the cache afresh, and is found after.
TEST(LexemeCache, StartsAfreshPastItsTextBytes) {
  lexeme_cache cache;
  StartUnitLexemes(&cache, true);
  const size_t kLong = 200;  // past the slot, within what the cache looks up
  static_assert(kLong > lexeme_cache::kInlineText && kLong <= kLongestCachedText);
  const size_t fit = kCacheTextBytes / kLong;
  auto text = [&](size_t i) {
    std::string t = std::to_string(i);
    return t + std::string(kLong - t.size(), 'x');
  };
  for (size_t i = 0; i < fit; ++i) LookUpLexeme(&cache, text(i).data(), kLong, kCaseMatters);
  EXPECT_EQ(cache.generation, 0u);
  const lexeme_ref r = LookUpLexeme(&cache, text(fit).data(), kLong, kCaseMatters);
  EXPECT_EQ(cache.generation, 1u);
  EXPECT_EQ(cache.texts.size(), kLong);
  EXPECT_EQ(LookUpLexeme(&cache, text(fit).data(), kLong, kCaseMatters).entry, r.entry);
}

// Past kCacheEntries texts the cache starts afresh: nothing it knew is settled any
// more, numbers that numbering settles for entries of the old generation are
// dropped, and texts met again get new own numbers of the unit.
TEST(LexemeCache, StartsAfreshPastItsSize) {
  lexeme_cache cache;
  StartUnitLexemes(&cache, true);
  auto text = [](int i) {
    std::string t = std::to_string(i);
    t.insert(t.begin(), 't');
    return t;
  };
  const int kMany = static_cast<int>(kCacheEntries) + 10;
  for (int i = 0; i < kMany; ++i) {
    const std::string t = text(i);
    LookUpLexeme(&cache, t.data(), t.size(), kCaseIgnored);
  }
  EXPECT_EQ(cache.generation, 1u);
  // The unit's own numbers run on across the fresh start; the entries of
  // those before it are gone.
  EXPECT_EQ(cache.locals.size(), static_cast<size_t>(kMany));
  found_numbers numbers;
  numbers.number.assign(kMany, 0);
  numbers.known.assign(kMany, 1);
  for (int i = 0; i < kMany; ++i) numbers.number[i] = 1000 + i;
  SettleNumbers(&cache, 0, cache.locals, numbers, 0);  // the old generation: dropped
  StartUnitLexemes(&cache, true);
  EXPECT_FALSE(LookUpLexeme(&cache, "t0", 2, kCaseIgnored).settled);
  // Settled for the new generation, only the entries that survived it hold.
  StartUnitLexemes(&cache, true);
  const std::string last = text(kMany - 1);
  lexeme_ref r = LookUpLexeme(&cache, last.data(), last.size(), kCaseIgnored);
  EXPECT_FALSE(r.settled);
  std::vector<uint32_t> locals = cache.locals;
  found_numbers one;
  one.number = {777};
  one.known = {1};
  SettleNumbers(&cache, cache.generation, locals, one, 0);
  StartUnitLexemes(&cache, true);
  r = LookUpLexeme(&cache, last.data(), last.size(), kCaseIgnored);
  EXPECT_TRUE(r.settled);
  EXPECT_EQ(r.number, 777);
}

// Settled texts come back with their own numbers however many share a place
// among the recent ones: far more texts than places, of 1 to 20 bytes (the
// recent ones keep up to 16), in both compare modes, met in three orders.
TEST(LexemeCache, SettledNumbersAmongManyTexts) {
  lexeme_cache cache;
  StartUnitLexemes(&cache, true);
  struct text {
    std::string bytes;
    int mode;
  };
  std::vector<text> texts;
  for (int i = 0; i < 30000; ++i) {
    std::string t = "n";
    t += std::to_string(i * 7919 % 100000);
    t.append(static_cast<size_t>(i % 12), i % 2 ? 'X' : 'y');
    texts.push_back({t.substr(0, 1 + i % 20), i % 5 == 0 ? kCaseMatters : kCaseIgnored});
  }
  // Texts cut to one length may be met twice: the first meeting's own number holds.
  std::vector<uint32_t> local_of;
  for (const text &t : texts) local_of.push_back(LookUpLexeme(&cache, t.bytes.data(), t.bytes.size(), t.mode).local);
  found_numbers numbers;
  numbers.number.resize(cache.locals.size());
  numbers.known.assign(cache.locals.size(), 1);
  for (size_t id = 0; id < numbers.number.size(); ++id) numbers.number[id] = 500 + static_cast<int>(id);
  SettleNumbers(&cache, cache.generation, cache.locals, numbers, 0);
  for (int pass = 0; pass < 3; ++pass) {
    StartUnitLexemes(&cache, true);
    for (size_t k = 0; k < texts.size(); ++k) {
      const size_t i = pass == 1 ? texts.size() - 1 - k : pass == 2 ? k * 7 % texts.size() : k;
      const lexeme_ref r = LookUpLexeme(&cache, texts[i].bytes.data(), texts[i].bytes.size(), texts[i].mode);
      ASSERT_TRUE(r.settled) << texts[i].bytes;
      ASSERT_EQ(r.number, 500 + static_cast<int>(local_of[i])) << texts[i].bytes << " in pass " << pass;
    }
  }
}

// A settled number comes back the same from the table and from the recent
// texts, and with its digits ready to be written where it has up to 8 of
// them; a spelling in another case finds it too.
TEST(LexemeCache, SettledNumbersOfEveryLengthWithTheirDigits) {
  const int kNumbers[] = {1, 10, 99, 201, 1000, 9999, 12345, 12345678, 99999999, 100000000, 2147483647};
  lexeme_cache cache;
  StartUnitLexemes(&cache, true);
  for (int number : kNumbers) {
    std::string text = std::to_string(number);
    text.insert(text.begin(), 'n');
    LookUpLexeme(&cache, text.data(), text.size(), kCaseIgnored);
  }
  found_numbers numbers;
  numbers.number.assign(std::begin(kNumbers), std::end(kNumbers));
  numbers.known.assign(numbers.number.size(), 1);
  SettleNumbers(&cache, cache.generation, cache.locals, numbers, 0);
  StartUnitLexemes(&cache, true);
  for (int number : kNumbers) {
    const std::string digits = std::to_string(number);
    std::string lower = digits, upper = digits;
    lower.insert(lower.begin(), 'n');
    upper.insert(upper.begin(), 'N');
    for (const std::string &text : {lower, lower, upper}) {
      const lexeme_ref r = LookUpLexeme(&cache, text.data(), text.size(), kCaseIgnored);
      ASSERT_TRUE(r.settled) << text;
      EXPECT_EQ(r.number, number) << text;
      if (digits.size() <= 8) {
        EXPECT_EQ(r.digit_count, digits.size()) << text;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&r.digits), r.digit_count), digits) << text;
      } else {
        EXPECT_EQ(r.digit_count, 0u) << text;
      }
    }
  }
}

// A rolled-back list is the list it was at the mark: later records gone,
// the counter back, and searches that find the older records again.
TEST_F(Registry, RollBackToAMark) {
  Restart();
  ASSERT_EQ(VHDL_Identifier("kept"), 201);
  list_mark mark = MarkLexemes(&run_lexemes);
  EXPECT_EQ(VHDL_Identifier("later"), 202);
  EXPECT_EQ(VHDL_Identifier("KEPT"), 201);
  RollBackLexemes(&run_lexemes, mark);
  EXPECT_EQ(run_lexemes.max_id_number, 1);
  int val;
  EXPECT_FALSE(IsInList("later", &val, 0));
  EXPECT_TRUE(IsInList("kept", &val, 0));
  EXPECT_EQ(VHDL_Identifier("later"), 202) << "numbered again as the run would";
}

}  // namespace
