#include "platform/outputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

#include "platform/faults.h"
#include "platform/interrupt.h"

bool keep_unchanged = false;

namespace {

// The permission bits a new file gets, and when this process began (in
// clock ticks since the system started; 0 when /proc can't tell), both
// read before main, while the process has one thread.
struct process_facts {
  mode_t new_file_mode;
  unsigned long long start;
  bool proc;  // /proc/self/fd names the open files
};

unsigned long long StartOf(const std::string &stat_path, bool *known) {
  *known = false;
  FILE *f = fopen(stat_path.c_str(), "re");
  if (!f) return 0;
  char buf[1024];
  const size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = '\0';
  // The command name in parentheses may hold anything: the fields count
  // from the last ')'.  The start time is the 22nd field, the 20th after it.
  const char *p = strrchr(buf, ')');
  if (!p) return 0;
  for (int field = 2; field < 22 && p; ++field) p = strchr(p + 1, ' ');
  if (!p) return 0;
  unsigned long long v = 0;
  const auto r = std::from_chars(p + 1, buf + n, v);
  if (r.ec != std::errc()) return 0;
  *known = true;
  return v;
}

process_facts ReadFacts() {
  process_facts f{};
  const mode_t mask = umask(0);
  umask(mask);
  f.new_file_mode = 0666 & ~mask;
  bool known;
  f.start = StartOf("/proc/self/stat", &known);
  f.proc = known;
  return f;
}

const process_facts facts = ReadFacts();

// ---------------------------------------------------------------------------
// The inputs.

struct input_key {
  dev_t dev;
  ino_t ino;
  bool operator<(const input_key &o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};
std::map<input_key, std::string> &inputs = *new std::map<input_key, std::string>;

// ---------------------------------------------------------------------------
// Temporaries.

std::atomic<unsigned long> temporaries_named{0};

std::string NewTemporaryName(const std::string &folder) {
  return folder + "/.vhdlscan-" + std::to_string(getpid()) + "-" + std::to_string(facts.start) + "-" +
         std::to_string(temporaries_named.fetch_add(1)) + ".tmp";
}

// The numbers of a temporary's name ".vhdlscan-N-N[-N].tmp".
bool TemporaryNumbers(std::string_view name, std::vector<unsigned long long> *numbers) {
  constexpr std::string_view kHead = ".vhdlscan-", kTail = ".tmp";
  if (name.size() <= kHead.size() + kTail.size() || name.substr(0, kHead.size()) != kHead ||
      name.substr(name.size() - kTail.size()) != kTail)
    return false;
  std::string_view rest = name.substr(kHead.size(), name.size() - kHead.size() - kTail.size());
  for (;;) {
    unsigned long long v;
    const auto r = std::from_chars(rest.data(), rest.data() + rest.size(), v);
    if (r.ec != std::errc() || r.ptr == rest.data()) return false;
    numbers->push_back(v);
    rest.remove_prefix(static_cast<size_t>(r.ptr - rest.data()));
    if (rest.empty()) return numbers->size() == 2 || numbers->size() == 3;
    if (rest[0] != '-') return false;
    rest.remove_prefix(1);
  }
}

// Whether the run that named a temporary with these numbers is gone: no
// process has its PID, or the one that has it began at another time.  An
// older name without the start time is gone only with its PID.
bool RunGone(const std::vector<unsigned long long> &numbers) {
  const std::string stat = "/proc/" + std::to_string(numbers[0]) + "/stat";
  bool known;
  const unsigned long long start = StartOf(stat, &known);
  if (!known) return access(("/proc/" + std::to_string(numbers[0])).c_str(), F_OK) != 0 && errno == ENOENT;
  return numbers.size() == 3 && start != numbers[1];
}

// ---------------------------------------------------------------------------
// Spares: files of a folder that the run has done with, kept open to be
// written over.  The main thread adds them at commits, any thread takes
// them; at most kSpares are kept.

struct spare {
  std::string folder, temporary;
  int fd;
  int slot;
  uint64_t size;
};
constexpr size_t kSpares = 64;
std::mutex &spares_lock = *new std::mutex;
std::vector<spare> &spares = *new std::vector<spare>;

void Forget(const std::string &temporary, int slot) {
  DeferInterrupts();
  unlink(temporary.c_str());
  GiveBackTemporarySlot(slot);
  AllowInterrupts();
}

// Keeps the file under the temporary name `temporary` (slot `slot`) as a
// spare, if it is a plain file of ours with one name that the run does not
// read; otherwise the name goes.
void KeepAsSpare(const std::string &folder, const std::string &temporary, int slot, int fd) {
  struct stat st;
  if (fd < 0) fd = open(temporary.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  const bool fit = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                   st.st_uid == geteuid() && !RunInputAt(st);
  if (fit) {
    // No memory to keep it: it goes, as one past the last spare does.
    try {
      std::lock_guard<std::mutex> hold(spares_lock);
      if (spares.size() < kSpares) {
        spares.push_back({folder, temporary, fd, slot, static_cast<uint64_t>(st.st_size)});
        return;
      }
    } catch (const std::bad_alloc &) {
    }
  }
  if (fd >= 0) close(fd);
  Forget(temporary, slot);
}

uint64_t Blocks(uint64_t bytes) { return (bytes + 4095) / 4096; }

// The spare of `folder` with the most blocks, but no more than `expected`
// bytes take.
bool TakeSpare(const std::string &folder, uint64_t expected, staged_file *f) {
  std::lock_guard<std::mutex> hold(spares_lock);
  size_t best = spares.size();
  for (size_t i = 0; i < spares.size(); ++i) {
    if (spares[i].folder != folder || Blocks(spares[i].size) > Blocks(expected)) continue;
    if (best == spares.size() || spares[i].size > spares[best].size) best = i;
  }
  if (best == spares.size()) return false;
  spare &s = spares[best];
  f->fd = s.fd;
  f->temporary = std::move(s.temporary);
  f->slot = s.slot;
  f->reused = s.size;
  lseek(f->fd, 0, SEEK_SET);  // written from its start
  spares.erase(spares.begin() + static_cast<long>(best));
  return true;
}

int Exchange(const std::string &a, const std::string &b) {
  return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE));
}

// The name of an open file under /proc, made in place: it is formed at a
// commit, where nothing may fail for want of memory.
struct fd_path {
  char text[32];
  explicit fd_path(int fd) {
    constexpr std::string_view kHead = "/proc/self/fd/";
    memcpy(text, kHead.data(), kHead.size());
    *std::to_chars(text + kHead.size(), text + sizeof text - 1, fd).ptr = '\0';
  }
  const char *c_str() const { return text; }
};
fd_path FdPath(int fd) { return fd_path(fd); }

}  // namespace

void NoteRunInput(const struct stat &st, const std::string &what) {
  inputs.emplace(input_key{st.st_dev, st.st_ino}, what);
}

const std::string *RunInputAt(const struct stat &st) {
  auto it = inputs.find(input_key{st.st_dev, st.st_ino});
  return it == inputs.end() ? nullptr : &it->second;
}

uint64_t EqualBytes(int fd, uint64_t offset, const iovec *pieces, size_t count) {
  constexpr size_t kBlock = size_t{64} * 1024;
  char buffer[kBlock];  // on the stack: a comparison never allocates
  uint64_t equal = 0;
  for (size_t i = 0; i < count; ++i) {
    const char *p = static_cast<const char *>(pieces[i].iov_base);
    for (size_t done = 0; done < pieces[i].iov_len;) {
      const size_t want = std::min(kBlock, pieces[i].iov_len - done);
      const ssize_t got = pread(fd, buffer, want, static_cast<off_t>(offset + equal));
      if (got < 0 && errno == EINTR) continue;
      const size_t have = got > 0 ? static_cast<size_t>(got) : 0;
      size_t same = 0;
      if (have > 0 && memcmp(buffer, p + done, have) == 0) {
        same = have;
      } else {
        while (same < have && buffer[same] == p[done + same]) ++same;
      }
      equal += same;
      done += same;
      if (same < want) return equal;
    }
  }
  return equal;
}

std::string FolderOfName(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

int MoveAside(const std::string &name, std::string *temporary, int *slot) {
  DeferInterrupts();
  int error = 0;
  for (;;) {
    *temporary = NewTemporaryName(FolderOfName(name));
    // The handler knows the name before the file is under it.
    *slot = TakeTemporarySlot(temporary->c_str());
    if (*slot < 0) {
      error = EMFILE;
      break;
    }
    if (renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, temporary->c_str(), RENAME_NOREPLACE) == 0) break;
    error = errno;
    GiveBackTemporarySlot(*slot);
    *slot = -1;
    if (error != EEXIST) break;
    error = 0;
  }
  if (error) temporary->clear();
  AllowInterrupts();
  return error;
}

int MoveBack(const std::string &name, std::string *temporary, int *slot) {
  DeferInterrupts();
  const int error = rename(temporary->c_str(), name.c_str()) == 0 ? 0 : errno;
  if (!error) {
    GiveBackTemporarySlot(*slot);
    *slot = -1;
    temporary->clear();
  }
  AllowInterrupts();
  return error;
}

void DropAside(std::string *temporary, int *slot) {
  if (temporary->empty()) return;
  Forget(*temporary, *slot);
  temporary->clear();
  *slot = -1;
}

void RemoveStaleTemporaries(const std::string &folder) {
  if (!facts.proc) return;  // no telling which runs are alive
  DIR *d = opendir(folder.c_str());
  if (!d) return;
  while (const dirent *e = readdir(d)) {
    std::vector<unsigned long long> numbers;
    // This run's own PID too: a name with another start time was left by a
    // run gone, whose PID this one has now.
    if (!TemporaryNumbers(e->d_name, &numbers)) continue;
    if (!RunGone(numbers)) continue;
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
    unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

int TakeTemporary(staged_file *f, const std::string &folder, mode_t mode, uint64_t expected) {
  f->folder = folder;
  f->reused = 0;
  const mode_t wanted = mode ? mode : facts.new_file_mode;
  if (expected > 0 && TakeSpare(folder, expected, f)) {
    if (fchmod(f->fd, wanted) == 0) return 0;
    const int error = errno;
    close(f->fd);
    f->fd = -1;
    Forget(f->temporary, f->slot);
    f->temporary.clear();
    f->slot = -1;
    return error;
  }
  // A file without a name, given one when it is complete: a run that is
  // killed leaves nothing of it.
  if (facts.proc) {
    f->fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (f->fd >= 0) {
      if (mode == 0 || fchmod(f->fd, wanted) == 0) return 0;
      const int error = errno;
      close(f->fd);
      f->fd = -1;
      return error;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  }
  // A file system without unnamed files: a named one, its name known to the
  // interrupt handler before it exists.
  for (;;) {
    f->temporary = NewTemporaryName(folder);
    BeginGuardedWrite();
    f->slot = TakeTemporarySlot(f->temporary.c_str());
    f->fd = f->slot < 0 ? -1 : open(f->temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const int error = f->slot < 0 ? EMFILE : errno;
    EndGuardedWrite();
    if (f->fd >= 0) break;
    GiveBackTemporarySlot(f->slot);
    f->slot = -1;
    f->temporary.clear();
    if (error != EEXIST) return error ? error : EIO;
  }
  if (mode == 0 || fchmod(f->fd, wanted) == 0) return 0;
  const int error = errno;
  close(f->fd);
  f->fd = -1;
  Forget(f->temporary, f->slot);
  f->temporary.clear();
  f->slot = -1;
  return error;
}

int CutTemporary(staged_file *f, uint64_t size) {
  if (f->reused <= size) return 0;
  return ftruncate(f->fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int NameTemporary(staged_file *f, const std::string &name, bool spare) {
  DeferInterrupts();
  int error = 0;
  if (f->temporary.empty()) {
    // An unnamed file: linked in where no file is; else given a temporary
    // name first, for the exchange.
    if (linkat(AT_FDCWD, FdPath(f->fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      close(f->fd);
      f->fd = -1;
      AllowInterrupts();
      return 0;
    }
    if (errno != EEXIST) {
      error = errno;
      AllowInterrupts();
      return error;
    }
    for (;;) {
      std::string temporary;
      try {
        temporary = NewTemporaryName(f->folder);
      } catch (const std::bad_alloc &) {
        AllowInterrupts();
        return ENOMEM;
      }
      const int slot = TakeTemporarySlot(temporary.c_str());
      if (slot < 0) {
        AllowInterrupts();
        return EMFILE;
      }
      if (linkat(AT_FDCWD, FdPath(f->fd).c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        f->temporary = std::move(temporary);
        f->slot = slot;
        break;
      }
      error = errno;
      GiveBackTemporarySlot(slot);
      if (error != EEXIST) {
        AllowInterrupts();
        return error;
      }
    }
  }
  if (Exchange(f->temporary, name) == 0) {
    // The old file is under the temporary name now.  A staged output's name
    // held no file or a plain one when the run began: a link, a folder or a
    // file the run reads found there now was put there since, and gets its
    // name back; the output is then written in its turn, as it would have
    // been with no threads.
    struct stat old;
    if (fstatat(AT_FDCWD, f->temporary.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
        (!S_ISREG(old.st_mode) || RunInputAt(old))) {
      error = S_ISLNK(old.st_mode) ? ELOOP : S_ISDIR(old.st_mode) ? EISDIR : EEXIST;
      Exchange(f->temporary, name);
      AllowInterrupts();
      return error;
    }
    close(f->fd);
    f->fd = -1;
    if (spare)
      KeepAsSpare(f->folder, f->temporary, f->slot, -1);
    else
      Forget(f->temporary, f->slot);
  } else if (errno == ENOENT || errno == EINVAL || errno == ENOSYS) {
    // No file under the name, or a file system that can't exchange names.
    if (rename(f->temporary.c_str(), name.c_str()) != 0) {
      error = errno;
      AllowInterrupts();
      return error;
    }
    close(f->fd);
    f->fd = -1;
    GiveBackTemporarySlot(f->slot);
  } else {
    error = errno;
    AllowInterrupts();
    return error;
  }
  f->temporary.clear();
  f->slot = -1;
  AllowInterrupts();
  return 0;
}

void GiveUpTemporary(staged_file *f, uint64_t written) {
  if (f->fd < 0 && f->temporary.empty()) return;
  // Its room on the disk comes free again, as a failed unit's files do.
  if (f->fd >= 0) close(f->fd);
  if (!f->temporary.empty()) Forget(f->temporary, f->slot);
  FaultDiskRelease(written);
  f->fd = -1;
  f->temporary.clear();
  f->slot = -1;
}

void ReleaseSpares(void) {
  std::vector<spare> all;
  {
    std::lock_guard<std::mutex> hold(spares_lock);
    all.swap(spares);
  }
  for (spare &s : all) {
    close(s.fd);
    Forget(s.temporary, s.slot);
  }
}
