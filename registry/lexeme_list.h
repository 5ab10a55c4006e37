// The run's lexeme list: its records, its counter, the index of its texts,
// and where the tables' new lines go.  Registration, numbering and table
// writing take this state; the lexeme operations with fixed signatures
// (VHDL_Identifier, ...) work on the run's one list, `run_lexemes`, whose
// head is also reached as `idstack`.
//
// One thread at a time works on the list: the main thread, or the numbering
// thread while the run's threads are up (see driver/threads.h).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "pipeline/chunk.h"
#include "registry/stack.h"

struct text_stream;

struct lexeme_list {
  stack_id top = nullptr;  // newest on top
  int max_id_number = 0;   // the next entry's val; an entry's lexem number is its val + 201
  list_index index;
  // Where the tables' new lines go while set; else each line is written to
  // its file at once.
  table_batch *batch = nullptr;
  // The first line written at once that failed: its table (-1 while none
  // has) and the errno.  The line is cut off again where the file allows it,
  // and no line is written at once after it; whoever registers reads it
  // (TableWriteFailed) and ends as it must.
  int failed_table = -1;
  int failed_error = 0;
};

extern lexeme_list run_lexemes;
extern stack_id &idstack;  // run_lexemes.top

extern text_stream *idfile;      // identifier file: one line per new list entry
extern text_stream *consfile;    // constant file: one record per new literal
extern const char *idfile_name;  // the names of the two files, for messages
extern const char *consfile_name;

// How one occurrence of a list lexeme is registered: a literal_kind means
// VHDL_Constant with that kind code; or one of these.
enum registration { kAsIdentifier = 11, kAsExtendedIdentifier = 12 };

// The compare modes of the lexeme list, the `ignore` argument of IsInList and
// stack_find: 0 disregards ASCII letter case, any other value compares exactly.
enum compare_mode { kCaseIgnored = 0, kCaseMatters = 1 };

// The compare mode a registration searches the list in: only extended
// identifiers are told apart by letter case.
inline int CompareMode(int registration) { return registration == kAsExtendedIdentifier ? kCaseMatters : kCaseIgnored; }

// The lexem number of the zero-terminated `text`, registering it when new
// (with its identifier-file line and, for a literal, its constant record).
// A record that can't be allocated throws std::bad_alloc.
int Register(lexeme_list *l, int registration, const char *text);
// A literal of the kind code `typeofconstant`, as VHDL_Constant registers it.
int RegisterConstant(lexeme_list *l, const char *id, int typeofconstant);
// The same for a giant lexeme whose zero-terminated text is the block
// `block`: a new record takes the block over, and `*adopted` says so.  Its
// table lines refer to the record's text instead of copying it.
int RegisterGiant(lexeme_list *l, int registration, char *block, bool *adopted);

// The search and the append of the registering operations.
bool FindLexeme(lexeme_list *l, const char *id, int ignore, int *val);
int AppendLexeme(lexeme_list *l, const char *id);

// Writes a batch of table lines: the identifier file's, then the constant
// file's, each in whole-line writes.  -1 when done; else the table (0 the
// identifier file, 1 the constant file) whose write failed.
int WriteTableBatch(const table_batch *b);
// The name of table `t` (0 the identifier file, 1 the constant file).
const char *TableName(int t);
// Whether a table line that `l` wrote at once failed.
inline bool TableWriteFailed(const lexeme_list *l) { return l->failed_table >= 0; }
// Ends the process with status 1 and "vhdlscan: cannot write TABLE: REASON"
// when a line of the run's list failed: the edge of the lexeme operations
// that end the program themselves.  The run reads the failure instead.
void EndOnTableWriteFailure(void);

// A point of the list to come back to: the records up to it and the counter.
struct list_mark {
  const stack_element *top;
  int counter;
};
list_mark MarkLexemes(const lexeme_list *l);
// Releases the records added since `mark` and sets the counter back.
void RollBackLexemes(lexeme_list *l, list_mark mark);

// Starts the run's list over: every record released, the counter at
// `counter`, no failed write.
void ResetLexemeList(int counter);
