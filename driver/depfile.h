// The dependency file of --depfile: one rule in the form of gcc's -MD, its
// targets every output of the run and its prerequisites every file the run
// read, so that make and ninja know when to run the scan again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "driver/failure.h"

// `name` as make reads a file name: a blank after its backslashes doubled
// and itself escaped, '#' escaped, '$' doubled.
std::string MakeQuoted(std::string_view name);

// The rule: the targets, a ':' and the prerequisites, one line a unit's
// streams and one a prerequisite, joined by backslash line ends.
std::string DependencyRule(const std::vector<std::string> &targets, const std::vector<std::string> &prerequisites);

// Writes `rule` to the dependency file `path` (in place; a link at `path`
// is followed only with `follow`).
run_failure WriteDependencyFile(const char *path, bool follow, const std::string &rule);
