// The lexeme list: a stack of records, newest on top, that only grows while
// units are scanned.
//
// Searches give the result of a walk from the newest record to the oldest
// (the newest equal record wins).  The run's list has an index beside it that
// answers them in time proportional to the length of the text, not of the
// list; any other list is walked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct stack {
  int val;             // index value; the lexem number is val + 201
  char *str;           // the record's own copy of the lexeme text
  struct stack *prev;  // the record pushed before this one; null in the oldest
};
typedef struct stack stack_element;
typedef stack_element *stack_id;

// Pushes a record with `val` and a copy of `str`.  0 when done; 1 when the
// record can't be allocated (nothing changes then).
int stack_push(stack_id *list, int val, const char *str);

// Pushes a record with `val` whose text is the block `str`, which the list
// takes over (a giant lexeme's block, not copied again).  0 when done; 1 when
// the record can't be allocated (nothing changes, and the block stays the
// caller's).
int stack_adopt(stack_id *list, int val, char *str);

// Finds the newest record whose text equals `str`: with ASCII letter case
// disregarded when `ignore` is 0, exactly otherwise.  0 when found (its val
// is stored through `val`); 3 when not found or the list is empty.
int stack_find(stack_id *list, int *val, const char *str, int ignore);

// Releases the records above `mark` (a record of the list, or null for all).
void stack_pop_to(stack_id *list, const stack_element *mark);

// Whether two texts are equal with ASCII letter case disregarded (see fold.h).
bool EqualIgnoringAsciiCase(const char *a, const char *b);

// The index of one list: an open-addressing table per compare mode, from a
// text to the newest record with that text.  A mode's table is built on its
// first search, and rebuilt when the list's head was moved behind its back.
struct list_index {
  struct slot {
    uint64_t hash;
    const char *str;  // null when the slot is free
    uint32_t len;     // of str, compared before the text
    int val;
  };
  struct mode_table {
    std::vector<slot> slots;  // power-of-two size
    size_t used = 0;
    bool built = false;
  };
  const stack_element *top = nullptr;  // the head the tables were brought up to
  mode_table modes[2];
};

// Gives the list whose head is `*list` the index `index`: its searches and
// pushes use it from now on.
void IndexList(stack_id *list, list_index *index);
