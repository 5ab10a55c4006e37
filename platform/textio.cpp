#include "platform/textio.h"

#include <fcntl.h>
#include <immintrin.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "platform/alloc.h"
#include "platform/faults.h"
#include "platform/message_form.h"
#include "platform/outputs.h"
#include "platform/status_line.h"

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr size_t kStdioBuffer = 1 << 16;  // the buffer of a FILE from StdioFile
constexpr size_t kReadBuffer = 1 << 13;   // of ReadPiece and ReadByte

}  // namespace

struct text_stream {
  std::string name;         // as opened: what messages and the test seams call it
  off64_t position = 0;     // logical position: bytes of text written or read
  off64_t file_offset = 0;  // where the next write lands in the file; -1 when appending
  uint64_t written = 0;     // bytes written to the file
  // What reading has dropped (see text_read_stats).
  uint64_t raw_read = 0;       // bytes read from the file
  uint64_t lone_cr = 0;        // CR bytes not followed by LF
  uint64_t first_lone_cr = 0;  // the logical position of the first of them
  uint64_t pending_cr_at = 0;  // the logical position of a pending CR (below)
  uint64_t ctrl_z_at = 0;      // the file offset of the Ctrl-Z that stopped reading
  uint64_t file_size = 0;
  std::vector<uint64_t> *cr_log = nullptr;  // where each CR dropped from now on stood (see LogDroppedCr)
  // Written in place: while `comparing`, every byte written so far equals
  // the file's own, which is only read, and is `old_size` bytes long; the
  // first byte that differs ends that, after a cut at the start of its line.
  uint64_t old_size = 0;
  // At the first byte that differs, the file is moved aside and written
  // over (see MoveAside), rather than cut; it goes back at the close, unless
  // the stream is abandoned.
  std::string aside_name;
  std::string staging;           // a write of text, encoded
  FILE *lent = nullptr;          // a stdio stream lent to StdioStream: its bytes pass as they are
  char *stdio_buffer = nullptr;  // the buffer of the FILE that StdioFile made
  const char *stdio_mode = "r";  // the mode of the FILE that StdioFile makes
  int fd = -1;
  int error = 0;  // errno of the first failed read or write, else 0
  int aside_slot = -1;
  bool ctrl_z_seen = false;  // reading has stopped for good
  bool pending_cr = false;   // the last byte read was a CR whose next byte is not known yet
  bool comparing = false;
  bool aside = false;
  bool abandoned = false;
  bool plain = false;  // an output written in place that is a plain file
  // What ReadPiece and ReadByte have read ahead: [read_at, read_end).
  size_t read_at = 0, read_end = 0;
  char read_buffer[kReadBuffer];
};

namespace {

void Release(text_stream *tc) {
  free(tc->stdio_buffer);
  tc->~text_stream();
  free(tc);
}

int Failed(text_stream *tc) {
  if (!tc->error) tc->error = errno;
  return -1;
}

// The cause of a failure of a lent stdio stream, which need not set errno.
int LentFailed(text_stream *tc) {
  if (!errno) errno = EIO;
  return Failed(tc);
}

// Dropping CR bytes in place: the kept bytes of [in, end) are moved down to
// `out` (out <= in), and the new end is returned.
char *DropCrBytewise(char *out, const char *in, const char *end) {
  // Without a branch per byte: every byte is stored, and the position moves
  // on only past the ones that are kept.
  for (; in < end; ++in) {
    *out = *in;
    out += *in != '\r';
  }
  return out;
}

// For each 8-bit mask of the bytes to drop from a group of eight: the byte
// shuffle that gathers the kept ones at the front, and how many there are.
struct compact_table {
  uint8_t shuffle[256][8];
  uint8_t kept[256];
};

constexpr compact_table MakeCompactTable() {
  compact_table t{};
  for (int mask = 0; mask < 256; ++mask) {
    int k = 0;
    for (int i = 0; i < 8; ++i)
      if (!(mask & (1 << i))) t.shuffle[mask][k++] = static_cast<uint8_t>(i);
    for (int j = k; j < 8; ++j) t.shuffle[mask][j] = 0x80;  // shuffled in as zero
    t.kept[mask] = static_cast<uint8_t>(k);
  }
  return t;
}

constexpr compact_table kCompact = MakeCompactTable();

// Sixteen bytes a step.  Every store ends at or before the end of the group
// just loaded, so the bytes still to be read are never overwritten.
__attribute__((target("ssse3"))) char *DropCrSsse3(char *out, const char *in, const char *end) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i upper_half = _mm_set1_epi8(8);
  for (; end - in >= 16; in += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
    if (mask == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v);
      out += 16;
      continue;
    }
    unsigned lo = mask & 0xff, hi = mask >> 8;
    __m128i lo_shuffle = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(kCompact.shuffle[lo]));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_shuffle_epi8(v, lo_shuffle));
    out += kCompact.kept[lo];
    __m128i hi_shuffle = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(kCompact.shuffle[hi]));
    hi_shuffle = _mm_add_epi8(hi_shuffle, upper_half);  // 0x80 + 8 still shuffles in zero
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_shuffle_epi8(v, hi_shuffle));
    out += kCompact.kept[hi];
  }
  return DropCrBytewise(out, in, end);
}

char *DropCr(char *out, const char *in, const char *end) {
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  return ssse3 ? DropCrSsse3(out, in, end) : DropCrBytewise(out, in, end);
}

// Counts the CR bytes of a block read from the file that no LF follows, before
// they are dropped.  `first_cr` is the first CR of [buf, end); `cut` tells
// that a Ctrl-Z follows `end`, so that a CR there is no line end either.
void CountLoneCr(text_stream *tc, const char *buf, const char *end, const char *first_cr, bool cut) {
  uint64_t crs = 0;  // CR bytes of the block before the one at hand
  for (const char *p = first_cr; p;) {
    const char *next = p + 1;
    uint64_t at = static_cast<uint64_t>(tc->position) + static_cast<uint64_t>(p - buf) - crs;
    if (next == end && !cut) {
      tc->pending_cr = true;  // decided by the next block's first byte
      tc->pending_cr_at = at;
    } else if (next == end || *next != '\n') {
      if (tc->lone_cr++ == 0) tc->first_lone_cr = at;
    }
    ++crs;
    p = next < end ? static_cast<const char *>(memchr(next, '\r', static_cast<size_t>(end - next))) : nullptr;
  }
}

// Notes where each CR byte of the block stood: the offset, in the text as
// read, of the byte after it.
void LogCr(text_stream *tc, const char *buf, const char *end, const char *first_cr) {
  uint64_t crs = 0;
  for (const char *p = first_cr; p; ++crs) {
    tc->cr_log->push_back(static_cast<uint64_t>(tc->position) + static_cast<uint64_t>(p - buf) - crs);
    const char *next = p + 1;
    p = next < end ? static_cast<const char *>(memchr(next, '\r', static_cast<size_t>(end - next))) : nullptr;
  }
}

void SettlePendingCr(text_stream *tc, bool followed_by_lf) {
  if (!tc->pending_cr) return;
  tc->pending_cr = false;
  if (!followed_by_lf && tc->lone_cr++ == 0) tc->first_lone_cr = tc->pending_cr_at;
}

ssize_t ReadText(text_stream *tc, char *buf, size_t size) {
  if (tc->ctrl_z_seen || size == 0) return 0;
  for (;;) {
    if (FaultedRead(tc->name, tc->raw_read)) {
      errno = EIO;
      return Failed(tc);
    }
    ssize_t n = read(tc->fd, buf, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failed(tc);
    }
    if (n == 0) {
      SettlePendingCr(tc, false);
      return 0;
    }
    // Drop CR bytes and cut at the first Ctrl-Z, in place.
    char *end = buf + n;
    SettlePendingCr(tc, buf[0] == '\n');
    if (char *z = static_cast<char *>(memchr(buf, kCtrlZ, n))) {
      end = z;
      tc->ctrl_z_seen = true;
      tc->ctrl_z_at = tc->raw_read + static_cast<uint64_t>(z - buf);
    }
    tc->raw_read += static_cast<uint64_t>(n);
    if (char *cr = static_cast<char *>(memchr(buf, '\r', end - buf))) {
      CountLoneCr(tc, buf, end, cr, tc->ctrl_z_seen);
      if (tc->cr_log) LogCr(tc, buf, end, cr);
      end = DropCr(cr, cr + 1, end);
    }
    ssize_t kept = end - buf;
    if (kept > 0 || tc->ctrl_z_seen) {
      tc->position += kept;
      return kept;
    }
    // A block of CR bytes only: read on.
  }
}

// Every read of a stream comes here: a lent stdio stream gives its bytes as
// they are.
ssize_t ReadFrom(text_stream *tc, char *buf, size_t size) {
  if (!tc->lent) return ReadText(tc, buf, size);
  const size_t got = fread_unlocked(buf, 1, size, tc->lent);
  if (got == 0 && ferror_unlocked(tc->lent)) return LentFailed(tc);
  return static_cast<ssize_t>(got);
}

// The bytes read ahead, and more when there are none.  False at the end, or
// when a read failed.
bool ReadAhead(text_stream *tc) {
  if (tc->read_at < tc->read_end) return true;
  const ssize_t n = ReadFrom(tc, tc->read_buffer, sizeof tc->read_buffer);
  tc->read_at = 0;
  tc->read_end = n > 0 ? static_cast<size_t>(n) : 0;
  return n > 0;
}

// Keeps the first `n` bytes of the pieces; the count of pieces left.
size_t KeepFirst(iovec *pieces, size_t count, size_t n) {
  size_t i = 0;
  for (; i < count && n > 0; ++i) {
    if (pieces[i].iov_len >= n) {
      pieces[i].iov_len = n;
      return i + 1;
    }
    n -= pieces[i].iov_len;
  }
  return i;
}

// Drops the first `n` bytes of the pieces; the first piece left.
size_t DropFirst(iovec *pieces, size_t count, uint64_t n) {
  size_t first = 0;
  while (first < count && n >= pieces[first].iov_len) n -= pieces[first++].iov_len;
  if (first < count) {
    pieces[first].iov_base = static_cast<char *>(pieces[first].iov_base) + n;
    pieces[first].iov_len -= static_cast<size_t>(n);
  }
  return first;
}

// The bytes after the last LF among the first `n` bytes of the pieces.
uint64_t SinceLastLineEnd(const iovec *pieces, size_t count, uint64_t n) {
  uint64_t at = 0, since = n;
  for (size_t i = 0; i < count && at < n; ++i) {
    const char *p = static_cast<const char *>(pieces[i].iov_base);
    const size_t len = static_cast<size_t>(std::min<uint64_t>(pieces[i].iov_len, n - at));
    if (const void *lf = memrchr(p, '\n', len))
      since = n - (at + static_cast<uint64_t>(static_cast<const char *>(lf) - p) + 1);
    at += len;
  }
  return since;
}

// A stream written in place passes over the bytes that equal the file's.
// At the first that differs, the file is cut at the start of its line (or
// of this write, where the line began before it) and written on from there.
// The first piece left to write.  False with errno set on failure.
bool PassOverEqual(text_stream *tc, iovec *pieces, size_t count, size_t *first) {
  uint64_t total = 0;
  for (size_t i = 0; i < count; ++i) total += pieces[i].iov_len;
  const auto at = static_cast<uint64_t>(tc->file_offset);
  const uint64_t equal = EqualBytes(tc->fd, at, pieces, count);
  uint64_t pass = equal;
  if (equal < total) {
    // Moved aside, the file is written over from the first byte that
    // differs; else it is cut at the start of that line, and written on.
    const bool moved = tc->aside && MoveAside(tc->name, &tc->aside_name, &tc->aside_slot) == 0;
    if (!moved) {
      pass = equal - SinceLastLineEnd(pieces, count, equal);
      if (ftruncate(tc->fd, static_cast<off_t>(at + pass)) != 0) return false;
    }
    if (lseek(tc->fd, static_cast<off_t>(at + pass), SEEK_SET) < 0) return false;
    tc->comparing = false;
  }
  tc->written += pass;
  tc->file_offset += static_cast<off64_t>(pass);
  *first = DropFirst(pieces, count, pass);
  return true;
}

// Writes every piece, in as few system calls as the kernel allows; the test
// seams may cut the write short.  False with errno set on failure.
bool WritevAll(text_stream *tc, iovec *pieces, size_t count) {
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += pieces[i].iov_len;
  int fault = 0;
  const size_t allowed = FaultedWrite(tc->name, tc->written, total, &fault);
  // The seam lets the first bytes through; then the write fails as the file
  // system would.
  if (allowed < total) count = KeepFirst(pieces, count, allowed);
  size_t first = 0;
  if (tc->comparing && !PassOverEqual(tc, pieces, count, &first)) return false;
  while (first < count) {
    int n = static_cast<int>(std::min<size_t>(count - first, IOV_MAX));
    ssize_t w = writev(tc->fd, pieces + first, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    auto done = static_cast<size_t>(w);
    // The bytes that landed count, also those of a write that fails later.
    tc->written += done;
    if (tc->file_offset >= 0) tc->file_offset += static_cast<off64_t>(done);
    first += DropFirst(pieces + first, count - first, done);
  }
  if (allowed < total) {
    errno = fault;
    return false;
  }
  return true;
}

bool WriteAll(text_stream *tc, const char *p, size_t n) {
  iovec piece{const_cast<char *>(p), n};
  return WritevAll(tc, &piece, 1);
}

// Hands bytes to a lent stdio stream.  0, or -1 on failure.
int WriteLent(text_stream *tc, const iovec *ranges, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (fwrite_unlocked(ranges[i].iov_base, 1, ranges[i].iov_len, tc->lent) != ranges[i].iov_len) return LentFailed(tc);
    tc->written += ranges[i].iov_len;
  }
  return 0;
}

// Writes text, each LF as the file's line end.  0, or -1 on failure.
int PutText(text_stream *tc, const char *text, size_t n) {
  if (tc->lent) {
    iovec range{const_cast<char *>(text), n};
    return WriteLent(tc, &range, 1);
  }
  tc->staging.clear();
  AppendEncoded(&tc->staging, std::string_view(text, n));
  if (!WriteAll(tc, tc->staging.data(), tc->staging.size())) return Failed(tc);
  tc->position += static_cast<off64_t>(n);
  if (tc->staging.capacity() > 4 * kStdioBuffer) std::string().swap(tc->staging);
  return 0;
}

// The FILE that StdioFile makes reads and writes through these.
ssize_t ReadCallback(void *c, char *buf, size_t size) {
  return ReadTextBlock(static_cast<text_stream *>(c), buf, size);
}

ssize_t WriteCallback(void *c, const char *buf, size_t size) {
  return PutText(static_cast<text_stream *>(c), buf, size) == 0 ? static_cast<ssize_t>(size) : -1;
}

// Only the two positions the program uses are supported: the start (a rewind)
// and the current position (as asked by ftell).
int SeekCallback(void *c, off64_t *pos, int whence) {
  auto *tc = static_cast<text_stream *>(c);
  if (whence == SEEK_CUR && *pos == 0) {
    *pos = tc->position;
    return 0;
  }
  if (whence == SEEK_SET && *pos == 0) {
    if (lseek(tc->fd, 0, SEEK_SET) < 0) return -1;
    tc->ctrl_z_seen = tc->pending_cr = false;
    tc->read_at = tc->read_end = 0;
    tc->position = 0;
    tc->raw_read = tc->lone_cr = 0;
    if (tc->file_offset >= 0) tc->file_offset = 0;
    return 0;
  }
  errno = EINVAL;
  return -1;
}

// A stream written in place ends where its writes do: a file that was longer
// is cut, and one whose bytes did not change is given the run's time, unless
// such files are to be left as they are.
int FinishInPlace(text_stream *tc) {
  if (tc->abandoned) {
    DropAside(&tc->aside_name, &tc->aside_slot);
    return 0;
  }
  const auto end = static_cast<uint64_t>(tc->file_offset);
  if (!tc->aside_name.empty()) {
    if (tc->old_size > end && ftruncate(tc->fd, static_cast<off_t>(end)) != 0) return -1;
    const int error = MoveBack(tc->name, &tc->aside_name, &tc->aside_slot);
    errno = error;
    return error ? -1 : 0;
  }
  if (!tc->comparing) return 0;
  if (tc->old_size > end) return ftruncate(tc->fd, static_cast<off_t>(end));
  if (!keep_unchanged) return futimens(tc->fd, nullptr);
  return 0;
}

int CloseCallback(void *c) {
  const int cause = CloseTextStream(static_cast<text_stream *>(c));
  if (!cause) return 0;
  errno = cause;
  return -1;
}

size_t PageSize() {
  static const size_t page = [] {
    long p = sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<size_t>(p) : size_t{4096};
  }();
  return page;
}

}  // namespace

text_stream *WrapTextFd(int fd, const char *mode, const char *name) {
  // Allocated through the test seam, so that a test can make an open fail.
  void *block = mem_malloc(sizeof(text_stream));
  if (!block) {
    close(fd);
    errno = ENOMEM;
    return nullptr;
  }
  auto *tc = new (block) text_stream;
  tc->fd = fd;
  // No memory for the name fails the open as no memory for the block does:
  // the descriptor is closed and nothing is thrown (the caller has files to
  // take away).
  try {
    tc->name = name;
  } catch (const std::bad_alloc &) {
    close(fd);
    Release(tc);
    errno = ENOMEM;
    return nullptr;
  }
  const bool update = strchr(mode, '+') != nullptr;
  const char *stdio_mode = mode[0] == 'a' ? "a" : mode[0] == 'r' ? (update ? "r+" : "r") : (update ? "w+" : "w");
  tc->stdio_mode = stdio_mode;
  tc->file_offset = stdio_mode[0] == 'a' ? -1 : 0;
  // The size of a file read tells how much lies after a Ctrl-Z.
  struct stat st;
  if (mode[0] == 'r' && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) tc->file_size = static_cast<uint64_t>(st.st_size);
  return tc;
}

text_stream *StdioStream(FILE *f) {
  void *block = malloc(sizeof(text_stream));
  if (!block) {
    errno = ENOMEM;
    return nullptr;
  }
  auto *tc = new (block) text_stream;
  tc->lent = f;
  tc->file_offset = -1;  // where stdio puts the bytes is its own business
  return tc;
}

FILE *StdioFile(text_stream *s) {
  if (!s) return nullptr;
  cookie_io_functions_t io{ReadCallback, WriteCallback, SeekCallback, CloseCallback};
  FILE *f = fopencookie(s, s->stdio_mode, io);
  if (!f) {
    const int error = errno;
    CloseTextStream(s);
    errno = error;
    return nullptr;
  }
  // Without memory for a buffer of its size, stdio takes one of its own.
  s->stdio_buffer = static_cast<char *>(malloc(kStdioBuffer));
  if (s->stdio_buffer) setvbuf(f, s->stdio_buffer, _IOFBF, kStdioBuffer);
  return f;
}

int CloseTextStream(text_stream *s) {
  int cause = s->error;
  if (!s->lent) {  // a lent FILE stays as it is, its owner's to flush and close
    if (FinishInPlace(s) != 0 && !cause) cause = errno ? errno : EIO;
    if (close(s->fd) != 0 && !cause) cause = errno ? errno : EIO;
  }
  Release(s);
  return cause;
}

void AppendEncoded(std::string *out, std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos) {
      out->append(text.substr(at));
      return;
    }
    out->append(text.substr(at, lf - at));
    out->append(kTextLineEnd);
    at = lf + 1;
  }
}

text_stream *OpenTextStream(const char *path, const char *mode) {
  int flags;
  switch (mode[0]) {
    case 'r': flags = O_RDONLY; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
  }
  int fd = open(path, flags | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  return WrapTextFd(fd, mode, path);
}

void AbandonInPlace(text_stream *s) { s->abandoned = true; }

bool MovedAside(const text_stream *s) { return !s->aside_name.empty(); }

text_stream *OpenInPlace(const char *path, bool follow, bool aside, struct stat *st) {
  const int nofollow = follow ? 0 : O_NOFOLLOW;
  // A plain file is read too, to be compared; anything else (a device, a
  // pipe) is only written, as it always was.
  struct stat before;
  const bool plain = (follow ? stat(path, &before) : lstat(path, &before)) != 0 || S_ISREG(before.st_mode);
  int fd = open(path, (plain ? O_RDWR : O_WRONLY) | O_CREAT | nofollow | O_CLOEXEC, 0666);
  if (fd < 0 && plain && errno == EACCES) fd = open(path, O_WRONLY | O_CREAT | nofollow | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  const int access = fcntl(fd, F_GETFL) & O_ACCMODE;
  if (fstat(fd, st) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return nullptr;
  }
  // A file that can't be read back is emptied, as it always was.
  if (S_ISREG(st->st_mode) && access == O_WRONLY && ftruncate(fd, 0) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return nullptr;
  }
  text_stream *s = WrapTextFd(fd, "w", path);
  if (s) s->plain = S_ISREG(st->st_mode);
  if (s && S_ISREG(st->st_mode) && access == O_RDWR) {
    s->comparing = true;
    s->aside = aside;
    s->old_size = static_cast<uint64_t>(st->st_size);
  }
  return s;
}

FILE *OpenText(const char *path, const char *mode) { return StdioFile(OpenTextStream(path, mode)); }

text_stream *OpenTempStream(void) {
  int fd = open(P_tmpdir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    char name[] = P_tmpdir "/vhdlscan-XXXXXX";
    fd = mkostemp(name, O_CLOEXEC);
    if (fd < 0) return nullptr;
    unlink(name);
  }
  return WrapTextFd(fd, "w+", "a temporary file");
}

size_t ReadPiece(text_stream *s, char *buf, size_t cap) {
  size_t n = 0;
  while (n + 1 < cap && ReadAhead(s)) {
    const char *at = s->read_buffer + s->read_at;
    const size_t want = std::min(s->read_end - s->read_at, cap - 1 - n);
    const void *lf = memchr(at, '\n', want);
    const size_t take = lf ? static_cast<size_t>(static_cast<const char *>(lf) - at) + 1 : want;
    memcpy(buf + n, at, take);
    n += take;
    s->read_at += take;
    if (lf) break;
  }
  buf[n] = '\0';
  return n;
}

int ReadByte(text_stream *s) {
  if (!ReadAhead(s)) return EOF;
  return static_cast<unsigned char>(s->read_buffer[s->read_at++]);
}

void AssertFailed(const char *file, int line, const char *expr) {
  const char *slash = strrchr(file, '/');
  fflush(stdout);
  fprintf(stderr, "Assertion failed at %s line %d: %s\n", slash ? slash + 1 : file, line, expr);
  abort();
}

void FatalError(int status, const char *id, const char *fmt, ...) {
  MakeWayForMessage();
  char message[4096];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(message, sizeof message, fmt, ap);
  va_end(ap);
  fflush(stderr);
  WriteLastError(id, message, status);
  // Every output is written past stdio, so nothing is left to flush.
  _exit(status);
}

int StreamError(const text_stream *s) { return s->error; }

int StreamFd(const text_stream *s) { return s->fd; }

bool IsPlainOutput(const text_stream *s) { return s->plain; }

long ReadTextBlock(text_stream *s, char *buf, size_t n) {
  if (s->read_at < s->read_end) {  // what ReadPiece or ReadByte read ahead comes first
    const size_t take = std::min(n, s->read_end - s->read_at);
    memcpy(buf, s->read_buffer + s->read_at, take);
    s->read_at += take;
    return static_cast<long>(take);
  }
  return ReadFrom(s, buf, n);
}

void LogDroppedCr(text_stream *s, std::vector<uint64_t> *log) { s->cr_log = log; }

void ReadStats(const text_stream *tc, text_read_stats *stats) {
  stats->lone_cr = tc->lone_cr;
  stats->first_lone_cr = tc->first_lone_cr;
  stats->ctrl_z = tc->ctrl_z_seen;
  stats->ctrl_z_at = tc->ctrl_z_at;
  stats->file_size = tc->file_size;
}

std::string_view StreamLineEnd(const text_stream *s) { return s->lent ? "\n" : kTextLineEnd; }

int WriteFileBytes(text_stream *s, const char *bytes, size_t n) {
  iovec range{const_cast<char *>(bytes), n};
  return WriteFileRanges(s, &range, 1);
}

int WriteFileRanges(text_stream *tc, const iovec *ranges, size_t count) {
  if (tc->error) return -1;  // the file is already incomplete: say so once, at the close
  if (tc->lent) return WriteLent(tc, ranges, count);
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += ranges[i].iov_len;
  iovec few[8];
  std::vector<iovec> many;
  iovec *pieces = few;
  if (count > 8) {
    many.assign(ranges, ranges + count);
    pieces = many.data();
  } else {
    std::copy(ranges, ranges + count, few);
  }
  if (!WritevAll(tc, pieces, count)) return Failed(tc);
  tc->position += static_cast<off64_t>(total);
  return 0;
}

int WriteText(text_stream *s, const char *text, size_t n) {
  if (s->error) return -1;
  return PutText(s, text, n);
}

int WriteFormatted(text_stream *s, const char *fmt, ...) {
  char small[1024];
  va_list ap;
  va_start(ap, fmt);
  const int len = vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (len < 0) return Failed(s);
  if (static_cast<size_t>(len) < sizeof small) return WriteText(s, small, static_cast<size_t>(len));
  char *big = static_cast<char *>(malloc(static_cast<size_t>(len) + 1));
  if (!big) {
    errno = ENOMEM;
    return Failed(s);
  }
  va_start(ap, fmt);
  vsnprintf(big, static_cast<size_t>(len) + 1, fmt, ap);
  va_end(ap);
  const int rc = WriteText(s, big, static_cast<size_t>(len));
  free(big);
  return rc;
}

int WriteWholeLines(text_stream *tc, const char *bytes, size_t n) {
  if (tc->error) return -1;
  if (tc->lent) {  // a stream of some other kind: the bytes go to stdio, and out of it
    iovec range{const_cast<char *>(bytes), n};
    if (WriteLent(tc, &range, 1) != 0) return -1;
    return fflush_unlocked(tc->lent) == 0 ? 0 : LentFailed(tc);
  }
  // The kernel stops a write that a fatal signal interrupts only between the
  // pages of the file it fills, so a write within one page lands whole.
  const size_t page = PageSize();
  while (n > 0) {
    size_t take = n;
    if (tc->file_offset >= 0) {
      size_t room = page - static_cast<size_t>(tc->file_offset) % page;
      if (n > room) {
        const void *lf = memrchr(bytes, '\n', room);
        if (lf) {
          take = static_cast<size_t>(static_cast<const char *>(lf) - bytes) + 1;
        } else {  // one line crosses the page boundary: it goes alone
          const void *end = memchr(bytes + room, '\n', n - room);
          take = end ? static_cast<size_t>(static_cast<const char *>(end) - bytes) + 1 : n;
        }
      }
    }
    if (!WriteAll(tc, bytes, take)) return Failed(tc);
    tc->position += static_cast<off64_t>(take);
    bytes += take;
    n -= take;
  }
  return 0;
}

void AppendLine(std::string *out, const text_stream *s, std::initializer_list<std::string_view> parts) {
  const bool text_mode = !s->lent;
  for (std::string_view p : parts) {
    if (text_mode)
      AppendEncoded(out, p);
    else
      out->append(p);
  }
}

int WriteWhole(text_stream *s, std::initializer_list<std::string_view> parts) {
  std::string line;
  AppendLine(&line, s, parts);
  return WriteWholeLines(s, line.data(), line.size());
}

const char *StreamReason(const text_stream *s) { return strerror(s->error ? s->error : EIO); }

uint64_t WrittenSize(const text_stream *s) {
  return s->file_offset >= 0 ? static_cast<uint64_t>(s->file_offset) : s->written;
}

int CutBack(text_stream *s, uint64_t size) {
  if (s->lent) return -1;  // a stdio stream of another kind can't be cut
  // What failed beyond the cut is gone with it: later writes may succeed.
  s->error = 0;
  const uint64_t before = WrittenSize(s);
  if (size >= before) return 0;
  if (s->comparing) {
    // The bytes after the cut are still the file's own, and what is written
    // next is compared with them; the file is cut to its length at the end.
    s->position -= static_cast<off64_t>(before - size);
    s->file_offset = static_cast<off64_t>(size);
    FaultDiskRelease(before - size);
    return 0;
  }
  if (ftruncate(s->fd, static_cast<off_t>(size)) != 0) return -1;
  if (s->file_offset >= 0) {
    if (lseek(s->fd, static_cast<off_t>(size), SEEK_SET) < 0) return -1;
    s->position -= static_cast<off64_t>(before - size);
    s->file_offset = static_cast<off64_t>(size);
  }
  FaultDiskRelease(before - size);
  return 0;
}
