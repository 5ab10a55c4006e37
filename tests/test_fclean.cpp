// Completing a source before its scan, and filtering translate-off regions
// out of a raw token stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "clean/filter.h"
#include "passes/passes.h"
#include "platform/alloc.h"
#include "platform/textio.h"
#include "tests/test_support.h"

namespace {

// The bytes the scanner would read after completing a source file holding `source`.
std::string Completed(const std::string &source) {
  TempDir dir;
  WriteFile(dir / "s.vhd", source);
  // AppendNewLine takes no argument and works on the global yyin, so the source has to be opened
  // there before the call.
  yyin = OpenText((dir / "s.vhd").c_str(), "rt");
  EXPECT_EQ(AppendNewLine(), 0);
  std::string seen;
  char buf[4096];
  // Nothing rewinds yyin here: the text comes out whole only if AppendNewLine leaves the stream at
  // its start. Appending by count keeps NUL bytes.
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, yyin)) > 0) seen.append(buf, n);
  // Closed through yyin, not a pointer saved before the call, because completion works on a
  // temporary copy and may have put another stream there. The null keeps later tests off a closed
  // stream.
  fclose(yyin);
  yyin = nullptr;
  return seen;
}

TEST(InputCompletion, AlwaysAddsOneLineEnd) {
  // Longer than the 4096-byte buffer in Completed, so it takes several reads to collect.
  std::string long_line(40000, 'q');
  // A source that already ends in a line end still gets another. Carriage returns before line ends
  // go, and a 0x1A byte ends the text. That row's literal is split because "\x1acd" would be read
  // as one hex escape.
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

// Raw token streams and what the token stream keeps of each.
struct region_case {
  const char *name;
  std::string raw, kept;
};
const region_case kRegionCases[] = {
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
    {"no nesting", "a\n# synopsys translate_off\n# synopsys translate_off\nb\n# synopsys translate_on\nc\n", "a\nc\n"},
    {"closing pragma outside a region is copied", "# vorum_t_on\na\n", "# vorum_t_on\na\n"},
    {"vorum test comes first", "# synopsys translate_off vorum_t_off\nb\n# synopsys translate_on\nc\n# vorum_t_on\nd\n",
     "d\n"},
    {"only # lines count", "x vorum_t_off\ny\n", "x vorum_t_off\ny\n"},
    {"unit name in line marks", "#line 1\tvorum_t_off.vhd\nb\n# vorum_t_on\nc\n", "c\n"},
    {"words after a NUL byte count", std::string("a\n# x\0synopsys translate_off\nb\n", 31), "a\n"},
    {"last line without line end", "a\nb", "a\nb"},
};

TEST(TranslateOffFilter, RegionsAreLeftOut) {
  for (const auto &c : kRegionCases) EXPECT_EQ(Filtered(c.raw), c.kept) << c.name;
}

TEST(TranslateOffFilter, LongLinesAreTestedInPieces) {
  // A piece holds 16382 bytes; the piece after a full one is tested on its own.
  std::string filler(16382, 'x');
  std::string raw = filler + "# vorum_t_off\nhidden\n# vorum_t_on\nshown\n";
  EXPECT_EQ(Filtered(raw), filler + "shown\n");
  std::string one_short = std::string(16381, 'x') + "# vorum_t_off\nstill shown\n";
  EXPECT_EQ(Filtered(one_short), one_short);
  std::string huge(1, '#');  // built by appends: GCC 12 sees overlapping copies in operator+ (its bug 105329)
  huge.append(100000, 'y').append("\nz\n");
  EXPECT_EQ(Filtered(huge), huge);
}

// What the run's filter keeps of `raw` given in stretches that end after the
// lines `ends` (offsets after their LF, the last one raw's size); with
// `giant`, the text of the last line of the last stretch lies in a block of
// its own after `head` bytes of it.  With `counted`, each stretch tells its
// pragma comment lines and whether it has a long line, as the scan tells a
// chunk's.  The pieces at the edges are left out, and the edges alternate.
std::string KeptInStretches(const std::string &raw, const std::vector<size_t> &ends, bool giant, size_t head,
                            bool counted = false) {
  unit_filter f;
  std::string kept;
  size_t from = 0;
  bool open = false;
  for (size_t end : ends) {
    std::vector<byte_range> dropped;
    std::vector<region_edge> edges;
    std::vector<pragma_test> pragmas;
    filter_lines lines{raw.data() + from, end - from, nullptr, 0, 0, 1};
    if (giant && end == raw.size() && raw.back() == '\n') {
      const size_t line =
          raw.rfind('\n', raw.size() - 2) == std::string::npos ? 0 : raw.rfind('\n', raw.size() - 2) + 1;
      if (line >= from && raw.size() - 1 - line >= head) {
        lines.size = line + head - from;
        lines.giant = raw.data() + line + head;
        lines.giant_len = raw.size() - 1 - line - head;
        lines.giant_end = 1;
      }
    }
    if (counted) {
      lines.pragma_lines = 0;
      lines.long_lines = lines.giant != nullptr;
      for (size_t at = from; at < from + lines.size;) {
        const size_t lf = std::min(raw.find('\n', at), from + lines.size);
        if (lf - at >= 2 && raw[at] == '#' && raw[at + 1] == ' ') ++lines.pragma_lines;
        if (lf - at + 64 > kFilterPiece) lines.long_lines = true;
        at = lf + 1;
      }
    }
    FilterLines(&f, lines, {&dropped, &edges, &pragmas});
    uint64_t at = 0;
    for (const byte_range &r : dropped) {
      kept.append(raw, from + at, r.begin - at);
      at = r.end;
    }
    kept.append(raw, from + at, end - from - at);
    for (const region_edge &e : edges) {
      EXPECT_NE(e.opens, open) << "edges out of turn at " << from + e.at;
      open = e.opens;
      const bool left_out = std::any_of(dropped.begin(), dropped.end(),
                                        [&e](const byte_range &r) { return r.begin <= e.at && e.at < r.end; });
      EXPECT_TRUE(left_out) << "the piece at the edge at " << from + e.at << " is kept";
    }
    from = end;
  }
  return kept;
}

// The run's filter, over a unit's lines in stretches cut anywhere between
// lines and with a last line whose text lies in a block of its own, keeps
// what the filter of a raw token stream file keeps.
TEST(TranslateOffFilter, TheRunsFilterKeepsWhatTheFileFilterKeeps) {
  std::vector<std::string> raws;
  for (const auto &c : kRegionCases) raws.push_back(c.raw);
  const std::string filler(16382, 'x');
  raws.push_back(filler + "# vorum_t_off\nhidden\n# vorum_t_on\nshown\n");
  raws.push_back("a\n" + filler + "#  synopsys translate_off\nb\n# synopsys translate_on " + filler + "\nc\n");
  raws.push_back("# vorum_t_off\n" + std::string(40000, 'y') + "# vorum_t_on\nz\n#line 2\tu.vhd\n");
  raws.push_back("a\n#line 1\tu.vhd\n# synopsys translate_off " + std::string(20000, 'q') + "\n");
  raws.push_back("a\n#line 1\tu.vhd\n1\tstring_constant:\t" + filler + "# vorum_t_off\n");
  for (const std::string &raw : raws) {
    const std::string want = Filtered(raw);
    std::vector<size_t> every_line;
    for (size_t at = raw.find('\n'); at != std::string::npos; at = raw.find('\n', at + 1)) every_line.push_back(at + 1);
    if (every_line.empty() || every_line.back() != raw.size()) every_line.push_back(raw.size());
    const std::string shown = raw.substr(0, 40);
    EXPECT_EQ(KeptInStretches(raw, {raw.size()}, false, 0), want) << "whole: " << shown;
    EXPECT_EQ(KeptInStretches(raw, every_line, false, 0), want) << "line by line: " << shown;
    EXPECT_EQ(KeptInStretches(raw, {raw.size()}, false, 0, true), want) << "whole, counted: " << shown;
    EXPECT_EQ(KeptInStretches(raw, every_line, false, 0, true), want) << "line by line, counted: " << shown;
    for (size_t head : {0, 1, 3, 16382})
      EXPECT_EQ(KeptInStretches(raw, {raw.size()}, true, head), want) << "giant after " << head << ": " << shown;
  }
}

// A stretch said to hold no line but its line marks that can act is passed
// by whole, kept or left out, unless its marks act in the state it begins in.
TEST(TranslateOffFilter, StretchesOfMarksOnly) {
  struct {
    const char *name;
    std::vector<std::string> stretches;  // the last but one is marks only
    std::string kept;
  } cases[] = {
      {"outside a region",
       {"a\n#line 1\tu.vhd\n", "b\n#line 2\tu.vhd\n", "c\n"},
       "a\n#line 1\tu.vhd\nb\n#line 2\tu.vhd\nc\n"},
      {"inside a region",
       {"a\n#line 1\tu.vhd\n# vorum_t_off\n", "b\n#line 2\tu.vhd\n", "# vorum_t_on\nc\n"},
       "a\n#line 1\tu.vhd\nc\n"},
      {"marks that close a region",
       {"#line 1\tvorum_t_on.vhd\n# vorum_t_off\n", "b\n#line 2\tvorum_t_on.vhd\nc\n", "d\n"},
       "#line 1\tvorum_t_on.vhd\nc\nd\n"},
      {"marks that open a region", {"a\n", "#line 1\tvorum_t_off.vhd\nb\n", "# vorum_t_on\nc\n"}, "a\nc\n"},
  };
  for (const auto &c : cases) {
    unit_filter f;
    std::string kept;
    for (size_t i = 0; i < c.stretches.size(); ++i) {
      const std::string &text = c.stretches[i];
      std::vector<byte_range> dropped;
      std::vector<region_edge> edges;
      std::vector<pragma_test> pragmas;
      filter_lines lines{text.data(), text.size(), nullptr, 0, 0, 1};
      if (i + 2 == c.stretches.size()) {
        lines.pragma_lines = 0;
        lines.long_lines = false;
      }
      FilterLines(&f, lines, {&dropped, &edges, &pragmas});
      uint64_t at = 0;
      for (const byte_range &r : dropped) {
        kept.append(text, at, r.begin - at);
        at = r.end;
      }
      kept.append(text, at);
    }
    EXPECT_EQ(kept, c.kept) << c.name;
    EXPECT_EQ(kept, Filtered(std::accumulate(c.stretches.begin(), c.stretches.end(), std::string()))) << c.name;
  }
}

TEST(TranslateOffFilter, NeedsItsStreams) {
  yyin = nullptr;
  char *out = nullptr;
  size_t size = 0;
  yyout = open_memstream(&out, &size);
  EXPECT_EQ(RemoveVorumComments(), -1);
  fclose(yyout);
  // Checked after fclose, which brings the memory stream's size up to date; the buffer is the
  // caller's to free.
  EXPECT_EQ(size, 0u);
  free(out);
  yyout = nullptr;
  // yyin is still null here, yet the call aborts instead of returning -1: the output stream is
  // checked first.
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
