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
#include "pipeline/unit_files.h"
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

// The file `path` names, found as the kernel finds it when it opens the
// name: links followed, as many as it follows, also to a file that does
// not exist yet.  False when no open could reach it (a folder on its way
// missing, a loop of links, ...).  `*st` receives the status of an existing
// file; its st_mode is 0 for one that does not exist.  `*own`, where given,
// receives the status of the name itself, not followed (st_mode 0 when
// there is none).
bool ResolveFile(const std::string &path, file_id *id, struct stat *st, struct stat *own = nullptr);

// How one of a unit's streams is written, from what its name holds when the
// run begins.
struct stream_plan {
  stream_way way = kCreate;   // in its turn (a unit written ahead is always staged)
  bool follow = false;        // in place: the name is a link
  mode_t mode = 0;            // staged: the permission bits of the file it replaces
  removal how = kRemoveName;  // how it goes when its unit fails
  bool stageable = false;     // new, or a plain file of ours with one name that may be written
  bool repeated = false;      // another unit of the run writes the same file (a unit listed twice)
};

// What the run plans for one unit.
struct file_plan {
  const list_line *line = nullptr;
  std::string source;      // "../NAME.vhd"
  std::string rdr;         // "NAME.rdr"
  std::string lex;         // "NAME.lex"
  std::string tokens;      // "NAME.tokens.jsonl" with token positions, else empty
  stream_plan streams[3];  // the raw token stream's, the token stream's, the token positions'
  // An earlier unit of the list writes the same streams (the unit is listed
  // again).  Such a unit is written in its turn only: a staged stream is
  // compared with the file under its name when it opens, and an earlier
  // unit that writes the name before this one's turn would make that file
  // another.
  bool written_before = false;
  // The unit may be scanned and written ahead of its turn, its streams
  // staged to take their names in list order: its source is a regular file,
  // both streams may be staged, and no earlier unit writes them.  Set by
  // PlanAhead.
  bool ahead = false;
  uint64_t source_size = 0;
  bool source_regular = false;
};

// Makes `f` ready to write stream `k` (0 the raw token stream, 1 the token
// stream, 2 the token positions) of unit `u`, in its turn or `ahead` of it.
void PrepareStream(output_stream *f, const file_plan &u, int k, bool ahead);

struct run_plan {
  std::vector<file_plan> units;         // in list order: one for each line that names a unit
  uint64_t source_bytes = 0;            // of the units' sources
  bool table_link[2] = {false, false};  // the name of a table is a link, which is followed
  bool depfile_link = false;            // and so is the dependency file's
  bool tokens = false;                  // each unit writes its token positions too (set before PlanRun)
};

// Checks the outputs of the run (the tables `ids` and `consts`, each unit's
// streams) against its inputs (design.dgn, the sources, ../last.no and
// ../syslib/last.no) and against each other, and plans the units of
// `lines`.  The inputs found are noted for the checks of every output the
// run opens (platform/outputs.h).  A clash is returned as a failure that
// names both roles.  A unit whose streams lie outside the work directory is
// noted.  `depfile`, where given, is the dependency file, an output too; so
// is the diagnostics file `diagnostics` (null: none), which is written last.
run_failure PlanRun(const std::vector<list_line> &lines, const char *ids, const char *consts, const char *depfile,
                    run_plan *plan, const char *diagnostics = nullptr);
// Decides which units may be written ahead of their turn, for a run with
// threads.
void PlanAhead(run_plan *plan);
