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
#include <mutex>
#include <string>
#include <vector>

#include "platform/alloc.h"
#include "platform/status_line.h"

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr size_t kStreamBuffer = 1 << 16;

struct text_cookie {
  int fd;
  bool ctrl_z_seen;     // reading has stopped for good
  off64_t position;     // logical position: bytes handed to or taken from stdio
  off64_t file_offset;  // where the next write lands in the file; -1 when appending
  int error;            // errno of the first failed read or write, else 0
  // What reading has dropped (see text_read_stats).
  uint64_t raw_read;       // bytes read from the file
  uint64_t lone_cr;        // CR bytes not followed by LF
  uint64_t first_lone_cr;  // the logical position of the first of them
  bool pending_cr;         // the last byte read was a CR whose next byte is not known yet
  uint64_t pending_cr_at;  // its logical position
  uint64_t ctrl_z_at;      // the file offset of the Ctrl-Z that stopped reading
  uint64_t file_size;
  FILE *stream;
  char buffer[kStreamBuffer];  // the stream's stdio buffer: it goes with the cookie
};

// The streams open now, so that an error can be explained by its cause.
// Never destroyed: a stream left open until the process ends (the design
// list) stays reachable through it to the very end.
std::vector<text_cookie *> &open_streams = *new std::vector<text_cookie *>;
std::mutex &open_streams_lock = *new std::mutex;

int Failed(text_cookie *tc) {
  if (!tc->error) tc->error = errno;
  return -1;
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
void CountLoneCr(text_cookie *tc, const char *buf, const char *end, const char *first_cr, bool cut) {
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

void SettlePendingCr(text_cookie *tc, bool followed_by_lf) {
  if (!tc->pending_cr) return;
  tc->pending_cr = false;
  if (!followed_by_lf && tc->lone_cr++ == 0) tc->first_lone_cr = tc->pending_cr_at;
}

ssize_t ReadText(void *c, char *buf, size_t size) {
  auto *tc = static_cast<text_cookie *>(c);
  if (tc->ctrl_z_seen || size == 0) return 0;
  for (;;) {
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

bool WriteAll(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Writes every piece, in as few system calls as the kernel allows.
bool WritevAll(int fd, std::vector<iovec> &pieces) {
  size_t first = 0;
  while (first < pieces.size()) {
    int count = static_cast<int>(std::min<size_t>(pieces.size() - first, IOV_MAX));
    ssize_t w = writev(fd, pieces.data() + first, count);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    auto done = static_cast<size_t>(w);
    while (first < pieces.size() && done >= pieces[first].iov_len) done -= pieces[first++].iov_len;
    if (first < pieces.size()) {
      pieces[first].iov_base = static_cast<char *>(pieces[first].iov_base) + done;
      pieces[first].iov_len -= done;
    }
  }
  return true;
}

void Advance(text_cookie *tc, size_t file_bytes) {
  if (tc->file_offset >= 0) tc->file_offset += static_cast<off64_t>(file_bytes);
}

ssize_t WriteText(void *c, const char *buf, size_t size) {
  auto *tc = static_cast<text_cookie *>(c);
  thread_local std::string staging;
  staging.clear();
  AppendEncoded(&staging, std::string_view(buf, size));
  if (!WriteAll(tc->fd, staging.data(), staging.size())) return Failed(tc);
  Advance(tc, staging.size());
  tc->position += static_cast<off64_t>(size);
  return static_cast<ssize_t>(size);
}

// Only the two positions the program uses are supported: the start (a rewind)
// and the current position (as asked by ftell).
int SeekText(void *c, off64_t *pos, int whence) {
  auto *tc = static_cast<text_cookie *>(c);
  if (whence == SEEK_CUR && *pos == 0) {
    *pos = tc->position;
    return 0;
  }
  if (whence == SEEK_SET && *pos == 0) {
    if (lseek(tc->fd, 0, SEEK_SET) < 0) return -1;
    tc->ctrl_z_seen = tc->pending_cr = false;
    tc->position = 0;
    tc->raw_read = tc->lone_cr = 0;
    if (tc->file_offset >= 0) tc->file_offset = 0;
    return 0;
  }
  errno = EINVAL;
  return -1;
}

int CloseText(void *c) {
  auto *tc = static_cast<text_cookie *>(c);
  {
    std::lock_guard<std::mutex> hold(open_streams_lock);
    std::erase(open_streams, tc);
  }
  int rc = close(tc->fd);
  free(tc);
  return rc;
}

FILE *WrapFd(int fd, const char *stdio_mode) {
  auto *tc = static_cast<text_cookie *>(mem_malloc(sizeof(text_cookie)));
  if (!tc) {
    close(fd);
    errno = ENOMEM;
    return nullptr;
  }
  memset(static_cast<void *>(tc), 0, offsetof(text_cookie, buffer));
  tc->fd = fd;
  tc->file_offset = stdio_mode[0] == 'a' ? -1 : 0;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) tc->file_size = static_cast<uint64_t>(st.st_size);
  cookie_io_functions_t io{ReadText, WriteText, SeekText, CloseText};
  FILE *f = fopencookie(tc, stdio_mode, io);
  if (!f) {
    int saved = errno;
    close(fd);
    free(tc);
    errno = saved;
    return nullptr;
  }
  setvbuf(f, tc->buffer, _IOFBF, kStreamBuffer);
  tc->stream = f;
  std::lock_guard<std::mutex> hold(open_streams_lock);
  open_streams.push_back(tc);
  return f;
}

text_cookie *CookieOf(FILE *f) {
  std::lock_guard<std::mutex> hold(open_streams_lock);
  for (text_cookie *tc : open_streams)
    if (tc->stream == f) return tc;
  return nullptr;
}

size_t PageSize() {
  static const size_t page = [] {
    long p = sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<size_t>(p) : size_t{4096};
  }();
  return page;
}

}  // namespace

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

FILE *OpenText(const char *path, const char *mode) {
  int flags;
  const char *stdio_mode;
  switch (mode[0]) {
    case 'r':
      flags = O_RDONLY;
      stdio_mode = "r";
      break;
    case 'w':
      flags = O_WRONLY | O_CREAT | O_TRUNC;
      stdio_mode = "w";
      break;
    case 'a':
      flags = O_WRONLY | O_CREAT | O_APPEND;
      stdio_mode = "a";
      break;
    default: errno = EINVAL; return nullptr;
  }
  int fd = open(path, flags | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  return WrapFd(fd, stdio_mode);
}

FILE *OpenTempText(void) {
  int fd = open(P_tmpdir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    char name[] = P_tmpdir "/vhdlscan-XXXXXX";
    fd = mkostemp(name, O_CLOEXEC);
    if (fd < 0) return nullptr;
    unlink(name);
  }
  return WrapFd(fd, "w+");
}

size_t ReadPiece(FILE *f, char *buf, size_t cap) {
  size_t n = 0;
  while (n + 1 < cap) {
    int c = getc_unlocked(f);
    if (c == EOF) break;
    buf[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buf[n] = '\0';
  return n;
}

void AssertFailed(const char *file, int line, const char *expr) {
  const char *slash = strrchr(file, '/');
  fflush(stdout);
  fprintf(stderr, "Assertion failed at %s line %d: %s\n", slash ? slash + 1 : file, line, expr);
  abort();
}

void FatalError(int status, const char *fmt, ...) {
  MakeWayForMessage();
  va_list ap;
  va_start(ap, fmt);
  fputs("vhdlscan: ", stderr);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
  va_end(ap);
  fflush(stderr);
  // Every output is written past stdio, so nothing is left to flush; and
  // threads that scan ahead may still be running, which the destructors
  // that exit() runs would pull the ground from under.
  _exit(status);
}

int StreamError(FILE *f) {
  text_cookie *tc = CookieOf(f);
  return tc ? tc->error : 0;
}

int StreamFd(FILE *f) {
  text_cookie *tc = CookieOf(f);
  return tc ? tc->fd : fileno(f);
}

long ReadTextBlock(FILE *f, char *buf, size_t n) {
  text_cookie *tc = CookieOf(f);
  if (!tc) {
    size_t got = fread_unlocked(buf, 1, n, f);
    return got == 0 && ferror_unlocked(f) ? -1 : static_cast<long>(got);
  }
  return ReadText(tc, buf, n);
}

bool ReadStats(FILE *f, text_read_stats *stats) {
  text_cookie *tc = CookieOf(f);
  if (!tc) return false;
  stats->lone_cr = tc->lone_cr;
  stats->first_lone_cr = tc->first_lone_cr;
  stats->ctrl_z = tc->ctrl_z_seen;
  stats->ctrl_z_at = tc->ctrl_z_at;
  stats->file_size = tc->file_size;
  return true;
}

std::string_view FileLineEnd(FILE *f) { return CookieOf(f) ? kTextLineEnd : "\n"; }

int WriteFileBytes(FILE *f, const char *bytes, size_t n) {
  iovec range{const_cast<char *>(bytes), n};
  return WriteFileRanges(f, &range, 1);
}

int WriteFileRanges(FILE *f, const iovec *ranges, size_t count) {
  text_cookie *tc = CookieOf(f);
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += ranges[i].iov_len;
  if (!tc) {
    for (size_t i = 0; i < count; ++i)
      if (fwrite_unlocked(ranges[i].iov_base, 1, ranges[i].iov_len, f) != ranges[i].iov_len) return -1;
    return 0;
  }
  if (tc->error) return -1;  // the file is already incomplete: say so once, at the close
  if (fflush(f) != 0) return -1;
  std::vector<iovec> pieces(ranges, ranges + count);
  if (!WritevAll(tc->fd, pieces)) return Failed(tc);
  Advance(tc, total);
  tc->position += static_cast<off64_t>(total);
  return 0;
}

int WriteTextRun(FILE *f, const char *text, size_t n) {
  text_cookie *tc = CookieOf(f);
  if (!tc) return fwrite_unlocked(text, 1, n, f) == n ? 0 : -1;
  if (tc->error) return -1;
  if (fflush(f) != 0) return -1;
  return WriteText(tc, text, n) < 0 ? -1 : 0;
}

int WriteWholeLines(FILE *f, const char *bytes, size_t n) {
  text_cookie *tc = CookieOf(f);
  if (!tc) {  // a stream of some other kind: hand the bytes to stdio
    fwrite_unlocked(bytes, 1, n, f);
    return fflush(f) == 0 && !ferror_unlocked(f) ? 0 : -1;
  }
  if (tc->error) return -1;
  if (fflush(f) != 0) return -1;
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
    if (!WriteAll(tc->fd, bytes, take)) return Failed(tc);
    Advance(tc, take);
    tc->position += static_cast<off64_t>(take);
    bytes += take;
    n -= take;
  }
  return 0;
}

void AppendLine(std::string *out, FILE *f, std::initializer_list<std::string_view> parts) {
  const bool text_mode = CookieOf(f) != nullptr;
  for (std::string_view p : parts) {
    if (text_mode)
      AppendEncoded(out, p);
    else
      out->append(p);
  }
}

int WriteWhole(FILE *f, std::initializer_list<std::string_view> parts) {
  thread_local std::string line;
  line.clear();
  AppendLine(&line, f, parts);
  int rc = WriteWholeLines(f, line.data(), line.size());
  if (line.capacity() > (1u << 20)) std::string().swap(line);  // a giant line's copy goes again
  return rc;
}

const char *StreamReason(FILE *f) {
  int cause = StreamError(f);
  return strerror(cause ? cause : EIO);
}

void CheckWritten(FILE *f, const char *name) {
  if (ferror_unlocked(f)) FatalError(1, "cannot write %s: %s", name, StreamReason(f));
}

void CloseChecked(FILE *f, const char *name) {
  // A write that failed earlier, or the last one, is remembered by the
  // stream; only a failing close must be caught here.
  bool failed = fflush(f) != 0 || ferror_unlocked(f) || StreamError(f) != 0;
  int cause = StreamError(f);
  errno = 0;
  if (fclose(f) != 0 && !failed) {
    failed = true;
    cause = errno;
  }
  if (failed) FatalError(1, "cannot write %s: %s", name, strerror(cause ? cause : EIO));
}
