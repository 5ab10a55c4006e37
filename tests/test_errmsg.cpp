// The coded error log, run in a fresh layout: a parent directory holding the
// catalogue and a work directory inside it as the current directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "errors/err_msg.h"
#include "passes/passes.h"
#include "platform/alloc.h"
#include "tests/test_support.h"

using namespace std::string_view_literals;

namespace {

// Checks what ErrorMsg appends to errors.log, and what it says on the error stream when it can't.
// The fixture makes the work directory current, so the catalogue a test writes into the parent is
// found as ../errmsg.txt. The source position comes from the global input_file_info, and
// alloc_fail_countdown injects failing opens; both outlive a test, so TearDown puts them back. A
// test writes its catalogue, goes through Call, which captures the error stream and expects a
// return of 0, and then compares the whole log byte for byte.
constexpr std::string_view kCatalogue = "12 Undefined signal\n";
constexpr size_t kPiece = 16382;  // the most one catalogue read takes in

class ErrorMsgTest : public ::testing::Test {
 protected:
  // Declared before `work`, whose initializer uses it: members are initialized in declaration
  // order and destroyed in reverse.
  TempDir root;
  std::string work = root / "work";
  // Optional because the directory has to be created in SetUp before it can be entered.
  std::optional<ChangeDir> in_work;

  void SetUp() override {
    std::filesystem::create_directory(work);
    in_work.emplace(work);
    SetPosition("cpu.vhd", 7);
  }
  void TearDown() override {
    // Ends the directory change while `root` still exists.
    in_work.reset();
    input_file_info = {};
    // A negative count disarms the injection; 0 fails the next counted open and 1 lets one through
    // first.
    alloc_fail_countdown = -1;
  }

  static void SetPosition(const char *name, int line) {
    // Cuts a name that is too long and still terminates it, unlike the memset in
    // NameFillingItsWholeFieldStaysInIt.
    snprintf(input_file_info.name, sizeof input_file_info.name, "%s", name);
    input_file_info.line = line;
  }
  void Catalogue(std::string_view bytes) { WriteFile(root / "errmsg.txt", bytes); }
  std::string LogPath() const { return work + "/errors.log"; }
  std::string Log() const { return ReadFile(LogPath()); }

  // Runs one call and hands back what it said on the error stream.
  static std::string Call(int code, const char *localmsg) {
    testing::internal::CaptureStderr();
    int rc = ErrorMsg(code, localmsg);
    std::string said = testing::internal::GetCapturedStderr();
    // EXPECT and not ASSERT, since a fatal assertion needs a function that returns void. The 0 is
    // also expected where logging fails, so only the error stream tells the two apart.
    EXPECT_EQ(rc, 0);
    return said;
  }
};

// ---- One call, one log line: catalogue in, log line out (CR LF on disk) ----

struct LineCase {
  // Becomes part of the test's name, so it must be unique and hold just letters, digits and
  // underscores.
  const char *name;
  // A view with its own length: rows with a NUL inside use the sv suffix, as a plain literal would
  // end at that NUL.
  std::string_view catalogue;
  int code;
  const char *localmsg;
  std::string_view expected;  // the log line without its line end
};

// Caller text follows a catalogue text but replaces "Unknown error" when the code isn't found. An
// entry without a letter still counts as found, with an empty text, which leaves two blanks before
// "file:". The Ctrl-Z and leading NUL literals are split because the digits of "12" would
// otherwise join the escape. CodeAboveIntDoesNotWrap asks for 1215752191, the low 32 bits of
// 99999999999; the entry is clamped to 2147483647, so it must not match.
const LineCase kLineCases[] = {
    {"Found", kCatalogue, 12, nullptr, "12 Undefined signal file: <cpu.vhd> line <7>"},
    {"FoundWithCallerText", kCatalogue, 12, "clk", "12 Undefined signal clk file: <cpu.vhd> line <7>"},
    {"Unknown", kCatalogue, 99, nullptr, "99 Unknown error file: <cpu.vhd> line <7>"},
    {"UnknownWithCallerText", kCatalogue, 99, "clk", "99 clk file: <cpu.vhd> line <7>"},
    {"EmptyCatalogue", "", 12, nullptr, "12 Unknown error file: <cpu.vhd> line <7>"},
    {"TextFromFirstLetter", "12 - 3 signals undefined\n", 12, nullptr, "12 signals undefined file: <cpu.vhd> line <7>"},
    {"DigitsJoinedToText", "12abc3 def\n", 12, nullptr, "12 abc3 def file: <cpu.vhd> line <7>"},
    {"BlanksAndPlusBeforeCode", "   +12 Undefined signal\n", 12, nullptr,
     "12 Undefined signal file: <cpu.vhd> line <7>"},
    {"TabAndMinusBeforeCode", "\t-3 Negative code\n", -3, nullptr, "-3 Negative code file: <cpu.vhd> line <7>"},
    {"LeadingZeros", "0012 Padded\n", 12, nullptr, "12 Padded file: <cpu.vhd> line <7>"},
    {"FirstOfTwoWins", "12 First\n12 Second\n", 12, nullptr, "12 First file: <cpu.vhd> line <7>"},
    {"OtherCodesPassed", "1 One\n120 Hundred twenty\n-12 Minus\n12 Twelve\n", 12, nullptr,
     "12 Twelve file: <cpu.vhd> line <7>"},
    {"NoLetterGivesEmptyText", "12 -- 3 !\n", 12, nullptr, "12  file: <cpu.vhd> line <7>"},
    {"NoLetterWithCallerText", "12\n", 12, "clk", "12  clk file: <cpu.vhd> line <7>"},
    {"LastLineWithoutLineEnd", "7 Other\n12 Undefined signal", 12, nullptr,
     "12 Undefined signal file: <cpu.vhd> line <7>"},
    {"NonEntriesSkipped", "\n   \nx12 Letter first\n+ 12 Sign apart\n-x No digit\n# 12 Comment\n12 Undefined signal\n",
     12, nullptr, "12 Undefined signal file: <cpu.vhd> line <7>"},
    {"CrLfCatalogue", "5 Other\r\n12 Undefined signal\r\n", 12, nullptr,
     "12 Undefined signal file: <cpu.vhd> line <7>"},
    {"CtrlZEndsCatalogue",
     "5 Other\n\x1a"
     "12 Hidden\n",
     12, nullptr, "12 Unknown error file: <cpu.vhd> line <7>"},
    {"NulEndsLine", "12 Undefined\0 signal\n13 Next\n"sv, 12, nullptr, "12 Undefined file: <cpu.vhd> line <7>"},
    {"NulBeforeCodeIsNoEntry",
     "\0"
     "12 Hidden\n"sv,
     12, nullptr, "12 Unknown error file: <cpu.vhd> line <7>"},
    {"CodeAboveIntClamps", "99999999999 Too big\n", INT_MAX, nullptr, "2147483647 Too big file: <cpu.vhd> line <7>"},
    {"CodeBelowIntClamps", "-99999999999 Too small\n", INT_MIN, nullptr,
     "-2147483648 Too small file: <cpu.vhd> line <7>"},
    {"CodeAboveIntDoesNotWrap", "99999999999 Too big\n", static_cast<int>(99999999999LL & 0xFFFFFFFF), nullptr,
     "1215752191 Unknown error file: <cpu.vhd> line <7>"},
    {"IntLimitsExact", "2147483647 Max\n-2147483648 Min\n", INT_MIN, nullptr,
     "-2147483648 Min file: <cpu.vhd> line <7>"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LineCase; failures then show the row's name and not its raw bytes.
void PrintTo(const LineCase &c, std::ostream *os) { *os << c.name; }

// Takes WithParamInterface because ErrorMsgTest already derives from Test; TestWithParam would
// bring in a second Test base.
class ErrorMsgLine : public ErrorMsgTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ErrorMsgLine, WritesOneLine) {
  const LineCase &c = GetParam();
  Catalogue(c.catalogue);
  ASSERT_FALSE(FileExists(LogPath()));  // so the append open creates it
  EXPECT_EQ(Call(c.code, c.localmsg), "");
  EXPECT_EQ(Log(), std::string(c.expected) + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, ErrorMsgLine, ::testing::ValuesIn(kLineCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Source position ----

TEST_F(ErrorMsgTest, CallBeforeFirstUnit) {
  Catalogue(kCatalogue);
  input_file_info = {};
  Call(12, nullptr);
  EXPECT_EQ(Log(), "12 Undefined signal file: <> line <0>\r\n");
}

TEST_F(ErrorMsgTest, NameFillingItsWholeFieldStaysInIt) {
  Catalogue(kCatalogue);
  // The line number stays 7, so reading past the end of the name would show up between the angle
  // brackets.
  memset(input_file_info.name, 'n', sizeof input_file_info.name);  // no terminator
  Call(12, nullptr);
  EXPECT_EQ(Log(), "12 Undefined signal file: <" + std::string(sizeof input_file_info.name, 'n') + "> line <7>\r\n");
}

// ---- The log over several calls ----

TEST_F(ErrorMsgTest, AppendsToEarlierLinesInCrLf) {
  Catalogue(kCatalogue);
  WriteFile(LogPath(), "earlier run\r\n");
  Call(12, nullptr);
  SetPosition("alu.vhd", 30);
  Call(99, "clk");
  EXPECT_EQ(Log(),
            "earlier run\r\n"
            "12 Undefined signal file: <cpu.vhd> line <7>\r\n"
            "99 clk file: <alu.vhd> line <30>\r\n");
}

TEST_F(ErrorMsgTest, CatalogueIsReadAgainAtEveryCall) {
  Catalogue(kCatalogue);
  Call(12, nullptr);
  // A text kept from the first call would show in the second log line.
  Catalogue("12 Changed text\n");
  Call(12, nullptr);
  EXPECT_EQ(Log(),
            "12 Undefined signal file: <cpu.vhd> line <7>\r\n"
            "12 Changed text file: <cpu.vhd> line <7>\r\n");
}

TEST_F(ErrorMsgTest, LogStartsAfreshOnlyWhenAppendOpenFails) {
  Catalogue(kCatalogue);
  WriteFile(LogPath(), "earlier run\r\n");
  // Just one open fails: the one after it succeeds and starts the log empty, which is why "earlier
  // run" is gone.
  alloc_fail_countdown = 1;  // the catalogue opens, the append open doesn't
  EXPECT_EQ(Call(12, nullptr), "");
  EXPECT_EQ(Log(), "12 Undefined signal file: <cpu.vhd> line <7>\r\n");
}

// ---- Lines of any length ----

TEST_F(ErrorMsgTest, TextLongerThanOnePieceIsCutAtThePiece) {
  // The line has 20003 characters before its end. The first piece takes 16382 of them, "12 " and
  // 16379 A's; the rest begins with a letter and so is no entry.
  Catalogue("12 " + std::string(20000, 'A') + "\n");
  Call(12, nullptr);
  EXPECT_EQ(Log(), "12 " + std::string(kPiece - 3, 'A') + " file: <cpu.vhd> line <7>\r\n");
}

TEST_F(ErrorMsgTest, FurtherPieceOfALongLineIsALineOfItsOwn) {
  // The first piece is exactly "1 " and the x's; the second begins at "12".
  Catalogue("1 " + std::string(kPiece - 2, 'x') + "12 Tail end\n");
  // Code 12 is found only if the second piece is parsed from its own start; code 1 then shows that
  // the first piece kept all 16380 x's.
  Call(12, nullptr);
  Call(1, nullptr);
  EXPECT_EQ(Log(),
            "12 Tail end file: <cpu.vhd> line <7>\r\n"
            "1 " +
                std::string(kPiece - 2, 'x') + " file: <cpu.vhd> line <7>\r\n");
}

TEST_F(ErrorMsgTest, CallerTextOfAnyLength) {
  Catalogue(kCatalogue);
  // Used with a known and an unknown code, as the caller's text takes a different place in each
  // line.
  const std::string big(100000, 'c');
  Call(12, big.c_str());
  Call(99, big.c_str());
  EXPECT_EQ(Log(), "12 Undefined signal " + big + " file: <cpu.vhd> line <7>\r\n" + "99 " + big +
                       " file: <cpu.vhd> line <7>\r\n");
}

// ---- Failures: one line on the error stream, the log left as it was ----

TEST_F(ErrorMsgTest, CallsThatCannotLog) {
  // Empty when /dev/full can be written; otherwise it makes the loop skip the rows that need the
  // device.
  const std::string no_room = access("/dev/full", W_OK) == 0 ? "" : "no /dev/full";
  const std::string big(200000, 'c');  // more than the stream buffers: fails while writing
  struct Case {
    const char *name;
    std::function<void()> set_up;
    int code;
    const char *text;
    std::string said;
    std::optional<std::string> log;  // what the log holds afterwards; none: no log file
  } cases[] = {
      {"no catalogue", [] {}, 12, nullptr,
       "vhdlscan: cannot log error 12: cannot open ../errmsg.txt: No such file or directory [error-log-failed]\n",
       std::nullopt},
      {"no catalogue, earlier log kept", [this] { WriteFile(LogPath(), "earlier run\r\n"); }, 12, "clk",
       "vhdlscan: cannot log error 12: cannot open ../errmsg.txt: No such file or directory [error-log-failed]\n",
       "earlier run\r\n"},
      {"catalogue that can't be opened",
       [this] {
         Catalogue(kCatalogue);
         // Armed after the catalogue is written, so the open that fails is the one ErrorMsg makes
         // for it.
         alloc_fail_countdown = 0;
       },
       12, nullptr,
       "vhdlscan: cannot log error 12: cannot open ../errmsg.txt: Cannot allocate memory [error-log-failed]\n",
       std::nullopt},
      {"catalogue that can't be read",
       [this] {
         // A directory can be opened for reading and fails only at the read, hence "cannot read"
         // here.
         std::filesystem::create_directory(root / "errmsg.txt");
         WriteFile(LogPath(), "earlier run\r\n");
       },
       12, nullptr, "vhdlscan: cannot log error 12: cannot read ../errmsg.txt: Is a directory [error-log-failed]\n",
       "earlier run\r\n"},
      {"log that can't be opened",
       [this] {
         Catalogue(kCatalogue);
         // Opening a directory for writing fails at once, for the append open and the fresh one
         // alike, hence "cannot open".
         std::filesystem::create_directory(LogPath());
       },
       12, nullptr, "vhdlscan: cannot log error 12: cannot open errors.log: Is a directory [error-log-failed]\n",
       std::nullopt},
      {"log that can't be written, one line",
       [this] {
         Catalogue(kCatalogue);
         // The link opens normally and the device refuses the data. So short a line stays in the
         // stream's buffer, and the error comes only when that is flushed.
         std::filesystem::create_symlink("/dev/full", LogPath());
       },
       12, nullptr,
       "vhdlscan: cannot log error 12: cannot write errors.log: No space left on device [error-log-failed]\n",
       std::nullopt},
      {"log that can't be written, a long line",
       [this] {
         Catalogue(kCatalogue);
         std::filesystem::create_symlink("/dev/full", LogPath());
       },
       99, big.c_str(),
       "vhdlscan: cannot log error 99: cannot write errors.log: No space left on device [error-log-failed]\n",
       std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Goes by the word "written" in the row's name, so a new row that uses /dev/full needs that
    // word too.
    if (std::string(c.name).find("written") != std::string::npos && !no_room.empty()) continue;
    // The rows share one fixture, so each starts by clearing what the last one left, be it file,
    // directory or link. remove_all removes a link itself and not its target.
    std::filesystem::remove_all(root / "errmsg.txt");
    std::filesystem::remove_all(LogPath());
    c.set_up();
    EXPECT_EQ(Call(c.code, c.text), c.said);
    // Disarmed before the log is read and the next row is set up.
    alloc_fail_countdown = -1;
    // A directory or link the row put in the log's place passes; only a regular file there fails
    // the check.
    if (!c.log) {
      EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(LogPath())) &&
                   !std::filesystem::is_symlink(LogPath()));
    } else {
      EXPECT_EQ(Log(), *c.log);
    }
  }
}

}  // namespace
