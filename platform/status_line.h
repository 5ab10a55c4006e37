// The status line of a long run: when the error stream is a terminal and the
// run has lasted a second, one line tells how far it has got, redrawn in
// place at most ten times a second, and erased before any other message and
// at the end.  Only the main thread draws it.
#pragma once

#include <cstdint>
#include <string>

// The run begins now.
void StartStatusLine(void);
// The unit being written: `done` of `total` are finished, with `bytes`
// scanned before it.
void StatusUnit(int done, int total, const std::string &unit, uint64_t bytes);
// How much of the current unit is scanned.
void StatusScanned(uint64_t bytes);
// Redraws the line if it is due.
void StatusTick(void);
// Erases the line if it stands on the terminal.
void ClearStatusLine(void);
// Makes way for a line on the error stream: the status line is erased and
// standard output flushed, so that both streams keep their order on a screen.
void MakeWayForMessage(void);
