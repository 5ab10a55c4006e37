// The run's threads, and who owns what while they run.
//
// Threads:
//  - scanning threads (`jobs` of them): each takes the next unit job, reads
//    its source, opens its streams under temporary names, scans it into
//    chunks and hands them to numbering; numbered, they are written to the
//    unit's streams under
//    temporary names, then closes them.  It owns its lexeme cache and the
//    job it scans, but for the queues, which belong to the pipeline's lock;
//    before it scans, and while it waits, it writes the numbered chunks of
//    whichever unit has them (one writer at a time for each unit).  A scan
//    that stops before a giant lexeme goes on once its unit is the next one
//    committed, so that one unit at a time holds one; the thread writes
//    while it waits.  It runs at a lower priority than the others, which
//    every unit waits for.
//  - the numbering thread: takes the jobs in list order and numbers their
//    chunks.  It alone works on the run's lexeme list while the threads run,
//    and it writes the tables' new lines as it numbers them, noting for each
//    unit the list's mark and the tables' sizes where the unit began and
//    ended.
//  - the main thread: makes the jobs, and commits each unit in list order
//    once it is written: the temporary streams take their names, and what
//    the unit noted is reported.  It alone prints, takes the signals, and
//    ends the run.  It gets the lexeme list and the tables back when the
//    threads have stopped.
//
// A job's stage tells which of them owns it (pipeline/job.h); every
// hand-off goes through the pipeline's lock.  Any failure of a thread (a
// source or stream that can't be opened, read or written, memory, anything
// thrown) fails the job it works on, and nothing is reported there: the main
// thread stops the threads at the first unit it can't commit, takes away
// every unfinished unit's temporary streams, sets the lexeme list and the
// tables back to where that unit began, and the run goes on from it one unit
// after the other, which reports whatever failure is real.  A thread that
// can't be started is no failure: the run goes on with those it has.
#pragma once

#include <cstddef>

#include "driver/run.h"

// Writes the units [from, to) of the plan, all of which may be written
// ahead, with the run's threads.  Returns the first unit not committed: `to`
// when all were, else the unit that the run goes on with one after the
// other (the lexeme list and the tables are set back to its beginning).
// Throws std::bad_alloc, with the threads joined and their temporaries
// gone, when there was no memory for a committed unit's notes.
size_t RunOnThreads(run_state *run, size_t from, size_t to);
