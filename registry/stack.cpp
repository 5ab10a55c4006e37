#include "registry/stack.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/alloc.h"
#include "registry/fold.h"

namespace {

bool Equal(const char *a, const char *b, int mode) {
  return mode == 0 ? EqualIgnoringAsciiCase(a, b) : strcmp(a, b) == 0;
}

// The hash of a text in a compare mode.
uint64_t Hash(const char *s, size_t n, int mode) { return HashText(s, n, mode == 0); }

// One open-addressing table per compare mode: from a text to the newest
// record with that text.  A mode's table is built on its first search.
struct mode_table {
  // A record's text and val are kept in its slot itself, so that a search
  // reads the slot and the text, not the record in between.
  struct slot {
    uint64_t hash;
    const char *str;  // null when the slot is free
    uint32_t len;     // of str, compared before the text
    int val;
  };
  std::vector<slot> slots;  // power-of-two size
  size_t used = 0;
  bool built = false;
};

struct list_index {
  stack_id *list;            // the head variable this index belongs to
  const stack_element *top;  // the top it was brought up to
  mode_table modes[2];
};

std::vector<list_index> indexes;

void Place(mode_table &t, const mode_table::slot &entry, int mode) {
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
  std::vector<mode_table::slot> old(t.slots.size() < 64 ? 128 : t.slots.size() * 2);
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

list_index &IndexOf(stack_id *list) {
  for (auto &ix : indexes)
    if (ix.list == list) {
      if (ix.top != *list) {  // the list was changed behind our back: start over
        ix.modes[0] = {};
        ix.modes[1] = {};
        ix.top = *list;
      }
      return ix;
    }
  indexes.push_back(list_index{list, *list, {}});
  return indexes.back();
}

}  // namespace

bool EqualIgnoringAsciiCase(const char *a, const char *b) {
  for (;; ++a, ++b) {
    unsigned char x = FoldAscii(static_cast<unsigned char>(*a));
    if (x != FoldAscii(static_cast<unsigned char>(*b))) return false;
    if (x == 0) return true;
  }
}

int stack_push(stack_id *list, int val, const char *str) {
  auto *e = static_cast<stack_element *>(mem_malloc(sizeof(stack_element)));
  if (!e) return 1;
  e->str = mem_strdup(str);
  if (!e->str) {
    free(e);
    return 1;
  }
  e->val = val;
  e->prev = *list;
  list_index &ix = IndexOf(list);
  *list = e;
  ix.top = e;
  for (int mode = 0; mode < 2; ++mode)
    if (ix.modes[mode].built) Add(ix.modes[mode], e, mode);
  return 0;
}

int stack_find(stack_id *list, int *val, const char *str, int ignore) {
  if (!*list) return 3;
  *val = 0;
  int mode = ignore == 0 ? 0 : 1;
  list_index &ix = IndexOf(list);
  mode_table &t = ix.modes[mode];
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
