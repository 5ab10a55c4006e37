/*
 * Recycles chunks through a locked list of spares and turns their contents into memory ranges for
 * writing. A chunk is emptied when it is given back, so one taken from the list is ready to fill.
 * Filtering records byte ranges to drop and moves no text; the range functions then skip them. The
 * ranges point into the chunk, so they must be written before it is freed.
 */
#include "pipeline/chunk.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>

#include "platform/alloc.h"

void table_batch::clear() {
  for (int t = 0; t < 2; ++t) {
    // A giant lexeme's lines, or a unit of a million literals, leave a large
    // block behind: it goes again.
    if (lines[t].capacity() > (1u << 22)) std::string().swap(lines[t]);
    lines[t].clear();
    pieces[t].clear();
  }
}

namespace {

// Never destroyed, like the chunks it keeps: a thread may still hand one back
// while the program ends.  A list through the chunks themselves: giving one
// back allocates nothing, also while an exception unwinds.
std::mutex &spare_lock = *new std::mutex;
chunk *spare_chunks = nullptr;
size_t spare_count = 0;
constexpr size_t kSpareChunks = 16;

// Keeps `bytes` and `cap`, the block worth reusing. A giant text is freed only through
// `giant_block`; one that the lexeme list owns is merely forgotten.
void Reset(chunk *c) {
  c->used = 0;
  c->holes.clear();
  c->dropped.clear();
  c->edges.clear();
  c->pragmas.clear();
  c->pragma_places.clear();
  c->pragma_lines = 0;
  c->long_lines = false;
  c->tables.clear();
  if (c->places.capacity() > (1u << 16)) std::vector<token_place>().swap(c->places);
  c->places.clear();
  c->scanned = 0;
  free(c->giant_block);
  c->giant = c->giant_block = nullptr;
  c->giant_len = c->giant_end_len = 0;
}

}  // namespace

chunk *NewChunk(void) {
  {
    std::lock_guard<std::mutex> hold(spare_lock);
    if (chunk *c = spare_chunks) {
      spare_chunks = c->next_spare;
      --spare_count;
      return c;
    }
  }
  auto *c = new chunk{};
  c->cap = kChunkTarget + kChunkTarget / 4;
  c->bytes = static_cast<char *>(mem_malloc(c->cap));
  if (!c->bytes) {
    delete c;
    throw std::bad_alloc();
  }
  Reset(c);
  return c;
}

void FreeChunk(chunk *c) {
  if (!c) return;
  Reset(c);
  // A new chunk holds 320 KiB, under this 512 KiB limit; one that has grown past it is freed, so
  // spares can't pin large blocks.
  if (c->cap <= 2 * kChunkTarget) {
    std::lock_guard<std::mutex> hold(spare_lock);
    if (spare_count < kSpareChunks) {
      c->next_spare = spare_chunks;
      spare_chunks = c;
      ++spare_count;
      return;
    }
  }
  free(c->bytes);
  delete c;
}

void FilterChunk(unit_filter *f, chunk *c, size_t line_end) {
  c->dropped.clear();
  c->edges.clear();
  c->pragmas.clear();
  const filter_lines lines{c->bytes,         c->used,  c->giant,        c->giant_len,
                           c->giant_end_len, line_end, c->pragma_lines, c->long_lines};
  FilterLines(f, lines, {&c->dropped, &c->edges, &c->pragmas});
}

// Offsets run through `bytes`, the giant text and its line end as if they were joined. With 100
// bytes used, a giant text of 50 and a line end of 1, the range 120 to 151 gives nothing from
// `bytes`, 20 to 50 of the text and the whole line end.
void ChunkRanges(const chunk *c, uint64_t from, uint64_t to, std::vector<iovec> *out) {
  auto add = [out](const char *base, uint64_t begin, uint64_t end) {
    if (begin < end) out->push_back({const_cast<char *>(base + begin), static_cast<size_t>(end - begin)});
  };
  add(c->bytes, std::min<uint64_t>(from, c->used), std::min<uint64_t>(to, c->used));
  if (!c->giant) return;
  const uint64_t text_at = c->used, end_at = c->used + c->giant_len;
  auto clip = [](uint64_t v, uint64_t lo, uint64_t hi) { return std::min(std::max(v, lo), hi) - lo; };
  add(c->giant, clip(from, text_at, end_at), clip(to, text_at, end_at));
  add(c->giant_end, clip(from, end_at, end_at + c->giant_end_len), clip(to, end_at, end_at + c->giant_end_len));
}

void AllRanges(const chunk *c, std::vector<iovec> *out) { ChunkRanges(c, 0, ChunkSize(c), out); }

void KeptRanges(const chunk *c, std::vector<iovec> *out) {
  uint64_t at = 0;
  // Relies on the dropped ranges being in order. Of 100 bytes with 10 to 30 and 30 to 40 dropped,
  // 0 to 10 and 40 to 100 remain; the empty gap at 30 adds no range.
  for (const byte_range &r : c->dropped) {
    ChunkRanges(c, at, r.begin, out);
    at = r.end;
  }
  ChunkRanges(c, at, ChunkSize(c), out);
}
