#include "registry/stack.h"

#include <cstdlib>
#include <cstring>

#include "platform/alloc.h"
#include "platform/faults.h"
#include "registry/fold.h"

namespace {

bool Equal(const char *a, const char *b, int mode) {
  return mode == 0 ? EqualIgnoringAsciiCase(a, b) : strcmp(a, b) == 0;
}

// The hash of a text in a compare mode.
uint64_t Hash(const char *s, size_t n, int mode) { return HashText(s, n, mode == 0); }

using mode_table = list_index::mode_table;

// The one indexed list: the run's.
stack_id *indexed_list = nullptr;
list_index *the_index = nullptr;

void Place(mode_table &t, const list_index::slot &entry, int mode) {
  size_t mask = t.slots.size() - 1;
  for (size_t i = entry.hash & mask;; i = (i + 1) & mask) {
    auto &s = t.slots[i];
    if (!s.str) {
      s = entry;
      ++t.used;
      return;
    }
    if (s.hash == entry.hash && s.len == entry.len && Equal(s.str, entry.str, mode)) {
      s = entry;  // the newer record hides the older one
      return;
    }
  }
}

void Grow(mode_table &t, int mode) {
  std::vector<list_index::slot> old(t.slots.size() < 64 ? 128 : t.slots.size() * 2);
  old.swap(t.slots);
  t.used = 0;
  // Each old slot already holds the newest record of its text, so the order
  // of reinsertion does not matter.
  for (auto &s : old)
    if (s.str) Place(t, s, mode);
}

void Add(mode_table &t, const stack_element *e, int mode) {
  if ((t.used + 1) * 2 > t.slots.size()) Grow(t, mode);
  size_t n = strlen(e->str);
  Place(t, {Hash(e->str, n, mode), e->str, static_cast<uint32_t>(n), e->val}, mode);
}

void Build(mode_table &t, const stack_element *top, int mode) {
  t.slots.assign(128, {});
  t.used = 0;
  // Oldest first, so that newer records overwrite older equal ones.
  std::vector<const stack_element *> chain;
  for (const stack_element *e = top; e; e = e->prev) chain.push_back(e);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) Add(t, *it, mode);
  t.built = true;
}

// The index of `list`, brought up to its head; null for a list without one.
list_index *IndexOf(stack_id *list) {
  if (list != indexed_list) return nullptr;
  list_index *ix = the_index;
  if (ix->top != *list) {  // the list was changed behind our back: start over
    ix->modes[0] = {};
    ix->modes[1] = {};
    ix->top = *list;
  }
  return ix;
}

int Push(stack_id *list, int val, char *str) {
  auto *e = static_cast<stack_element *>(mem_malloc(sizeof(stack_element)));
  if (!e) return 1;
  e->str = str;
  e->val = val;
  e->prev = *list;
  list_index *ix = IndexOf(list);
  *list = e;
  if (ix) {
    ix->top = e;
    for (int mode = 0; mode < 2; ++mode)
      if (ix->modes[mode].built) Add(ix->modes[mode], e, mode);
  }
  return 0;
}

}  // namespace

bool EqualIgnoringAsciiCase(const char *a, const char *b) {
  for (;; ++a, ++b) {
    unsigned char x = FoldAscii(static_cast<unsigned char>(*a));
    if (x != FoldAscii(static_cast<unsigned char>(*b))) return false;
    if (x == 0) return true;
  }
}

void IndexList(stack_id *list, list_index *index) {
  indexed_list = list;
  the_index = index;
  index->top = *list;
  index->modes[0] = {};
  index->modes[1] = {};
}

int stack_push(stack_id *list, int val, const char *str) {
  if (FaultedRecord(str)) return 1;
  char *copy = mem_strdup(str);
  if (!copy) return 1;
  if (Push(list, val, copy) != 0) {
    free(copy);
    return 1;
  }
  return 0;
}

int stack_adopt(stack_id *list, int val, char *str) {
  if (FaultedRecord(str)) return 1;
  return Push(list, val, str);
}

int stack_find(stack_id *list, int *val, const char *str, int ignore) {
  if (!*list) return 3;
  *val = 0;
  int mode = ignore == 0 ? 0 : 1;
  list_index *ix = IndexOf(list);
  if (!ix) {
    for (const stack_element *e = *list; e; e = e->prev)
      if (Equal(e->str, str, mode)) {
        *val = e->val;
        return 0;
      }
    return 3;
  }
  mode_table &t = ix->modes[mode];
  if (!t.built) Build(t, *list, mode);
  const size_t n = strlen(str);
  const uint64_t h = Hash(str, n, mode);
  size_t mask = t.slots.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const auto &s = t.slots[i];
    if (!s.str) return 3;
    if (s.hash == h && s.len == n && Equal(s.str, str, mode)) {
      *val = s.val;
      return 0;
    }
  }
}

void stack_pop_to(stack_id *list, const stack_element *mark) {
  while (*list && *list != mark) {
    stack_element *e = *list;
    *list = e->prev;
    free(e->str);
    free(e);
  }
  // An index notices the new head when it is next used.
}
