// The command line: options, then the two table names.
#pragma once

#include <string>
#include <vector>

#include "driver/diagnostics.h"

struct run_options {
  const char *program = "";           // argument zero
  std::vector<const char *> names;    // the table names (two when the run goes on)
  std::vector<const char *> ignored;  // arguments after the second name
  int jobs = 0;                       // 0: as many as the process may use cores
  bool keep_unchanged = false;        // an output whose bytes would not change is not touched
  const char *depfile = nullptr;      // a make rule of the outputs and every file read, written on success
  diagnostics_settings diagnostics;
  bool regions = false;  // --regions
  bool tokens = false;   // every unit's token positions too, NAME.tokens.jsonl
};

// The usage text: the one that goes to standard output when a file name is
// missing, and the first lines of --help.
inline constexpr const char kUsage[] = "Usage:\n%s <id file name> <constant file name>\n";

// Reads the command line and sets the diagnostics up.  Returns -1 when the
// run is to go on; otherwise the exit status of a run that is over (help,
// version, the list of diagnostics, a usage error), its messages told.
int ParseOptions(int argc, char **argv, run_options *options);
