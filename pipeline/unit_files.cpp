#include "pipeline/unit_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/faults.h"
#include "platform/textio.h"

namespace {

std::string FolderOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Writing in place: moved aside while its bytes differ where the name is a
// plain file of ours.  A name that was to be created but holds a file now is
// written in place, through no link.
int OpenInPlaceStream(output_stream *f) {
  struct stat st;
  if (f->way == kCreate) f->way = kInPlace;
  f->s = OpenInPlace(f->name.c_str(), f->follow, f->way == kRewrite, &st);
  if (!f->s) return errno ? errno : EIO;
  if (const std::string *input = RunInputAt(st)) {
    f->clash = *input;
    CloseTextStream(f->s);  // nothing was written
    f->s = nullptr;
    return -1;
  }
  f->opened = true;
  return 0;
}

// The stream's bytes go to the temporary from now on: the `bytes` written
// so far, which equal the old file's, are copied there first.
int StartTemporary(output_stream *f, uint64_t bytes) {
  if (int error = TakeTemporary(&f->temp, FolderOf(f->name), f->mode, f->old_size)) return error;
  const int fd = dup(f->temp.fd);
  f->s = fd < 0 ? nullptr : WrapTextFd(fd, "w", f->name.c_str());
  if (!f->s) {
    const int error = errno ? errno : EIO;
    GiveUpTemporary(&f->temp, 0);
    return error;
  }
  char block[64 * 1024];
  for (uint64_t at = 0; at < bytes;) {
    const ssize_t got = pread(f->old_fd, block, static_cast<size_t>(std::min<uint64_t>(sizeof block, bytes - at)),
                              static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got < 0 ? errno : EIO;
    if (WriteFileBytes(f->s, block, static_cast<size_t>(got)) != 0) return StreamError(f->s);
    at += static_cast<uint64_t>(got);
  }
  return 0;
}

// A staged stream is compared with the file under its name until its bytes
// differ: one that does not change needs no temporary.
int OpenStaged(output_stream *f) {
  f->opened = true;
  f->old_fd = open(f->name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  if (f->old_fd >= 0 && fstat(f->old_fd, &st) == 0 && S_ISREG(st.st_mode)) {
    f->old_size = static_cast<uint64_t>(st.st_size);
    f->same = true;
    return 0;
  }
  if (f->old_fd >= 0) close(f->old_fd);
  f->old_fd = -1;
  return StartTemporary(f, 0);
}

// The bytes of `ranges` to the stream: compared with the old file while they
// equal its bytes, written once they differ.
bool WriteRanges(output_stream *f, const std::vector<iovec> &ranges) {
  if (f->same) {
    uint64_t total = 0;
    for (const iovec &r : ranges) total += r.iov_len;
    if (EqualBytes(f->old_fd, f->size, ranges.data(), ranges.size()) == total) {
      f->size += total;
      return true;
    }
    f->same = false;
    if (int error = StartTemporary(f, f->size)) {
      f->error = error;
      return false;
    }
  }
  return WriteFileRanges(f->s, ranges.data(), ranges.size()) == 0;
}

void CloseOld(output_stream *f) {
  if (f->old_fd >= 0) close(f->old_fd);
  f->old_fd = -1;
}

}  // namespace

int StreamFailure(const output_stream *f) {
  if (f->error) return f->error;
  const int error = f->s ? StreamError(f->s) : 0;
  return error ? error : EIO;
}

int OpenStream(output_stream *f) {
  f->clash.clear();
  switch (f->way) {
    case kCreate: {
      const int fd = open(f->name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (errno != EEXIST) return errno;
        return OpenInPlaceStream(f);  // a file came there since the run began
      }
      f->opened = true;
      f->s = WrapTextFd(fd, "w", f->name.c_str());
      return f->s ? 0 : (errno ? errno : EIO);
    }
    case kStage: return OpenStaged(f);
    case kRewrite:
    case kInPlace: return OpenInPlaceStream(f);
  }
  return EINVAL;
}

bool WriteRawChunk(unit_outputs *files, const chunk *c) {
  files->ranges.clear();
  AllRanges(c, &files->ranges);
  return WriteRanges(&files->rdr, files->ranges);
}

bool WriteKeptChunk(unit_outputs *files, const chunk *c) {
  if (!files->lex.opened) return true;
  if (!c->dropped.empty()) {
    files->ranges.clear();
    KeptRanges(c, &files->ranges);
  }
  return WriteRanges(&files->lex, files->ranges);
}

bool WriteTokenChunk(unit_outputs *files, const chunk *c) {
  if (!files->tokens.opened) return true;
  token_writer *w = &files->token_lines;
  w->out.clear();
  if (!w->started) StartTokenRecords(w);
  AddTokenRecords(w, c);
  files->ranges.assign(1, iovec{w->out.data(), w->out.size()});
  const bool written = WriteRanges(&files->tokens, files->ranges);
  // A giant lexeme's record leaves a large block behind: it goes again.
  if (w->out.capacity() > (size_t{1} << 24)) std::string().swap(w->out);
  return written;
}

int CloseUnitStream(output_stream *f) {
  if (f->same) {
    // Every byte was the old file's: unchanged, or a prefix of it.
    if (f->size == f->old_size) return 0;
    f->same = false;
    if (int error = StartTemporary(f, f->size)) return error;
  }
  if (!f->s) return 0;
  f->size = WrittenSize(f->s);
  text_stream *s = f->s;
  f->s = nullptr;
  const int error = CloseTextStream(s);
  if (error) return error;
  if (f->way == kStage) return CutTemporary(&f->temp, f->size);
  return 0;
}

int CommitStream(output_stream *f) {
  if (f->way != kStage || !f->opened) return 0;
  if (f->same || (f->temp.fd < 0 && f->temp.temporary.empty())) {
    // Unchanged: given the run's time, as if written afresh, unless kept.
    if (f->same && !keep_unchanged) futimens(f->old_fd, nullptr);
    CloseOld(f);
    return 0;
  }
  if (int error = NameTemporary(&f->temp, f->name, !f->repeated)) return error;
  CloseOld(f);
  return 0;
}

void DiscardStream(output_stream *f) {
  if (f->s) {
    f->size = WrittenSize(f->s);
    f->moved_aside = MovedAside(f->s);
    AbandonInPlace(f->s);
    text_stream *s = f->s;
    f->s = nullptr;
    CloseTextStream(s);
  }
  CloseOld(f);
  f->same = false;
  if (f->way == kStage) {
    GiveUpTemporary(&f->temp, f->size);
  } else if (f->opened) {
    // A file moved aside goes with the stream; the name holds nothing.
    if (f->way == kRewrite && f->moved_aside) {
      f->opened = false;
      return;
    }
    DeferInterrupts();
    if (f->how == kRemoveName) {
      unlink(f->name.c_str());
      FaultDiskRelease(f->size);
    } else if (f->how == kEmptyTarget) {
      int fd = open(f->name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd >= 0) close(fd);
      FaultDiskRelease(f->size);
    }
    AllowInterrupts();
  }
  f->opened = false;
}

void TakeAway(output_stream *f) {
  const bool written_in_place = f->opened && f->way != kStage;
  DiscardStream(f);
  if (written_in_place) return;  // gone already, as `how` says
  // The file of an earlier run under the name.
  struct stat st;
  if (lstat(f->name.c_str(), &st) != 0) return;
  DeferInterrupts();
  if (f->how == kRemoveName && !S_ISDIR(st.st_mode)) {
    unlink(f->name.c_str());
  } else if (f->how == kEmptyTarget) {
    int fd = open(f->name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd >= 0) close(fd);
  }
  AllowInterrupts();
}
