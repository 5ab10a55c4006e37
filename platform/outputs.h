// How the run writes its outputs, so that a re-run over the outputs of the
// last one is as cheap as a fresh run, leaves equal files alone when asked
// to, and never shows a file under an output's name that mixes two runs.
//
// Three ways to write an output:
//  - created: a name that holds no file is created (O_EXCL) and written;
//  - staged: the bytes go to a temporary in the output's folder, which takes
//    the output's name at commit by an exchange of the two names, so the old
//    file becomes the temporary and is reused for a later output of the
//    folder (a spare): its blocks are written over, not freed.  Freeing a
//    file's blocks, and replacing a file by truncating or renaming over it,
//    are what a re-run would otherwise pay for;
//  - in place: the name's own file, not emptied: its bytes are compared with
//    what is written, only a difference is written (after a cut at the start
//    of the line where it begins), and the file is cut to its new length at
//    the end.  For the tables, and for a stream that is not a plain file of
//    ours (a link, a second hard link, a device).
// At any moment an output's name holds nothing, the last run's whole file,
// or a prefix of this run's.
//
// Temporaries are named ".vhdlscan-PID-START-N.tmp" (START being when the
// process began), so that a later run can tell the ones left by a run that
// is gone, however the PID was reused, and remove them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>

// An output whose bytes would not change is not touched (its time, inode
// and permission bits stay).  Off, an unchanged output is given the run's
// time, as if written afresh.  Set once, before the first output is opened.
extern bool keep_unchanged;

// The files the run reads, by device and inode, with what they are to the
// run ("unit top's source ../top.vhd"): no descriptor the run writes may be
// one of them.  Filled before the first output is opened.
void NoteRunInput(const struct stat &st, const std::string &what);
// What `st` is among the run's inputs, or null.
const std::string *RunInputAt(const struct stat &st);

// How many of the `n` bytes of `pieces` equal the bytes of the file `fd`
// from `offset` on.
uint64_t EqualBytes(int fd, uint64_t offset, const iovec *pieces, size_t count);

// A file written in place whose bytes begin to differ from its old ones is
// moved aside first, under a temporary name of its folder (which an
// interrupt removes), and back once it is complete: so its name never shows
// old and new bytes together.  0, or the errno of the failure.
int MoveAside(const std::string &name, std::string *temporary, int *slot);
int MoveBack(const std::string &name, std::string *temporary, int *slot);
// Removes a file moved aside (its unit failed).
void DropAside(std::string *temporary, int *slot);

// Removes the temporaries in `folder` that runs no longer alive left behind.
void RemoveStaleTemporaries(const std::string &folder);

// A staged output's temporary: a spare of its folder, or a new unnamed file.
struct staged_file {
  std::string folder;
  int fd = -1;            // open for writing
  std::string temporary;  // its name; empty for an unnamed one
  int slot = -1;          // the interrupt handler's slot of that name
  uint64_t reused = 0;    // the size it had when taken (a spare's old bytes)
};

// Takes a temporary in `folder`, with the permission bits `mode` (0: as a
// new file gets them), for about `expected` bytes: a spare is taken only
// when it has no more blocks than that, since cutting a file shorter frees
// blocks, which costs.  0, or the errno of the failure.
int TakeTemporary(staged_file *f, const std::string &folder, mode_t mode, uint64_t expected);
// Cuts the temporary to `size` bytes, its length: a spare may be longer.
// 0, or the errno of the failure.
int CutTemporary(staged_file *f, uint64_t size);
// Gives the temporary the name `name`: an existing file there becomes a
// spare (unless `name`'s file is not a plain file of ours with one name, or
// `spare` is false, when it is removed).  The temporary is closed.  0, or
// the errno of the failure (the temporary is then still there, for
// GiveUpTemporary).  A link, a folder or a file the run reads found under
// `name` keeps the name, and fails the commit (ELOOP, EISDIR, EEXIST): it was
// put there since the run planned the output as a new or plain file.
int NameTemporary(staged_file *f, const std::string &name, bool spare);
// The temporary of a unit that does not go on goes, with the `written`
// bytes it holds.
void GiveUpTemporary(staged_file *f, uint64_t written);
// Removes every spare: at the end of the run.
void ReleaseSpares(void);
