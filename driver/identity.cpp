/*
 * Identifies files by device and inode, as stat reports them after following links, so that
 * different spellings of one path compare equal.
 */
#include "driver/identity.h"

#include <sys/stat.h>

#include "platform/textio.h"

bool PathIdentity(const std::string &path, file_id *id) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    *id = {st.st_dev, st.st_ino, std::string()};
    return true;
  }
  size_t slash = path.find_last_of('/');
  // For a file yet to be created, the folder's identity plus the last name stands in:
  // "out/ids.txt" becomes folder "out/" and leaf "ids.txt". The kept slash makes "/ids.txt" look
  // in "/".
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  if (stat(folder.c_str(), &st) != 0) return false;
  *id = {st.st_dev, st.st_ino, slash == std::string::npos ? path : path.substr(slash + 1)};
  return true;
}

bool StreamIdentity(FILE *f, file_id *id) {
  struct stat st;
  if (!f || fstat(StreamFd(f), &st) != 0) return false;
  *id = {st.st_dev, st.st_ino, std::string()};
  return true;
}
