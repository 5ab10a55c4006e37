// What the run tells a user besides the units' console lines and the
// corrupt-base line: every line that begins "vhdlscan: " is a diagnostic, a
// record of one kind.  Each kind has an id that is stable and never reused,
// a level and a one-line description, all in one table.  Every message site makes a record and tells it; the
// text line on the error stream, the JSON Lines record and the SARIF result
// are three renderings of that one record, so they can't drift apart.
//
// The error stream carries the text form, each line ending " [ID]", or,
// with --diagnostics-format=json and no --diagnostics-file, JSON Lines and
// nothing else.  A diagnostics file gets the chosen form (text, json or
// sarif) as well; it is an output like the others: written whole under a
// temporary name once the run's outcome is known and given its name at the
// very end, so that a run that fails or is interrupted leaves it complete
// or absent.
//
// All of it runs on the main thread, which alone prints.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_form.h"

struct diagnostic_kind {
  const char *id;
  int level;  // a message_level
  const char *description;
};

// Every kind, in the order --list-diagnostics and the manual list them.
std::span<const diagnostic_kind> DiagnosticKinds();
// The kind of `id`; null for an id no message has.
const diagnostic_kind *FindDiagnosticKind(std::string_view id);

// Another place that a record's text names: where a region opened, the line
// a unit was first listed on.
struct diagnostic_place {
  std::string file;  // as the run names it ("design.dgn", "../top.vhd", "top.rdr")
  int line = 0, col = 0, end_line = 0;
  std::string message;
  // The text form gives it a line of its own, "vhdlscan: note: FILE:LINE: MESSAGE [ID]".
  bool own_line = false;
};

// One message.  The place is known where `line` is not 0 (and `col`,
// `end_col`, `end_line` where they are not); the text form puts
// "FILE:LINE[:COL]: " before the message then.  A record with a file but no
// line names the file in its message.
struct diagnostic {
  const char *id = "";
  std::string message;  // without "vhdlscan: ", the level, the place or the id
  std::string file;
  int line = 0, col = 0, end_col = 0, end_line = 0;
  std::string unit;
  uint64_t count = 0;  // how many the record stands for (0: not said)
  std::vector<diagnostic_place> related;
};

// The three renderings.  The text lines end in LF; the JSON line has none.
std::string TextLines(const diagnostic &d);
std::string JsonLine(const diagnostic &d);

// The forms, and what the command line chose.
enum diagnostics_form { kTextForm, kJsonForm, kSarifForm };
struct diagnostics_settings {
  diagnostics_form form = kTextForm;
  std::string file;  // the diagnostics file; empty for none
  std::vector<std::string> silenced;
  bool warnings_as_errors = false;
};

// The status of a run that gave a warning under --warnings-as-errors.
inline constexpr int kWarningsFailStatus = 3;
// Lines of one id that the text form shows in a run; the rest are summed up
// at the end.
inline constexpr int kShownOfOneKind = 10;

// Before the first record.
void SetUpDiagnostics(const diagnostics_settings &s);
// Tells a record: to the error stream in its form, and kept for the
// diagnostics file.  A silenced kind is not told at all.
void Tell(diagnostic d);
// A record of `id` with a message alone, and one about the file `file`.
void Tell(const char *id, std::string message);
void TellAbout(const char *id, std::string file, std::string message);
// "out of memory", told without allocating: no memory may be left.
void TellOutOfMemory(void);

// The end of a run that got as far as its files (the diagnostics file may
// be written): the text form's summaries of the lines it did not show, and
// the failure --warnings-as-errors makes of a warning; then the diagnostics
// file is written under its temporary name.  Returns the run's status.
int EndRun(int status);
// The very end of the process, with its final status: the diagnostics file
// is made again if anything was told since EndRun, and given its name; in
// JSON on the error stream, the record that ends the run.  Returns the status
// (1 if the file can't be written after all).
int EndDiagnostics(int status);
// May the diagnostics file be written: the checks before the run found it
// no input and no other output.
void AllowDiagnosticsFile(void);

// --list-diagnostics: every id, its level and its description, one a line.
void ListDiagnostics(void);
