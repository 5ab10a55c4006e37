// The run driver: the command line, the two tables and the design-list loop.
#pragma once

// The whole run; returns the exit status.
int VhdlscanMain(int argc, char **argv);

// Handles every unit of "design.dgn": scans it and writes its streams.
// Returns 0 after the last line, 1 right after a failure message.
int ScanMultipleFiles(void);

// How many units are scanned at once (--jobs); 1 scans them one after the
// other on the main thread.
extern int scan_jobs;
