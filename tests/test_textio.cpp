// The text-mode streams: what reaches the program from a file, and what
// reaches the file from the program.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/textio.h"
#include "tests/test_support.h"

namespace {

// The text of a file as its stdio FILE reads it, checked against the text
// that the stream itself reads.
std::string ReadThrough(const std::string &path) {
  FILE *f = OpenText(path.c_str(), "rt");
  EXPECT_NE(f, nullptr);
  std::string out;
  char buf[7];  // small reads cross every block boundary
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  text_stream *s = OpenTextStream(path.c_str(), "rt");
  EXPECT_NE(s, nullptr);
  std::string direct;
  // The loop stops at zero or below, so `got` outlives it: the check that follows tells the end of
  // the text (0) from a read that failed.
  long got;
  while ((got = ReadTextBlock(s, buf, sizeof buf)) > 0) direct.append(buf, static_cast<size_t>(got));
  EXPECT_EQ(got, 0);
  EXPECT_EQ(CloseTextStream(s), 0);
  EXPECT_EQ(direct, out) << "the stream and its FILE read the same text";
  return out;
}

TEST(TextMode, ReadingDropsCrAndStopsAtCtrlZ) {
  // The Ctrl-Z case is split into two literals because a hex escape would take the "cd" after it
  // as more digits. The case with a NUL gives its length, 4, since the plain literal would end at
  // the NUL.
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
  // The density is a percentage: 0 gives a text without CR, 100 one of nothing but CR, which must
  // read as empty.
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
  WriteFile(dir / "in",
            "ab\x1a"
            "cd");
  FILE *f = OpenText((dir / "in").c_str(), "rt");
  char buf[8];
  EXPECT_EQ(fread(buf, 1, sizeof buf, f), 2u);
  // Takes away stdio's own end-of-file mark, so that the next read has to ask the stream again
  // instead of being answered from the mark.
  clearerr(f);
  EXPECT_EQ(fread(buf, 1, sizeof buf, f), 0u);  // later reads find nothing more
  ASSERT_EQ(fseek(f, 0L, SEEK_SET), 0);
  EXPECT_EQ(fread(buf, 1, sizeof buf, f), 2u);
  fclose(f);
}

TEST(TextMode, WritingTurnsLfIntoCrLf) {
  TempDir dir;
  std::string big(100000, 'x');
  // An LF at offsets 0, 7, 14 and so on up to 99995 makes 14286 of them, so the stored form has
  // 114286 bytes.
  for (size_t i = 0; i < big.size(); i += 7) big[i] = '\n';
  std::string expected;
  for (char c : big) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The third case shows that a CR already before the LF is not taken as half of a line end: the
  // LF still gets its own.
  struct {
    std::string written, stored;
  } cases[] = {
      {"a\nb\n", "a\r\nb\r\n"}, {"\n\n", "\r\n\r\n"}, {"a\r\n", "a\r\r\n"}, {"", ""}, {big, expected},
  };
  for (const auto &c : cases) {
    FILE *f = OpenText((dir / "out").c_str(), "wt");
    fwrite(c.written.data(), 1, c.written.size(), f);
    // The close writes out what stdio still buffers, so it has to succeed before the file is read
    // back.
    ASSERT_EQ(fclose(f), 0);
    EXPECT_EQ(ReadFile(dir / "out"), c.stored);
  }
}

TEST(TextMode, WriteEmptiesAndAppendKeeps) {
  TempDir dir;
  // WriteFile stores bytes as they are, so the CR is spelled out here, while the text put through
  // the streams below has only LF.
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
  FILE *t = StdioFile(OpenTempStream());
  ASSERT_NE(t, nullptr);
  std::string text = "line one\nline two\n\n";
  fwrite(text.data(), 1, text.size(), t);
  // C requires a flush or a seek between writing and reading on the same stream.
  fflush(t);
  ASSERT_EQ(fseek(t, 0L, SEEK_SET), 0);
  char buf[64];
  size_t n = fread(buf, 1, sizeof buf, t);
  EXPECT_EQ(std::string(buf, n), text);
  EXPECT_EQ(fclose(t), 0);
}

TEST(TextMode, WriteFailureIsRemembered) {
  // Opening this device works, but each write to it fails with ENOSPC.
  text_stream *s = OpenTextStream("/dev/full", "wt");
  if (!s) GTEST_SKIP() << "no /dev/full here";
  EXPECT_EQ(WriteText(s, "x\n", 2), -1);
  EXPECT_EQ(StreamError(s), ENOSPC);
  EXPECT_STREQ(StreamReason(s), "No space left on device");
  EXPECT_EQ(WriteFileBytes(s, "y\r\n", 3), -1) << "a stream that failed takes no more";
  EXPECT_EQ(CloseTextStream(s), ENOSPC) << "the close reports the first failure";
  // Its FILE says so too, when its buffer is written and when it is closed.
  FILE *f = OpenText("/dev/full", "wt");
  ASSERT_NE(f, nullptr);
  // The bytes may only reach stdio's buffer here, so the result is not checked; the flush is where
  // the failure must show.
  fputs("x\n", f);
  EXPECT_NE(fflush(f), 0);
  EXPECT_NE(fclose(f), 0);
}

TEST(TextMode, PiecesOfLongLines) {
  TempDir dir;
  WriteFile(dir / "in", "abcdefgh\r\nxy\n\nz");
  text_stream *s = OpenTextStream((dir / "in").c_str(), "rt");
  // Five bytes hold four of text and the terminator, so the eight letters come as two pieces and
  // their LF as a third. A line end closes a piece early, and the last piece may lack one.
  char buf[5];
  std::string pieces;
  size_t n;
  while ((n = ReadPiece(s, buf, sizeof buf)) > 0) pieces.append("[").append(buf, n).append("]");
  EXPECT_EQ(CloseTextStream(s), 0);
  EXPECT_EQ(pieces, "[abcd][efgh][\n][xy\n][\n][z]");
}

TEST(TextMode, ReadingAheadLosesNothing) {
  // Bytes and pieces are read ahead; a block read after them begins where
  // they stopped, and a long text crosses the read-ahead many times.
  TempDir dir;
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\r\n";
  // "after" is a literal of its own because its first letters are hex digits and would join the
  // escape. It lies behind the Ctrl-Z and must not turn up in the text read.
  WriteFile(dir / "in", "42 x\n" + text + "\x1a" + "after");
  text_stream *s = OpenTextStream((dir / "in").c_str(), "rt");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ReadByte(s), '4');
  EXPECT_EQ(ReadByte(s), '2');
  char piece[64];
  ASSERT_EQ(ReadPiece(s, piece, sizeof piece), 3u);
  EXPECT_STREQ(piece, " x\n");
  std::string rest;
  char block[1000];
  long got;
  while ((got = ReadTextBlock(s, block, sizeof block)) > 0) rest.append(block, static_cast<size_t>(got));
  std::string expected;
  for (char c : text)
    if (c != '\r') expected += c;
  EXPECT_EQ(rest, expected);
  // The end of the text is no error: the byte read gives EOF and the stream's error stays 0.
  EXPECT_EQ(ReadByte(s), EOF);
  EXPECT_EQ(StreamError(s), 0);
  EXPECT_EQ(CloseTextStream(s), 0);
}

// A stdio stream of another kind, lent to the program's writers and
// readers: its bytes pass as they are, and closing the loan leaves it open.
TEST(TextMode, ALentStdioStreamKeepsItsBytes) {
  // The library sets both through the pointers it is given, and they are sure to hold the final
  // text only after the fclose. The buffer is then the caller's to free.
  char *data = nullptr;
  size_t size = 0;
  FILE *mem = open_memstream(&data, &size);
  ASSERT_NE(mem, nullptr);
  text_stream *s = StdioStream(mem);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(StreamLineEnd(s), "\n");
  std::string line;
  // This only builds a string; nothing goes to `mem`, whose text therefore begins with the "2"
  // line.
  AppendLine(&line, s, {"1\t", "a\n"});
  EXPECT_EQ(line, "1\ta\n");
  EXPECT_EQ(WriteWhole(s, {"2\t", "b\n"}), 0);
  EXPECT_EQ(WriteText(s, "c\r\n", 3), 0);
  EXPECT_EQ(WriteFormatted(s, "%d %s\n", 3, std::string(2000, 'd').c_str()), 0);
  EXPECT_EQ(CloseTextStream(s), 0);
  fputs("more\n", mem);  // still open
  fclose(mem);
  EXPECT_EQ(std::string(data, size), "2\tb\nc\r\n3 " + std::string(2000, 'd') + "\nmore\n");
  free(data);

  const std::string bytes = "x\r\ny\x1az\n";
  // The cast only satisfies the signature: mode "r" does not write to the buffer. `bytes` must
  // outlive `in`.
  FILE *in = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "r");
  ASSERT_NE(in, nullptr);
  s = StdioStream(in);
  char piece[16];
  ASSERT_EQ(ReadPiece(s, piece, sizeof piece), 3u);
  EXPECT_EQ(std::string(piece, 3), "x\r\n");
  // The Ctrl-Z counts as one of the four bytes here and does not end the text.
  ASSERT_EQ(ReadTextBlock(s, piece, sizeof piece), 4);
  EXPECT_EQ(std::string(piece, 4), "y\x1az\n");
  EXPECT_EQ(CloseTextStream(s), 0);
  fclose(in);
}

TEST(TextMode, FormattedTextIsWrittenInTextMode) {
  // Longer than any buffer of the formatting, and with its line ends.
  TempDir dir;
  text_stream *s = OpenTextStream((dir / "out").c_str(), "wt");
  ASSERT_NE(s, nullptr);
  const std::string big(5000, 'z');
  // The 3 is the precision for `%.*s`, which cuts "abcdef" to "abc".
  EXPECT_EQ(WriteFormatted(s, "%d <%.*s>\n%s\n", 7, 3, "abcdef", big.c_str()), 0);
  EXPECT_EQ(CloseTextStream(s), 0);
  EXPECT_EQ(ReadFile(dir / "out"), "7 <abc>\r\n" + big + "\r\n");
}

TEST(TextMode, AStreamHandedToStdioIsReadBackFromItsStart) {
  text_stream *t = OpenTempStream();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(WriteText(t, "one\ntwo\n", 8), 0);
  // From here on `f` is used in place of `t`, and the fclose at the end is the only close. Its
  // writes go on where the stream's stopped, so "three" follows "two".
  FILE *f = StdioFile(t);
  ASSERT_NE(f, nullptr);
  fputs("three\n", f);
  ASSERT_EQ(fseek(f, 0L, SEEK_SET), 0);
  char buf[64];
  const size_t n = fread(buf, 1, sizeof buf, f);
  EXPECT_EQ(std::string(buf, n), "one\ntwo\nthree\n");
  EXPECT_EQ(fclose(f), 0);
}

TEST(TextMode, AssertionReportsInTheDosRuntimesWords) {
  // The statement runs in a child process, whose error stream must match. The pattern wants the
  // file name without a directory and leaves the line number open, so that edits above do not
  // break it.
  EXPECT_DEATH(VS_ASSERT(1 == 2), "^Assertion failed at test_textio.cpp line [0-9]+: 1 == 2\n");
}

}  // namespace
