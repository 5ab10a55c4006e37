#include "clean/filter.h"

#include <cstring>
#include <string>

namespace {

bool Holds(const char *piece, size_t n, const char *word) { return memmem(piece, n, word, strlen(word)) != nullptr; }

}  // namespace

// The pieces that open and close a region are dropped with it. Regions do not nest: inside one,
// only its own closing words count.
bool KeepPiece(int *state, const char *piece, size_t n) {
  if (n == 0 || piece[0] != '#') return *state == kOutsideRegion;
  if (*state == kVorumRegion) {
    if (Holds(piece, n, "vorum_t_on")) *state = kOutsideRegion;
    return false;
  }
  if (*state == kSynopsysRegion) {
    if (Holds(piece, n, "synopsys") && Holds(piece, n, "translate_on")) *state = kOutsideRegion;
    return false;
  }
  // Both opening words end in "_off": a piece without an 'f' opens nothing,
  // which spares most line marks the searches.
  if (memchr(piece, 'f', n) != nullptr) {
    if (Holds(piece, n, "vorum_t_off"))
      *state = kVorumRegion;
    else if (Holds(piece, n, "synopsys") && Holds(piece, n, "translate_off"))
      *state = kSynopsysRegion;
  }
  return *state == kOutsideRegion;
}

namespace {

line_mark_effect MarkEffect(const char *mark, size_t n) {
  line_mark_effect m{};
  for (int from = 0; from < 3; ++from) {
    int state = from;
    m.keeps[from] = KeepPiece(&state, mark, n);
    m.leads_to[from] = state;
  }
  return m;
}

}  // namespace

line_mark_effect LineMarkEffect(const char *name, size_t name_len) {
  const std::string mark = "#line 1\t" + std::string(name, name_len);
  return MarkEffect(mark.data(), mark.size());
}

namespace {

struct filter_walk {
  unit_filter *f;
  filter_found out;
};

// A piece [begin, end) of the stretch has been tested, from the state
// `before` on: what it did.
void Tested(filter_walk *w, int before, bool keep, uint64_t begin, uint64_t end) {
  if (!keep) AddRange(w->out.dropped, begin, end);
  const bool open = w->f->region != kOutsideRegion;
  if ((before != kOutsideRegion) != open) w->out.edges->push_back({begin, open});
}

void Test(filter_walk *w, const char *piece, size_t n, uint64_t begin, uint64_t end) {
  const int before = w->f->region;
  const bool keep = KeepPiece(&w->f->region, piece, n);
  Tested(w, before, keep, begin, end);
}

// A line whose content is `head` followed by `rest` (a giant lexeme's line,
// whose text lies in a block of its own), then a line end, at `at`; tested
// piece by piece.
void SplitLine(filter_walk *w, const char *head, size_t head_len, const char *rest, size_t rest_len, size_t line_end,
               uint64_t at) {
  const size_t content = head_len + rest_len;
  auto byte = [&](size_t i) { return i < head_len ? head[i] : rest[i - head_len]; };
  const bool pragma = content >= 2 && byte(0) == '#' && byte(1) == ' ';  // a pragma comment line
  std::string joined;  // a piece that begins with "#" in the head and runs on into the rest
  for (size_t start = 0; start <= content; start += kFilterPiece) {
    size_t stop = start + kFilterPiece;
    bool last = stop > content;
    size_t n = last ? content - start : kFilterPiece;
    const char *piece;
    if (start >= head_len) {
      piece = rest + (start - head_len);
    } else if (start + n <= head_len) {
      piece = head + start;
    } else if (head[start] != '#') {
      piece = head + start;  // only its first byte is looked at
      n = 1;
    } else {
      joined.assign(head + start, head_len - start);
      joined.append(rest, n - (head_len - start));
      piece = joined.data();
    }
    if (pragma && n > 0 && piece[0] == '#') {
      pragma_test t{at, w->f->region, {}};
      for (int from = 0; from < 3; ++from) {
        int state = from;
        KeepPiece(&state, piece, n);
        t.leads_to[from] = state;
      }
      w->out.pragmas->push_back(t);
    }
    Test(w, piece, n, at + start, at + (last ? content + line_end : stop));
    if (last) break;
  }
}

// A line that begins with "#": a line mark, which does what every mark of the
// unit does, or a pragma comment line.
void HashLine(filter_walk *w, const char *line, size_t content, size_t line_end, uint64_t at) {
  if (content >= kFilterPiece || content < 6 || memcmp(line, "#line ", 6) != 0) {
    SplitLine(w, line, content, line + content, 0, line_end, at);
    return;
  }
  unit_filter *f = w->f;
  if (!f->marks_met) {
    f->mark = MarkEffect(line, content);
    f->marks_met = true;
  }
  const int before = f->region;
  f->region = f->mark.leads_to[before];
  Tested(w, before, f->mark.keeps[before], at, at + content + line_end);
}

// Whole lines [from, to) of which none begins with "#".  Only a line long
// enough to be tested in pieces may hold a piece that does.
void Plain(filter_walk *w, const filter_lines &l, uint64_t from, uint64_t to) {
  if (to - from <= kFilterPiece) {
    if (w->f->region != kOutsideRegion) AddRange(w->out.dropped, from, to);
    return;
  }
  while (from < to) {
    const void *lf = memchr(l.bytes + from, '\n', to - from);
    const uint64_t stop = lf ? static_cast<uint64_t>(static_cast<const char *>(lf) - l.bytes) + 1 : to;
    const size_t content = stop - from - (lf ? l.line_end : 0);
    SplitLine(w, l.bytes + from, content, l.bytes + from + content, 0, stop - from - content, from);
    from = stop;
  }
}

// Whether the unit's line marks are known to do nothing in the current
// state: neither move it nor go otherwise than the lines around them.
bool MarksPass(const unit_filter *f) {
  const int r = f->region;
  return f->marks_met && f->mark.leads_to[r] == r && f->mark.keeps[r] == (r == kOutsideRegion);
}

// What the unit's line marks do, from the first "#" line of a stretch whose
// "#" lines are all line marks.
void LearnMarks(unit_filter *f, const filter_lines &l) {
  for (size_t look = 0; look < l.size;) {
    const void *hash = memchr(l.bytes + look, '#', l.size - look);
    if (!hash) return;
    const size_t at = static_cast<size_t>(static_cast<const char *>(hash) - l.bytes);
    look = at + 1;
    if (at > 0 && l.bytes[at - 1] != '\n') continue;
    const void *lf = memchr(l.bytes + at, '\n', l.size - at);
    if (!lf) return;  // the head of a giant line, or a last line without its line end
    const size_t content = static_cast<size_t>(static_cast<const char *>(lf) - l.bytes) + 1 - at - l.line_end;
    f->mark = MarkEffect(l.bytes + at, content);
    f->marks_met = true;
    return;
  }
}

}  // namespace

void FilterLines(unit_filter *f, const filter_lines &l, const filter_found &found) {
  filter_walk w{f, found};
  // Most stretches: the line marks do nothing in the state they meet, and
  // no other line can.
  if (l.pragma_lines == 0 && !l.long_lines && !f->marks_met) LearnMarks(f, l);
  if (l.pragma_lines == 0 && !l.long_lines && MarksPass(f)) {
    if (f->region != kOutsideRegion) AddRange(found.dropped, 0, l.size + l.giant_len + l.giant_end);
    return;
  }
  // The lines in `bytes`; a giant line's head comes after the last LF.
  uint64_t whole = l.size;
  if (l.giant) {
    const void *lf = memrchr(l.bytes, '\n', l.size);
    whole = lf ? static_cast<uint64_t>(static_cast<const char *>(lf) - l.bytes) + 1 : 0;
  }
  // From one line that begins with "#" to the next: the lines between them
  // are left as they are, or left out with the region they lie in.
  uint64_t done = 0;  // the lines before it are filtered
  size_t pragmas_met = 0;
  bool rest_whole = false;  // the lines from `done` on go as the state says
  for (uint64_t look = 0; look < whole;) {
    const void *hash = memchr(l.bytes + look, '#', whole - look);
    if (!hash) break;
    const uint64_t at = static_cast<uint64_t>(static_cast<const char *>(hash) - l.bytes);
    look = at + 1;
    if (at > 0 && l.bytes[at - 1] != '\n') continue;  // inside a line
    Plain(&w, l, done, at);
    // A line mark that neither moves the state nor is kept otherwise than
    // the lines around it (most are): it goes with the lines after it.
    if (at + 1 < whole && l.bytes[at + 1] == 'l' && MarksPass(f)) {
      done = at;
      continue;
    }
    const void *lf = memchr(l.bytes + at, '\n', whole - at);
    const uint64_t stop = lf ? static_cast<uint64_t>(static_cast<const char *>(lf) - l.bytes) + 1 : whole;
    const size_t content = stop - at - (lf ? l.line_end : 0);
    HashLine(&w, l.bytes + at, content, stop - at - content, at);
    done = look = stop;
    if (content >= 2 && l.bytes[at + 1] == ' ') ++pragmas_met;
    if (!l.long_lines && pragmas_met >= l.pragma_lines && MarksPass(f)) {
      rest_whole = true;
      break;
    }
  }
  if (!rest_whole)
    Plain(&w, l, done, whole);
  else if (f->region != kOutsideRegion)
    AddRange(found.dropped, done, whole);
  if (l.giant) SplitLine(&w, l.bytes + whole, l.size - whole, l.giant, l.giant_len, l.giant_end, whole);
}
