// Completing a source before its scan, and filtering translate-off regions
// out of a raw token stream.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "passes/passes.h"
#include "platform/alloc.h"
#include "platform/textio.h"
#include "tests/test_support.h"

namespace {

// The bytes the scanner would read after completing a source file holding `source`.
std::string Completed(const std::string &source) {
  TempDir dir;
  WriteFile(dir / "s.vhd", source);
  yyin = OpenText((dir / "s.vhd").c_str(), "rt");
  EXPECT_EQ(AppendNewLine(), 0);
  std::string seen;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, yyin)) > 0) seen.append(buf, n);
  fclose(yyin);
  yyin = nullptr;
  return seen;
}

TEST(InputCompletion, AlwaysAddsOneLineEnd) {
  std::string long_line(40000, 'q');
  struct {
    std::string source, seen;
  } cases[] = {
      {"a\nb", "a\nb\n"},
      {"a\nb\n", "a\nb\n\n"},
      {"", "\n"},
      {"a\r\nb\r\n", "a\nb\n\n"},
      {"ab\x1a"
       "cd\n",
       "ab\n"},
      {"-- last", "-- last\n"},
      {long_line, long_line + "\n"},
  };
  for (const auto &c : cases) EXPECT_EQ(Completed(c.source), c.seen) << c.source.substr(0, 20);
}

// Without a temporary file no copy can be made: the run ends.
TEST(InputCompletion, NoTemporaryFileEndsTheRun) {
  TempDir dir;
  WriteFile(dir / "s.vhd", "a\n");
  snprintf(input_file_info.name, sizeof input_file_info.name, "s.vhd");
  EXPECT_EXIT(
      {
        yyin = OpenText((dir / "s.vhd").c_str(), "rt");
        alloc_fail_countdown = 0;  // the temporary file's stream record
        AppendNewLine();
      },
      testing::ExitedWithCode(1),
      "^vhdlscan: cannot create a temporary file for s.vhd: Cannot allocate memory "
      "\\[temporary-file-failed\\]\n$");
}

// The token stream that the filter makes of a raw token stream file.
std::string Filtered(const std::string &raw) {
  TempDir dir;
  WriteFile(dir / "u.rdr", raw);
  return FilterRawFile(dir / "u.rdr");
}

TEST(TranslateOffFilter, RegionsAreLeftOut) {
  struct {
    const char *name;
    std::string raw, kept;
  } cases[] = {
      {"no pragma", "1\tkeyword:\tabs\n#line 1\tu.vhd\n", "1\tkeyword:\tabs\n#line 1\tu.vhd\n"},
      {"synopsys region",
       "a\n#line 1\tu.vhd\n#  synopsys translate_off\nb\n#line 2\tu.vhd\n#line 3\tu.vhd\n#  synopsys translate_on\nc\n",
       "a\n#line 1\tu.vhd\nc\n"},
      {"vorum region", "a\n# vorum_t_off\nb\n# vorum_t_on\nc\n", "a\nc\n"},
      {"vorum_t_on does not close a synopsys region",
       "a\n# synopsys translate_off\nb\n# vorum_t_on\nc\n# synopsys translate_on\nd\n", "a\nd\n"},
      {"translate_on does not close a vorum region", "a\n# vorum_t_off\n# synopsys translate_on\nb\n# vorum_t_on\nc\n",
       "a\nc\n"},
      {"exact case", "# SYNOPSYS TRANSLATE_OFF\nb\n", "# SYNOPSYS TRANSLATE_OFF\nb\n"},
      // With a lower-case "f" in the line, the words themselves must be tested with exact case.
      {"exact case of synopsys", "# Synopsys translate_off\nb\n", "# Synopsys translate_off\nb\n"},
      {"exact case of translate_off", "# synopsys Translate_off\nb\n", "# synopsys Translate_off\nb\n"},
      {"exact case of vorum_t_off", "# Vorum_t_off\nb\n", "# Vorum_t_off\nb\n"},
      {"exact case of a closing word", "# vorum_t_off\nb\n# VORUM_T_ON\nc\n# vorum_t_on\nd\n", "d\n"},
      {"no synopsys word", "# pragma translate_off\nb\n", "# pragma translate_off\nb\n"},
      {"words anywhere, either order", "a\n# translate_off pragma synopsys\nb\n# synopsys translate_on\nc\n", "a\nc\n"},
      {"unclosed", "a\n# synopsys translate_off\nb\n#line 9\tu.vhd\n", "a\n"},
      {"no nesting", "a\n# synopsys translate_off\n# synopsys translate_off\nb\n# synopsys translate_on\nc\n",
       "a\nc\n"},
      {"closing pragma outside a region is copied", "# vorum_t_on\na\n", "# vorum_t_on\na\n"},
      {"vorum test comes first",
       "# synopsys translate_off vorum_t_off\nb\n# synopsys translate_on\nc\n# vorum_t_on\nd\n", "d\n"},
      {"only # lines count", "x vorum_t_off\ny\n", "x vorum_t_off\ny\n"},
      {"unit name in line marks", "#line 1\tvorum_t_off.vhd\nb\n# vorum_t_on\nc\n", "c\n"},
      {"words after a NUL byte count", std::string("a\n# x\0synopsys translate_off\nb\n", 31), "a\n"},
      {"last line without line end", "a\nb", "a\nb"},
  };
  for (const auto &c : cases) EXPECT_EQ(Filtered(c.raw), c.kept) << c.name;
}

TEST(TranslateOffFilter, LongLinesAreTestedInPieces) {
  // A piece holds 16382 bytes; the piece after a full one is tested on its own.
  std::string filler(16382, 'x');
  std::string raw = filler + "# vorum_t_off\nhidden\n# vorum_t_on\nshown\n";
  EXPECT_EQ(Filtered(raw), filler + "shown\n");
  std::string one_short = std::string(16381, 'x') + "# vorum_t_off\nstill shown\n";
  EXPECT_EQ(Filtered(one_short), one_short);
  std::string huge = "#" + std::string(100000, 'y') + "\nz\n";
  EXPECT_EQ(Filtered(huge), huge);
}

TEST(TranslateOffFilter, NeedsItsStreams) {
  yyin = nullptr;
  char *out = nullptr;
  size_t size = 0;
  yyout = open_memstream(&out, &size);
  EXPECT_EQ(RemoveVorumComments(), -1);
  fclose(yyout);
  EXPECT_EQ(size, 0u);
  free(out);
  yyout = nullptr;
  EXPECT_DEATH(RemoveVorumComments(), "^Assertion failed at fclean.cpp line [0-9]+: cleanfile\n");
}

// A pass whose input can't be read (a folder in the file's place) ends the
// run with the system's words for why, though its FILE reads through the
// text-mode stream underneath.
TEST(Passes, AReadFailureEndsTheRunWithItsReason) {
  struct {
    const char *pass;
    int (*run)();
    const char *message;
  } cases[] = {
      {"completion", AppendNewLine, "^vhdlscan: cannot read \\.\\./s\\.vhd: Is a directory \\[read-failed\\]\n$"},
      {"scan", VHDLscanner, "^vhdlscan: cannot read the input of s\\.vhd: Is a directory \\[read-failed\\]\n$"},
      {"filter", RemoveVorumComments,
       "^vhdlscan: cannot read the raw token stream of s\\.vhd: Is a directory \\[read-failed\\]\n$"},
  };
  TempDir dir;
  snprintf(input_file_info.name, sizeof input_file_info.name, "s.vhd");
  for (const auto &c : cases) {
    EXPECT_EXIT(
        {
          yyin = OpenText(dir.path.c_str(), "rt");
          yyout = tmpfile();
          c.run();
        },
        testing::ExitedWithCode(2), c.message)
        << c.pass;
  }
}

}  // namespace
