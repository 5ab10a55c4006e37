/*
 * Carries the output pair of one unit from opening to its final name or its removal. OpenInTurn
 * puts a stream under its own name and a handler mark; OpenAhead puts it under a temporary name
 * and slot until GiveName renames it. Each chunk goes to the raw stream first, then to the kept
 * one, through a shared scratch vector. TakeAway tells the two paths apart by `temporary` and
 * `mark`.
 */
#include "pipeline/unit_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/faults.h"
#include "platform/textio.h"

namespace {

std::atomic<unsigned long> temporaries_made{0};

std::string FolderOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

int OpenInTurn(unit_stream *f, int slot, removal how) {
  // A signal between the creation and the mark would leave a file the handler doesn't know of, so
  // one deferral spans both.
  DeferInterrupts();
  int fd = open(f->name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  int error = errno;
  if (fd >= 0) {
    f->how = how;
    f->s = WrapTextFd(fd, "w", f->name.c_str());
    error = errno;
    if (f->s) {
      MarkUnfinished(slot, f->name.c_str(), f->how);
      f->mark = slot;
    }
  }
  AllowInterrupts();
  return f->s ? 0 : (error ? error : EIO);
}

int OpenAhead(unit_stream *f, mode_t mode) {
  // The target's own folder keeps the later rename within one file system. For "/a.rdr" FolderOf
  // returns an empty string, and the slash added here makes it the root.
  f->temporary = FolderOf(f->name) + "/.vhdlscan-" + std::to_string(getpid()) + "-" +
                 std::to_string(temporaries_made.fetch_add(1)) + ".tmp";
  // The interrupt handler learns the name before the file exists, and waits
  // for the creation to end.
  BeginGuardedWrite();
  f->slot = TakeTemporarySlot(f->temporary.c_str());
  int fd = f->slot < 0 ? -1 : open(f->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  const int error = f->slot < 0 ? EMFILE : errno;
  EndGuardedWrite();
  if (fd < 0) {
    GiveBackTemporarySlot(f->slot);
    f->slot = -1;
    f->temporary.clear();
    return error ? error : EIO;
  }
  if (mode != 0 && fchmod(fd, mode) != 0) {
    const int failed = errno;
    close(fd);
    TakeAway(f);
    return failed;
  }
  // The stream is named as the unit's: a message names what the user sees.
  f->s = WrapTextFd(fd, "w", f->name.c_str());
  // WrapTextFd has already closed the descriptor, so only the name and the slot are left to undo.
  if (!f->s) {
    const int failed = errno;
    TakeAway(f);
    return failed ? failed : EIO;
  }
  return 0;
}

bool WriteRawChunk(unit_files *files, const chunk *c) {
  files->ranges.clear();
  AllRanges(c, &files->ranges);
  return WriteFileRanges(files->rdr.s, files->ranges.data(), files->ranges.size()) == 0;
}

bool WriteKeptChunk(unit_files *files, const chunk *c) {
  if (!files->lex.s) return true;
  // With nothing dropped, `ranges` must still hold what WriteRawChunk collected for this same
  // chunk.
  if (!c->dropped.empty()) {
    files->ranges.clear();
    KeptRanges(c, &files->ranges);
  }
  return WriteFileRanges(files->lex.s, files->ranges.data(), files->ranges.size()) == 0;
}

int CloseUnitStream(unit_stream *f) {
  if (!f->s) return 0;
  // Read before the close, which frees the stream; TakeAway needs the count afterwards.
  f->size = WrittenSize(f->s);
  FILE *file = StreamFile(f->s);
  f->s = nullptr;
  return CloseStream(file);
}

int GiveName(unit_stream *f) {
  if (f->temporary.empty()) return 0;
  // A failure keeps the name and slot, so that TakeAway can still remove the file. Giving the slot
  // back before the rename would hide the temporary file from the handler.
  if (rename(f->temporary.c_str(), f->name.c_str()) != 0) return errno ? errno : EIO;
  GiveBackTemporarySlot(f->slot);
  f->slot = -1;
  f->temporary.clear();
  return 0;
}

void TakeAway(unit_stream *f) {
  CloseUnitStream(f);
  const uint64_t size = f->size;
  DeferInterrupts();
  if (!f->temporary.empty()) {
    unlink(f->temporary.c_str());
    GiveBackTemporarySlot(f->slot);
    f->slot = -1;
    f->temporary.clear();
    FaultDiskRelease(size);
  } else if (f->mark >= 0) {
    if (f->how == kRemoveName) {
      unlink(f->name.c_str());
      FaultDiskRelease(size);
    } else if (f->how == kEmptyTarget) {
      int fd = open(f->name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd >= 0) close(fd);
      FaultDiskRelease(size);
    }
    MarkFinished(f->mark);
    f->mark = -1;
  }
  AllowInterrupts();
}
