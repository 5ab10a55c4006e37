// The run driver: the command line, the two tables and the design-list loop.
#pragma once

// The whole run; returns the exit status.
int VhdlscanMain(int argc, char **argv);

// Handles every unit of the design list of the run being made: scans it and
// writes its streams.  Returns 0 after the last line, 1 after a failure
// (which the run reports).
int ScanMultipleFiles(void);

struct run_plan;
// The scanning threads of a run when --jobs does not say, for the plan's
// units and source bytes on `cores` usable cores: 1 (the main thread alone)
// where threads would cost more than they gain.
int DefaultJobs(const run_plan &plan, int cores);
