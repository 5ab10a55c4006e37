// What the run tells a user about its files beyond its console messages: on
// the error stream, each line beginning "vhdlscan: warning: " or
// "vhdlscan: note: ".
#pragma once

#include <string>

#include "driver/design_list.h"
#include "scanner/unit_scan.h"

// "vhdlscan: cannot open NAME: REASON", beside a "Can not open ..." message.
void CannotOpen(const std::string &name, int error);

// Why the source `path` named by the design-list line `l` could not be opened.
void SourceOpenNotes(const list_line &l, const std::string &path, int error);

// Why a unit's stream `name` could not be created.
void OutputOpenNotes(const std::string &name, int error);

// The notes of a scanned source: at most one line of each kind.
void PrintSourceNotes(const std::string &path, const source_notes &notes);
