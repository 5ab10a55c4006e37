// Chunks from a unit's scan to its commit, and the commit itself.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/interrupt.h"
#include "platform/status_line.h"
#include "platform/textio.h"
#include "registry/lexutils.h"
#include "scanner/scanner.h"
#include "scanner/unit_scan.h"

infile_t input_file_info;
FILE *yyin;
FILE *yyout;

bool QueueChunk(chunk_queue *q, chunk *c) {
  std::unique_lock<std::mutex> hold(q->lock);
  q->changed.wait(hold, [q] { return q->cancelled || q->chunks.size() < kQueuedChunks; });
  if (q->cancelled) {
    hold.unlock();
    FreeChunk(c);
    return false;
  }
  q->chunks.push_back(c);
  q->changed.notify_all();
  return true;
}

chunk *NextChunk(chunk_queue *q, bool ticking) {
  std::unique_lock<std::mutex> hold(q->lock);
  auto ready = [q] { return q->finished || q->cancelled || !q->chunks.empty(); };
  if (ticking) {
    while (!q->changed.wait_for(hold, std::chrono::milliseconds(100), ready)) StatusTick();
  } else {
    q->changed.wait(hold, ready);
  }
  if (q->chunks.empty() || q->cancelled) return nullptr;
  chunk *c = q->chunks.front();
  q->chunks.pop_front();
  q->changed.notify_all();
  return c;
}

void FinishQueue(chunk_queue *q) {
  std::lock_guard<std::mutex> hold(q->lock);
  q->finished = true;
  q->changed.notify_all();
}

void CancelQueue(chunk_queue *q) {
  std::unique_lock<std::mutex> hold(q->lock);
  q->cancelled = true;
  q->changed.notify_all();
  q->changed.wait(hold, [q] { return q->finished; });
  for (chunk *c : q->chunks) FreeChunk(c);
  q->chunks.clear();
}

namespace {

// Where the bytes of the chunk stand once numbered: the holes before them
// have been filled with `grown` bytes of digits.
struct boundary_map {
  const std::vector<byte_range> *ranges;
  std::vector<byte_range> *out;
  size_t next = 0;  // the range whose begin, or end, is mapped next
  bool at_end = false;
};

void MapUpTo(boundary_map *m, uint64_t offset, uint64_t grown) {
  const auto &r = *m->ranges;
  while (m->next < r.size()) {
    uint64_t b = m->at_end ? r[m->next].end : r[m->next].begin;
    if (b > offset) return;
    if (!m->at_end) {
      m->out->push_back({b + grown, 0});
    } else {
      m->out->back().end = b + grown;
      ++m->next;
    }
    m->at_end = !m->at_end;
  }
}

// Where numbering writes a chunk, one block for each numbering thread: it
// changes places with the chunk's own, which takes its place here.
struct numbered_block {
  char *bytes = nullptr;
  size_t cap = 0;
  numbered_block() = default;
  numbered_block(const numbered_block &) = delete;
  numbered_block &operator=(const numbered_block &) = delete;
  ~numbered_block() { free(bytes); }
};
thread_local numbered_block spare;

}  // namespace

void NumberChunk(unit_numbering *n, chunk *c, size_t line_end) {
  if (c->holes.empty() && c->filter_from == kNoOffset && !n->filtering) {
    TakeHeldTableLines(c->table_lines);
    if (max_id_number <= 0) settled_numbers_hold.store(false, std::memory_order_relaxed);
    return;
  }
  const size_t need = c->used + 11 * c->holes.size() + 1;
  if (spare.cap < need) {
    free(spare.bytes);
    spare.cap = std::max(need, c->cap);
    spare.bytes = static_cast<char *>(malloc(spare.cap));
    if (!spare.bytes) {
      spare.cap = 0;
      throw std::bad_alloc();
    }
  }
  char *const out = spare.bytes;
  char *w = out;
  size_t from = 0;
  std::vector<byte_range> dropped;
  boundary_map map{&c->dropped, &dropped};
  uint64_t filter_at = kNoOffset;  // where filter_from lands
  for (const hole &h : c->holes) {
    const uint64_t grown = static_cast<uint64_t>(w - out) - from;
    MapUpTo(&map, h.offset, grown);
    if (c->filter_from <= h.offset && filter_at == kNoOffset) filter_at = c->filter_from + grown;
    memcpy(w, c->bytes + from, h.offset - from);
    w += h.offset - from;
    from = h.offset;
    int number;
    if (!KnownUnitNumber(&n->numbers, h.lexeme, &number)) {
      // The text runs to the line end; the lexeme list takes it zero-terminated.
      char *text = c->bytes + h.offset + h.text_at;
      char *end = static_cast<char *>(memchr(text, '\n', c->used - (text - c->bytes))) - (line_end - 1);
      const char saved = *end;
      *end = '\0';
      number = UnitNumber(&n->numbers, h.lexeme, h.registration, text);
      *end = saved;
    }
    w = std::to_chars(w, w + 12, number).ptr;
  }
  const uint64_t grown = static_cast<uint64_t>(w - out) - from;
  MapUpTo(&map, kNoOffset, grown);
  if (c->filter_from != kNoOffset && filter_at == kNoOffset) filter_at = c->filter_from + grown;
  memcpy(w, c->bytes + from, c->used - from);
  w += c->used - from;
  const size_t size = static_cast<size_t>(w - out);

  // From a line that the scan could not test on, numbering filters itself.
  if (filter_at != kNoOffset && !n->filtering) {
    n->filtering = true;
    n->region = c->region_at_filter_from;
  }
  if (n->filtering) {
    for (size_t at = filter_at == kNoOffset ? 0 : filter_at; at < size;) {
      const char *lf = static_cast<const char *>(memchr(out + at, '\n', size - at));
      const size_t stop = lf ? static_cast<size_t>(lf - out) + 1 : size;
      const size_t content = stop - at - (lf ? line_end : 0);
      FilterLine(&n->region, out + at, content, stop - at - content, at, &dropped);
      at = stop;
    }
  }

  // The numbered bytes take the place of the chunk's own.
  std::swap(c->bytes, spare.bytes);
  std::swap(c->cap, spare.cap);
  if (spare.cap > 4 * kChunkTarget) {  // a giant lexeme's block goes again
    free(spare.bytes);
    spare.bytes = nullptr;
    spare.cap = 0;
  }
  c->used = size;
  c->holes.clear();
  c->dropped.swap(dropped);
  c->filter_from = kNoOffset;
  TakeHeldTableLines(c->table_lines);
  if (max_id_number <= 0) settled_numbers_hold.store(false, std::memory_order_relaxed);
}

namespace {

// Opens the token stream with the unit's first chunk: a unit whose scan
// fails before it has any leaves no token stream, as the raw token stream is
// then all there is of it.
void OpenTokenStream(unit_files *f) {
  if (f->lex || f->lex_errno || f->lex_name.empty()) return;
  DeferInterrupts();
  f->lex = OpenText(f->lex_name.c_str(), "wt");
  if (f->lex)
    MarkUnfinished(1, f->lex_name.c_str());
  else
    f->lex_errno = errno;
  AllowInterrupts();
}

}  // namespace

void WriteChunk(unit_files *f, chunk *c) {
  // The tables first: a line of the streams never names a lexeme that its
  // table does not hold yet.
  DeferInterrupts();
  WriteTableLines(c->table_lines);
  AllowInterrupts();
  WriteFileBytes(f->rdr, c->bytes, c->used);
  if (f->fail_fast && StreamError(f->rdr))
    FatalError(1, "cannot write %s: %s", f->rdr_name.c_str(), StreamReason(f->rdr));
  OpenTokenStream(f);
  if (!f->lex) return;
  if (c->dropped.empty()) {
    WriteFileBytes(f->lex, c->bytes, c->used);
  } else {
    f->kept.clear();
    uint64_t at = 0;
    for (const byte_range &r : c->dropped) {
      if (r.begin > at) f->kept.push_back({c->bytes + at, r.begin - at});
      at = r.end;
    }
    if (c->used > at) f->kept.push_back({c->bytes + at, c->used - at});
    WriteFileRanges(f->lex, f->kept.data(), f->kept.size());
  }
  if (f->fail_fast && StreamError(f->lex))
    FatalError(1, "cannot write %s: %s", f->lex_name.c_str(), StreamReason(f->lex));
}

// The raw token stream of `yyin` on `yyout`, with the run's lexeme list.
int VHDLscanner(void) {
  unit_scan u;
  unit_numbering n;
  unit_files f;
  lexeme_cache cache;
  StartUnitLexemes(&cache, max_id_number > 0);
  u.cache = &cache;
  u.in = yyin;
  u.subject = std::string("the input of ") + input_file_info.name;
  u.name_len = strnlen(input_file_info.name, sizeof input_file_info.name);
  memcpy(u.name, input_file_info.name, u.name_len);
  u.line = input_file_info.line;
  u.line_end = FileLineEnd(yyout);
  u.numbering = &n;
  u.files = &f;
  f.rdr = yyout;
  ScanUnit(&u);
  input_file_info.line = u.line;
  if (u.failure_status) FatalError(u.failure_status, "%s", u.failure.c_str());
  return 0;
}
