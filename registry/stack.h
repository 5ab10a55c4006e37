// The lexeme list: a stack of records, newest on top, never shrunk.
//
// Searches give the result of a walk from the newest record to the oldest
// (the newest equal record wins); an index kept beside each list answers them
// in time proportional to the length of the text, not of the list.
#pragma once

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

// Finds the newest record whose text equals `str`: with ASCII letter case
// disregarded when `ignore` is 0, exactly otherwise.  0 when found (its val
// is stored through `val`); 3 when not found or the list is empty.
int stack_find(stack_id *list, int *val, const char *str, int ignore);

// Whether two texts are equal with ASCII letter case disregarded (see fold.h).
bool EqualIgnoringAsciiCase(const char *a, const char *b);
