#include "platform/textio.h"

#include <fcntl.h>
#include <immintrin.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/alloc.h"

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr size_t kStreamBuffer = 1 << 16;

struct text_cookie {
  int fd;
  bool ctrl_z_seen;  // reading has stopped for good
  off64_t position;  // logical position: bytes handed to or taken from stdio
  int error;         // errno of the first failed read or write, else 0
  FILE *stream;
  char buffer[kStreamBuffer];  // the stream's stdio buffer: it goes with the cookie
};

// The streams open now, so that an error can be explained by its cause.
// Never destroyed: a stream left open until the process ends (the design
// list) stays reachable through it to the very end.
std::vector<text_cookie *> &open_streams = *new std::vector<text_cookie *>;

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

ssize_t ReadText(void *c, char *buf, size_t size) {
  auto *tc = static_cast<text_cookie *>(c);
  if (tc->ctrl_z_seen || size == 0) return 0;
  for (;;) {
    ssize_t n = read(tc->fd, buf, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failed(tc);
    }
    if (n == 0) return 0;
    // Drop CR bytes and cut at the first Ctrl-Z, in place.
    char *end = buf + n;
    if (char *z = static_cast<char *>(memchr(buf, kCtrlZ, n))) {
      end = z;
      tc->ctrl_z_seen = true;
    }
    if (char *cr = static_cast<char *>(memchr(buf, '\r', end - buf))) end = DropCr(cr, cr + 1, end);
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

// Writes every piece, in as few system calls as the kernel allows: one for a
// line of ordinary size.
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

ssize_t WriteText(void *c, const char *buf, size_t size) {
  auto *tc = static_cast<text_cookie *>(c);
  // Large enough that a stream's whole buffer, CR bytes added, goes out in
  // one write: a table line reaches the file in one piece.
  static char staging[2 * kStreamBuffer + 2];
  size_t used = 0;
  const char *p = buf;
  const char *end = buf + size;
  while (p < end) {
    // Copy a run up to the next LF, then the LF as CR LF.
    size_t room = sizeof staging - used;
    if (room < 2) {
      if (!WriteAll(tc->fd, staging, used)) return Failed(tc);
      used = 0;
      continue;
    }
    size_t avail = static_cast<size_t>(end - p);
    size_t take = avail < room - 1 ? avail : room - 1;
    const char *lf = static_cast<const char *>(memchr(p, '\n', take));
    size_t run = lf ? static_cast<size_t>(lf - p) : take;
    memcpy(staging + used, p, run);
    used += run;
    p += run;
    if (lf) {
      staging[used++] = '\r';
      staging[used++] = '\n';
      ++p;
    }
  }
  if (used > 0 && !WriteAll(tc->fd, staging, used)) return Failed(tc);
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
    tc->ctrl_z_seen = false;
    tc->position = 0;
    return 0;
  }
  errno = EINVAL;
  return -1;
}

int CloseText(void *c) {
  auto *tc = static_cast<text_cookie *>(c);
  std::erase(open_streams, tc);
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
  tc->fd = fd;
  tc->ctrl_z_seen = false;
  tc->position = 0;
  tc->error = 0;
  tc->stream = nullptr;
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
  open_streams.push_back(tc);
  return f;
}

}  // namespace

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
  fflush(stdout);
  va_list ap;
  va_start(ap, fmt);
  fputs("vhdlscan: ", stderr);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
  va_end(ap);
  exit(status);
}

namespace {
text_cookie *CookieOf(FILE *f) {
  for (text_cookie *tc : open_streams)
    if (tc->stream == f) return tc;
  return nullptr;
}
}  // namespace

int StreamError(FILE *f) {
  text_cookie *tc = CookieOf(f);
  return tc ? tc->error : 0;
}

std::string_view FileLineEnd(FILE *f) { return CookieOf(f) ? "\r\n" : "\n"; }

int WriteFileBytes(FILE *f, const char *bytes, size_t n) {
  text_cookie *tc = CookieOf(f);
  if (!tc) return fwrite_unlocked(bytes, 1, n, f) == n ? 0 : -1;
  if (tc->error) return -1;  // the file is already incomplete: say so once, at the close
  if (fflush(f) != 0) return -1;
  if (!WriteAll(tc->fd, bytes, n)) return Failed(tc);
  tc->position += static_cast<off64_t>(n);
  return 0;
}

int WriteTextRun(FILE *f, const char *text, size_t n) {
  text_cookie *tc = CookieOf(f);
  if (!tc) return fwrite_unlocked(text, 1, n, f) == n ? 0 : -1;
  if (tc->error) return -1;
  if (fflush(f) != 0) return -1;
  return WriteText(tc, text, n) < 0 ? -1 : 0;
}

int WriteWhole(FILE *f, std::initializer_list<std::string_view> parts) {
  text_cookie *tc = CookieOf(f);
  if (!tc) {  // a stream of some other kind: hand the parts to stdio
    for (std::string_view p : parts) fwrite_unlocked(p.data(), 1, p.size(), f);
    return fflush(f) == 0 && !ferror_unlocked(f) ? 0 : -1;
  }
  if (fflush(f) != 0) return -1;
  // The parts go out as they are, each LF as CR LF, gathered by one writev:
  // no copy of a long text is made.
  static const char kCrLf[] = "\r\n";
  std::vector<iovec> pieces;
  size_t total = 0;
  for (std::string_view p : parts) {
    total += p.size();
    for (size_t at = 0; at < p.size();) {
      size_t lf = std::min(p.find('\n', at), p.size());
      if (lf > at) pieces.push_back({const_cast<char *>(p.data() + at), lf - at});
      if (lf < p.size()) pieces.push_back({const_cast<char *>(kCrLf), 2});
      at = lf + 1;
    }
  }
  if (!WritevAll(tc->fd, pieces)) return Failed(tc);
  tc->position += static_cast<off64_t>(total);
  return 0;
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
