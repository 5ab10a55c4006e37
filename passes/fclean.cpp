#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "clean/filter.h"
#include "passes/passes.h"
#include "platform/textio.h"

namespace {

// A line is read in pieces that fill one read of this many bytes, the
// terminating zero included.
constexpr size_t kLineRead = kFilterPiece + 1;

// Reads pieces of lines from a stream through a block buffer, and copies the
// pieces that are kept to another stream: neighbouring kept pieces of the
// block go out together.
struct piece_reader {
  text_stream *in;
  text_stream *out;
  char block[1 << 16];
  size_t pos;
  size_t end;
  char spill[kLineRead];  // a piece that runs over the end of the block
  const char *kept;       // kept pieces not yet written, in the block
  size_t kept_len;
};

void FlushKept(piece_reader &r) {
  if (r.kept_len > 0) WriteText(r.out, r.kept, r.kept_len);
  r.kept = nullptr;
  r.kept_len = 0;
}

void Keep(piece_reader &r, const char *piece, size_t n) {
  if (r.kept && r.kept + r.kept_len == piece) {
    r.kept_len += n;
    return;
  }
  FlushKept(r);
  if (piece == r.spill) {
    WriteText(r.out, piece, n);
  } else {
    r.kept = piece;
    r.kept_len = n;
  }
}

// The next piece: up to and including LF, or kLineRead - 1 bytes, or what is
// left.  It lies in the block where it can, else it is gathered in `spill`.
// Returns its length, 0 at the end, and where it is through `piece`.
size_t NextPiece(piece_reader &r, const char **piece) {
  size_t n = 0;
  while (n < kLineRead - 1) {
    if (r.pos == r.end) {
      FlushKept(r);  // the block is about to be overwritten
      const long got = ReadTextBlock(r.in, r.block, sizeof r.block);
      r.end = got > 0 ? static_cast<size_t>(got) : 0;
      r.pos = 0;
      if (r.end == 0) break;
    }
    size_t want = std::min(r.end - r.pos, kLineRead - 1 - n);
    const char *start = r.block + r.pos;
    const char *lf = static_cast<const char *>(memchr(start, '\n', want));
    size_t take = lf ? static_cast<size_t>(lf - start) + 1 : want;
    r.pos += take;
    if (n == 0 && (lf || take == kLineRead - 1)) {  // whole within the block
      *piece = start;
      return take;
    }
    memcpy(r.spill + n, start, take);
    n += take;
    if (lf) break;
  }
  *piece = r.spill;
  return n;
}

std::string SourcePath() { return std::string("../") + input_file_info.name; }

// A pass's FILE lent to the readers and writers of platform/textio.h.
text_stream *Lend(FILE *f) {
  text_stream *s = StdioStream(f);
  if (!s) FatalError(2, "out-of-memory", "out of memory");
  return s;
}

}  // namespace

int AppendNewLine(void) {
  text_stream *cleanfile = OpenTempStream();
  if (!cleanfile)
    FatalError(1, "temporary-file-failed", "cannot create a temporary file for %s: %s", input_file_info.name,
               strerror(errno));
  text_stream *source = Lend(yyin);
  static char piece[1 << 16];
  long n;
  while ((n = ReadTextBlock(source, piece, sizeof piece)) > 0) WriteText(cleanfile, piece, static_cast<size_t>(n));
  if (n < 0) {
    FatalError(2, "read-failed", "cannot read %s: %s", SourcePath().c_str(), StreamReason(source));
  }
  WriteText(cleanfile, "\n", 1);
  CloseTextStream(source);
  fclose(yyin);
  if (StreamError(cleanfile))
    FatalError(1, "write-failed", "cannot write the temporary copy of the source: %s", StreamReason(cleanfile));
  yyin = StdioFile(cleanfile);
  if (!yyin)
    FatalError(1, "temporary-file-failed", "cannot create a temporary file for %s: %s", input_file_info.name,
               strerror(errno));
  fflush(yyin);
  // clang-format off
  VS_ASSERT(!fseek(yyin,0L,SEEK_SET));
  // clang-format on
  return 0;
}

int RemoveVorumComments(void) {
  FILE *cleanfile = yyout;
  int comment = kOutsideRegion;
  VS_ASSERT(cleanfile);
  if (!yyin) return -1;
  // clang-format off
  VS_ASSERT(!fseek(yyin,0L,SEEK_SET));
  // clang-format on
  static piece_reader reader;
  reader.in = Lend(yyin);
  reader.out = Lend(cleanfile);
  reader.pos = reader.end = 0;
  reader.kept = nullptr;
  reader.kept_len = 0;
  const char *line;
  size_t n;
  while ((n = NextPiece(reader, &line)) > 0)
    if (KeepPiece(&comment, line, n)) Keep(reader, line, n);
  FlushKept(reader);
  if (StreamError(reader.in)) {
    FatalError(2, "read-failed", "cannot read the raw token stream of %s: %s", input_file_info.name,
               StreamReason(reader.in));
  }
  CloseTextStream(reader.in);
  CloseTextStream(reader.out);
  fflush(cleanfile);
  return 0;
}
