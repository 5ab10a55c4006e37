// What the run tells a user about its files beyond its console messages:
// the diagnostics (driver/diagnostics.h) on the design list, on files that
// can't be opened and on the text of each source.
#pragma once

#include <string>
#include <string_view>

#include "driver/design_list.h"
#include "driver/diagnostics.h"
#include "registry/lexutils.h"
#include "scanner/unit_scan.h"

// A text as a user can read it back: control bytes and bytes above 0x7E as
// \xHH, a TAB as \t and a LF as \n.
std::string Shown(std::string_view text);

// Whether `path` names a regular file (after following links).
bool IsFile(const std::string &path);

// A record of `id` on the design-list line `l`: "design.dgn:N: TEXT".
diagnostic ListRecord(const char *id, const list_line &l, const std::string &text);
void ListNote(const char *id, const list_line &l, const std::string &text);

// "vhdlscan: cannot open NAME: REASON", beside a "Can not open ..." message.
void CannotOpen(const std::string &name, int error);

// Why the source `path` named by the design-list line `l` could not be opened.
void SourceOpenNotes(const list_line &l, const std::string &path, int error);

// Why a unit's stream `name` could not be created.
void OutputOpenNotes(const std::string &name, int error);

// The notes of a scanned source: at most one line of each kind.
void PrintSourceNotes(const std::string &path, const source_notes &notes);

// A numbering base below the 36 predefined names: a warning.
void NumberingBaseNotes(const last_number &r);
// The line beside "Corrupt syslib/last.no file.", at the place of the file's
// first text: what that text is.
std::string CorruptBaseText(const last_number &r);
