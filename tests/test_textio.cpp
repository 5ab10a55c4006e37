// The text-mode streams: what reaches the program from a file, and what
// reaches the file from the program.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/textio.h"
#include "tests/test_support.h"

namespace {

// Writes known bytes to a file in a temporary directory, passes them through a stream from
// OpenText, and compares the result with the exact bytes or text expected. Reading tests go
// through ReadThrough, which collects a whole file in small pieces, while writing tests close the
// stream first and then inspect the stored bytes with ReadFile. The remaining tests cover refused
// opens, temporary streams, failed writes, reading by pieces and the assertion message.
std::string ReadThrough(const std::string &path) {
  FILE *f = OpenText(path.c_str(), "rt");
  EXPECT_NE(f, nullptr);
  std::string out;
  char buf[7];  // small reads cross every block boundary
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

TEST(TextMode, ReadingDropsCrAndStopsAtCtrlZ) {
  // The NUL case passes its length, since a plain literal would end at the NUL. In "x\r\x1a\r\ny"
  // the CR is dropped and Ctrl-Z then hides the rest, leaving "x".
  struct {
    std::string bytes, seen;
  } cases[] = {
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb\r\r\rc", "abc"},
      {"\r\r\r", ""},
      {"ab\x1a"
       "cd\nef",
       "ab"},
      {"\x1a", ""},
      {"x\r\x1a\r\ny", "x"},
      {std::string("n\0l\n", 4), std::string("n\0l\n", 4)},
      {"\x80\xff\n", "\x80\xff\n"},
  };
  TempDir dir;
  for (const auto &c : cases) {
    WriteFile(dir / "in", c.bytes);
    EXPECT_EQ(ReadThrough(dir / "in"), c.seen) << c.bytes;
  }
}

TEST(TextMode, EveryCrIsDroppedWhateverItsPlace) {
  // CR bytes alone, in runs, at every offset within groups of sixteen, and
  // dense as in the program's own outputs.
  std::mt19937 rng(7);
  TempDir dir;
  // Density is the percentage of CR bytes: 0 gives none and 100 nothing else, so the expected text
  // is then empty. The fixed seed repeats the same bytes in each run.
  for (int density : {0, 1, 5, 30, 50, 95, 100}) {
    for (size_t length : {1u, 15u, 16u, 17u, 31u, 33u, 1000u, 70000u}) {
      std::string bytes(length, '\0');
      for (char &c : bytes) c = static_cast<int>(rng() % 100) < density ? '\r' : static_cast<char>('a' + rng() % 26);
      std::string kept;
      for (char c : bytes)
        if (c != '\r') kept += c;
      WriteFile(dir / "in", bytes);
      EXPECT_EQ(ReadThrough(dir / "in"), kept) << "density " << density << " length " << length;
    }
  }
}

TEST(TextMode, CtrlZEndsTheTextForGoodAndARewindStartsAgain) {
  TempDir dir;
  // The literal is split because \x would otherwise take the hex digits c and d into the same
  // escape.
  WriteFile(dir / "in",
            "ab\x1a"
            "cd");
  FILE *f = OpenText((dir / "in").c_str(), "rt");
  char buf[8];
  EXPECT_EQ(fread(buf, 1, sizeof buf, f), 2u);
  // Clearing the end-of-file flag makes the next fread ask the stream again instead of stopping at
  // the flag.
  clearerr(f);
  EXPECT_EQ(fread(buf, 1, sizeof buf, f), 0u);  // later reads find nothing more
  ASSERT_EQ(fseek(f, 0L, SEEK_SET), 0);
  EXPECT_EQ(fread(buf, 1, sizeof buf, f), 2u);
  fclose(f);
}

TEST(TextMode, WritingTurnsLfIntoCrLf) {
  TempDir dir;
  // Every seventh byte from 0 is LF, 14286 in all, so 100000 bytes written become 114286 stored.
  std::string big(100000, 'x');
  for (size_t i = 0; i < big.size(); i += 7) big[i] = '\n';
  std::string expected;
  for (char c : big) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  struct {
    std::string written, stored;
  } cases[] = {
      {"a\nb\n", "a\r\nb\r\n"}, {"\n\n", "\r\n\r\n"}, {"a\r\n", "a\r\r\n"}, {"", ""}, {big, expected},
  };
  for (const auto &c : cases) {
    FILE *f = OpenText((dir / "out").c_str(), "wt");
    fwrite(c.written.data(), 1, c.written.size(), f);
    ASSERT_EQ(fclose(f), 0);
    EXPECT_EQ(ReadFile(dir / "out"), c.stored);
  }
}

TEST(TextMode, WriteEmptiesAndAppendKeeps) {
  TempDir dir;
  WriteFile(dir / "f", "old\r\n");
  FILE *f = OpenText((dir / "f").c_str(), "at");
  fputs("more\n", f);
  fclose(f);
  EXPECT_EQ(ReadFile(dir / "f"), "old\r\nmore\r\n");
  f = OpenText((dir / "f").c_str(), "wt");
  fputs("new\n", f);
  fclose(f);
  EXPECT_EQ(ReadFile(dir / "f"), "new\r\n");
}

TEST(TextMode, OpenFailuresReturnNull) {
  TempDir dir;
  EXPECT_EQ(OpenText((dir / "missing").c_str(), "rt"), nullptr);
  EXPECT_EQ(OpenText((dir / "no/such/dir").c_str(), "wt"), nullptr);
  EXPECT_EQ(OpenText((dir / "x").c_str(), "r+"), nullptr);  // only rt, wt, at exist
}

TEST(TextMode, TempFileReadsBackWhatWasWritten) {
  FILE *t = OpenTempText();
  ASSERT_NE(t, nullptr);
  std::string text = "line one\nline two\n\n";
  fwrite(text.data(), 1, text.size(), t);
  // C requires a flush or a reposition between writing and reading on one stream.
  fflush(t);
  ASSERT_EQ(fseek(t, 0L, SEEK_SET), 0);
  char buf[64];
  size_t n = fread(buf, 1, sizeof buf, t);
  EXPECT_EQ(std::string(buf, n), text);
  EXPECT_EQ(fclose(t), 0);
}

TEST(TextMode, WriteFailureIsRemembered) {
  FILE *f = OpenText("/dev/full", "wt");
  if (!f) GTEST_SKIP() << "no /dev/full here";
  fputs("x\n", f);
  // fputs may only fill the buffer; the flush forces the write that fails.
  EXPECT_NE(fflush(f), 0);
  EXPECT_EQ(StreamError(f), ENOSPC);
  fclose(f);
  // The statement runs in a child process, so the exit in CloseChecked doesn't end the test
  // program.
  EXPECT_EXIT(
      {
        FILE *g = OpenText("/dev/full", "wt");
        fputs("x\n", g);
        CloseChecked(g, "out.rdr");
      },
      testing::ExitedWithCode(1), "vhdlscan: cannot write out.rdr: No space left on device");
}

TEST(TextMode, PiecesOfLongLines) {
  TempDir dir;
  WriteFile(dir / "in", "abcdefgh\nxy\n\nz");
  FILE *f = OpenText((dir / "in").c_str(), "rt");
  // Five bytes yield pieces of at most four characters, and a piece also ends after LF.
  // "abcdefgh\n" therefore leaves its LF as a piece of its own.
  char buf[5];
  std::string pieces;
  size_t n;
  while ((n = ReadPiece(f, buf, sizeof buf)) > 0) pieces.append("[").append(buf, n).append("]");
  fclose(f);
  EXPECT_EQ(pieces, "[abcd][efgh][\n][xy\n][\n][z]");
}

TEST(TextMode, AssertionReportsInTheDosRuntimesWords) {
  // The line number is matched by pattern so that edits above don't break the test.
  EXPECT_DEATH(VS_ASSERT(1 == 2), "^Assertion failed at test_textio.cpp line [0-9]+: 1 == 2\n");
}

}  // namespace
