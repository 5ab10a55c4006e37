// Before anything is written: every file the run will write is held against
// every file it will read and against each other, and each unit is given
// its plan.
//
// Files are compared by what they are, not by how they are spelt: links are
// followed, also to a file that does not exist yet, which is then known by
// its folder and its name there.  No output may be an input (the design
// list, a source, a last-number file) or another output, but for a unit
// listed twice, whose streams are written afresh.  A clash stops the run
// before any file is created or emptied.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver/design_list.h"
#include "driver/failure.h"
#include "platform/interrupt.h"

// A file by identity: an existing one by device and inode, one that does not
// exist yet by its folder's device and inode and its name there.
struct file_id {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string leaf;
  bool operator==(const file_id &) const = default;
  auto operator<=>(const file_id &) const = default;
};

// The file `path` names, links followed.  False when not even its folder
// can be found.  `*st` receives the status of an existing file; its st_mode
// is 0 for one that does not exist.  `*resolved`, where given, receives the
// path with the links followed; `*own` the status of the name itself, not
// followed (st_mode 0 when there is none).
bool ResolveFile(const std::string &path, file_id *id, struct stat *st, std::string *resolved = nullptr,
                 struct stat *own = nullptr);

// What the run plans for one unit.
struct unit_plan {
  const list_line *line = nullptr;
  std::string source;  // "../NAME.vhd"
  std::string rdr;     // "NAME.rdr"
  std::string lex;     // "NAME.lex"
  // How each stream goes again when the unit fails while it is written.
  removal rdr_how = kRemoveName, lex_how = kRemoveName;
  // The unit may be scanned and written ahead of its turn, under temporary
  // names beside its streams that take the streams' names in list order: its
  // source is a regular file, and each stream is new, or a regular file of
  // ours with one name that we may write (its permission bits are kept).
  // Set by PlanAhead.
  bool ahead = false;
  mode_t rdr_mode = 0, lex_mode = 0;  // of a stream that exists; 0 for a new one
  uint64_t source_size = 0;
  bool source_regular = false;
  bool rdr_ours = false, lex_ours = false;  // the stream is new, or a regular file of ours with one name
};

struct run_plan {
  std::vector<unit_plan> units;  // in list order: one for each line that names a unit
  uint64_t source_bytes = 0;     // of the units' sources
};

// Checks the outputs of the run (the tables `ids` and `consts`, each unit's
// streams) against its inputs (design.dgn, the sources, ../last.no and
// ../syslib/last.no) and against each other, and plans the units of
// `lines`.  A clash is returned as a failure that names both roles.  A unit
// whose streams lie outside the work directory is noted on the error stream.
run_failure PlanRun(const std::vector<list_line> &lines, const char *ids, const char *consts, run_plan *plan);
// Decides which units may be written ahead of their turn, for a run with
// threads.
void PlanAhead(run_plan *plan);
