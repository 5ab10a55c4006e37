#include "scanner/source_notes.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "clean/filter.h"
#include "scanner/emit.h"

namespace {

// What a watched token waits to see.
enum watch_kind {
  kAfterBackquote,  // a '`': the directive's word
  kAfterSize,       // an integer: a bit string, or the base of one
  kBeforeString,    // a bit string's base: its string
};

// The position of the byte at `offset` on the current line.
text_position At(const engine_state *e, uint64_t offset) {
  text_position p;
  p.offset = offset;
  p.line = e->line + 1;
  p.column = static_cast<int>(std::min<uint64_t>(offset - e->line_start + 1, INT32_MAX));
  return p;
}

// The position of the current match.
text_position Here(const engine_state *e) { return At(e, e->match_at); }

void Count(noted_form *f, const text_position &at, std::string_view text) {
  if (f->count++ > 0) return;
  f->first = at;
  f->text.assign(text.substr(0, kNotedText + 1));
}

// A comment as it is shown: without its line end and the blanks before it.
std::string_view CommentText(const char *text, size_t len) {
  std::string_view s(text, std::min(len, kNotedText + 2));
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The next match is watched.
void Watch(engine_state *e, int kind) {
  e->tracker.watch_at = e->pos;
  e->tracker.watch = kind;
  e->next_pending = std::min(e->next_pending, e->pos);
}

void StartForm(notes_tracker *t, const text_position &at, const char *text, size_t len) {
  t->form_at = at;
  t->form_len = std::min(len, kNotedText + 1);
  memcpy(t->form, text, t->form_len);
}

void AddToForm(notes_tracker *t, const char *text, size_t len) {
  const size_t n = std::min(len, kNotedText + 1 - t->form_len);
  memcpy(t->form + t->form_len, text, n);
  t->form_len += n;
}

void CountForm(engine_state *e, newer_form form) {
  const notes_tracker &t = e->tracker;
  Count(&e->notes->newer[form], t.form_at, std::string_view(t.form, t.form_len));
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool Is(const char *text, size_t len, std::string_view word) {
  if (len != word.size()) return false;
  for (size_t i = 0; i < len; ++i)
    if (Lower(text[i]) != word[i]) return false;
  return true;
}

bool IsWordByte(char c) { return IsLetterByte(c) || (c >= '0' && c <= '9') || c == '_'; }

// The base of a VHDL-2008 bit string: B, O, X, D, or U or S before B, O, X.
bool IsBase(const char *text, size_t len) {
  auto base = [](char c) { return c == 'b' || c == 'o' || c == 'x'; };
  if (len == 1) return base(Lower(text[0])) || Lower(text[0]) == 'd';
  return len == 2 && (Lower(text[0]) == 'u' || Lower(text[0]) == 's') && base(Lower(text[1]));
}

// Whether a string literal's content is a VHDL-2008 bit value of the base
// `base` (its letter): digits below the base, and for B, O and X any other
// graphic character as well (such as 'Z' or '-'); underscores between them.
bool IsBitValue(char base, std::string_view content) {
  const int radix = base == 'b' ? 2 : base == 'o' ? 8 : base == 'x' ? 16 : 10;
  for (char c : content) {
    if (c >= '0' && c <= '9') {
      if (c - '0' >= radix) return false;
    } else if (c != '_' &&
               (radix == 10 || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Comments and translate-off regions.

// The row of kPragmaLike that a comment reads like, or null.
const pragma_like *ReadsLike(const char *text, size_t len) {
  size_t i = 2;
  while (i < len && (text[i] == ' ' || text[i] == '\t')) ++i;
  // "-- --synopsys synthesis_off": a pragma its author commented out.
  if (i + 1 < len && text[i] == '-' && text[i + 1] == '-') return nullptr;
  while (i < len && (text[i] == ' ' || text[i] == '\t' || text[i] == '-')) ++i;
  size_t end = i;
  while (end < len && (IsLetterByte(text[end]) || text[end] == '_')) ++end;
  const size_t n = end - i;
  // The table's words have no digits, and its lengths are few.
  if (n >= 32 || !((kPragmaLead.lengths >> n) & 1) || (end < len && IsWordByte(text[end]))) return nullptr;
  size_t second = end;
  while (second < len && (text[second] == ' ' || text[second] == '\t')) ++second;
  size_t second_end = second;
  if (second > end)
    while (second_end < len && IsWordByte(text[second_end])) ++second_end;
  for (const pragma_like &p : kPragmaLike) {
    if (p.tool.empty() ? Is(text + i, n, p.directive)
                       : Is(text + i, n, p.tool) && Is(text + second, second_end - second, p.directive))
      return &p;
  }
  return nullptr;
}

// The first piece of a comment's pragma comment line: "# " in the place of
// its "--", without its LF.
std::string FirstPiece(const char *text, size_t len) {
  std::string piece = "# ";
  piece.append(text + 2, std::min(len - 1, kFilterPiece) - 2);
  return piece;
}

// What a "#" piece would do from each region state, by the filter's own
// test: the filter never sees an ordinary comment, whatever it holds.
int From(int state, const char *piece, size_t n) {
  KeepPiece(&state, piece, n);
  return state;
}
bool Opens(const char *piece, size_t n) { return From(kOutsideRegion, piece, n) != kOutsideRegion; }
bool Closes(int kind, const char *piece, size_t n) { return From(kind, piece, n) == kOutsideRegion; }
bool Acts(const std::string &piece) {
  return Opens(piece.data(), piece.size()) || Closes(kVorumRegion, piece.data(), piece.size()) ||
         Closes(kSynopsysRegion, piece.data(), piece.size());
}

void NearMiss(engine_state *e, const char *text, size_t len, const pragma_like *p, bool ordinary) {
  source_notes *s = e->notes;
  if (s->near_miss.count == 0) {
    s->near_miss_off = p->off;
    s->near_miss_ordinary = ordinary;
  }
  Count(&s->near_miss, Here(e), CommentText(text, len));
}

}  // namespace

void StartSourceNotes(engine_state *e) { e->tracker = notes_tracker(); }

void NoteTextStart(engine_state *e, const char *buf, size_t n) {
  source_notes *s = e->notes;
  if (n >= 3 && memcmp(buf, "\xEF\xBB\xBF", 3) == 0) s->byte_order_mark = true;
  auto at = [buf, n](size_t i) { return i < n ? static_cast<unsigned char>(buf[i]) : 0x100u; };
  auto mark = [s](text_encoding encoding) {
    s->encoding = encoding;
    s->encoding_mark = true;
  };
  if (at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) return mark(kUtf32Le);
  if (at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) return mark(kUtf32Be);
  if (at(0) == 0xFF && at(1) == 0xFE) return mark(kUtf16Le);
  if (at(0) == 0xFE && at(1) == 0xFF) return mark(kUtf16Be);
  // Without a mark: the text begins with at least two characters of ASCII,
  // each in a unit of two or four bytes, the others zero.
  struct layout {
    text_encoding encoding;
    size_t unit, ascii_at;
  };
  static constexpr layout kLayouts[] = {{kUtf32Le, 4, 0}, {kUtf32Be, 4, 3}, {kUtf16Le, 2, 0}, {kUtf16Be, 2, 1}};
  for (const layout &l : kLayouts) {
    size_t units = 0;
    for (; units < 8 && (units + 1) * l.unit <= n; ++units) {
      bool fits = true;
      for (size_t k = 0; k < l.unit && fits; ++k) {
        const unsigned c = at(units * l.unit + k);
        fits = k == l.ascii_at ? c == '\t' || c == '\n' || (c >= 0x20 && c < 0x7F) : c == 0;
      }
      if (!fits) break;
    }
    if (units >= 2) {
      s->encoding = l.encoding;
      return;
    }
  }
}

void NoteComment(engine_state *e, const char *text, size_t len) {
  const pragma_like *p = ReadsLike(text, len);
  if (!p) return;
  // Not a pragma comment: the filter never sees it, whatever it holds.
  NearMiss(e, text, len, p, Acts(FirstPiece(text, len)));
}

void NotePragma(engine_state *e, const char *text, size_t len) {
  e->tracker.pragma_at = Here(e);  // for the notes on the regions (FilterUnitChunk)
  if (const pragma_like *p = ReadsLike(text, len); p && !Acts(FirstPiece(text, len))) NearMiss(e, text, len, p, false);
}

namespace {

// The comment of the pragma comment line at `at` as it is shown: the line
// with "--" in the place of its "# ".
std::string ShownComment(const chunk *c, uint64_t at) {
  std::vector<iovec> ranges;
  ChunkRanges(c, at, std::min<uint64_t>(at + kNotedText + 2, ChunkSize(c)), &ranges);
  std::string line;
  for (const iovec &r : ranges) line.append(static_cast<const char *>(r.iov_base), r.iov_len);
  line.resize(std::min(line.size(), line.find_first_of("\r\n")));
  line.replace(0, 2, "--");
  return std::string(CommentText(line.data(), line.size()));
}

}  // namespace

void FilterUnitChunk(unit_regions *w, chunk *c, size_t line_end) {
  FilterChunk(&w->filter, c, line_end);
  region_notes *r = &w->notes;
  size_t next_place = 0;
  uint64_t line = kNoOffset;
  text_position at;
  std::string shown;
  for (const pragma_test &p : c->pragmas) {
    if (p.line_at != line) {
      if (next_place == c->pragma_places.size()) return;  // a scan without notes
      const source_place &place = c->pragma_places[next_place++];
      line = p.line_at;
      at.offset = place.offset;
      at.line = place.line;
      at.column = place.column;
      shown = ShownComment(c, line);
    }
    const int before = p.before, after = p.leads_to[before];
    const bool opens = p.leads_to[kOutsideRegion] != kOutsideRegion;
    auto closes = [&p](int kind) { return p.leads_to[kind] == kOutsideRegion; };
    if (before == kOutsideRegion && after != kOutsideRegion) {
      w->region_at = at;
      w->region_text = shown;
    } else if (after == kOutsideRegion) {
      if (before == kOutsideRegion && (closes(kVorumRegion) || closes(kSynopsysRegion))) {
        if (r->closes_none.count == 0) r->open_kind = kOutsideRegion;
        Count(&r->closes_none, at, shown);
      }
    } else if (opens) {
      if (r->opens_inside.count == 0) r->opened_at = w->region_at;
      Count(&r->opens_inside, at, shown);
    } else if (closes(before == kVorumRegion ? kSynopsysRegion : kVorumRegion)) {
      if (r->closes_none.count == 0) {
        r->open_kind = before;
        r->open_then = w->region_at;
      }
      Count(&r->closes_none, at, shown);
    }
  }
}

void EndRegionNotes(const unit_regions &w, region_notes *out) {
  const unit_filter &f = w.filter;
  // A line mark that opens or closes a region: the unit's name holds pragma
  // words, which the design list's notes tell.
  if (f.marks_met)
    for (int from = 0; from < 3; ++from)
      if (f.mark.leads_to[from] != from) out->untold = true;
  if (out->untold) return;
  *out = w.notes;
  if (f.region == kOutsideRegion) return;
  out->unclosed_kind = f.region;
  Count(&out->unclosed, w.region_at, w.region_text);
}

void NoteLongLexeme(engine_state *e, const char *text, size_t len) {
  // A piece of its line after the first may begin with "#" where the lexem
  // number's digits put it, and then open or close a region if it holds
  // "vorum_t_o" or "translate_o", which every word that acts holds.
  if (!memchr(text, '#', len)) return;
  if (memmem(text, len, "vorum_t_o", 9) || memmem(text, len, "translate_o", 11)) e->notes->regions.untold = true;
}

void NoteUnknown(engine_state *e, char byte) {
  // The '?' of a VHDL-2008 operator is told by the operator's note alone.
  if (byte == '?' && e->match_at < e->tracker.operator_end) return;
  source_notes *n = e->notes;
  if (n->unknown++ == 0) {
    n->first_unknown = Here(e);
    n->unknown_byte = static_cast<unsigned char>(byte);
  }
  if (byte == '?') n->question_mark = true;
  if (byte != '`') return;
  StartForm(&e->tracker, Here(e), &byte, 1);
  Watch(e, kAfterBackquote);
}

void NoteNewerForm(engine_state *e, newer_form form, const char *text, size_t len) {
  if (form == kQuestionOperator) {
    // The second '?' of a "??" begins no operator of its own, whatever
    // follows it.
    if (e->pos < e->tracker.operator_end) return;
    e->tracker.operator_end = e->pos + (text[1] == '?' ? 2 : 1);
  }
  Count(&e->notes->newer[form], At(e, e->pos), std::string_view(text, len));
}

void NoteSizeBefore(engine_state *e, const char *text, size_t len) {
  StartForm(&e->tracker, Here(e), text, len);
  Watch(e, kAfterSize);
}

void NoteNameBeforeQuote(engine_state *e, const char *text, size_t len) {
  if (e->tracker.watch_at == e->pos || !IsBase(text, len)) return;  // a size's base waits already
  StartForm(&e->tracker, Here(e), text, len);
  e->tracker.base = Lower(text[len - 1]);
  Watch(e, kBeforeString);
}

void NoteSuccessor(engine_state *e, const char *text, size_t len) {
  notes_tracker *t = &e->tracker;
  t->watch_at = kNoOffset;
  switch (t->watch) {
    case kAfterBackquote:
      if (!IsLetterByte(text[0]) || !std::all_of(text, text + len, IsWordByte)) return;
      AddToForm(t, text, len);
      CountForm(e, kToolDirective);
      return;
    case kAfterSize:
      if (len >= 3 && text[1] == '"' && IsLetterByte(text[0])) {  // a bit-string literal
        AddToForm(t, text, len);
        CountForm(e, kNewerBitString);
      } else if (IsBase(text, len)) {
        AddToForm(t, text, len);
        t->base = Lower(text[len - 1]);
        Watch(e, kBeforeString);
      }
      return;
    case kBeforeString:
      if (len >= 2 && text[0] == '"' && IsBitValue(t->base, std::string_view(text + 1, len - 2))) {
        AddToForm(t, text, len);
        CountForm(e, kNewerBitString);
      }
      return;
    default: return;
  }
}
