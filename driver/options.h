// The command line: options, then the two table names.
#pragma once

#include <string>
#include <vector>

struct run_options {
  const char *program = "";           // argument zero
  std::vector<const char *> names;    // the table names (two when the run goes on)
  std::vector<const char *> ignored;  // arguments after the second name
  int jobs = 0;                       // 0: as many as the process may use cores
  bool keep_unchanged = false;        // an output whose bytes would not change is not touched
  const char *depfile = nullptr;      // a make rule of the outputs and every file read, written on success
  bool tokens = false;                // every unit's token positions too, NAME.tokens.jsonl
};

// Reads the command line.  Returns -1 when the run is to go on; otherwise the
// exit status of a run that is over (help, version, a usage error), its
// messages printed.
int ParseOptions(int argc, char **argv, run_options *options);
